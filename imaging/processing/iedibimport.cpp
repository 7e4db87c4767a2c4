// Packed DIB and YUV import, DIB gamma, red/blue exchange.
#include "imaging/processing/iedibimport.h"

#include "imaging/container/ieaccessscope.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iebits.h"
#include "platform/rtl/arith.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace imaging {

namespace {

// Size of the smallest header accepted. The fixed offsets read below, up to the four bytes at 32,
// lie within it.
constexpr int64_t kHeaderSize = 40;

// Holds just the fields the conversion needs, copied out one by one instead of laying a struct
// over the caller's memory. The sign of height carries the row order.
struct Header {
    uint32_t size = 0;
    int32_t width = 0, height = 0;
    uint16_t bitCount = 0;
    uint32_t compression = 0;
    uint32_t clrUsed = 0;
};

// Copies the bytes because p may be unaligned. The result is the little-endian value on
// little-endian hosts.
template <typename T>
T ReadLE(const uint8_t* p) {
    T v{};
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Puts the first letter in the lowest byte, which matches a code read with ReadLE: "YUY2" becomes
// 0x32595559. Being constexpr, it can serve as a case label.
constexpr uint32_t FourCC(const char (&s)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) | static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24;
}

// Bytes [Offset, Offset + Count) lie inside a block of Size bytes (all in 64 bits).
bool Inside(int64_t Size, int64_t Offset, int64_t Count) {
    // Subtracts instead of adding, so a huge Count cannot overflow; Offset <= Size is tested first
    // to keep the difference from going negative. With Size 100 and Offset 60, a Count of 40 fits
    // and 41 does not.
    return Offset >= 0 && Count >= 0 && Offset <= Size && Count <= Size - Offset;
}

// The pixels and the bitmap row a data row goes to.
struct Target {
    TIEBitmap* bitmap;
    int32_t height;
    bool topDown;
    // For bottom-up data the order is mirrored: with height 4, data row 0 goes to bitmap row 3.
    uint8_t* Row(int32_t DataRow) const { return bitmap->GetScanLine(topDown ? DataRow : height - 1 - DataRow); }
};

// Converts through IEYUVToRGB and stores three bytes; x is widened before the multiplication by 3.
void Put(uint8_t* Row, int32_t x, int32_t Y, int32_t U, int32_t V) {
    TRGB p;
    IEYUVToRGB(Y, U, V, p);
    std::memcpy(Row + static_cast<int64_t>(x) * 3, &p, 3);
}

// ---- The integer converter of the YUY2 layout ------------------------------------------------------

uint8_t Clip(int32_t v) { return platform::ClampByte(v); }

void PutYUY2(uint8_t* Row, int32_t x, int32_t Y, int32_t U, int32_t V) {
    // Fixed point in 1/256 steps, where 298 stands for 1.164 and 128 adds half a step for
    // rounding. Y = 235 with neutral chroma gives 65390 / 256 = 255, and Y = 16 gives 0.
    const int32_t e = 298 * (Y - 16) + 128;
    uint8_t* p = Row + static_cast<int64_t>(x) * 3;
    // Stored as blue, green, red. Clip is needed because strong chroma can push a channel below 0
    // or above 255.
    p[0] = Clip((e + 516 * (U - 128)) / 256);
    p[1] = Clip((e - 100 * (U - 128) - 208 * (V - 128)) / 256);
    p[2] = Clip((e + 409 * (V - 128)) / 256);
}

// ---- YUV layouts -----------------------------------------------------------------------------------

// A packed layout: GroupBytes bytes give GroupPixels pixels; Convert writes one group.
struct Packed {
    int32_t groupBytes, groupPixels;
    // Has to write exactly groupPixels pixels from x on, since ConvertPacked works out the number
    // of groups and their columns from that.
    void (*convert)(const uint8_t* g, uint8_t* Row, int32_t x);
};

// Six bytes U Y Y V Y Y: four pixels share one chroma pair.
void GroupIYU1(const uint8_t* g, uint8_t* r, int32_t x) {
    Put(r, x, g[1], g[0], g[3]);
    Put(r, x + 1, g[2], g[0], g[3]);
    Put(r, x + 2, g[4], g[0], g[3]);
    Put(r, x + 3, g[5], g[0], g[3]);
}
// Three bytes U Y V, with full chroma for each pixel.
void GroupIYU2(const uint8_t* g, uint8_t* r, int32_t x) { Put(r, x, g[1], g[0], g[2]); }
// Four bytes U Y V Y: two pixels share the chroma.
void GroupUYVY(const uint8_t* g, uint8_t* r, int32_t x) {
    Put(r, x, g[1], g[0], g[2]);
    Put(r, x + 1, g[3], g[0], g[2]);
}
// Four bytes Y U Y V. This layout goes through the integer converter, so its results can differ
// slightly from those of Put.
void GroupYUY2(const uint8_t* g, uint8_t* r, int32_t x) {
    PutYUY2(r, x, g[0], g[1], g[3]);
    PutYUY2(r, x + 1, g[2], g[1], g[3]);
}
// Like YUY2 with the chroma bytes exchanged: Y V Y U.
void GroupYVYU(const uint8_t* g, uint8_t* r, int32_t x) {
    Put(r, x, g[0], g[3], g[1]);
    Put(r, x + 1, g[2], g[3], g[1]);
}
void GroupY41P(const uint8_t* g, uint8_t* r, int32_t x) {
    // The first eight bytes alternate chroma and luma, the last four are luma alone. Pixels 0 to 3
    // take the chroma at 0 and 2, pixels 4 to 7 that at 4 and 6.
    const uint8_t y[8] = {g[1], g[3], g[5], g[7], g[8], g[9], g[10], g[11]};
    for (int32_t i = 0; i < 8; ++i) Put(r, x + i, y[i], i < 4 ? g[0] : g[4], i < 4 ? g[2] : g[6]);
}
void GroupY211(const uint8_t* g, uint8_t* r, int32_t x) {
    // Each luma byte covers two pixels and the one chroma pair covers all four.
    for (int32_t i = 0; i < 4; ++i) Put(r, x + i, i < 2 ? g[0] : g[2], g[1], g[3]);
}
void GroupCLJR(const uint8_t* g, uint8_t* r, int32_t x) {
    const uint32_t w = ReadLE<uint32_t>(g);
    // 6-bit chroma and 5-bit luma widened to 8 bits by repeating their top bits.
    const auto six = [](uint32_t v) { return static_cast<int32_t>((v << 2) | (v >> 4)); };
    // Repeating the top bits makes full scale reach 255: 31 becomes 248 | 7 = 255, and 16 becomes
    // 132.
    const auto five = [](uint32_t v) { return static_cast<int32_t>((v << 3) | (v >> 2)); };
    const int32_t V = six(w & 63), U = six((w >> 6) & 63);
    // Luma fields start at bits 12, 17, 22 and 27, above the two chroma fields, and fill the word.
    for (int32_t i = 0; i < 4; ++i) Put(r, x + i, five((w >> (12 + 5 * i)) & 31), U, V);
}

bool ConvertPacked(const Packed& layout, const uint8_t* Data, int64_t DataSize, const Target& t, int32_t Width) {
    // Rounded down, because convert writes whole groups and a partial one would run past the row's
    // end.
    const int32_t groups = Width / layout.groupPixels;
    // Rows follow each other without padding, unlike the four-byte aligned rows of the
    // uncompressed layouts.
    const int64_t stride = static_cast<int64_t>(groups) * layout.groupBytes;
    if (!Inside(DataSize, 0, stride * t.height)) return false;
    for (int32_t y = 0; y < t.height; ++y) {
        uint8_t* row = t.Row(y);
        // The source position is worked out from y, so skipping a row does not shift the later
        // ones.
        if (row == nullptr) continue;
        const uint8_t* src = Data + stride * y;
        for (int32_t gi = 0; gi < groups; ++gi) layout.convert(src + static_cast<int64_t>(gi) * layout.groupBytes, row, gi * layout.groupPixels);
    }
    return true;
}

// A planar layout: a Y plane, then two chroma planes of one sample per Sub x Sub pixels.
bool ConvertPlanar(int32_t Sub, bool UFirst, const uint8_t* Data, int64_t DataSize, const Target& t, int32_t Width) {
    const int32_t cw = Width / Sub, ch = t.height / Sub;
    const int64_t ySize = static_cast<int64_t>(Width) * t.height, cSize = static_cast<int64_t>(cw) * ch;
    // Pictures narrower or lower than Sub have no chroma sample to read and are refused.
    if (cw < 1 || ch < 1 || !Inside(DataSize, 0, ySize + 2 * cSize)) return false;
    const uint8_t* first = Data + ySize;
    const uint8_t* uPlane = UFirst ? first : first + cSize;
    const uint8_t* vPlane = UFirst ? first + cSize : first;
    for (int32_t y = 0; y < t.height; ++y) {
        uint8_t* row = t.Row(y);
        if (row == nullptr) continue;
        // The chroma size is rounded down, so the last odd row reuses the last chroma row: with
        // height 5 and Sub 2 there are two, and row 4 takes row 1 instead of 2.
        const int64_t cRow = static_cast<int64_t>(std::min(y / Sub, ch - 1)) * cw;
        for (int32_t x = 0; x < Width; ++x) {
            const int64_t c = cRow + std::min(x / Sub, cw - 1);
            Put(row, x, Data[static_cast<int64_t>(y) * Width + x], uPlane[c], vPlane[c]);
        }
    }
    return true;
}

// ---- Uncompressed and bit-field layouts ---------------------------------------------------------------

void ConvertRows(const Header& h, const uint8_t* Data, int64_t RowLen, const uint8_t* Table, int64_t TableEntries,
                 const uint32_t* Masks, const Target& t) {
    const int32_t width = h.width;
    const auto lookup = [&](uint8_t* dst, uint32_t index) {
        // Table entries are four bytes, blue, green, red and one unused, so the first three
        // already stand in the bitmap's order.
        if (index < TableEntries) {
            const uint8_t* e = Table + static_cast<int64_t>(index) * 4;
            dst[0] = e[0];
            dst[1] = e[1];
            dst[2] = e[2];
        } else {  // an index past a short table
            dst[0] = dst[1] = dst[2] = 0;
        }
    };
    int32_t rw = 0, gw = 0, bw = 0;
    if (h.bitCount == 16) {
        rw = IEBitMaskWidth(Masks[0]);
        gw = IEBitMaskWidth(Masks[1]);
        bw = IEBitMaskWidth(Masks[2]);
    }
    const auto shift = [](uint32_t v, int32_t right) -> uint8_t {
        // A negative count shifts left. Counts of 32 or more give 0, as shifting a 32-bit value
        // that far is undefined.
        return static_cast<uint8_t>(right >= 0 ? (right < 32 ? v >> right : 0) : (-right < 32 ? v << -right : 0));
    };
    for (int32_t y = 0; y < t.height; ++y) {
        const uint8_t* src = Data + RowLen * y;
        uint8_t* dst = t.Row(y);
        if (dst == nullptr) continue;
        switch (h.bitCount) {
            // Bits are copied unchanged; the smaller of the two row lengths keeps the copy inside
            // both buffers.
            case 1: std::memcpy(dst, src, static_cast<size_t>(std::min<int64_t>(RowLen, t.bitmap->RowLen64()))); break;
            case 4:
                // The even pixel sits in the upper four bits, the odd one in the lower.
                for (int32_t x = 0; x < width; ++x) lookup(dst + 3LL * x, (x & 1) ? src[x >> 1] & 15 : src[x >> 1] >> 4);
                break;
            case 8:
                for (int32_t x = 0; x < width; ++x) lookup(dst + 3LL * x, src[x]);
                break;
            case 16:
                for (int32_t x = 0; x < width; ++x) {
                    const uint32_t w = ReadLE<uint16_t>(src + 2LL * x);
                    // Counts on the fields being packed from bit 0 as blue, green, red. Widths of
                    // 5 each give shifts of 7, 2 and -3, and a full field becomes 0xF8.
                    dst[3LL * x + 2] = shift(w & Masks[0], rw + gw + bw - 8);
                    dst[3LL * x + 1] = shift(w & Masks[1], gw + bw - 8);
                    dst[3LL * x + 0] = shift((w & 0xFF) & (Masks[2] & 0xFF), bw - 8);
                }
                break;
            case 24: std::memcpy(dst, src, static_cast<size_t>(width) * 3); break;
            case 32:
                // The fourth byte of each source pixel is dropped.
                for (int32_t x = 0; x < width; ++x) std::memcpy(dst + 3LL * x, src + 4LL * x, 3);
                break;
            default: break;
        }
    }
}

} // namespace

