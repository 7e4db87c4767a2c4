#pragma once
// Exact quarter and half turns of images with 1-byte and 3-byte pixels (ie8g, ie8p, ie24RGB), and
// the turn of a picture upright from its stored orientation for every whole-byte pixel size: pure
// pixel moves, done tile by tile so that the column-wise reads stay in cache, over the library's
// worker threads. The rotation engines turn by whole quarters with these before they shear, and
// every exact turn of those formats comes here.
#include <cstdint>
#include <vector>

namespace imaging {

class TIEBitmap;

// Turns rows stored in Exif/TIFF orientation Orientation (2..8) upright in one pass: upright pixel
// (x, y) is the stored pixel the orientation puts there (2: (W-1-x, y), 3: (W-1-x, H-1-y),
// 4: (x, H-1-y), 5: (y, x), 6: (y, H-1-x), 7: (W-1-y, H-1-x), 8: (W-1-y, x), for a stored picture of
// W x H). Stored holds H rows of W pixels of PixelBytes bytes (1, 2, 3, 4, 6 or 8); Upright the
// rows of the upright picture (H x W for 5..8), written from any worker. False, with nothing
// written, for another pixel size or orientation.
bool IEOrientRows(const std::vector<const uint8_t*>& Stored, int32_t Width, int32_t Height, int32_t PixelBytes,
                  int32_t Orientation, const std::vector<uint8_t*>& Upright);

// Turns Bitmap (of whole-byte pixels, held in memory) upright from Orientation with IEOrientRows
// into a new image that then replaces its pixels; its alpha channel is left alone. False, with
// nothing changed, for pictures it does not take (1-bit, file-held, virtual) and orientations
// outside 2..8.
bool IEOrientUpright(TIEBitmap* Bitmap, int32_t Orientation);

// Turns Bitmap by Quarters x 90 degrees counter-clockwise (1 left, 2 half, 3 right, 0 nothing;
// other values taken modulo 4). Turn left: target row W-1-a, column i = source row i, column a;
// turn right: target row a, column i = source row H-1-i, column a (W, H the source's size). The
// alpha channel is left alone. False, with nothing changed, for other pixel formats.
bool IEQuarterTurn(TIEBitmap* Bitmap, int32_t Quarters);

} // namespace imaging
