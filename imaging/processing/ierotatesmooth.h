#pragma once
// Smoothed rotation by any angle: the three-shear engine (quality ierFast, and whole quarter turns)
// and the inverse-mapping engine with bilinear or bicubic sampling, each with a twin for images of
// one byte per pixel (alpha channels). Angles are in degrees, counter-clockwise as seen on screen.
// Every routine changes Bitmap in place and leaves its alpha channel alone (TIEBitmap::RotateEx
// turns the alpha channel with the twin). The work is split over the library's worker threads.
#include <cstdint>

#include "imaging/container/iebase.h"
#include "imaging/processing/rotate.h"
#include "platform/graphics/color.h"

namespace imaging {

class TIEBitmap;

// Three shears (horizontal, vertical, horizontal) after the whole quarter turns that bring the
// angle into -45..45; the angle keeps thousandths of a degree. Whole quarter turns are exact pixel
// moves. With Antialias each shear mixes neighbouring pixels with 12-bit weights; without, the
// result holds only source pixels and Background. The result is the bounding box of the sheared
// picture. ie24RGB; an ie1g image takes the nearest-pixel 1-bit rotation instead (white background
// when all three channels of Background are non-zero); other formats are left alone.
void IERotateShear(TIEBitmap* Bitmap, bool Antialias, void* Sender, double Angle, TRGB Background,
                   const TIEProgressEvent& OnProgress);
// The same for ie8g and ie8p images; Background is the byte of uncovered pixels. Other formats are
// left alone.
void IERotateShearGray(TIEBitmap* Bitmap, bool Antialias, int32_t Background, void* Sender,
                       const TIEProgressEvent& OnProgress, double Angle);

// Inverse mapping with AntialiasMode ierBilinear or ierBicubic. The result is the extent of the
// rotated pixel centres (Round(|cos| x (W - 1) + |sin| x (H - 1)) wide, and so on); each of its
// pixels samples the source around the point it comes from, repeating the edge pixels one pixel
// beyond the border and taking Background (a colour number) further out. Whole quarter turns are
// exact pixel moves. ie24RGB only: other pixel formats and other modes raise EIEException (they
// would leave the result unwritten).
void IERotateInterpolated(TIEBitmap* Bitmap, platform::TColor Background, TIEAntialiasMode AntialiasMode,
                          void* Sender, const TIEProgressEvent& OnProgress, double Angle);
// The same for ie8g and ie8p images, without progress; every point outside the image takes the
// Background byte (no repeated edge). Other formats and modes raise EIEException.
void IERotateInterpolatedGray(TIEBitmap* Bitmap, int32_t Background, TIEAntialiasMode AntialiasMode, double Angle);

} // namespace imaging
