// Drawing an image scaled into another one: clipping, lookup tables, the colour of each source
// pixel with the display values (contrast, channel offsets, black/white range), and the blend.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <future>
#include <new>

#include "imaging/container/ieaccessscope.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/ieblend.h"
#include "imaging/container/iesettings.h"
#include "imaging/io/iecmyk.h"
#include "imaging/processing/ieresample.h"
#include "imaging/processing/ieresample_nokernel.h"
#include "imaging/processing/iepixmath.h"
#include "platform/graphics/bitmap.h"
#include "platform/rtl/arith.h"

namespace imaging {

namespace {

using F = TIEPixelFormat;

uint8_t Byte(int64_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Everything a pixel needs besides its own value, fixed once per call.
struct TPixelRules {
    F format = F::ienull;
    bool adjust = false;  // offsets, contrast or a blend operation other than normal
    bool range = false;   // BlackValue..WhiteValue maps the grey or 16-bit values
    double black = 0, white = 0;
    std::array<int32_t, 4> offset{};
    int64_t factor = 65536;  // contrast in 16 fractional bits
    long double realFactor = 1;
    TRGB* palette = nullptr;
    // Offsets and contrast of an 8-bit channel (red, green, blue), when adjust.
    std::array<std::array<uint8_t, 256>, 3> adjusted{};
    // The display range of an 8-bit value, when range.
    std::array<uint8_t, 256> ranged8{};
    // CMYK through the image's own profile (prepared towards the render profile), else nullptr.
    const TIEICC* cmykProfile = nullptr;
};

int64_t ContrastFactor(int32_t contrast) {
    if (contrast >= 0) return platform::Trunc((contrast / 10.0L + 1) * 65536);
    return platform::Trunc((1 - std::sqrt(static_cast<long double>(-int64_t{contrast})) / 10) * 65536);
}

long double ContrastReal(int32_t contrast) {
    if (contrast >= 0) return contrast / 10.0L + 1;
    return 1 - std::sqrt(static_cast<long double>(-int64_t{contrast})) / 10;
}

// An integer grey or channel value through the display range, to 0..255.
uint8_t Ranged(int64_t v, const TPixelRules& r) {
    const int64_t lo = platform::Trunc(r.black), hi = platform::Trunc(r.white);
    v = std::clamp(v, std::min(lo, hi), std::max(lo, hi));
    return Byte(platform::Trunc((v - lo) / (r.white - r.black) * 255));
}

uint8_t Adjusted8(uint8_t v, int32_t o, const TPixelRules& r) {
    return Byte((int64_t{v} + o - 128) * r.factor / 65536 + 128);
}

void BuildTables(TPixelRules& r) {
    for (int32_t v = 0; v < 256; ++v) {
        for (int32_t c = 0; c < 3; ++c) r.adjusted[c][v] = Adjusted8(static_cast<uint8_t>(v), r.offset[c], r);
        if (r.range) r.ranged8[v] = Ranged(v, r);
    }
}

TRGB AdjustedColour(TRGB c, const TPixelRules& r) {
    return TRGB{r.adjusted[2][c.b], r.adjusted[1][c.g], r.adjusted[0][c.r]};
}

// Channel of a 48-bit pixel: display range (at 16 bits), then offsets and contrast, to 8 bits.
uint8_t Channel48(uint16_t v, int32_t o, const TPixelRules& r, bool opaque) {
    long double x = v;
    if (opaque && r.range) {
        const int64_t lo = platform::Trunc(r.black), hi = platform::Trunc(r.white);
        const int64_t c = std::clamp<int64_t>(v, std::min(lo, hi), std::max(lo, hi));
        x = static_cast<long double>(platform::Trunc((c - lo) / (r.white - r.black) * 65535));
    }
    if (r.adjust) x = static_cast<long double>(platform::Trunc((x + o - 32768) * r.realFactor + 32768));
    return Byte(static_cast<int64_t>(x) >> 8);
}

// The colours of the source pixels cols[0 .. n - 1] of one row, with the display values applied.
// One switch per row; the loops inside take the pixels straight from the row. cmyk is room for n
// pixels of a CMYK source.
void FetchRow(const uint8_t* row, const int32_t* cols, int32_t n, const TPixelRules& r, bool opaque, TRGB* out,
              std::vector<TCMYK>& cmyk) {
    switch (r.format) {
    case F::ie24RGB: {
        const auto* s = reinterpret_cast<const TRGB*>(row);
        for (int32_t i = 0; i < n; ++i) out[i] = s[cols[i]];
        if (r.adjust)
            for (int32_t i = 0; i < n; ++i) out[i] = AdjustedColour(out[i], r);
        if (opaque && r.range)
            for (int32_t i = 0; i < n; ++i) out[i] = TRGB{r.ranged8[out[i].b], r.ranged8[out[i].g], r.ranged8[out[i].r]};
        return;
    }
    case F::ie32RGB:
        for (int32_t i = 0; i < n; ++i) {
            const uint8_t* p = row + int64_t{cols[i]} * 4;
            out[i] = TRGB{p[0], p[1], p[2]};
        }
        if (r.adjust)
            for (int32_t i = 0; i < n; ++i) out[i] = AdjustedColour(out[i], r);
        return;
    case F::ie1g:
        for (int32_t i = 0; i < n; ++i) {
            const int32_t x = cols[i];
            const uint8_t v = (row[x >> 3] & (0x80 >> (x & 7))) != 0 ? 255 : 0;
            out[i] = TRGB{v, v, v};
        }
        return;
    case F::ie8g:
        for (int32_t i = 0; i < n; ++i) {
            const uint8_t v = r.range ? r.ranged8[row[cols[i]]] : row[cols[i]];
            out[i] = TRGB{v, v, v};
        }
        return;
    case F::ie8p:
        for (int32_t i = 0; i < n; ++i) out[i] = r.palette[row[cols[i]]];
        return;
    case F::ie16g: {
        const auto* s = reinterpret_cast<const uint16_t*>(row);
        for (int32_t i = 0; i < n; ++i) {
            const uint8_t v = r.range ? Ranged(s[cols[i]], r) : static_cast<uint8_t>(s[cols[i]] >> 8);
            out[i] = TRGB{v, v, v};
        }
        return;
    }
    case F::ie32f: {
        const auto* s = reinterpret_cast<const float*>(row);
        for (int32_t i = 0; i < n; ++i) {
            const double v = s[cols[i]];
            uint8_t g;
            if (r.range) {
                const double c = std::isnan(v) ? r.black : std::clamp(v, std::min(r.black, r.white), std::max(r.black, r.white));
                g = Byte(platform::Trunc((c - r.black) / (r.white - r.black) * 255));
            } else {
                g = std::isfinite(v) ? Byte(platform::Trunc(v * 255)) : 0;
            }
            out[i] = TRGB{g, g, g};
        }
        return;
    }
    case F::ieCMYK: {
        // The whole span converts at once: one pass through the colour transform per row.
        const auto* s = reinterpret_cast<const TCMYK*>(row);
        for (int32_t i = 0; i < n; ++i) cmyk[i] = s[cols[i]];
        if (r.cmykProfile != nullptr) IECMYKToRGBRowICC(cmyk.data(), out, n, *r.cmykProfile, nullptr);
        else IECMYKToRGBRow(cmyk.data(), out, n, nullptr);
        return;
    }
    case F::ieCIELab: {
        const auto* s = reinterpret_cast<const TCIELab*>(row);
        for (int32_t i = 0; i < n; ++i) out[i] = IECIELabToRGB(s[cols[i]]);
        return;
    }
    case F::ie48RGB: {
        const auto* s = reinterpret_cast<const TRGB48*>(row);
        for (int32_t i = 0; i < n; ++i) {
            const TRGB48 p = s[cols[i]];
            out[i] = TRGB{Channel48(p.b, r.offset[2], r, opaque), Channel48(p.g, r.offset[1], r, opaque),
                          Channel48(p.r, r.offset[0], r, opaque)};
        }
        return;
    }
    default:
        std::fill_n(out, n, TRGB{});
        return;
    }
}

bool HasBlendAdjustments(F f) { return f == F::ie24RGB || f == F::ie32RGB || f == F::ie48RGB; }

// Source index for each destination position from first to last (inclusive).
std::vector<int32_t> BuildTable(int32_t first, int32_t last, double ratio, int32_t srcStart, int32_t srcSize) {
    std::vector<int32_t> t;
    t.reserve(static_cast<size_t>(last - first + 1));
    for (int64_t i = 0; i <= int64_t{last} - first; ++i)
        t.push_back(static_cast<int32_t>(
            std::clamp<int64_t>(platform::Trunc(static_cast<long double>(i) * ratio + srcStart), 0, srcSize - 1)));
    return t;
}

// Source resampled into Target, already allocated in Source's format at the wanted size, with its
// alpha channel. A 24-bit picture and its alpha channel, both in memory, go through the colour
// filter and the single-threaded alpha filter at the same time, on two threads: reading rows held in
// memory changes nothing in either image, and the colour filter writes no alpha.
void ResampleWithAlpha(TIEBitmap* Source, TIEBitmap* Target, TResampleFilter Filter) {
    TIEBitmap* sourceAlpha = Source->AlphaChannelOpt();
    const bool together = sourceAlpha != nullptr && Source->GetPixelFormat() == F::ie24RGB &&
                          Target->GetPixelFormat() == F::ie24RGB && Source->GetLocation() == TIELocation::ieMemory &&
                          sourceAlpha->GetLocation() == TIELocation::ieMemory && Filter != TResampleFilter::rfNone &&
                          Filter != TResampleFilter::rfFastLinear && Filter != TResampleFilter::rfProjectBW &&
                          Filter != TResampleFilter::rfProjectWB;
    if (!together) {
        IEResampleTo(Source, Target, Filter, nullptr, nullptr);
        return;
    }
    TIEBitmap* targetAlpha = Target->GetAlphaChannel();
    if (!targetAlpha->Allocate(Target->GetWidth(), Target->GetHeight(), F::ie8g)) throw std::bad_alloc();
    auto alphaPass = std::async(std::launch::async, [&] { IEResampleGray8(sourceAlpha, targetAlpha, Filter); });
    try {
        IEResampleFiltered(Source, Target, sourceAlpha, Filter, nullptr, nullptr);
    } catch (...) {
        alphaPass.wait();
        throw;
    }
    alphaPass.get();
    targetAlpha->SetFull(sourceAlpha->GetFull());
}

// Tables built by the call go back to the caller when asked for (FreeTables false).
void FinishTables(std::vector<int32_t>* XLUT, std::vector<int32_t>* YLUT, bool xGiven, bool yGiven, bool FreeTables,
                  std::vector<int32_t>& ownX, std::vector<int32_t>& ownY) {
    if (FreeTables) return;
    if (XLUT != nullptr && !xGiven) *XLUT = std::move(ownX);
    if (YLUT != nullptr && !yGiven) *YLUT = std::move(ownY);
}

} // namespace

void TIEBitmap::RenderToTIEBitmap(TIEBitmap* ABitmap, std::vector<uint8_t*>* ABitmapScanline,
                                  std::vector<int32_t>* XLUT, std::vector<int32_t>* YLUT, const TRect* UpdRect,
                                  int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst, int32_t xSrc, int32_t ySrc,
                                  int32_t dxSrc, int32_t dySrc, bool EnableAlpha, bool SolidBackground,
                                  int32_t Transparency, TResampleFilter Filter, bool FreeTables,
                                  TIERenderOperation RenderOperation, double Opacity) {
    if (ABitmap == nullptr) return;
    TIEAccessScope access(*this, TIEDataAccess{TIEDataAccessItem::iedRead});
    const int32_t W = GetWidth(), H = GetHeight(), DW = ABitmap->GetWidth(), DH = ABitmap->GetHeight();
    if (dxDst == 0 || dyDst == 0 || dxSrc == 0 || dySrc == 0 || yDst > DH - 1 || xDst > DW - 1) return;
    if (W < 1 || H < 1 || DW < 1 || DH < 1 || GetPixelFormat() == F::ienull) return;
    if (ABitmap->GetPixelFormat() != F::ie24RGB) throw EIEException("Images are drawn into 24-bit images only");

    const double ry = static_cast<double>(dySrc) / dyDst, rx = static_cast<double>(dxSrc) / dxDst;
    // Clipping on the left and top moves the source start by the hidden part, scaled.
    if (yDst < 0) {
        const int64_t k = platform::RoundHalfEven(static_cast<long double>(-int64_t{yDst}) * ry);
        dySrc = static_cast<int32_t>(dySrc - k), ySrc = static_cast<int32_t>(ySrc + k);
        dyDst += yDst, yDst = 0;
    }
    if (xDst < 0) {
        const int64_t k = platform::RoundHalfEven(static_cast<long double>(-int64_t{xDst}) * rx);
        dxSrc = static_cast<int32_t>(dxSrc - k), xSrc = static_cast<int32_t>(xSrc + k);
        dxDst += xDst, xDst = 0;
    }
    if (int64_t{yDst} + dyDst > DH) {
        dySrc = static_cast<int32_t>(dySrc - platform::Trunc((int64_t{yDst} + dyDst - DH) * ry));
        dyDst = DH - yDst;
    }
    if (int64_t{xDst} + dxDst > DW) {
        dxSrc = static_cast<int32_t>(dxSrc - platform::Trunc((int64_t{xDst} + dxDst - DW) * rx));
        dxDst = DW - xDst;
    }
    xDst = std::clamp(xDst, 0, DW - 1), yDst = std::clamp(yDst, 0, DH - 1);
    dxDst = std::clamp(dxDst, 0, DW), dyDst = std::clamp(dyDst, 0, DH);
    xSrc = std::clamp(xSrc, 0, W - 1), ySrc = std::clamp(ySrc, 0, H - 1);
    dxSrc = std::clamp(dxSrc, 0, W), dySrc = std::clamp(dySrc, 0, H);
    if (dxDst == 0 || dyDst == 0 || dxSrc == 0 || dySrc == 0) return;

    const bool alphaWanted = EnableAlpha && HasAlphaChannel();
    if (Filter != TResampleFilter::rfNone && (dxDst != dxSrc || dyDst != dySrc)) {
        // A 1-bit picture that is not enlarged across is averaged straight into a 24-bit temporary.
        if (GetPixelFormat() == F::ie1g && dxSrc >= dxDst && !alphaWanted && Filter != TResampleFilter::rfProjectBW &&
            Filter != TResampleFilter::rfProjectWB) {
            TIEBitmap shrunk(dxDst, dyDst, F::ie24RGB);
            IEShrinkBWRect(this, xSrc, ySrc, xSrc + dxSrc - 1, ySrc + dySrc - 1, &shrunk);
            shrunk.RenderToTIEBitmap(ABitmap, ABitmapScanline, nullptr, nullptr, UpdRect, xDst, yDst, dxDst, dyDst, 0,
                                     0, dxDst, dyDst, EnableAlpha, SolidBackground, Transparency,
                                     TResampleFilter::rfNone, true, RenderOperation, Opacity);
            return;
        }
        // Resample the source rectangle into a temporary of the destination size, then draw that 1:1.
        // The whole image resamples straight from here (no copy of a large picture), unless its alpha
        // channel would come along unwanted.
        const bool whole = xSrc == 0 && ySrc == 0 && dxSrc == W && dySrc == H && (alphaWanted || !HasAlphaChannel()) &&
                           !IsVirtual();
        TIEBitmap part;
        if (!whole) {
            part.Allocate(dxSrc, dySrc, GetPixelFormat());
            CopyRectTo(&part, xSrc, ySrc, 0, 0, dxSrc, dySrc);
            if (GetPixelFormat() == F::ie8p) CopyPaletteTo(&part);
            if (alphaWanted) {
                TIEBitmap* alpha = part.GetAlphaChannel();
                fAlphaChannel->CopyRectTo(alpha, xSrc, ySrc, 0, 0, dxSrc, dySrc);
                alpha->SetFull(fAlphaChannel->GetFull());
            }
        }
        TIEBitmap scaled(dxDst, dyDst, GetPixelFormat());
        ResampleWithAlpha(whole ? this : &part, &scaled, Filter);
        if (alphaWanted && scaled.HasAlphaChannel()) scaled.GetAlphaChannel()->SetFull(fAlphaChannel->GetFull());
        for (int32_t i = 0; i < 4; ++i) scaled.SetChannelOffset(i, GetChannelOffset(i));
        scaled.SetEnableChannelOffset(fEnableChannelOffset);
        scaled.SetContrast(fContrast);
        scaled.SetWhiteValue(fWhiteValue);
        scaled.SetBlackValue(fBlackValue);
        scaled.RenderToTIEBitmap(ABitmap, ABitmapScanline, nullptr, nullptr, UpdRect, xDst, yDst, dxDst, dyDst, 0, 0,
                                 dxDst, dyDst, EnableAlpha, SolidBackground, Transparency, TResampleFilter::rfNone,
                                 true, RenderOperation, Opacity);
        return;
    }

    // Destination rows, once per call (the destination's rows must stay valid meanwhile).
    std::vector<uint8_t*> ownRows;
    std::vector<uint8_t*>* rows = ABitmapScanline;
    if (rows == nullptr || rows->empty()) {
        ownRows.resize(static_cast<size_t>(DH));
        for (int32_t y = 0; y < DH; ++y) ownRows[y] = ABitmap->GetScanLine(y);
        if (rows == nullptr) rows = &ownRows;
        else *rows = ownRows;
    }
    if (static_cast<int64_t>(rows->size()) < DH) throw EIEException("The row table does not fit the destination");

    // The drawn range, inclusive, in destination coordinates.
    TRect upd{-2147483646, -2147483646, 2147483646, 2147483646};
    if (UpdRect != nullptr) upd = *UpdRect;
    int32_t x1 = std::max(upd.Left, xDst), x2 = std::min({upd.Right, xDst + dxDst - 1, DW - 1});
    int32_t y1 = std::max(upd.Top, yDst), y2 = std::min({upd.Bottom, yDst + dyDst - 1, DH - 1});
    x1 = std::clamp(x1, 0, DW - 1), x2 = std::clamp(x2, 0, DW - 1);
    y1 = std::clamp(y1, 0, DH - 1), y2 = std::clamp(y2, 0, DH - 1);

    // Tables: a supplied one is trusted only within its length and the source size.
    std::vector<int32_t> ownX, ownY;
    const bool xGiven = XLUT != nullptr && !XLUT->empty(), yGiven = YLUT != nullptr && !YLUT->empty();
    if (!xGiven) ownX = BuildTable(xDst, x2, rx, xSrc, W);
    if (!yGiven) ownY = BuildTable(yDst, y2, ry, ySrc, H);
    const std::vector<int32_t>& xt = xGiven ? *XLUT : ownX;
    const std::vector<int32_t>& yt = yGiven ? *YLUT : ownY;
    x2 = std::min<int64_t>(x2, xDst + static_cast<int64_t>(xt.size()) - 1);
    y2 = std::min<int64_t>(y2, yDst + static_cast<int64_t>(yt.size()) - 1);
    while (x2 >= x1 && (xt[x2 - xDst] >= W || xt[x2 - xDst] < 0)) --x2;
    while (y2 >= y1 && (yt[y2 - yDst] >= H || yt[y2 - yDst] < 0)) --y2;
    if (x1 > x2 || y1 > y2) return;  // an update rectangle away from the drawn area

    const bool useAlpha = alphaWanted && !fAlphaChannel->GetFull();
    const bool opaque = Transparency > 254 && Opacity >= 1 && !useAlpha;
    TPixelRules rules;
    rules.format = GetPixelFormat();
    rules.black = fBlackValue, rules.white = fWhiteValue;
    rules.range = fWhiteValue - fBlackValue != 0;
    rules.offset = fEnableChannelOffset ? fChannelOffset : std::array<int32_t, 4>{};
    rules.factor = ContrastFactor(fContrast);
    rules.realFactor = ContrastReal(fContrast);
    const bool blendOp = HasBlendAdjustments(rules.format) || IsVirtual();
    const bool adjustments = fEnableChannelOffset || fContrast != 0 || RenderOperation != TIERenderOperation::ielNormal;
    rules.adjust = blendOp && adjustments;
    const bool needBlend = rules.adjust || (opaque && rules.range && (rules.format == F::ie24RGB || rules.format == F::ie48RGB));
    const TIERenderOperation op = blendOp ? RenderOperation : TIERenderOperation::ielNormal;
    if (rules.format == F::ie8p) {
        if (GetPaletteLength() < 256) return;  // an image without a (full) palette draws nothing
        rules.palette = GetPaletteBuffer();
    }
    BuildTables(rules);
    if (rules.format == F::ieCMYK && !IsVirtual() && GlobalSettingsInstance()->ApplyColorProfileOnRendering &&
        fColorProfile->IsValid()) {
        // The render profile is the sRGB profile; it is opened when first needed rather than for
        // every image made.
        // A profile that gives no transform (not a CMYK one) leaves the pixels to the formula.
        if (!fRenderColorProfile->IsValid()) fRenderColorProfile->Assign_sRGBProfile();
        if (fColorProfile->InitTransform(fRenderColorProfile.get(), TIEColorSpace::iecmsCMYK, TIEColorSpace::iecmsBGR,
                                         0, 0))
            rules.cmykProfile = fColorProfile.get();
    }

    const int32_t* cols = xt.data() + (x1 - xDst);
    const int32_t* srcRows = yt.data() + (y1 - yDst);
    if (fVirtualBitmapProvider) {
        // The provider draws the whole range itself, with the weights of the renderer that called it.
        fVirtualBitmapProvider->Render(this, DW, DH, rows->data(), x1, y1, x2, y2, cols, srcRows,
                                       opaque ? 255 : Transparency, op, opaque ? 1.0 : Opacity);
        if (!fOnRenderVirtualPixel) return FinishTables(XLUT, YLUT, xGiven, yGiven, FreeTables, ownX, ownY);
    }

    // A = Trunc(Opacity x min(Transparency, a)), a the alpha value or 255 without alpha: opacity
    // enters once. One table per call keeps the real arithmetic out of the pixel loop.
    std::array<uint8_t, 256> weights{};
    for (int32_t a = 0; a < 256; ++a)
        weights[a] = Byte(platform::Trunc(static_cast<long double>(Opacity) * std::min<int32_t>(Transparency, a)));
    const int32_t uniformWeight = weights[255];
    const bool fastCopy = opaque && rx == 1 && ry == 1 && rules.format == F::ie24RGB && !IsVirtual() &&
                          !needBlend && !rules.range;
    const int32_t n = x2 - x1 + 1;
    std::vector<TRGB> span(static_cast<size_t>(n));
    std::vector<TCMYK> cmyk(rules.format == F::ieCMYK ? static_cast<size_t>(n) : 0);
    int32_t previousSource = -1;
    for (int32_t y = y1; y <= y2; ++y) {
        const int32_t sr = srcRows[y - y1];
        auto* dst = reinterpret_cast<TRGB*>((*rows)[y]);
        if (dst == nullptr) continue;
        dst += x1;
        // Enlarging over a solid background: rows from the same source row are equal.
        if (SolidBackground && opaque && !needBlend && sr == previousSource && y > y1) {
            std::memcpy(dst, reinterpret_cast<TRGB*>((*rows)[y - 1]) + x1, sizeof(TRGB) * n);
            continue;
        }
        previousSource = sr;
        if (IsVirtual()) {
            for (int32_t i = 0; i < n; ++i) fOnRenderVirtualPixel(this, cols[i], sr, span[i]);
            if (rules.adjust)
                for (int32_t i = 0; i < n; ++i) span[i] = AdjustedColour(span[i], rules);
        } else {
            const uint8_t* src = GetScanLine(sr);
            if (src == nullptr) continue;
            if (fastCopy && cols[0] + (n - 1) < W) {
                std::memcpy(dst, src + int64_t{cols[0]} * 3, sizeof(TRGB) * n);
                continue;
            }
            if (opaque && !needBlend && rules.format == F::ie24RGB && !rules.range) {
                const auto* s = reinterpret_cast<const TRGB*>(src);
                for (int32_t i = 0; i < n; ++i) dst[i] = s[cols[i]];
                continue;
            }
            FetchRow(src, cols, n, rules, opaque, span.data(), cmyk);
        }
        if (needBlend) {
            for (int32_t i = 0; i < n; ++i) {
                TRGB mixed = dst[i];
                IEBlendPixel(span[i], mixed, op, y);
                span[i] = mixed;
            }
        }
        if (opaque) {
            std::memcpy(dst, span.data(), sizeof(TRGB) * n);
        } else if (useAlpha) {
            // The alpha channel is another bitmap: its row stays valid beside the source row.
            const uint8_t* a = fAlphaChannel->GetScanLine(sr);
            if (a == nullptr) {
                for (int32_t i = 0; i < n; ++i) IEBlendRGB(span[i], dst[i], uniformWeight);
            } else {
                for (int32_t i = 0; i < n; ++i) IEBlendRGB(span[i], dst[i], weights[a[cols[i]]]);
            }
        } else {
            for (int32_t i = 0; i < n; ++i) IEBlendRGB(span[i], dst[i], uniformWeight);
        }
    }
    FinishTables(XLUT, YLUT, xGiven, yGiven, FreeTables, ownX, ownY);
}

void TIEBitmap::RenderToTIEBitmapEx(TIEBitmap* Dest, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst,
                                    int32_t xSrc, int32_t ySrc, int32_t dxSrc, int32_t dySrc, int32_t Transparency,
                                    TResampleFilter Filter, TIERenderOperation RenderOperation, double Opacity) {
    RenderToTIEBitmap(Dest, nullptr, nullptr, nullptr, nullptr, xDst, yDst, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc,
                      true, false, Transparency, Filter, true, RenderOperation, Opacity);
}

void TIEBitmap::RenderToTBitmap(platform::TBitmap* ABitmap, std::vector<uint8_t*>* ABitmapScanline,
                                std::vector<int32_t>* XLUT, std::vector<int32_t>* YLUT, const TRect* UpdRect,
                                int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst, int32_t xSrc, int32_t ySrc,
                                int32_t dxSrc, int32_t dySrc, bool EnableAlpha, bool SolidBackground,
                                int32_t Transparency, TResampleFilter Filter, bool FreeTables,
                                TIERenderOperation RenderOperation, double Opacity) {
    if (ABitmap == nullptr) return;
    TIEBitmap wrapper;
    wrapper.EncapsulateTBitmap(ABitmap, false);
    RenderToTIEBitmap(&wrapper, ABitmapScanline, XLUT, YLUT, UpdRect, xDst, yDst, dxDst, dyDst, xSrc, ySrc, dxSrc,
                      dySrc, EnableAlpha, SolidBackground, Transparency, Filter, FreeTables, RenderOperation, Opacity);
}

void TIEBitmap::RenderToTBitmapEx(platform::TBitmap* Dest, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst,
                                  int32_t xSrc, int32_t ySrc, int32_t dxSrc, int32_t dySrc, int32_t Transparency,
                                  TResampleFilter Filter, TIERenderOperation RenderOperation, double Opacity) {
    RenderToTBitmap(Dest, nullptr, nullptr, nullptr, nullptr, xDst, yDst, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc,
                    true, false, Transparency, Filter, true, RenderOperation, Opacity);
}

void TIEBitmap::DrawToTIEBitmap(TIEBitmap* Dest, int32_t XDest, int32_t YDest) {
    RenderToTIEBitmapEx(Dest, XDest, YDest, GetWidth(), GetHeight(), 0, 0, GetWidth(), GetHeight(), 255,
                        TResampleFilter::rfNone, TIERenderOperation::ielNormal, 1);
}

void TIEBitmap::DrawToTIEBitmap(TIEBitmap* Dest, int32_t XDest, int32_t YDest, const TIERectangle& SrcRect) {
    if (SrcRect.width == 0 || SrcRect.height == 0) return;
    const int32_t w = std::min(GetWidth(), SrcRect.width), h = std::min(GetHeight(), SrcRect.height);
    RenderToTIEBitmapEx(Dest, XDest, YDest, w, h, SrcRect.x, SrcRect.y, w, h, 255, TResampleFilter::rfNone,
                        TIERenderOperation::ielNormal, 1);
}

void TIEBitmap::DrawToTIEBitmap(TIEBitmap* Dest, const TIERectangle& DestRect, const TIERectangle& SrcRect,
                                TResampleFilter Filter) {
    if (DestRect.width == 0 || DestRect.height == 0 || SrcRect.width == 0 || SrcRect.height == 0) return;
    const int32_t w = std::min(SrcRect.width, GetWidth() - SrcRect.x);
    const int32_t h = std::min(SrcRect.height, GetHeight() - SrcRect.y);
    RenderToTIEBitmapEx(Dest, DestRect.x, DestRect.y, DestRect.width, DestRect.height, SrcRect.x, SrcRect.y, w, h, 255,
                        Filter, TIERenderOperation::ielNormal, 1);
}

void TIEBitmap::MergeAlphaRectTo(TIEBitmap* Dest, int32_t SrcX, int32_t SrcY, int32_t DstX, int32_t DstY,
                                 int32_t RectWidth, int32_t RectHeight) {
    if (Dest == nullptr) return;
    TIEBitmap* sa = GetAlphaChannel();
    TIEBitmap* da = Dest->GetAlphaChannel();
    if (sa->GetPixelFormat() != F::ie8g || da->GetPixelFormat() != F::ie8g) return;
    const int32_t w = sa->GetWidth(), h = sa->GetHeight(), dw = da->GetWidth(), dh = da->GetHeight();
    if (w < 1 || h < 1 || dw < 1 || dh < 1) return;
    if (DstX < 0) RectWidth += DstX, SrcX -= DstX, DstX = 0;
    if (DstY < 0) RectHeight += DstY, SrcY -= DstY, DstY = 0;
    DstX = std::min(DstX, dw - 1), DstY = std::min(DstY, dh - 1);
    SrcX = std::clamp(SrcX, 0, w - 1), SrcY = std::clamp(SrcY, 0, h - 1);
    RectWidth = std::min({RectWidth, w - SrcX, dw - DstX});
    RectHeight = std::min({RectHeight, h - SrcY, dh - DstY});
    std::vector<uint8_t> span;
    for (int32_t y = 0; y < RectHeight; ++y) {
        const uint8_t* s = sa->GetScanLine(SrcY + y);
        span.assign(s + SrcX, s + SrcX + RectWidth);
        uint8_t* d = da->GetScanLine(DstY + y) + DstX;
        for (int32_t x = 0; x < RectWidth; ++x) d[x] = std::max(d[x], span[x]);
    }
    da->SetFull(false);
    da->SyncFull();
}

} // namespace imaging
