// Drawing an image scaled into another one: clipping, lookup tables, the colour of each source
// pixel with the display values (contrast, channel offsets, black/white range), and the blend.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "imaging/container/ieaccessscope.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/ieblend.h"
#include "imaging/io/iecmyk.h"
#include "imaging/processing/ieresample.h"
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

// The colour of pixel x of a source row.
TRGB SourceColour(const uint8_t* row, int32_t x, const TPixelRules& r, bool opaque) {
    switch (r.format) {
    case F::ie24RGB: {
        TRGB c = reinterpret_cast<const TRGB*>(row)[x];
        if (r.adjust) {
            c.r = Adjusted8(c.r, r.offset[0], r);
            c.g = Adjusted8(c.g, r.offset[1], r);
            c.b = Adjusted8(c.b, r.offset[2], r);
        }
        if (opaque && r.range) c = TRGB{Ranged(c.b, r), Ranged(c.g, r), Ranged(c.r, r)};
        return c;
    }
    case F::ie32RGB: {
        const uint8_t* p = row + int64_t{x} * 4;
        TRGB c{p[0], p[1], p[2]};
        if (r.adjust) {
            c.r = Adjusted8(c.r, r.offset[0], r);
            c.g = Adjusted8(c.g, r.offset[1], r);
            c.b = Adjusted8(c.b, r.offset[2], r);
        }
        return c;
    }
    case F::ie1g: {
        const uint8_t v = (row[x >> 3] & (0x80 >> (x & 7))) != 0 ? 255 : 0;
        return TRGB{v, v, v};
    }
    case F::ie8g: {
        const uint8_t v = r.range ? Ranged(row[x], r) : row[x];
        return TRGB{v, v, v};
    }
    case F::ie8p: return r.palette[row[x]];
    case F::ie16g: {
        const uint16_t s = reinterpret_cast<const uint16_t*>(row)[x];
        const uint8_t v = r.range ? Ranged(s, r) : static_cast<uint8_t>(s >> 8);
        return TRGB{v, v, v};
    }
    case F::ie32f: {
        const double s = reinterpret_cast<const float*>(row)[x];
        uint8_t v;
        if (r.range) {
            const double c = std::clamp(s, std::min(r.black, r.white), std::max(r.black, r.white));
            v = Byte(platform::Trunc((c - r.black) / (r.white - r.black) * 255));
        } else {
            v = Byte(std::isfinite(s) ? platform::Trunc(s * 255) : 0);
        }
        return TRGB{v, v, v};
    }
    case F::ieCMYK: {
        TRGB c;
        IECMYKToRGBRow(reinterpret_cast<const TCMYK*>(row) + x, &c, 1, nullptr);
        return c;
    }
    case F::ieCIELab: return IECIELabToRGB(reinterpret_cast<const TCIELab*>(row)[x]);
    case F::ie48RGB: {
        const TRGB48 s = reinterpret_cast<const TRGB48*>(row)[x];
        return TRGB{Channel48(s.b, r.offset[2], r, opaque), Channel48(s.g, r.offset[1], r, opaque),
                    Channel48(s.r, r.offset[0], r, opaque)};
    }
    default: return TRGB{};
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
        // Resample the source rectangle into a temporary of the destination size, then draw that 1:1.
        TIEBitmap part(dxSrc, dySrc, GetPixelFormat());
        CopyRectTo(&part, xSrc, ySrc, 0, 0, dxSrc, dySrc);
        if (GetPixelFormat() == F::ie8p) CopyPaletteTo(&part);
        if (alphaWanted) {
            TIEBitmap* alpha = part.GetAlphaChannel();
            fAlphaChannel->CopyRectTo(alpha, xSrc, ySrc, 0, 0, dxSrc, dySrc);
            alpha->SetFull(fAlphaChannel->GetFull());
        }
        TIEBitmap scaled(dxDst, dyDst, GetPixelFormat());
        IEResampleTo(&part, &scaled, Filter, nullptr, nullptr);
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

    // A = Trunc(Opacity x min(Transparency, a)), a the alpha value or 255 without alpha: opacity
    // enters once.
    const auto weight = [&](uint8_t a) {
        return static_cast<int32_t>(platform::Trunc(Opacity * std::min<int32_t>(Transparency, a)));
    };
    const bool fastCopy = opaque && rx == 1 && ry == 1 && rules.format == F::ie24RGB && !IsVirtual() &&
                          !needBlend && !rules.range;
    int32_t previousSource = -1;
    for (int32_t y = y1; y <= y2; ++y) {
        const int32_t sr = yt[y - yDst];
        auto* dst = reinterpret_cast<TRGB*>((*rows)[y]);
        if (dst == nullptr) continue;
        // Enlarging over a solid background: rows from the same source row are equal.
        if (SolidBackground && opaque && !needBlend && sr == previousSource && y > y1) {
            std::memcpy(dst + x1, reinterpret_cast<TRGB*>((*rows)[y - 1]) + x1, sizeof(TRGB) * (x2 - x1 + 1));
            continue;
        }
        previousSource = sr;
        if (fastCopy && xt[x1 - xDst] + (x2 - x1) < W) {
            std::memcpy(dst + x1, GetScanLine(sr) + int64_t{xt[x1 - xDst]} * 3, sizeof(TRGB) * (x2 - x1 + 1));
            continue;
        }
        const uint8_t* src = IsVirtual() ? nullptr : GetScanLine(sr);
        if (!IsVirtual() && src == nullptr) continue;
        // The alpha row is copied out: a file-held alpha channel keeps one row mapped only.
        std::vector<uint8_t> alphaRow;
        if (useAlpha) {
            const uint8_t* a = fAlphaChannel->GetScanLine(sr);
            if (a != nullptr) alphaRow.assign(a, a + W);
            else alphaRow.assign(static_cast<size_t>(W), 255);
            if (!IsVirtual()) src = GetScanLine(sr);
        }
        for (int32_t x = x1; x <= x2; ++x) {
            const int32_t sx = xt[x - xDst];
            TRGB c;
            if (IsVirtual()) {
                if (!fOnRenderVirtualPixel) continue;
                fOnRenderVirtualPixel(this, sx, sr, c);
                if (rules.adjust) {
                    c = TRGB{Adjusted8(c.b, rules.offset[2], rules), Adjusted8(c.g, rules.offset[1], rules),
                             Adjusted8(c.r, rules.offset[0], rules)};
                }
            } else {
                c = SourceColour(src, sx, rules, opaque);
            }
            if (needBlend) {
                TRGB mixed = dst[x];
                IEBlendPixel(c, mixed, op, y);
                c = mixed;
            }
            if (opaque) dst[x] = c;
            else IEBlendRGB(c, dst[x], weight(useAlpha ? alphaRow[sx] : 255));
        }
    }
    if (!FreeTables) {
        if (XLUT != nullptr && !xGiven) *XLUT = std::move(ownX);
        if (YLUT != nullptr && !yGiven) *YLUT = std::move(ownY);
    }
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
