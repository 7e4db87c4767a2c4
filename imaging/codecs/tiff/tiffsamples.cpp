#include "imaging/codecs/tiff/tiffsamples.h"

#include "imaging/container/iebitmap.h"
#include "imaging/container/iebits.h"
#include "imaging/container/iemask.h"
#include "imaging/container/iesettings.h"
#include "imaging/io/ieconvertcolor.h"
#include "platform/rtl/arith.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <type_traits>
#include <vector>

namespace imaging {

namespace {

using CS = TIEColorSpace;
using PF = TIEPixelFormat;

bool IsTwelveBitSoftware(const std::string& Software) {
    const std::string& signature = GlobalSettingsInstance()->TIFFTwelveBitSoftware;
    return !signature.empty() && Software.substr(0, 15) == signature.substr(0, 15);
}

// The conversions, one per stored layout; None: no conversion, the block fails.
enum class TConv {
    None, RGB8, RGBExtra8, RGB16, RGB15, Pal1, PalAlpha8, Pal, Grey, GreyAlpha, Grey16, Grey12, Bilevel, CMYK8,
    CMYK16, Lab8, YCbCr11, YCbCr21,
};

// The conversion of a chunky layout (first match wins), or None when the bitmap's pixel format is not
// the one the conversion writes.
TConv ChooseConversion(const TTIFFPageLayout& L, PF pf) {
    const int32_t P = L.Photometric, S = L.Samples, B = L.Bits;
    const bool grey = P == 0 || P == 1;
    if (L.SampleFormat == 3) return TConv::None;  // floating-point samples have no conversion
    TConv c = TConv::None;
    if (P == 2 && (S == 3 || S == 4) && B == 8) c = TConv::RGB8;
    else if (P == 2 && S > 4 && B == 8) c = TConv::RGBExtra8;
    else if (P == 2 && S >= 3 && B == 16) c = TConv::RGB16;
    else if (P == 2 && S == 1 && B == 16) c = TConv::RGB15;
    else if (P == 3 && S == 1 && B == 1) c = TConv::Pal1;
    else if (P == 3 && S == 2 && B == 8) c = TConv::PalAlpha8;
    else if (P == 3 && B >= 2 && B <= 8) c = TConv::Pal;
    else if (grey && S == 1 && (B == 8 || B == 4 || B == 2 || B == 7)) c = TConv::Grey;
    else if (grey && S >= 2 && (B == 8 || B == 16)) c = TConv::GreyAlpha;
    else if (grey && S == 1 && B == 16) c = TConv::Grey16;
    else if (grey && S == 1 && B == 12) c = TConv::Grey12;
    else if (grey && S == 1 && B == 1) c = TConv::Bilevel;
    else if (P == 5 && S >= 4 && B == 8) c = TConv::CMYK8;
    else if (P == 5 && S >= 4 && B == 16) c = TConv::CMYK16;
    else if (P == 8 && S == 3 && B == 8) c = TConv::Lab8;
    else if (P == 6 && S == 3 && B == 8 && L.YCbCrSubSampling[0] == 2 && L.YCbCrSubSampling[1] == 1)
        c = TConv::YCbCr21;
    else if (P == 6 && S == 3 && B == 8 && L.YCbCrSubSampling[0] == 1 && L.YCbCrSubSampling[1] == 1)
        c = TConv::YCbCr11;

    bool fits = pf == PF::ie24RGB;  // every conversion writes 24-bit colour; some also their own format
    switch (c) {
    case TConv::RGB16: fits = fits || pf == PF::ie48RGB; break;
    case TConv::Pal1: case TConv::Pal: fits = fits || pf == PF::ie8p; break;
    case TConv::Grey: fits = fits || pf == PF::ie8g; break;
    case TConv::Grey16: case TConv::Grey12: fits = fits || pf == PF::ie16g; break;
    case TConv::Bilevel: fits = pf == PF::ie1g; break;
    case TConv::CMYK8: case TConv::CMYK16: fits = fits || pf == PF::ieCMYK; break;
    default: break;
    }
    return fits ? c : TConv::None;
}

// The extra sample that holds alpha: the first one declared associated (1) or unassociated (2); without
// such a declaration, the fourth of four samples, unassociated.
struct TAlphaSample {
    int32_t Index = -1;  // sample index within the pixel, or -1 for none
    bool Associated = false;
};

TAlphaSample AlphaSampleOf(const TTIFFPageLayout& L) {
    const int32_t extras = std::min({L.ExtraSamplesCount, L.Samples - 3, 10});
    for (int32_t e = 0; e < extras; ++e) {
        const int32_t kind = L.ExtraSamplesVal[static_cast<size_t>(e)];
        if (kind == 1 || kind == 2) return {3 + e, kind == 1};
    }
    return L.Samples == 4 ? TAlphaSample{3, false} : TAlphaSample{};
}

// An associated colour (multiplied by alpha) divided back; Top is the sample range. Alpha 0 and
// quotients above the range give the range's top.
int32_t Unassociate(int32_t Colour, int32_t Alpha, int32_t Top) {
    return static_cast<int32_t>(std::min<int64_t>(int64_t{Colour} * Top / std::max(Alpha, 1), Top));
}

// Rows through the library's row converter (which may apply the file's colour profile).
void ConvertToBGR(const TTIFFPageLayout& L, const void* In, CS From, uint8_t* Out, int32_t Width) {
    TIEConvertColorFunction f = GlobalSettingsInstance()->ConvertColorFunction;
    (f != nullptr ? f : IEDefaultConvertColor)(In, From, Out, CS::iecmsBGR, Width, L.Params);
}

// Where one block's pixels go: bitmap rows at the block's byte offset, clipped to the bitmap, and the
// alpha mask at the pixels' own page columns.
class TBlockTarget {
public:
    TBlockTarget(const TTIFFPageLayout& L, TIEBitmap& Bitmap, const TTIFFBlock& Block, bool WantAlpha)
        : fBitmap(Bitmap), fBlock(Block), fPf(Bitmap.GetPixelFormat()),
          fMask(WantAlpha && !L.IgnoreAlpha ? L.Alpha : nullptr) {
        const int64_t bpp = std::max(IEBitsPerPixelOf(fPf) / 8, 1);
        const int64_t room = std::max<int64_t>(Bitmap.RowLen64() - Block.ByteOffset, 0);
        fVisible = static_cast<int32_t>(std::clamp<int64_t>(
            std::min<int64_t>({Block.VisibleWidth, Block.Width, fPf == PF::ie1g ? room * 8 : room / bpp}), 0,
            Block.Width));
        fRowBytes = std::min<int64_t>(room, fPf == PF::ie1g ? (Block.Width + 7) / 8 : fVisible * bpp);
    }

