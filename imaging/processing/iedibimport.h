#pragma once
// Packed device-independent bitmaps (a BITMAPINFOHEADER, its colour table and the rows) into images,
// including the packed and planar YUV layouts of video capture; a display gamma for 24-bit DIBs;
// and the exchange of red and blue in rows of pixels (RGB <-> BGR byte order).
//
// A DIB reaches this code from the clipboard, that is from another process: every routine takes the
// size of the block it is given and reads nothing outside it.
#include "imaging/container/iebase.h"

#include <cstdint>
#include <span>

namespace imaging {

class TIEBitmap;

// Fills Bitmap from the DIB of DIBSize bytes at DIB. Bits, when not nullptr, holds the pixel data
// (BitsSize bytes) in place of the data after the header and colour table; the YUV layouts always
// read Bits. Returns the header's bit count, or 0 (Bitmap unchanged) for nullptr, a header that
// does not fit the block, or pixel data shorter than the header says.
// 1-bit DIBs become ie1g, everything else ie24RGB. A negative height is a top-down DIB (for the
// YUV layouts the sign chooses the row order as each layout defines). 16-, 24- and 32-bit DIBs
// skip a colour table of biClrUsed entries ahead of their pixels.
int32_t IECopyDIBToIEBitmap(const void* DIB, int64_t DIBSize, TIEBitmap* Bitmap, const void* Bits = nullptr,
                            int64_t BitsSize = 0);

// Applies the display gamma to the pixels of an uncompressed 24-bit DIB in place; any other DIB
// (or a gamma that is not a positive number) is left alone.
void IEGammaCorrectDIB(void* DIB, int64_t DIBSize, double Gamma);

// Count 3-byte pixels from Src to Dest, then the first and third byte of each exchanged in Dest.
void IECopySwapRedBlue(void* Dest, const void* Src, int32_t Count);
// The first and third byte of Count 3-byte pixels exchanged in place.
void IESwapRedBlue(void* Buf, int32_t Count);
// The first and third word of Count 6-byte pixels exchanged in place.
void IESwapRedBlue48(TRGB48* Buf, int32_t Count);
// As IESwapRedBlue; never past the end of Buf.
void IESwapRedBlueEx(std::span<uint8_t> Buf, int32_t Count);

// One YUV sample (video range) as an RGB pixel.
void IEYUVToRGB(int32_t Y, int32_t U, int32_t V, TRGB& Pixel);

} // namespace imaging
