#pragma once
// Exact quarter and half turns of images with 1-bit, 1-byte and 3-byte pixels (ie1g, ie8g, ie8p,
// ie24RGB), and the turn of a picture upright from its stored orientation for 1-bit and every
// whole-byte pixel size: pure pixel moves, done tile by tile so that the column-wise reads stay in
// cache (1-bit pixels as 64 x 64 bit matrices turned in registers), over the library's worker
// threads. The rotation engines turn by whole quarters with these before they shear, and every exact
// turn of those formats comes here.
#include <cstdint>
#include <functional>
#include <vector>

namespace imaging {

class TIEBitmap;

// Turns rows stored in Exif/TIFF orientation Orientation (2..8) upright in one pass: upright pixel
// (x, y) is the stored pixel the orientation puts there (2: (W-1-x, y), 3: (W-1-x, H-1-y),
// 4: (x, H-1-y), 5: (y, x), 6: (y, H-1-x), 7: (W-1-y, H-1-x), 8: (W-1-y, x), for a stored picture of
// W x H). Stored holds H rows of W pixels of PixelBytes bytes (1, 2, 3, 4, 6 or 8; 0 for 1-bit rows,
// most significant bit first, whose upright rows are written up to their last pixel's byte with the
// bits after that pixel 0); Upright the rows of the upright picture (H x W for 5..8), written from
// any worker. False, with nothing written, for another pixel size or orientation.
// StopAsked, when set, is asked on the calling thread between blocks of the work (each a fraction of
// a millisecond to a few); once it answers true the turn ends on every worker within a block and
// returns false, Upright then written in part.
bool IEOrientRows(const std::vector<const uint8_t*>& Stored, int32_t Width, int32_t Height, int32_t PixelBytes,
                  int32_t Orientation, const std::vector<uint8_t*>& Upright,
                  const std::function<bool()>& StopAsked = {});

enum class TIEOrientResult { NotTaken, Turned, Stopped };

// Turns Bitmap (of 1-bit or whole-byte pixels, held in memory) upright from Orientation with
// IEOrientRows into a new image that then replaces its pixels; its alpha channel is left alone.
// NotTaken, with nothing changed, for pictures it does not take (file-held, virtual, other pixel
// sizes) and orientations outside 2..8. Stopped when StopAsked (as IEOrientRows asks it) answered
// true: Bitmap is then left as it was, never half turned.
TIEOrientResult IEOrientUpright(TIEBitmap* Bitmap, int32_t Orientation, const std::function<bool()>& StopAsked = {});

// Turns Bitmap by Quarters x 90 degrees counter-clockwise (1 left, 2 half, 3 right, 0 nothing;
// other values taken modulo 4). Turn left: target row W-1-a, column i = source row i, column a;
// turn right: target row a, column i = source row H-1-i, column a (W, H the source's size). The
// alpha channel is left alone; 1-bit rows end with 0 bits after their last pixel. False, with
// nothing changed, for other pixel formats (and 1-bit pictures too large to be held in memory).
bool IEQuarterTurn(TIEBitmap* Bitmap, int32_t Quarters);

} // namespace imaging
