#pragma once
// Shen-Castan edge detection: the picture smoothed by the infinite symmetric exponential filter
// (two recursive passes per axis), a binary Laplacian from smoothed minus original, zero crossings
// weighted by an adaptive gradient, a high threshold from the gradients' histogram and hysteresis
// linking with optional thinning. The result is a 1-bit edge map.
#include <cstdint>

#include "imaging/container/iebase.h"

namespace imaging {

class TIEBitmap;

// Source must be ie24RGB (the callers check); Target may be Source. Target becomes ie1g of the
// source's size: 0 (black) on edges, 1 (white) elsewhere; column 0 and the last row stay white.
// Smooth is the filter factor (0 < Smooth < 1); WindowSize (up to 51) the window of the adaptive
// gradient; Ratio the share of the padded image's pixels kept above the high threshold; ThinFactor
// above 0 keeps every ThinFactor-th pixel of a linked chain. Progress reports 16, 33, 50, 66, 83
// and 100 after the six steps.
void IEShenCastan(TIEBitmap* Source, TIEBitmap* Target, int32_t WindowSize, double Ratio, double Smooth,
                  int32_t ThinFactor, bool DoHysteresis, const TProgressRec& Progress);

} // namespace imaging
