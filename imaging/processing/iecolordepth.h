#pragma once
// Colour-depth conversions and bit copies: 1-bit rows expanded to 24 bits, two-colour images to
// 1 bit, black and white by ordered dithering or a threshold, colour reduction of 24-bit images,
// packed device-independent bitmaps (for the clipboard and rendering), raw copies of system
// bitmaps and copies of bit runs between 1-bit rows.
//
// In a 1-bit row pixel x is bit 7 - (x mod 8) of byte x div 8; a set bit is white.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "imaging/container/iebase.h"

namespace platform {
class TBitmap;
}

namespace imaging {

class TIEBitmap;
class TIEDibbitmap;

// The 8 x 8 ordered-dither matrix (values 0..63), indexed [x mod 8][y mod 8] with x the column.
extern const std::array<std::array<uint8_t, 8>, 8> IEDitherMatrix;

// Sets (white) or clears pixel x of a 1-bit row; the other bits keep their values.
inline void IESetRowBit(uint8_t* Row, int64_t x, bool White) {
    const auto mask = static_cast<uint8_t>(0x80 >> (x & 7));
    if (White) {
        Row[x >> 3] |= mask;
    } else {
        Row[x >> 3] &= static_cast<uint8_t>(~mask);
    }
}

// Builds the table that expands one byte of 1-bit pixels into eight 24-bit pixels (done by the
// processing start-up; the expanders build it on first use as well).
void IEBuild1To24Table();

// Width pixels of the 1-bit row Src as 24-bit pixels into Dest (3 x Width bytes written).
void IEExpand1To24Row(const uint8_t* Src, uint8_t* Dest, int32_t Width);
// Dest becomes an ie24RGB image of Source's (ie1g) size with its pixels in black and white;
// progress after each row. Nothing for a Source that is not ie1g.
void IEExpandBitmap1To24(TIEBitmap* Source, TIEBitmap* Dest, TProgressRec& Progress);
// The same for system bitmaps: Source is 1-bit, Dest becomes 24-bit of Source's size.
void IETBitmap1To24(platform::TBitmap* Source, platform::TBitmap* Dest, TProgressRec& Progress);

// An image of exactly two colours (read in any format) as a new 1-bit image in which a clear bit
// is Color0, the darker of the two (the first found when both are equally bright), and a set bit
// Color1. nullptr for an image of one colour or more than two.
std::unique_ptr<TIEBitmap> IEConvertTwoColorTo1Bit(TIEBitmap* Bitmap, TRGB& Color0, TRGB& Color1);

// An ie24RGB image becomes ie1g in place (other formats are left alone). Ordered: a pixel is white
// when the dither matrix entry at (x mod 8, y mod 8) is below its grey level div 4, or when all its
// channels are above 250. Threshold: white when the grey level is at or above Threshold (-1: the
// grey of the mean colour, -2: the maximum-entropy level).
void IEConvertToBWOrdered(TIEBitmap* Bitmap, TProgressRec& Progress);
void IEConvertToBWThreshold(TIEBitmap* Bitmap, int32_t Threshold, TProgressRec& Progress);

// Reduces an ie24RGB image to at most NumColors colours in place (it stays ie24RGB); Palette, when
// given, receives the palette (room for NumColors entries). NumColors is served up to 256, the most
// a palette holds: larger counts reduce to 256 colours and fill only 256 entries of Palette.
// Nothing for another format or fewer than 1 colour.
void IEReduceColors(TIEBitmap* Bitmap, int32_t NumColors, TRGB* Palette, TProgressRec& Progress);

// The rectangle [x1, x2) x [y1, y2) of Bitmap (x2 = 0: the width, y2 = 0: the height) as a packed
// device-independent bitmap: a 40-byte header, the colour table (two entries for 1 bit, 256 for
// 8 bits, none for 24 bits), the rows bottom-up padded to 32 bits, and 4 bytes to spare. ie1g,
// ie8g, ie8p and ie24RGB keep their depth; other formats go through a 24-bit copy. Empty when the
// rectangle is empty or the block cannot be had.
std::vector<uint8_t> IECopyBitmapToDIBEx(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                         int32_t DpiX, int32_t DpiY);

// Dest takes Source's depth, size and pixels (an empty Source makes Dest 1 x 1 of its depth).
void IECopyTBitmap(platform::TBitmap* Source, platform::TBitmap* Dest);
// Dest becomes an 8-bit grey system bitmap (grey ramp colour table) of the 24-bit Source's size,
// each byte the grey level of the Source pixel. Nothing for a Source of another depth.
void IETBitmap24ToGray8(platform::TBitmap* Source, platform::TBitmap* Dest);
// A new system bitmap with Source's picture, owned by the caller.
std::unique_ptr<platform::TBitmap> IECloneTBitmap(platform::TBitmap* Source);

// Draws a packed device-independent bitmap (header, colour table, pixels) at full size into Dest,
// which becomes 1-bit for a 1-bit DIB and 24-bit for every other depth (4, 8, 16, 24 and 32 bits;
// 16 and 32 bits with or without bit-field masks). Bits, when not empty, holds the pixels instead
// of the block. Returns the DIB's bit count (0 when DIB holds no header); nothing is drawn for a
// compression other than none or bit fields, or when the pixels do not fit in the bytes given.
int32_t IEDrawDIBToDibBitmap(std::span<const uint8_t> DIB, TIEDibbitmap* Dest, std::span<const uint8_t> Bits = {});

// Copies BitCount bits from bit SrcBitPos of Src to bit DestBitPos of Dest; the destination bits
// outside the run keep their values. SrcSize is the number of readable bytes from Src on: nothing
// is read past it. Nothing happens for BitCount < 1 or a negative position.
void IECopyBits(uint8_t* Dest, const uint8_t* Src, int32_t DestBitPos, int32_t SrcBitPos, int32_t BitCount,
                int32_t SrcSize);
// The same one bit at a time.
void IECopyBitsSimple(uint8_t* Dest, const uint8_t* Src, int32_t DestBitPos, int32_t SrcBitPos, int32_t BitCount);

} // namespace imaging