    PF Format() const { return fPf; }
    int32_t Visible() const { return fVisible; }
    int64_t RowBytes() const { return fRowBytes; }
    uint8_t* Row(int32_t r) {
        const int64_t y = int64_t{fBlock.Y0} + r;
        if (y < 0 || y >= fBitmap.GetHeight()) return nullptr;
        uint8_t* row = fBitmap.GetScanLine(static_cast<int32_t>(y));
        return row == nullptr ? nullptr : row + fBlock.ByteOffset;
    }
    bool HasAlpha() const { return fMask != nullptr; }
    // Clears the mask's Full flag before the first value (the RGB, grey and CMYK layouts).
    uint8_t* AlphaRow(int32_t r) {
        const int32_t y = fBlock.Y0 + r;
        if (fMask == nullptr || y < 0 || y >= fMask->GetHeight()) return nullptr;
        fMask->SetFull(false);
        return fMask->GetScanLine(y);
    }
    // The leading pixels of the block's rows whose alpha the mask holds (their columns lie inside it).
    int32_t AlphaPixels() const {
        if (fMask == nullptr || fBlock.X0 < 0) return 0;
        return static_cast<int32_t>(std::clamp<int64_t>(int64_t{fMask->GetWidth()} - fBlock.X0, 0, fVisible));
    }
    int32_t AlphaColumn() const { return fBlock.X0; }
    void SetAlpha(uint8_t* AlphaRow, int32_t x, uint8_t a) const {
        const int64_t col = int64_t{fBlock.X0} + x;
        if (AlphaRow != nullptr && col >= 0 && col < fMask->GetWidth()) AlphaRow[col] = a;
    }
    // Through the mask's pixel setter, which clears Full for values below 255 (the palette layout).
    void SetAlphaPixel(int32_t r, int32_t x, int32_t a) {
        if (fMask != nullptr) fMask->SetPixel(fBlock.X0 + x, fBlock.Y0 + r, a);
    }

private:
    TIEBitmap& fBitmap;
    const TTIFFBlock& fBlock;
    PF fPf;
    TIEMask* fMask;
    int32_t fVisible = 0;
    int64_t fRowBytes = 0;
};

TRGB MapColour(const TTIFFPageLayout& L, uint32_t Index) {
    return Index < L.ColorMap.size() ? L.ColorMap[Index] : TRGB{};
}

void StoreRGB(uint8_t* d, int32_t x, uint8_t r, uint8_t g, uint8_t b) {
    d[3 * x] = b;
    d[3 * x + 1] = g;
    d[3 * x + 2] = r;
}

void StoreGrey3(uint8_t* d, int32_t x, uint8_t v) { d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = v; }

void StoreColour(uint8_t* d, int32_t x, TRGB c) { std::memcpy(d + 3 * x, &c, 3); }

// The conversion of one decoded (and normalised) row of a chunky block.
class TRowConverter {
public:
    TRowConverter(const TTIFFPageLayout& L, TConv Conv, TBlockTarget& Target, int32_t Width, int64_t BytesPerRow)
        : L(L), fConv(Conv), T(Target), W(Width), fBytesPerRow(BytesPerRow),
          fScratch(static_cast<size_t>(Width) * 6 + 16), fConverted(static_cast<size_t>(Width) * 4 + 16) {
        if (Conv == TConv::Grey16 && IsTwelveBitSoftware(L.Software)) fGrey16Shift = 4;
        if (T.HasAlpha()) fAlpha = AlphaSampleOf(L);
    }

