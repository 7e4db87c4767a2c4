#pragma once
// Skew detection of scanned pages: black pixels vote for the lines through them over a range of
// angles around the horizontal (a Hough transform in fixed point); the strongest line gives the
// rotation of the text lines.
#include <cstdint>

#include "imaging/container/iebase.h"

namespace imaging {

class TIEBitmap;

// The angle in degrees of the strongest line of an ie1g picture's black (clear) pixels, minus 90:
// 0 for horizontal lines. Angles from 90 - AngleRange / 2 on are tried in steps of Precision
// degrees (quantised down to tenths, 0.1 .. 1). 0 for another format or parameters out of range,
// -90 when nothing voted. Progress Trunc(y x 100 / H) after each row y.
double IEHoughSkew(TIEBitmap* Bitmap, const TProgressRec& Progress, int32_t AngleRange, double Precision);

// Prepares the picture (ie1g or ie24RGB; others give 0) and runs IEHoughSkew: colour pictures, and
// 1-bit ones with EdgeDetect, vote with their Shen-Castan edge map; with ResampleWidth above 0 and
// unlike the width a resampled copy is analysed. Bitmap is not changed.
double IESkewDetect(TIEBitmap* Bitmap, int32_t ResampleWidth, int32_t AngleRange, void* Sender,
                    const TIEProgressEvent& OnProgress, bool EdgeDetect, double Precision);

} // namespace imaging
