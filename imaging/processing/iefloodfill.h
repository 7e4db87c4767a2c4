#pragma once
// The connected region of similar colour around a seed pixel, marked in a mask (bucket fills of
// colour or alpha build on it).
#include <cstdint>

namespace imaging {

class TIEBitmap;
class TIEMask;

// Marks with Alpha (SetPixel, which widens the mask's box) every pixel of the 4-connected region
// around (x, y) whose red, green and blue each differ from the seed pixel's by at most Tolerance.
// Pixels of any format are compared as TRGB. Mask must be allocated at the bitmap's size; pixels
// outside the region are not touched. Nothing happens for a seed outside the image.
// MaxFilter marks the 3 x 3 block around each pixel of the region instead (a one-pixel dilation,
// clipped to the image).
void IEFloodFillMask(TIEBitmap* Bitmap, int32_t x, int32_t y, int32_t Alpha, TIEMask* Mask, int32_t Tolerance,
                     bool MaxFilter = false);

} // namespace imaging