    void Convert(const uint8_t* s, int32_t r);

private:
    // W pixels of fScratch (in From's layout) through the row converter; the visible part is stored.
    void ThroughConverter(const uint8_t* In, CS From, uint8_t* d) {
        ConvertToBGR(L, In, From, fConverted.data(), W);
        std::memcpy(d, fConverted.data(), static_cast<size_t>(T.Visible()) * 3);
    }
    void StoreRGBA8(const uint8_t* s, int32_t r, uint8_t* d);
    void StoreRGB16(const uint8_t* s, int32_t r, uint8_t* d);
    void StoreCMYK(uint8_t* d) {  // fScratch holds W pixels of the library's inverted CMYK
        if (T.Format() == PF::ieCMYK)
            std::memcpy(d, fScratch.data(), static_cast<size_t>(T.Visible()) * 4);
        else
            ThroughConverter(fScratch.data(), CS::iecmsCMYK, d);
    }

    const TTIFFPageLayout& L;
    TConv fConv;
    TBlockTarget& T;
    int32_t W;
    int64_t fBytesPerRow;
    std::vector<uint8_t> fScratch, fConverted;
    int32_t fGrey16Shift = 8;
    TAlphaSample fAlpha;  // none when the page's alpha is not wanted
};

// Colours stored reversed, without colour management; alpha (when wanted) to the mask, and
// associated colours divided by it.
void TRowConverter::StoreRGBA8(const uint8_t* s, int32_t r, uint8_t* d) {
    const int32_t S = L.Samples;
    uint8_t* a = fAlpha.Index >= 0 ? T.AlphaRow(r) : nullptr;
    if (a != nullptr && !fAlpha.Associated) {
        // The common layout, a picture's worth of pixels: plain loops the compiler can widen.
        const int32_t n = T.Visible(), withAlpha = T.AlphaPixels(), index = fAlpha.Index;
        uint8_t* to = a + T.AlphaColumn();
        // Samples a fixed distance apart (four, the usual RGBA) give the compiler whole vectors.
        const auto store = [&](auto Stride) {
            for (int32_t x = 0; x < n; ++x) {
                const uint8_t* p = s + int64_t{x} * Stride;
                StoreRGB(d, x, p[0], p[1], p[2]);
            }
            for (int32_t x = 0; x < withAlpha; ++x) to[x] = s[int64_t{x} * Stride + index];
        };
        if (S == 4)
            store(std::integral_constant<int64_t, 4>{});
        else
            store(int64_t{S});
        return;
    }
    for (int32_t x = 0; x < T.Visible(); ++x) {
        const uint8_t* p = s + int64_t{x} * S;
        int32_t c[3] = {p[0], p[1], p[2]};
        if (a != nullptr) {
            const uint8_t alpha = p[fAlpha.Index];
            T.SetAlpha(a, x, alpha);
            if (fAlpha.Associated)
                for (int32_t& ch : c) ch = Unassociate(ch, alpha, 255);
        }
        StoreRGB(d, x, static_cast<uint8_t>(c[0]), static_cast<uint8_t>(c[1]), static_cast<uint8_t>(c[2]));
    }
}

// 16-bit colours through the row converter; alpha (when wanted) keeps its high byte in the mask, and
// associated colours are divided by it at full depth first.
void TRowConverter::StoreRGB16(const uint8_t* s, int32_t r, uint8_t* d) {
    const int32_t S = L.Samples;
    const bool big = !L.LittleEndian;
    if (S == 3) return ThroughConverter(s, big ? CS::iecmsRGB48_SE : CS::iecmsRGB48, d);
    uint8_t* a = fAlpha.Index >= 0 ? T.AlphaRow(r) : nullptr;
    for (int32_t x = 0; x < W; ++x) {
        auto sample = [&](int32_t i) { return IESwapWordIf(IELoadAt<uint16_t>(s, int64_t{x} * S + i), big); };
        int32_t c[3] = {sample(0), sample(1), sample(2)};
        if (a != nullptr) {
            const uint16_t alpha = sample(fAlpha.Index);
            T.SetAlpha(a, x, static_cast<uint8_t>(alpha >> 8));
            if (fAlpha.Associated)
                for (int32_t& ch : c) ch = Unassociate(ch, alpha, 65535);
        }
        for (int32_t i = 0; i < 3; ++i)
            IEStoreAt<uint16_t>(fScratch.data(), 3 * int64_t{x} + i, static_cast<uint16_t>(c[i]));
    }
    ThroughConverter(fScratch.data(), CS::iecmsRGB48, d);
}

void TRowConverter::Convert(const uint8_t* s, int32_t r) {
    uint8_t* d = T.Row(r);
    if (d == nullptr) return;
    const int32_t S = L.Samples, vis = T.Visible();
    const bool big = !L.LittleEndian;
    switch (fConv) {
    case TConv::RGB8:
        if (S == 4 && T.HasAlpha()) {
            StoreRGBA8(s, r, d);
        } else if (S == 4) {
            for (int32_t x = 0; x < W; ++x) std::memcpy(&fScratch[3 * static_cast<size_t>(x)], s + 4 * x, 3);
            ThroughConverter(fScratch.data(), CS::iecmsRGB, d);
        } else {
            ThroughConverter(s, CS::iecmsRGB, d);
        }
        break;
    case TConv::RGBExtra8:
        StoreRGBA8(s, r, d);
        break;
    case TConv::RGB16:
        if (T.Format() == PF::ie48RGB) {
            for (int32_t x = 0; x < vis; ++x)
                for (int32_t i = 0; i < 3; ++i)
                    IEStoreAt<uint16_t>(d, 3 * int64_t{x} + i,
                                        IESwapWordIf(IELoadAt<uint16_t>(s, int64_t{x} * S + i), big));
        } else {
            StoreRGB16(s, r, d);
        }
        break;
    case TConv::RGB15:
        for (int32_t x = 0; x < vis; ++x) {
            const uint32_t w = s[2 * x] | (uint32_t{s[2 * x + 1]} << 8);
            StoreRGB(d, x, static_cast<uint8_t>(((w >> 10) & 31) * 8), static_cast<uint8_t>(((w >> 5) & 31) * 8),
                     static_cast<uint8_t>((w & 31) * 8));
        }
        break;
    case TConv::Pal1: {
        // Decoded fax rows hold 1 for a white run (the bilevel convention), where the index coded is 0.
        const bool fax = L.Compression == kTIFFCompMH || L.Compression == kTIFFCompT4 || L.Compression == kTIFFCompT6;
        const uint8_t flip = fax ? 1 : 0;
        for (int32_t x = 0; x < vis; ++x) {
            const uint8_t bit = ((s[x / 8] >> (7 - x % 8)) & 1) ^ flip;
            if (T.Format() == PF::ie8p) d[x] = bit;
            else StoreColour(d, x, MapColour(L, bit));
        }
        break;
    }
    case TConv::PalAlpha8: {
        // A second sample declared as alpha (extra-samples value 1 or 2) is alpha as written, 0 being
        // transparent; an undeclared one is taken as a transparency amount (255 minus the value).
        const bool declared = L.ExtraSamples == 1 || L.ExtraSamples == 2;
        for (int32_t x = 0; x < vis; ++x) {
            StoreColour(d, x, MapColour(L, s[2 * x]));
            T.SetAlphaPixel(r, x, declared ? s[2 * x + 1] : 255 - s[2 * x + 1]);
        }
        break;
    }
    case TConv::Pal:
        for (int32_t x = 0; x < vis; ++x) {
            const uint8_t index = s[static_cast<int64_t>(x) * S];
            if (T.Format() == PF::ie8p) d[x] = index;
            else StoreColour(d, x, MapColour(L, index));
        }
        break;
    case TConv::Grey:
        for (int32_t x = 0; x < vis; ++x) {
            const uint8_t v = L.Photometric == 0 ? static_cast<uint8_t>(255 - s[x]) : s[x];
            if (T.Format() == PF::ie8g) d[x] = v;
            else StoreGrey3(d, x, v);
        }
        break;
    case TConv::GreyAlpha: {
        // The first sample is the grey value, the second alpha (16-bit samples keep their high byte);
        // a grey declared associated with alpha is divided back.
        const bool wide = L.Bits == 16;
        const int32_t top = wide ? 65535 : 255, shift = wide ? 8 : 0;
        auto sample = [&](int64_t i) { return wide ? int32_t{IESwapWordIf(IELoadAt<uint16_t>(s, i), big)} : s[i]; };
        uint8_t* a = T.HasAlpha() ? T.AlphaRow(r) : nullptr;
        const bool associated = a != nullptr && L.ExtraSamplesCount >= 1 && L.ExtraSamplesVal[0] == 1;
        for (int32_t x = 0; x < W; ++x) {
            const int32_t alpha = sample(int64_t{x} * S + 1);
            int32_t v = sample(int64_t{x} * S);
            if (L.Photometric == 0) v = top - v;
            if (associated) v = Unassociate(v, alpha, top);
            if (x < vis) T.SetAlpha(a, x, static_cast<uint8_t>(alpha >> shift));
            fScratch[static_cast<size_t>(x)] = static_cast<uint8_t>(v >> shift);
        }
        if (L.Photometric == 1) {
            ThroughConverter(fScratch.data(), CS::iecmsGray8, d);
        } else {
            for (int32_t x = 0; x < vis; ++x) StoreGrey3(d, x, fScratch[static_cast<size_t>(x)]);
        }
        break;
    }
    case TConv::Grey16:
        for (int32_t x = 0; x < vis; ++x) {
            uint16_t v = IESwapWordIf(IELoadAt<uint16_t>(s, x), big);
            // Signed values order as numbers once moved up by half the range, in both photometrics.
            if (L.SampleFormat == 2) v = static_cast<uint16_t>(v + 0x8000);
            if (L.Photometric == 0) v = static_cast<uint16_t>(65535 - v);
            if (T.Format() == PF::ie16g) IEStoreAt<uint16_t>(d, x, v);
            else StoreGrey3(d, x, platform::ClampByte(v >> fGrey16Shift));
        }
        break;
    case TConv::Grey12:
        for (int32_t x = 0; x < vis; ++x) {
            const uint8_t* p = s + 3 * (x / 2);
            uint16_t v = x % 2 == 0 ? static_cast<uint16_t>((p[0] << 4) | (p[1] >> 4))
                                    : static_cast<uint16_t>(((p[1] & 0x0F) << 8) | p[2]);
            if (L.Photometric == 0) v = static_cast<uint16_t>(4095 - v);
            if (T.Format() == PF::ie16g) IEStoreAt<uint16_t>(d, x, static_cast<uint16_t>(v << 4));
            else StoreGrey3(d, x, static_cast<uint8_t>(v >> 4));
        }
        break;
    case TConv::Bilevel: {
        // Decoded CCITT rows already hold 1 for white; stored rows follow the photometric value, except
        // that modified-Huffman BlackIsZero pages are kept as decoded.
        const int32_t comp = L.Compression;
        const bool invert = (L.Photometric == 0 && (comp == 1 || comp >= 5)) ||
                            (L.Photometric == 1 && (comp == 3 || comp == 4));
        const int64_t n = std::min(fBytesPerRow, T.RowBytes());
        for (int64_t i = 0; i < n; ++i) d[i] = invert ? static_cast<uint8_t>(~s[i]) : s[i];
        break;
    }
    case TConv::CMYK8: {
        uint8_t* a = S >= 5 && L.ExtraSamples == 2 && T.HasAlpha() ? T.AlphaRow(r) : nullptr;
        for (int32_t x = 0; x < W; ++x)
            for (int32_t i = 0; i < 4; ++i)
                fScratch[4 * static_cast<size_t>(x) + i] = static_cast<uint8_t>(255 - s[int64_t{x} * S + i]);
        for (int32_t x = 0; x < vis && a != nullptr; ++x) T.SetAlpha(a, x, s[int64_t{x} * S + 4]);
        StoreCMYK(d);
        break;
    }
    case TConv::CMYK16: {  // the row was brought to the machine's byte order before the predictor
        uint8_t* a = S >= 5 && L.ExtraSamples == 2 && T.HasAlpha() ? T.AlphaRow(r) : nullptr;
        for (int32_t x = 0; x < W; ++x)
            for (int32_t i = 0; i < 4; ++i)
                fScratch[4 * static_cast<size_t>(x) + i] =
                    static_cast<uint8_t>(255 - (IELoadAt<uint16_t>(s, int64_t{x} * S + i) >> 8));
        for (int32_t x = 0; x < vis && a != nullptr; ++x)
            T.SetAlpha(a, x, static_cast<uint8_t>(IELoadAt<uint16_t>(s, int64_t{x} * S + 4) >> 8));
        StoreCMYK(d);
        break;
    }
    case TConv::Lab8:
        ThroughConverter(s, CS::iecmsCIELab, d);
        break;
    case TConv::YCbCr11:
        ThroughConverter(s, CS::iecmsYCBCR, d);
        break;
    case TConv::YCbCr21:
        for (int32_t x = 0; x < W; ++x) {
            const uint8_t* unit = s + 4 * (x / 2);
            fScratch[3 * static_cast<size_t>(x)] = unit[x % 2];
            fScratch[3 * static_cast<size_t>(x) + 1] = unit[2];
            fScratch[3 * static_cast<size_t>(x) + 2] = unit[3];
        }
        ThroughConverter(fScratch.data(), CS::iecmsYCBCR, d);
        break;
    case TConv::None:
        break;
    }
}

bool PredictorApplies(const TTIFFPageLayout& L) {
    return L.Predictor == 2 &&
           (L.Compression == kTIFFCompLZW || L.Compression == kTIFFCompDeflate || L.Compression == kTIFFCompAdobeDeflate);
}

// Counts one row and reports Trunc(val * per1) when it changed (Always: after every row).
void StepProgress(TProgressRec& Progress, int32_t& Last, bool Always) {
    ++Progress.val;
    if (!Progress.fOnProgress) return;
    const auto per = static_cast<int32_t>(platform::Trunc(Progress.val * Progress.per1));
    if (Always || per != Last) {
        Last = per;
        Progress.Report(per);
    }
}

// The decoder's row result: false (with the abort flag set) when the block ends here.
bool Accept(TTIFFRowDecoder::TRowResult Result, TProgressRec& Progress) {
    if (Result == TTIFFRowDecoder::TRowResult::Ok) return true;
    Progress.SetAborting();
    return false;
}

} // namespace

void TIFFConvertBlock(const TTIFFPageLayout& Layout, TIEBitmap& Bitmap, TProgressRec& Progress,
                      const TTIFFBlock& Block) {
    if (Block.Width <= 0 || Block.Rows <= 0) return;
    const TConv conv = TTIFFRowDecoder::Supported(Layout.Compression) ? ChooseConversion(Layout, Bitmap.GetPixelFormat())
                                                                       : TConv::None;
    // A layout nothing converts must not pass for a decoded (black) page.
    if (conv == TConv::None) return Progress.SetAborting();
    TBlockTarget target(Layout, Bitmap, Block, true);
    TTIFFRowDecoder decoder(Layout, Block.Data, Block.Length, Block.Width, false, Layout.FillOrder);
    TRowConverter converter(Layout, conv, target, Block.Width, decoder.BytesPerRow());
    const bool predict = PredictorApplies(Layout);
    const bool swapCMYK16 = conv == TConv::CMYK16 && !Layout.LittleEndian;
    const int32_t rows = std::min(Block.Rows, Block.VisibleRows);
    int32_t last = -1;
    for (int32_t r = 0; r < rows && !Progress.IsAborting(); ++r) {
        // A bilevel block whose bytes are used up leaves its remaining rows as they are.
        if (conv == TConv::Bilevel && decoder.DataUsedUp()) break;
        const auto result = decoder.Next();
        if (result == TTIFFRowDecoder::TRowResult::Failed || result == TTIFFRowDecoder::TRowResult::End) {
            Accept(result, Progress);
            break;
        }
        uint8_t* row = decoder.Row();
        if (swapCMYK16) IESwapWordArray(row, int64_t{Block.Width} * Layout.Samples);
        if (predict)
            TIFFUndoPredictor(row, Block.Width, Layout.Samples, Layout.Bits, false,
                              !Layout.LittleEndian && !swapCMYK16);
        decoder.Normalise();
        converter.Convert(row, r);
        if (!Accept(result, Progress)) break;  // a short row is kept, then the block ends
        StepProgress(Progress, last, false);
    }
}

void TIFFConvertPlanarBlock(const TTIFFPageLayout& Layout, TIEBitmap& Bitmap, TProgressRec& Progress,
                            const TTIFFBlock& Block, const uint8_t* const* Planes, const int64_t* Lengths,
                            int32_t PlaneCount) {
    if (Block.Width <= 0 || Block.Rows <= 0) return;
    const int32_t S = Layout.Samples, B = Layout.Bits;
    // The planes' rows are merged into the rows of the same page stored chunky, which the chunky
    // conversion takes; one-plane pages, and samples that do not fill a byte, are not planes to merge.
    const bool mergeable = S > 1 && S <= PlaneCount && (B == 16 || (B >= 2 && B <= 8));
    const TConv conv = mergeable && TTIFFRowDecoder::Supported(Layout.Compression)
                           ? ChooseConversion(Layout, Bitmap.GetPixelFormat())
                           : TConv::None;
    if (conv == TConv::None) return Progress.SetAborting();
    std::vector<std::unique_ptr<TTIFFRowDecoder>> decoders;
    for (int32_t s = 0; s < S; ++s)  // the blocks were bit-reversed whole for fill order 2
        decoders.push_back(std::make_unique<TTIFFRowDecoder>(Layout, Planes[s], Lengths[s], Block.Width, true, 1));
    TBlockTarget target(Layout, Bitmap, Block, true);
    const size_t W = static_cast<size_t>(Block.Width);
    const size_t width = B == 16 ? 2 : 1;  // bytes of a sample in the merged row (one per sample below 8 bits)
    std::vector<uint8_t> merged(W * static_cast<size_t>(S) * width + 16);
    TRowConverter converter(Layout, conv, target, Block.Width, static_cast<int64_t>(merged.size()));
    const bool predict = PredictorApplies(Layout);
    const bool swapCMYK16 = conv == TConv::CMYK16 && !Layout.LittleEndian;
    const int32_t rows = std::min(Block.Rows, Block.VisibleRows);
    int32_t last = -1;
    for (int32_t r = 0; r < rows && !Progress.IsAborting(); ++r) {
        for (size_t s = 0; s < decoders.size(); ++s) {
            TTIFFRowDecoder& d = *decoders[s];
            // a plane that fails or runs short ends the block (its rows so far are kept)
            if (!Accept(d.Next(), Progress)) return;
            uint8_t* plane = d.Row();
            if (swapCMYK16) IESwapWordArray(plane, Block.Width);
            if (predict) TIFFUndoPredictor(plane, Block.Width, 1, B, true, !Layout.LittleEndian && !swapCMYK16);
            d.Normalise();
            for (size_t x = 0; x < W; ++x)
                std::memcpy(&merged[(x * static_cast<size_t>(S) + s) * width], plane + x * width, width);
        }
        converter.Convert(merged.data(), r);
        StepProgress(Progress, last, true);
    }
}

} // namespace imaging
