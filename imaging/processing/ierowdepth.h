#pragma once
// Conversion of one pixel row between 1, 4, 8, 24 and 32 bits per pixel, used by the codecs that
// write rows of another depth than the image's.
#include <cstdint>
#include <span>

#include "imaging/container/iebase.h"

namespace imaging {

class TIEQuantizer;

// Converts Width pixels of Src (SrcBits per pixel) into Dest (DestBits per pixel) and returns the
// length in bytes of a destination row: (Width + 7) div 8 for 1 bit, (Width + 1) div 2 for 4,
// Width for 8, 3 x Width for 24, 0 for any other depth. Pairs without a conversion write nothing
// but still return that length.
//
// In a 1-bit row pixel x is bit 7 - (x mod 8) of byte x div 8; in a 4-bit row the high nibble of
// byte x div 2 for even x. Conversions into 4 bits OR the nibbles into Dest, which the caller zeroes.
// Palette supplies the colours of 1-, 4- and 8-bit sources converted to 24 bits; an index that the
// palette does not hold gives black. Conversions from 24 bits to 4 or 8 map colours with Quantizer.
// A negative Width counts as 0.
int64_t IEConvertRowBitDepth(const uint8_t* Src, uint8_t* Dest, int32_t SrcBits, int32_t DestBits, int32_t Width,
                             std::span<const TRGB> Palette, TIEQuantizer* Quantizer);

} // namespace imaging