// Reads and checks the header first, then takes one of two routes: four-character YUV codes, or
// palette, RGB and bit-field data. Pixels come from Bits when given, otherwise from the DIB block
// after header, masks and table. Sizes are checked against the block before Bitmap is allocated.
// Refused input returns 0, otherwise the header's bit count comes back.
int32_t IECopyDIBToIEBitmap(const void* DIB, int64_t DIBSize, TIEBitmap* Bitmap, const void* Bits, int64_t BitsSize) {
    if (DIB == nullptr || Bitmap == nullptr || DIBSize < kHeaderSize) return 0;
    const auto* base = static_cast<const uint8_t*>(DIB);
    Header h;
    h.size = ReadLE<uint32_t>(base);
    h.width = ReadLE<int32_t>(base + 4);
    h.height = ReadLE<int32_t>(base + 8);
    h.bitCount = ReadLE<uint16_t>(base + 14);
    h.compression = ReadLE<uint32_t>(base + 16);
    h.clrUsed = ReadLE<uint32_t>(base + 32);
    if (h.size < kHeaderSize || h.size > DIBSize) return 0;
    // INT32_MIN has no positive counterpart, so std::abs below would be undefined for it.
    if (h.width <= 0 || h.height == 0 || h.height == INT32_MIN) return 0;
    if (Bits != nullptr && BitsSize < 0) return 0;
    const int32_t height = std::abs(h.height);

    // Where the pixel data is and how much of it there is.
    const uint8_t* data = Bits != nullptr ? static_cast<const uint8_t*>(Bits) : nullptr;
    int64_t dataSize = Bits != nullptr ? BitsSize : 0;
    // Checks just the start of the pixel data; its length is tested later, once the row length is
    // known.
    const auto fromHeader = [&](int64_t offset) {
        if (Bits != nullptr) return true;
        if (!Inside(DIBSize, offset, 0)) return false;
        data = base + offset;
        dataSize = DIBSize - offset;
        return true;
    };

    // Values 0 to 3 are the standard numeric compressions; larger ones are treated as
    // four-character codes.
    if (h.compression > 3) {
        Packed packed{};
        int32_t planarSub = 0;
        // A positive height means top row first here, the opposite of the RGB route below, unless
        // a case sets it otherwise.
        bool uFirst = false, topDown = h.height > 0;
        switch (h.compression) {
            case FourCC("IYU1"): packed = {6, 4, GroupIYU1}; break;
            case FourCC("IYU2"): packed = {3, 1, GroupIYU2}; break;
            case FourCC("UYVY"):
            case FourCC("UYNV"): packed = {4, 2, GroupUYVY}; break;
            case FourCC("cyuv"):
                packed = {4, 2, GroupUYVY};
                topDown = h.height < 0;
                break;
            case FourCC("YUY2"):
            case FourCC("YUNV"): packed = {4, 2, GroupYUY2}; break;
            case FourCC("YVYU"): packed = {4, 2, GroupYVYU}; break;
            case FourCC("Y41P"):
                packed = {12, 8, GroupY41P};
                topDown = h.height < 0;
                break;
            case FourCC("Y211"): packed = {4, 4, GroupY211}; break;
            case FourCC("CLJR"): packed = {4, 4, GroupCLJR}; break;
            case FourCC("YVU9"): planarSub = 4; break;
            case FourCC("YV12"): planarSub = 2; break;
            case FourCC("I420"):
            case FourCC("IYUV"):
                planarSub = 2;
                uFirst = true;
                break;
            // Returns before Allocate, so Bitmap stays untouched.
            default: return h.bitCount;  // a compression this code does not convert
        }
        // On this route the pixels have to come through Bits; they are not looked for behind the
        // header.
        if (Bits == nullptr) return 0;
        // The size is checked before anything is allocated.
        const int64_t need = planarSub > 0
                                 ? static_cast<int64_t>(h.width) * height +
                                       2LL * (h.width / planarSub) * (height / planarSub)
                                 : static_cast<int64_t>(h.width / packed.groupPixels) * packed.groupBytes * height;
        // The converters use the same formula: I420 at 640 x 480 needs 307200 + 2 * 76800 = 460800
        // bytes.
        if (need > dataSize) return 0;
        if (!Bitmap->Allocate(h.width, height, TIEPixelFormat::ie24RGB)) return 0;
        // Held until return, so it covers the scan line writes in the converters.
        TIEAccessScope access(*Bitmap, TIEDataAccess{TIEDataAccessItem::iedWrite});
        const Target t{Bitmap, height, topDown};
        if (planarSub > 0)
            ConvertPlanar(planarSub, uFirst, data, dataSize, t, h.width);
        else
            ConvertPacked(packed, data, dataSize, t, h.width);
        return h.bitCount;
    }

    // Colour table and bit-field masks.
    const bool indexed = h.bitCount == 1 || h.bitCount == 4 || h.bitCount == 8;
    int64_t tableEntries = h.clrUsed;
    // A count of 0 stands for the full table, 16 entries for 4 bits.
    if (indexed && tableEntries == 0) tableEntries = int64_t{1} << h.bitCount;
    const int64_t tableOffset = h.size;
    // A table announced for a depth without palette is counted too, as the pixels start behind it.
    if (!Inside(DIBSize, tableOffset, tableEntries * 4)) return 0;
    // The 5-5-5 layout, for 16-bit data that brings no masks.
    std::array<uint32_t, 3> masks{0x7C00, 0x03E0, 0x001F};
    const bool hasMasks = (h.bitCount == 16 || h.bitCount == 32) && h.compression == 3;
    int64_t pixelOffset = tableOffset + tableEntries * 4;
    if (hasMasks) {
        // Masks sit where the pixel data starts (after the header in a packed DIB), the pixels after them.
        const uint8_t* m = nullptr;
        if (Bits != nullptr) {
            if (BitsSize < 12) return 0;
            m = data;
            // The caller's block starts with the three masks, so the pixels begin 12 bytes in.
            data += 12;
            dataSize -= 12;
        } else {
            if (!Inside(DIBSize, tableOffset, 12 + tableEntries * 4)) return 0;
            m = base + tableOffset;
            // With a 40-byte header and no table the pixels start at 52.
            pixelOffset = tableOffset + 12 + tableEntries * 4;
        }
        for (int32_t i = 0; i < 3; ++i) masks[i] = ReadLE<uint32_t>(m + 4 * i);
    }
    if (!fromHeader(pixelOffset)) return 0;
    // Rows are padded to four bytes: five pixels of 24 bits take 15 bytes and occupy 16.
    const int64_t rowLen = ((static_cast<int64_t>(h.width) * h.bitCount + 31) / 32) * 4;
    if (rowLen <= 0 || !Inside(dataSize, 0, rowLen * height)) return 0;

    const TIEPixelFormat format = h.bitCount == 1 ? TIEPixelFormat::ie1g : TIEPixelFormat::ie24RGB;
    if (!Bitmap->Allocate(h.width, height, format)) return 0;
    const bool fills = indexed || h.bitCount == 16 || (h.bitCount == 24 && h.compression == 0) ||
                       (h.bitCount == 32 && (h.compression == 0 || h.compression == 3));
    // Other combinations leave the allocated bitmap unfilled and still return the bit count.
    if (!fills) return h.bitCount;
    TIEAccessScope access(*Bitmap, TIEDataAccess{TIEDataAccessItem::iedWrite});
    ConvertRows(h, data, rowLen, base + tableOffset, indexed ? tableEntries : 0, masks.data(),
                Target{Bitmap, height, h.height < 0});
    return h.bitCount;
}

