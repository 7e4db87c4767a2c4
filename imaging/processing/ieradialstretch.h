#pragma once
// Radial remapping by a cubic polynomial of the distance from the centre, per channel: the usual
// model of barrel and pincushion distortion, with chromatic aberration when the channels differ.
#include <cstdint>

#include "imaging/container/iebase.h"

namespace imaging {

class TIEBitmap;

// The coefficients of one channel: f(r) = A r^3 + B r^2 + C r + D, r the distance from the centre
// in half the shorter side.
struct TIERadialCoefficients {
    double A = 0, B = 0, C = 0, D = 1;
};

// Each channel of pixel (x, y) of an ie24RGB Bitmap takes the channel of the source pixel at
// (Round(dx f) + cx, Round(dy f) + cy), 0 outside the image; the alpha channel, when there is one,
// follows the blue channel's mapping. Progress per row and channel, when it changes. Other formats
// are left alone.
void IERadialStretch(TIEBitmap* Bitmap, const TIERadialCoefficients& Red, const TIERadialCoefficients& Green,
                     const TIERadialCoefficients& Blue, const TIEProgressEvent& OnProgress, void* Sender);

} // namespace imaging
