#pragma once
// Filling a rectangle of an image with one colour.
#include <cstdint>

#include "imaging/container/iebase.h"

namespace imaging {

class TIEBitmap;

// Fills columns x1 .. min(x2, width)-1 of rows y1 .. min(y2, height)-1. A 1-bit image takes 1 when
// FillColor's red is not 0; an 8-bit grey image takes the colour's grey level; a 24-bit image the
// colour. Other formats are filled from (x1, y1) to the last column and row with the colour number,
// without progress. Progress after each row: Trunc(100 x rows done / (rows + 0.5)).
void IEFillRectRGB(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TRGB FillColor,
                   const TIEProgressEvent& OnProgress, void* Sender);

} // namespace imaging
