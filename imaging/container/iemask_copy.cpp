// Copying the selected pixels of one bitmap into another through a mask.
#include "imaging/container/iemask.h"

#include "imaging/container/iebitmap.h"
#include "platform/graphics/bitmap.h"

#include <algorithm>
#include <cstring>

namespace imaging {

// Mask rows and columns x1 .. x2, y1 .. y2; a mask pixel (x, y) is pixel (x - srcX, y - srcY) of the
// source and (x - dstX, y - dstY) of the destination.
struct TIEMask::TCopyArea {
    // The default limits describe an empty area, so a loop over them runs zero times.
    int32_t x1 = 0, y1 = 0, x2 = -1, y2 = -1;
    int32_t srcX = 0, srcY = 0, dstX = 0, dstY = 0;
};

namespace {

// The leftmost pixel is the high bit: x = 10 reads byte 1 with 0x80 >> 2 = 0x20.
bool MaskBit(const uint8_t* row, int32_t x) { return (row[x >> 3] & (0x80 >> (x & 7))) != 0; }

// Changes one bit and keeps the other seven pixels of the byte.
void PutBit(uint8_t* row, int32_t x, bool on) {
    const auto bit = static_cast<uint8_t>(0x80 >> (x & 7));
    row[x >> 3] = on ? static_cast<uint8_t>(row[x >> 3] | bit) : static_cast<uint8_t>(row[x >> 3] & ~bit);
}

// A partly selected pixel: m / 255 of the source over the destination, rounded, so that a fully
// selected one (255) takes the source exactly, as the alpha merge of the bitmap does.
uint8_t Blend(uint8_t d, uint8_t s, int32_t m) {
    // With m = 128, s = 200, d = 100 the sum is 25600 + 12700 + 127 = 38427, giving 150. Adding
    // 127 rounds to nearest, and m = 0 returns d unchanged.
    return static_cast<uint8_t>((uint32_t(m) * s + uint32_t(255 - m) * d + 127) / 255);
}

} // namespace

// Returns false when there is nothing to copy, and callers must then not use the area. Only the
// bitmap sizes limit it, so the box itself has to lie inside the mask.
bool TIEMask::CopyArea(int32_t srcWidth, int32_t srcHeight, int32_t dstWidth, int32_t dstHeight, bool dstonlymask,
                       bool srconlymask, TCopyArea& area) const {
    // The box can be set while the bits are still unallocated, and ConstRow, unlike GetScanLine,
    // does not allocate them.
    if (IsEmpty() || !fBits) return false;
    area.srcX = srconlymask ? fX1 : 0;
    area.srcY = srconlymask ? fY1 : 0;
    area.dstX = dstonlymask ? fX1 : 0;
    area.dstY = dstonlymask ? fY1 : 0;
    // The box, limited to what both bitmaps hold.
    area.x1 = std::max({fX1, area.srcX, area.dstX});
    area.y1 = std::max({fY1, area.srcY, area.dstY});
    // A bitmap holding only the box ends at its own width plus the offset: box 10 to 19 with a
    // source 6 wide gives 6 + 10 - 1 = 15. The sums are 64-bit so that a large size plus offset
    // cannot overflow.
    area.x2 = static_cast<int32_t>(std::min({int64_t{fX2}, int64_t{srcWidth} + area.srcX - 1, int64_t{dstWidth} + area.dstX - 1}));
    area.y2 = static_cast<int32_t>(std::min({int64_t{fY2}, int64_t{srcHeight} + area.srcY - 1, int64_t{dstHeight} + area.dstY - 1}));
    return area.x1 <= area.x2 && area.y1 <= area.y2;
}

// Pixels are copied only between bitmaps of the same format, as nothing is converted here. The
// alpha step at the end is decided separately and can run even when no pixel was copied.
void TIEMask::CopyIEBitmap(TIEBitmap* Dest, TIEBitmap* Source, bool dstonlymask, bool srconlymask, bool UseAlphaChannel) {
    using F = TIEPixelFormat;
    TCopyArea a;
    const F format = Source->GetPixelFormat();
    if (CopyArea(Source->GetWidth(), Source->GetHeight(), Dest->GetWidth(), Dest->GetHeight(), dstonlymask, srconlymask, a) &&
        format == Dest->GetPixelFormat()) {
        const int32_t bytes = IEBitsPerPixelOf(format) / 8;
        // A 1-bit mask moves whole pixels, so nearly every format works. An 8-bit mask blends byte
        // by byte and leaves formats outside its list untouched.
        const bool oneBitMask = fBitsperpixel == 1;
        const bool copies = oneBitMask ? format != F::ie32RGB && format != F::ienull
                                       : format == F::ie24RGB || format == F::ie8g || format == F::ie8p || format == F::ie1g;
        for (int32_t y = a.y1; copies && y <= a.y2; ++y) {
            const uint8_t* mask = ConstRow(y);
            const uint8_t* src = Source->GetScanLine(y - a.srcY);
            uint8_t* dst = Dest->GetScanLine(y - a.dstY);
            for (int32_t x = a.x1; x <= a.x2; ++x) {
                // A selected bit counts as full strength, so both mask depths share the zero test
                // below.
                const int32_t m = oneBitMask ? (MaskBit(mask, x) ? 255 : 0) : mask[x];
                if (m == 0) continue;
                const int32_t sx = x - a.srcX, dx = x - a.dstX;
                // A one-bit pixel cannot be blended, so any nonzero strength copies it whole. This
                // must come before the byte-based branches, which address pixels by whole bytes.
                if (format == F::ie1g) {
                    PutBit(dst, dx, MaskBit(src, sx));
                } else if (oneBitMask) {
                    std::memcpy(dst + int64_t{dx} * bytes, src + int64_t{sx} * bytes, static_cast<size_t>(bytes));
                } else {
                    for (int32_t c = 0; c < bytes; ++c)
                        dst[int64_t{dx} * bytes + c] = Blend(dst[int64_t{dx} * bytes + c], src[int64_t{sx} * bytes + c], m);
                }
            }
        }
    }
    if (UseAlphaChannel && (Dest->HasAlphaChannel() || Source->HasAlphaChannel()))
        CopyIEBitmapAlpha(Dest, Source, dstonlymask, srconlymask);
}

// Unlike the colour copy, this also writes unselected pixels: within the copied area their
// destination alpha becomes 0. Alpha outside the area is kept.
void TIEMask::CopyIEBitmapAlpha(TIEBitmap* Dest, TIEBitmap* Source, bool dstonlymask, bool srconlymask) {
    TCopyArea a;
    if (!CopyArea(Source->GetWidth(), Source->GetHeight(), Dest->GetWidth(), Dest->GetHeight(), dstonlymask, srconlymask, a))
        return;
    TIEBitmap* srcAlpha = Source->AlphaChannelOpt();
    TIEBitmap* dstAlpha = Dest->GetAlphaChannel();
    if (dstAlpha == nullptr) return;
    // Stands in for every row of a source without an alpha channel. CopyArea keeps x - srcX below
    // the source width, so one row of that length is enough.
    std::vector<uint8_t> opaque(static_cast<size_t>(std::max(Source->GetWidth(), 1)), 255);
    for (int32_t y = a.y1; y <= a.y2; ++y) {
        const uint8_t* mask = ConstRow(y);
        const uint8_t* src = srcAlpha != nullptr ? srcAlpha->GetScanLine(y - a.srcY) : opaque.data();
        uint8_t* dst = dstAlpha->GetScanLine(y - a.dstY);
        for (int32_t x = a.x1; x <= a.x2; ++x) {
            const uint8_t s = src[x - a.srcX];
            uint8_t& d = dst[x - a.dstX];
            // A 1-bit mask passes the source alpha through; an 8-bit mask caps it, so alpha 200
            // under strength 128 becomes 128.
            if (fBitsperpixel == 1) d = MaskBit(mask, x) ? s : 0;
            else d = mask[x] != 0 ? std::min(s, mask[x]) : 0;
        }
    }
    // Values below 255 may have been written, so the flag is dropped without scanning the channel.
    dstAlpha->SetFull(false);
}

void TIEMask::CombineWithAlpha(TIEBitmap* SourceAlpha, int32_t ox, int32_t oy, bool SynchronizeBoundingRect) {
    const TIEPixelFormat format = SourceAlpha->GetPixelFormat();
    if (format != TIEPixelFormat::ie8g && format != TIEPixelFormat::ie8p) return;
    // Only the part of the alpha image that lands on the mask counts (negative offsets included).
    const int64_t x1 = std::max<int64_t>(ox, 0), y1 = std::max<int64_t>(oy, 0);
    // With ox = -3 and an alpha image 10 wide on a wider mask, columns 0 to 6 are visited and read
    // alpha columns 3 to 9. No overlap leaves the end before the start, and the loops do nothing.
    const int64_t x2 = std::min<int64_t>(int64_t{ox} + SourceAlpha->GetWidth(), fWidth) - 1;
    const int64_t y2 = std::min<int64_t>(int64_t{oy} + SourceAlpha->GetHeight(), fHeight) - 1;
    for (int64_t y = y1; y <= y2; ++y) {
        const uint8_t* alpha = SourceAlpha->GetScanLine(static_cast<int32_t>(y - oy));
        // This may allocate the mask; the new bits are clear, and since the loop only ever lowers
        // values, they stay unselected.
        uint8_t* row = GetScanLine(static_cast<int32_t>(y));
        for (int64_t x = x1; x <= x2; ++x) {
            const uint8_t a = alpha[x - ox];
            if (fBitsperpixel == 1) {
                if (a == 0) PutBit(row, static_cast<int32_t>(x), false);
            } else {
                row[x] = std::min(row[x], a);
            }
        }
    }
    // Without this the old box stays and may be larger than what is still selected. Full is
    // recomputed in either case, because pixels may have been lost.
    if (SynchronizeBoundingRect) SyncRect();
    SyncFull();
}

// Does nothing unless both bitmaps have the same depth, 24 or 1 bits.
void TIEMask::CopyBitmap(platform::TBitmap* Dest, platform::TBitmap* Source, bool dstonlymask, bool srconlymask) {
    const int32_t bits = Source->BitsPerPixel();
    if (bits != Dest->BitsPerPixel() || (bits != 24 && bits != 1)) return;
    TCopyArea a;
    if (!CopyArea(Source->Width(), Source->Height(), Dest->Width(), Dest->Height(), dstonlymask, srconlymask, a)) return;
    for (int32_t y = a.y1; y <= a.y2; ++y) {
        const uint8_t* mask = ConstRow(y);
        const uint8_t* src = Source->ScanLine(y - a.srcY);
        uint8_t* dst = Dest->ScanLine(y - a.dstY);
        for (int32_t x = a.x1; x <= a.x2; ++x) {
            const int32_t m = fBitsperpixel == 1 ? (MaskBit(mask, x) ? 255 : 0) : mask[x];
            if (m == 0) continue;
            const int32_t sx = x - a.srcX, dx = x - a.dstX;
            if (bits == 1) {
                PutBit(dst, dx, MaskBit(src, sx));
            } else {
                // A 1-bit mask arrives here with m = 255, for which Blend returns the source byte
                // exactly, so no separate copy branch is needed.
                for (int32_t c = 0; c < 3; ++c) dst[dx * 3 + c] = Blend(dst[dx * 3 + c], src[sx * 3 + c], m);
            }
        }
    }
}

} // namespace imaging
