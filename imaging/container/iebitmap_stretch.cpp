// A scaled copy of a rectangle into a 24-bit image that writes pixels and alpha instead of
// blending (the previews and vector drawing use it): a filtered resize goes through a temporary
// image first, then every copy is a lookup in integer column and row tables.
#include <algorithm>
#include <exception>
#include <vector>

#include "imaging/container/iebitmap.h"
#include "imaging/container/iebits.h"
#include "imaging/processing/ieresample.h"
#include "imaging/processing/ieresample_nokernel.h"
#include "platform/rtl/arith.h"

namespace imaging {

namespace {

using F = TIEPixelFormat;
constexpr int64_t kOne = 16384;  // 1:1 in 14-bit fixed point

// Source position of each drawn destination position first .. last, clamped to the source.
std::vector<int32_t> Lut(int32_t first, int32_t last, int32_t dst, int32_t src, int64_t step, int32_t srcSize) {
    // The offset is taken from dst, the unclipped start of the rectangle, so cutting columns off
    // the left does not shift the picture. With step 8192, twice the size, positions 0 to 3 read
    // source 0, 0, 1, 1.
    std::vector<int32_t> lut;
    lut.reserve(size_t(std::max(last - first + 1, 0)));
    for (int32_t v = first; v <= last; ++v)
        lut.push_back(std::clamp<int32_t>(int32_t(((int64_t{v} - dst) * step) >> 14) + src, 0, srcSize - 1));
    return lut;
}

} // namespace

// The filtered path builds an image of exactly the drawn size and calls this method again with
// rfNone. That skips the resize branch, so the nesting ends after one level.
void TIEBitmap::StretchRectTo(TIEBitmap* Dest, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst, int32_t xSrc,
                              int32_t ySrc, int32_t dxSrc, int32_t dySrc, TResampleFilter Filter,
                              int32_t Transparency, double Opacity) {
    if (Dest == nullptr || Dest->GetPixelFormat() != F::ie24RGB || GetWidth() <= 0 || GetHeight() <= 0) return;
    if (dxDst <= 0 || dyDst <= 0 || dxSrc <= 0 || dySrc <= 0) return;
    const F format = GetPixelFormat();
    // At equal sizes a filter has nothing to do, and the tables copy the pixels directly.
    if (Filter != TResampleFilter::rfNone && (dxDst != dxSrc || dyDst != dySrc)) {
        TIEBitmap scaled;
        if (format == F::ie1g && !HasAlphaChannel() && dxDst <= dxSrc) {
            if (!scaled.Allocate(dxDst, dyDst, F::ie24RGB)) return;
            // The corners are inclusive, hence the - 1.
            IEShrinkBWRect(this, xSrc, ySrc, xSrc + dxSrc - 1, ySrc + dySrc - 1, &scaled);
        } else {
            // The rectangle is cut out first, so the resampler sees no pixels from outside it.
            TIEBitmap source;
            if (!source.Allocate(dxSrc, dySrc, format)) return;
            if (format == F::ie8p) CopyPaletteTo(&source);
            CopyRectTo(&source, xSrc, ySrc, 0, 0, dxSrc, dySrc);
            // The two projecting filters keep a 1-bit result; the pixel loop below expands it to
            // black and white.
            const bool project = Filter == TResampleFilter::rfProjectBW || Filter == TResampleFilter::rfProjectWB;
            if (format == F::ie1g) {
                if (!scaled.Allocate(dxDst, dyDst, project ? F::ie1g : F::ie24RGB)) return;
                IEResampleBW(&source, &scaled, Filter);
            } else {
                if (!scaled.Allocate(dxDst, dyDst, F::ie24RGB)) return;
                IEResampleFiltered(&source, &scaled, nullptr, Filter, nullptr, nullptr);
            }
            if (TIEBitmap* alpha = AlphaChannelOpt()) {
                TIEBitmap srcAlpha(dxSrc, dySrc, F::ie8g);
                alpha->CopyRectTo(&srcAlpha, xSrc, ySrc, 0, 0, dxSrc, dySrc);
                TIEBitmap* scaledAlpha = scaled.GetAlphaChannel();
                IEResampleGray8(&srcAlpha, scaledAlpha, Filter);
                // The nested call reads this flag to choose between per-pixel alpha and one
                // constant value.
                scaledAlpha->SetFull(alpha->GetFull());
            }
        }
        // Transparency and Opacity are passed on only here, so they are applied once.
        scaled.StretchRectTo(Dest, xDst, yDst, dxDst, dyDst, 0, 0, dxDst, dyDst, TResampleFilter::rfNone, Transparency,
                             Opacity);
        return;
    }
    try {
        const int32_t DW = Dest->GetWidth(), DH = Dest->GetHeight();
        if (DW <= 0 || DH <= 0) return;
        // Source pixels per destination pixel: 3 columns drawn over 4 give 0.75 * 16384 = 12288,
        // and the lookups read columns 0, 0, 1, 2.
        const int64_t stepX = platform::Trunc((long double)dxSrc / dxDst * kOne);
        const int64_t stepY = platform::Trunc((long double)dySrc / dyDst * kOne);
        // x1 to x2 and y1 to y2 are inclusive: xDst -10 with dxDst 50 on a 100 pixel wide image
        // gives 0 to 39.
        const int32_t x1 = std::clamp(xDst, 0, DW - 1), y1 = std::clamp(yDst, 0, DH - 1);
        const int32_t x2 = std::clamp(std::min(xDst + dxDst - 1, DW - 1), 0, DW - 1);
        const int32_t y2 = std::clamp(std::min(yDst + dyDst - 1, DH - 1), 0, DH - 1);
        if (x2 < x1 || y2 < y1) return;
        TIEBitmap* srcAlpha = AlphaChannelOpt();
        const bool sourceAlpha = srcAlpha != nullptr && !srcAlpha->GetFull();
        // Entry 0 belongs to x1 or y1, not to position 0, so the loops index with x - x1 and y -
        // y1.
        const std::vector<int32_t> xlut = Lut(x1, x2, xDst, xSrc, stepX, GetWidth());
        const std::vector<int32_t> ylut = Lut(y1, y2, yDst, ySrc, stepY, GetHeight());
        TIEBitmap* dstAlpha = Dest->GetAlphaChannel();
        if (sourceAlpha) {
            // Transparency caps the source alpha before Opacity scales it: with 128 and 0.5, alpha
            // 200 becomes 64 and alpha 100 becomes 50.
            const int64_t cap = std::clamp(Transparency, 0, 255);
            for (int32_t y = y1; y <= y2; ++y) {
                std::vector<uint8_t> src(srcAlpha->GetScanLine(ylut[size_t(y - y1)]),
                                         srcAlpha->GetScanLine(ylut[size_t(y - y1)]) + GetWidth());
                uint8_t* out = dstAlpha->GetScanLine(y);
                for (int32_t x = x1; x <= x2; ++x)
                    out[x] = uint8_t(platform::ClampByte(platform::Trunc(Opacity * std::min<int64_t>(cap, src[size_t(xlut[size_t(x - x1)])]))));
            }
        } else {
            // Without an alpha channel, or with one marked full, the whole area gets one value:
            // 128 at opacity 0.5 gives 64.
            dstAlpha->FillRect(x1, y1, x2, y2, double(platform::ClampByte(platform::Trunc(Transparency * (long double)Opacity))));
        }
        // This tests the whole alpha channel of Dest, as pixels outside the rectangle count for
        // the flag too.
        dstAlpha->SyncFull();
        if (format != F::ie1g && format != F::ie24RGB) return;
        std::vector<uint8_t> srcRow;
        for (int32_t y = y1; y <= y2; ++y) {
            // The source row is copied: a file-held image keeps only its last row mapped.
            const uint8_t* row = GetScanLine(ylut[size_t(y - y1)]);
            srcRow.assign(row, row + IERowLength(GetWidth(), format == F::ie1g ? 1 : 24, 32));
            TRGB* out = reinterpret_cast<TRGB*>(Dest->GetScanLine(y));
            for (int32_t x = x1; x <= x2; ++x) {
                const int32_t sx = xlut[size_t(x - x1)];
                if (format == F::ie24RGB) {
                    out[x] = reinterpret_cast<const TRGB*>(srcRow.data())[sx];
                } else {
                    // The leftmost pixel is the highest bit: sx 10 is byte 1, mask 0x20.
                    const uint8_t v = (srcRow[size_t(sx >> 3)] & (0x80 >> (sx & 7))) != 0 ? 255 : 0;
                    out[x] = {v, v, v};
                }
            }
        }
    } catch (const std::exception&) {
        // What was written stays; the copy reports nothing.
    }
}

} // namespace imaging
