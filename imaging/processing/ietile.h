#pragma once
// Tiles and transparent margins: canvas operations that keep every pixel value as it is.
#include <cstdint>

#include "imaging/container/ierect.h"

namespace imaging {

class TIEBitmap;

// Bitmap becomes Columns x Rows copies of itself (alpha channel included), the original at the
// top-left. Nothing for fewer than one column or row, or an empty image.
void IEMakeTile(TIEBitmap* Bitmap, int32_t Columns, int32_t Rows);

// The inclusive box of the columns and rows that hold a non-zero alpha value; the whole image
// without an alpha channel. False (Box untouched) when the alpha channel is 0 everywhere.
bool IEOpaqueBox(TIEBitmap* Bitmap, TRect& Box);

} // namespace imaging
