#pragma once
// Text orientation and fine skew of scanned pages, from row and column projection profiles
// (ieprojectionprofiles.h): across text lines the profile swings strongly between lines and gaps.
#include <cstdint>

#include "imaging/container/iebase.h"

namespace imaging {

class TIEBitmap;

// 90 when the text of Bitmap runs vertically (its column profile varies more than its row
// profile), else 0. Formats other than ie1g and ie24RGB are measured on a 24-bit copy.
int32_t IECalcOrientation(TIEBitmap* Bitmap, void* Sender, const TIEProgressEvent& OnProgress);

// The angle, StartingAngle plus a correction a, whose rotation (IERotateShear, counter-clockwise)
// makes the text lines of an ie1g or ie24RGB Bitmap horizontal: a runs 0, -resolution,
// -2 resolution ... and then resolution, 2 resolution ... while |a| < range / 2, and the first angle
// with the strictly largest row-profile variation wins. Without maxQuality the trials turn a 24-bit
// copy max(Width div 8, 256) pixels wide. A resolution that is not above 0, a range below 1, an
// empty image or another format give StartingAngle.
double IESkewDetectionFine(TIEBitmap* Bitmap, double StartingAngle, double resolution, int32_t range, bool maxQuality,
                           void* Sender, const TIEProgressEvent& OnProgress);

} // namespace imaging
