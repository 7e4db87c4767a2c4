#pragma once
// A one-sided Gaussian blur along a direction: each pixel is mixed with the pixels ahead of it.
#include <cstdint>

#include "imaging/container/iebase.h"

namespace imaging {

class TIEBitmap;

// Blurs an ie8g or ie24RGB bitmap (and its alpha channel, without progress) in place. Sigma below
// 1 changes nothing. n = max(2 radius + 1, 3) taps at 0, 1, ..., n - 1 steps along angle degrees
// (0 is to the right, 90 downwards), sampled at the rounded positions clamped into the picture,
// weighted by a Gaussian of sigma thirds of a tap. Taps past twice the picture's larger side would
// only sample its edges: n stops at 2 x that side + 1, whatever the radius. Progress
// Trunc(100 x y / (height - 1)) after each row, 100 for a one-row picture.
void IEMotionBlur(TIEBitmap* Bitmap, double Angle, int32_t Radius, int32_t Sigma, const TIEProgressEvent& OnProgress,
                  void* Sender);

} // namespace imaging
