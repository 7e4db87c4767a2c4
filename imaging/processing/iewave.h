#pragma once
// The radial wave distortion: every pixel samples the picture at a point pushed along (or, when
// reflective, scaled towards) the centre by a sine of its distance from the centre. The rings are
// ellipses of the picture's proportions.
#include <cstdint>

#include "imaging/container/iebase.h"

namespace imaging {

class TIEBitmap;

// The bilinear blend of four bytes (p00 top-left, p10 top-right, p01 bottom-left, p11
// bottom-right) at the fractions of X and Y (a negative coordinate's fraction counted from the
// pixel to its left or above), truncated.
uint8_t IEBilinearSample(uint8_t p00, uint8_t p10, uint8_t p01, uint8_t p11, double X, double Y);

// ie24RGB only; amplitude and wavelength in pixels, phase in degrees. Nothing for amplitude or
// wavelength 0. Sample points outside the picture are clamped to its border (neighbours beyond a
// one-pixel-wide picture read 0). Progress Trunc(y x 100 / H) after each row y.
void IEWaveEngine(TIEBitmap* Bitmap, int32_t amplitude, int32_t wavelength, const TProgressRec& Progress,
                  bool reflective, int32_t phase);

} // namespace imaging
