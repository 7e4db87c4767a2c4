#pragma once
// Exact quarter and half turns of images with 1-byte and 3-byte pixels (ie8g, ie8p, ie24RGB): pure
// pixel moves, done tile by tile so that the column-wise reads stay in cache, over the library's
// worker threads. The rotation engines turn by whole quarters with these before they shear, and
// every exact turn of those formats comes here.
#include <cstdint>

namespace imaging {

class TIEBitmap;

// Turns Bitmap by Quarters x 90 degrees counter-clockwise (1 left, 2 half, 3 right, 0 nothing;
// other values taken modulo 4). Turn left: target row W-1-a, column i = source row i, column a;
// turn right: target row a, column i = source row H-1-i, column a (W, H the source's size). The
// alpha channel is left alone. False, with nothing changed, for other pixel formats.
bool IEQuarterTurn(TIEBitmap* Bitmap, int32_t Quarters);

} // namespace imaging
