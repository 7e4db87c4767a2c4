#pragma once
// The colour tables of 8-bit system bitmaps.
namespace platform {
class TBitmap;
}

namespace imaging {

class TIEBitmap;

// Entry i becomes grey i (i, i, i) for i = 0 .. 255; a bitmap without a table of 256 entries
// takes what it has room for. (A canvas always stretches to the nearest pixel.)
void IESetGrayColorTable(platform::TBitmap& Bitmap);
// Whether every entry of the bitmap's table equals its index in red, green and blue; true for a
// bitmap without a table.
bool IEIsGrayColorTable(const platform::TBitmap& Bitmap);
// An 8-bit Bitmap's table into the palette of an ie8p Image; any other pair is left alone.
void IECopyTBitmapPalette(const platform::TBitmap& Bitmap, TIEBitmap& Image);

} // namespace imaging
