#pragma once
// The Wallis local-contrast filter on the lightness of an image: each pixel's lightness is pulled
// towards a target mean and deviation from the statistics of a large window around it. Running
// column sums and a running window sum make the cost per pixel independent of the window's size.
#include <cstdint>

#include "imaging/container/iebase.h"

namespace imaging {

class TIEBitmap;

// Filters a whole ie24RGB image in place (other formats are left alone). The image is treated as
// extended by 15 pixels on each side (each outside pixel repeats the nearest image pixel); the
// window is at least 21 x 21. Only extended rows with a full window are written, each image pixel
// keeping the last value written for it; image rows that no such row reaches (a window taller than
// the margin allows) keep their source pixels. With Thresholding the result is black and white.
// Progress Trunc(y / extended height x 100) + 1 per extended row.
void IEWallisFilter(TIEBitmap* Bitmap, int32_t WinWidth, int32_t WinHeight, int32_t Mean, int32_t StDev,
                    int32_t InGain, int32_t Edge, int32_t Limit, bool Thresholding, const TIEProgressEvent& OnProgress,
                    void* Sender);

} // namespace imaging