void IEGammaCorrectDIB(void* DIB, int64_t DIBSize, double Gamma) {
    // Written as !(Gamma > 0) so that NaN is refused along with zero and negative values.
    if (DIB == nullptr || DIBSize < kHeaderSize || !(Gamma > 0) || !std::isfinite(Gamma)) return;
    auto* base = static_cast<uint8_t*>(DIB);
    const uint32_t size = ReadLE<uint32_t>(base);
    const int32_t width = ReadLE<int32_t>(base + 4), height = ReadLE<int32_t>(base + 8);
    // Any other depth or compression leaves the block as it is.
    if (ReadLE<uint16_t>(base + 14) != 24 || ReadLE<uint32_t>(base + 16) != 0) return;
    if (size < kHeaderSize || size > DIBSize || width <= 0 || height == 0 || height == INT32_MIN) return;
    const int64_t rows = std::abs(height), rowLen = ((static_cast<int64_t>(width) * 24 + 31) / 32) * 4;
    if (!Inside(DIBSize, size, rowLen * rows)) return;
    std::array<uint8_t, 256> t{};
    // One table serves all three channels. With Gamma 2, 64 becomes 128, while 0 and 255 stay put.
    for (int32_t i = 0; i < 256; ++i)
        t[i] = platform::ClampByte(platform::RoundHalfEven(std::pow(i * (1.0 / 255), 1 / Gamma) * 255));
    for (int64_t y = 0; y < rows; ++y) {
        uint8_t* row = base + size + rowLen * y;
        // Stops at the last pixel, so the padding bytes keep their values.
        for (int64_t i = 0; i < int64_t{width} * 3; ++i) row[i] = t[row[i]];
    }
}

