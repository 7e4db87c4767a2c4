#pragma once
// A regular grid of dots of one colour, painted over a rectangle of an ie24RGB picture.
#include <cstdint>

#include "imaging/container/iebase.h"

namespace imaging {

class TIEBitmap;

// Over columns x1 .. min(x2, W) - 1 and rows y1 .. min(y2, H) - 1, every (Frequency + 1)-th pixel of
// every (Frequency + 1)-th row from (x1, y1) on takes Color; Frequency 0 or less paints every pixel.
void IEPaintDotGrid(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t Frequency, TRGB Color,
                    const TProgressRec& Progress);

} // namespace imaging
