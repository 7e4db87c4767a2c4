#pragma once
// The mean colour of a whole image.
#include <cstdint>

namespace imaging {

class TIEBitmap;

// The mean of the row means (each truncated) of red, green and blue, in 0..255 for every pixel
// format: 16-bit grey and 48-bit colour are scaled down, floating-point grey is taken as 0..1. An
// empty image gives 0, 0, 0.
void IEAverageRGB(TIEBitmap* Bitmap, int32_t& R, int32_t& G, int32_t& B);

} // namespace imaging
