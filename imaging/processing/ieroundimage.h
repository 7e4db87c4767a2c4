#pragma once
// Rounded corners: the four corners of an image become transparent along curves.
#include <cstdint>

namespace imaging {

class TIEBitmap;

// Alpha 0 outside a cubic curve of RoundWidth x RoundHeight at each corner (the alpha channel is
// created when missing; every pixel format). Nothing for an empty image or a round size below 1.
void IERoundImage(TIEBitmap* Bitmap, int32_t RoundWidth, int32_t RoundHeight);

} // namespace imaging
