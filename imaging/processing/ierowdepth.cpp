/*
 * Looks up the conversion by one key built from both depths, so each supported pair is a single
 * case. Equal depths are copied as whole blocks, indexed sources reach 24 bits through a palette
 * lookup, and 24-bit sources reach 4 or 8 bits through the quantizer. Nothing is kept between
 * calls and no buffer length is checked, so the caller must size both rows for the width it
 * passes.
 */
#include "imaging/processing/ierowdepth.h"

#include "imaging/container/iequantizer.h"

#include <cstring>

namespace imaging {

namespace {

// Rounds a partly filled last byte up: 10 pixels take 2 bytes at 1 bit, 5 at 4 bits and 30 at 24
// bits. The 64-bit width keeps 3 * Width from overflowing.
int64_t DestRowLength(int32_t DestBits, int64_t Width) {
    switch (DestBits) {
        case 1: return (Width + 7) / 8;
        case 4: return (Width + 1) / 2;
        case 8: return Width;
        case 24: return 3 * Width;
        default: return 0;
    }
}

uint8_t Bit(const uint8_t* row, int64_t x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }
uint8_t Nibble(const uint8_t* row, int64_t x) { return (x & 1) == 0 ? row[x >> 1] >> 4 : row[x >> 1] & 0x0F; }
// Two pixels share a byte, so this only adds bits. For odd x, v must be below 16 or it would reach
// into the left neighbour's nibble.
void OrNibble(uint8_t* row, int64_t x, uint8_t v) { row[x >> 1] |= (x & 1) == 0 ? static_cast<uint8_t>(v << 4) : v; }

// Source depth in the upper 32 bits, destination depth in the lower. The unsigned cast keeps a
// negative DestBits from changing the upper half, so different pairs never share a key.
constexpr int64_t pair(int32_t srcBits, int32_t destBits) {
    return static_cast<int64_t>(srcBits) * (int64_t{1} << 32) + static_cast<uint32_t>(destBits);
}

TRGB Entry(std::span<const TRGB> palette, uint32_t index) { return index < palette.size() ? palette[index] : TRGB{}; }

template <typename IndexOf>
void ToPaletteColours(uint8_t* dest, int64_t width, std::span<const TRGB> palette, IndexOf indexOf) {
    // Relies on TRGB being three packed bytes, the same size DestRowLength counts per pixel.
    TRGB* out = reinterpret_cast<TRGB*>(dest);
    for (int64_t x = 0; x < width; ++x) out[x] = Entry(palette, indexOf(x));
}

} // namespace

int64_t IEConvertRowBitDepth(const uint8_t* Src, uint8_t* Dest, int32_t SrcBits, int32_t DestBits, int32_t Width,
                             std::span<const TRGB> Palette, TIEQuantizer* Quantizer) {
    const int64_t width = Width < 0 ? 0 : Width;
    const int64_t result = DestRowLength(DestBits, width);
    if (width == 0) return result;
    switch (pair(SrcBits, DestBits)) {
        case pair(1, 1): std::memcpy(Dest, Src, (width + 7) / 8); break;
        case pair(1, 4):
            for (int64_t x = 0; x < width; ++x) OrNibble(Dest, x, Bit(Src, x));
            break;
        case pair(1, 8):
            for (int64_t x = 0; x < width; ++x) Dest[x] = Bit(Src, x);
            break;
        case pair(1, 24): ToPaletteColours(Dest, width, Palette, [&](int64_t x) { return Bit(Src, x); }); break;
        case pair(4, 4): std::memcpy(Dest, Src, (width + 1) / 2); break;
        case pair(4, 8):
            for (int64_t x = 0; x < width; ++x) Dest[x] = Nibble(Src, x);
            break;
        case pair(4, 24): ToPaletteColours(Dest, width, Palette, [&](int64_t x) { return Nibble(Src, x); }); break;
        case pair(8, 1):
            // Cleared here because the loop only ORs bits in; unlike the 4-bit cases, this one
            // does not need a zeroed Dest.
            std::memset(Dest, 0, (width + 7) / 8);
            for (int64_t x = 0; x < width; ++x) Dest[x >> 3] |= static_cast<uint8_t>(Src[x] << (7 - (x & 7)));
            break;
        case pair(8, 8): std::memcpy(Dest, Src, width); break;
        case pair(8, 24): ToPaletteColours(Dest, width, Palette, [&](int64_t x) { return Src[x]; }); break;
        case pair(24, 4):
        case pair(24, 8): {
            // Raised before any pixel is written. A row of width 0 has already returned, so it
            // needs no quantizer.
            if (Quantizer == nullptr) throw EIEException("IEConvertRowBitDepth: 24-bit rows to palette rows need a quantizer");
            const auto* px = reinterpret_cast<const TRGB*>(Src);
            // An index outside the destination depth is kept to its low bits rather than spilling
            // into the neighbouring pixel.
            for (int64_t x = 0; x < width; ++x) {
                const auto index = static_cast<uint8_t>(Quantizer->GetRGBIndex(px[x]));
                if (DestBits == 8) {
                    Dest[x] = index;
                } else {
                    OrNibble(Dest, x, index & 0x0F);
                }
            }
            break;
        }
        case pair(24, 24): std::memcpy(Dest, Src, 3 * width); break;
        case pair(32, 24):
            // Keeps the first three bytes of each source pixel and drops the fourth.
            for (int64_t x = 0; x < width; ++x) std::memcpy(Dest + 3 * x, Src + 4 * x, 3);
            break;
        default: break;
    }
    return result;
}

} // namespace imaging