// ---- Red and blue -------------------------------------------------------------------------------------

void IECopySwapRedBlue(void* Dest, const void* Src, int32_t Count) {
    if (Count <= 0) return;
    // Dest and Src must not overlap, as memcpy requires.
    std::memcpy(Dest, Src, static_cast<size_t>(Count) * 3);
    IESwapRedBlue(Dest, Count);
}

void IESwapRedBlue(void* Buf, int32_t Count) {
    auto* p = static_cast<uint8_t*>(Buf);
    // The 64-bit index keeps 3 * i from overflowing for large counts; a count of 0 or less does
    // nothing.
    for (int64_t i = 0; i < Count; ++i) std::swap(p[3 * i], p[3 * i + 2]);
}

void IESwapRedBlue48(TRGB48* Buf, int32_t Count) {
    for (int32_t i = 0; i < Count; ++i) std::swap(Buf[i].r, Buf[i].b);
}

void IESwapRedBlueEx(std::span<uint8_t> Buf, int32_t Count) {
    // Count is cut to the whole pixels in Buf: ten bytes hold three, so a Count of 5 swaps three.
    IESwapRedBlue(Buf.data(), static_cast<int32_t>(std::min<int64_t>(Count, static_cast<int64_t>(Buf.size() / 3))));
}

void IEYUVToRGB(int32_t Y, int32_t U, int32_t V, TRGB& Pixel) {
    // Luma runs from 16 to 235 and chroma is centred on 128: Y = 235 gives 254.9, rounded to 255.
    const double y = (Y - 16) * 1.164, u = U - 128, v = V - 128;
    Pixel.b = platform::ClampByte(platform::RoundHalfEven(y + 2.018 * u));
    Pixel.g = platform::ClampByte(platform::RoundHalfEven(y - 0.813 * v - 0.391 * u));
    Pixel.r = platform::ClampByte(platform::RoundHalfEven(y + 1.596 * v));
}

} // namespace imaging
