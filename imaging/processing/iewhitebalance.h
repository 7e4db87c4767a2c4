#pragma once
// White balance (one factor per channel, applied through byte tables) and the per-channel level
// stretch. Each works on a whole image; the factor pass reports Trunc(y x (100 / height)) after
// each row y, the statistics report nothing.
#include <cstdint>

#include "imaging/container/iebase.h"

namespace imaging {

class TIEBitmap;

// Factors in storage order: blue, green, red. A factor that is not finite leaves its channel as it is.
struct TIEChannelFactors {
    double Blue = 1, Green = 1, Red = 1;
};

// ie24RGB: every channel value i becomes clamp(Trunc(i x factor)).
void IEApplyChannelFactors(TIEBitmap* Bitmap, const TIEChannelFactors& Factors, const TIEProgressEvent& OnProgress,
                           void* Sender);

// Factors of the grey-world assumption: the largest channel mean over the mean of each channel, both
// over nonzero samples only; a channel without any nonzero sample keeps factor 1.
TIEChannelFactors IEGrayWorldFactors(TIEBitmap* Bitmap);
// Factors that turn the pixel (WhiteX, WhiteY) into the per-channel maxima (each of its channels
// counted as at least 1). All 1 for a point outside the image.
TIEChannelFactors IEWhiteAtFactors(TIEBitmap* Bitmap, int32_t WhiteX, int32_t WhiteY);
// Factors 255 / mean of the white candidates (saturation below 0.3, lightness above 0.7, hue outside
// 0.01..0.04, 0.35..0.5 and 0.57..0.59); all 1 without candidates.
TIEChannelFactors IEAutoWhiteFactors(TIEBitmap* Bitmap);

// ie24RGB and ie48RGB: each channel stretched from its minimum..maximum to the full range
// (Trunc((sample - minimum) x full / (maximum - minimum))); a channel whose minimum equals its maximum
// is left as it is.
void IEAdjustGainOffset(TIEBitmap* Bitmap, const TIEProgressEvent& OnProgress, void* Sender);

} // namespace imaging
