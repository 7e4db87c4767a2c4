// The PNG writer. The output is chosen in plain C++ first (colour type, depth, palette, how each row
// is made); then one phase hands everything to libpng under its setjmp. The common case, an opaque
// 24-bit image (every thumbnail of the cache), hands the bitmap's own rows to libpng with no copy.
#include "imaging/codecs/png/iepng.h"
#include "imaging/codecs/png/pngcommon.h"

#include "imaging/container/iebitmap.h"
#include "imaging/container/iepackedrow.h"
#include "imaging/container/iemask.h"
#include "imaging/io/iecodecs.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/params/ioparams.h"
#include "imaging/processing/ietwocolor.h"
#include "platform/graphics/graphicerror.h"
#include "platform/rtl/arith.h"
#include "platform/rtl/latin1.h"
#include "platform/rtl/streams.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace imaging {

namespace {

using PF = TIEPixelFormat;

// How one output row is made from the working image's row (and the mask row).
enum class TRowMode {
    Direct,        // the image row itself: 24-bit BGR, 8-bit grey, 8-bit palette indexes
    Bits1,         // a 1-bit row's bytes, the bits past the width cleared
    BGRA,          // 24-bit row plus mask row
    Grey16From16,  // ie16g samples, big-endian
    Grey16From8,   // ie8g samples scaled to 16 bits (v * 257), big-endian
    Grey16FromRGB, // grey 24-bit pixels scaled to 16 bits, big-endian
    Grey8From16,   // ie16g high bytes
    Grey8FromRGB,  // grey 24-bit pixels
    IndexFromRGB,  // colour table index of each 24-bit pixel, 0 where the mask is not 255
    IndexFromGrey, // colour table index of each grey value, 0 where the mask is not 255
    IndexPlusOne,  // palette index + 1, 0 where the mask is not 255
    IndexFromColourAlpha,  // palette index of each pixel's colour and alpha (0 where the alpha is 0)
    GreyAlpha8,    // 8-bit grey and the mask's alpha
    GreyAlpha16,   // 16-bit grey and the mask's alpha scaled to 16 bits, big-endian
};

struct TWritePlan {
    int colorType = PNG_COLOR_TYPE_RGB;
    int depth = 8;
    TRowMode mode = TRowMode::Direct;
    std::vector<png_color> palette;
    bool transparentZero = false;       // one tRNS entry: index 0 fully transparent
    std::vector<png_byte> alphas;       // tRNS entries of a palette with partly transparent colours
    std::unordered_map<uint32_t, uint8_t> index;  // colour (0x00RRGGBB; 0xAARRGGBB with alphas) to palette index
    png_color_16 background{};
    bool hasBackground = false;  // the picture has a background colour
};

uint32_t Key(TRGB c) { return static_cast<uint32_t>(c.r) << 16 | static_cast<uint32_t>(c.g) << 8 | c.b; }
png_color ToPng(TRGB c) { return png_color{c.r, c.g, c.b}; }

bool Opaque(const TIEMask* Mask, int32_t x, int32_t y) { return Mask == nullptr || Mask->GetPixel(x, y) == 255; }

// The distinct colours of the (opaque) pixels in order of appearance, up to Limit + 1 of them, and
// whether they are all grey.
struct TColours {
    std::vector<TRGB> list;
    bool grey = true;
};
TColours CollectColours(TIEBitmap& Image, const TIEMask* Mask, size_t Limit) {
    TColours out;
    std::unordered_map<uint32_t, uint8_t> seen;
    const int32_t w = Image.GetWidth(), h = Image.GetHeight();
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = Image.GetScanLine(y);
        for (int32_t x = 0; x < w; ++x, row += 3) {
            if (!Opaque(Mask, x, y)) continue;
            const TRGB c{row[0], row[1], row[2]};
            out.grey = out.grey && c.r == c.g && c.g == c.b;
            if (out.list.size() <= Limit && seen.emplace(Key(c), 0).second) out.list.push_back(c);
        }
    }
    return out;
}

uint8_t NearestEntry(const std::vector<png_color>& Palette, TRGB c) {
    int64_t best = INT64_MAX;
    uint8_t bestIndex = 0;
    for (size_t i = 0; i < Palette.size() && i < 256; ++i) {
        const int64_t dr = Palette[i].red - c.r, dg = Palette[i].green - c.g, db = Palette[i].blue - c.b;
        const int64_t d = dr * dr + dg * dg + db * db;
        if (d < best) {
            best = d;
            bestIndex = static_cast<uint8_t>(i);
        }
    }
    return bestIndex;
}

// A palette of the listed colours, entry 0 being the background when Transparent.
void PaletteFromColours(TWritePlan& Plan, const std::vector<TRGB>& Colours, bool Transparent, TRGB Background) {
    Plan.colorType = PNG_COLOR_TYPE_PALETTE;
    if (Transparent) Plan.palette.push_back(ToPng(Background));
    for (const TRGB c : Colours) {
        Plan.index.emplace(Key(c), static_cast<uint8_t>(Plan.palette.size()));
        Plan.palette.push_back(ToPng(c));
    }
    Plan.transparentZero = Transparent;
}

// The colour of pixel x of a row of an ie24RGB, ie8g, ie16g (its high byte) or ie8p image.
TRGB PixelColour(TIEBitmap& Image, const uint8_t* Row, int32_t x) {
    switch (Image.GetPixelFormat()) {
        case PF::ie8g: return TRGB{Row[x], Row[x], Row[x]};
        case PF::ie16g: {
            const auto v = static_cast<uint8_t>(reinterpret_cast<const uint16_t*>(Row)[x] >> 8);
            return TRGB{v, v, v};
        }
        case PF::ie8p: return Image.GetPalette(Row[x]);
        default: return TRGB{Row[3 * x], Row[3 * x + 1], Row[3 * x + 2]};
    }
}

uint32_t KeyWithAlpha(TRGB c, uint8_t Alpha) { return Alpha == 0 ? 0 : static_cast<uint32_t>(Alpha) << 24 | Key(c); }

// Whether the (8-bit) mask holds a level between fully transparent and opaque.
bool PartlyTransparent(const TIEMask& Mask) {
    auto& mask = const_cast<TIEMask&>(Mask);
    for (int32_t y = 0; y < mask.GetHeight(); ++y) {
        const uint8_t* m = mask.GetScanLine(y);
        for (int32_t x = 0; x < mask.GetWidth(); ++x)
            if (m[x] != 0 && m[x] != 255) return true;
    }
    return false;
}

// Grey or palette output of a picture whose alpha has levels between transparent and opaque, which
// the one transparent entry of the other palette forms would lose (an edge that scaling softened
// would vanish). A palette of each colour with its alpha when at most 256 such pairs occur, every
// fully transparent pixel sharing entry 0; else grey with alpha when the picture is grey (16-bit
// grey keeps its depth). False: no such form, the caller writes RGBA.
bool PlanPartialAlpha(TWritePlan& Plan, TIEBitmap& Image, const TIEMask& Mask, int32_t Bits, TRGB Background) {
    const PF pf = Image.GetPixelFormat();
    if (pf == PF::ie16g && Bits == 16) {
        Plan.colorType = PNG_COLOR_TYPE_GRAY_ALPHA;
        Plan.depth = 16;
        Plan.mode = TRowMode::GreyAlpha16;
        return true;
    }
    struct TPair {
        TRGB colour;
        uint8_t alpha;
    };
    std::vector<TPair> pairs;
    std::unordered_map<uint32_t, uint8_t> seen;
    bool fits = true, grey = true;
    auto& mask = const_cast<TIEMask&>(Mask);
    const int32_t w = Image.GetWidth(), h = Image.GetHeight();
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = Image.GetScanLine(y);
        const uint8_t* m = mask.GetScanLine(y);
        for (int32_t x = 0; x < w; ++x) {
            const TRGB c = PixelColour(Image, row, x);
            grey = grey && c.r == c.g && c.g == c.b;
            if (m[x] == 0 || !fits || !seen.emplace(KeyWithAlpha(c, m[x]), 0).second) continue;
            if (pairs.size() == 255) fits = false;  // entry 0 is the transparent one
            else pairs.push_back(TPair{c, m[x]});
        }
    }
    if (fits) {
        // The partly transparent entries first: tRNS lists the entries up to the last of them.
        std::stable_partition(pairs.begin(), pairs.end(), [](const TPair& p) { return p.alpha != 255; });
        Plan.colorType = PNG_COLOR_TYPE_PALETTE;
        Plan.depth = 8;
        Plan.palette.push_back(ToPng(Background));
        Plan.alphas.push_back(0);
        for (const TPair& p : pairs) {
            Plan.index.emplace(KeyWithAlpha(p.colour, p.alpha), static_cast<uint8_t>(Plan.palette.size()));
            Plan.palette.push_back(ToPng(p.colour));
            if (p.alpha != 255) Plan.alphas.push_back(p.alpha);
        }
        Plan.mode = TRowMode::IndexFromColourAlpha;
        return true;
    }
    if (!grey) return false;
    Plan.colorType = PNG_COLOR_TYPE_GRAY_ALPHA;
    Plan.depth = 8;
    Plan.mode = TRowMode::GreyAlpha8;
    return true;
}

// Chooses the output for grey or palette output (SamplesPerPixel 1, depth 8 or 16) of an 8- or
// 16-bit grey, palette or 24-bit image. False: no exact grey or palette form exists, and the caller
// writes the image as 24-bit colour (with alpha when transparent) instead.
bool PlanGreyOrPalette(TWritePlan& Plan, TIEBitmap& Image, const TIEMask* Mask, int32_t Bits, TRGB Background) {
    const bool transparent = Mask != nullptr;
    if (transparent && PartlyTransparent(*Mask)) return PlanPartialAlpha(Plan, Image, *Mask, Bits, Background);
    const PF pf = Image.GetPixelFormat();
    Plan.depth = Bits;
    if (pf == PF::ie8p && Bits == 8) {
        const int32_t n = std::min<int32_t>(Image.GetPaletteLength(), 256);
        if (transparent) {
            // Entry 0 is the background; colour-map entry k becomes entry k + 1.
            const int32_t w = Image.GetWidth(), h = Image.GetHeight();
            for (int32_t y = 0; y < h; ++y) {
                const uint8_t* row = Image.GetScanLine(y);
                for (int32_t x = 0; x < w; ++x)
                    if (row[x] == 255 && Opaque(Mask, x, y)) return false;  // index 256 does not exist
            }
            Plan.colorType = PNG_COLOR_TYPE_PALETTE;
            Plan.palette.push_back(ToPng(Background));
            for (int32_t i = 0; i < std::min(n, 255); ++i) Plan.palette.push_back(ToPng(Image.GetPalette(i)));
            Plan.transparentZero = true;
            Plan.mode = TRowMode::IndexPlusOne;
        } else {
            Plan.colorType = PNG_COLOR_TYPE_PALETTE;
            for (int32_t i = 0; i < n; ++i) Plan.palette.push_back(ToPng(Image.GetPalette(i)));
            Plan.mode = TRowMode::Direct;
        }
        return true;
    }
    if (pf == PF::ie8g || pf == PF::ie16g) {
        if (transparent) {
            if (pf != PF::ie8g) return false;
            std::vector<bool> used(256, false);
            const int32_t w = Image.GetWidth(), h = Image.GetHeight();
            for (int32_t y = 0; y < h; ++y) {
                const uint8_t* row = Image.GetScanLine(y);
                for (int32_t x = 0; x < w; ++x)
                    if (Opaque(Mask, x, y)) used[row[x]] = true;
            }
            std::vector<TRGB> greys;
            for (int v = 0; v < 256; ++v)
                if (used[v]) greys.push_back(TRGB{static_cast<uint8_t>(v), static_cast<uint8_t>(v), static_cast<uint8_t>(v)});
            if (greys.size() > 255) return false;
            Plan.depth = 8;
            PaletteFromColours(Plan, greys, true, Background);
            Plan.mode = TRowMode::IndexFromGrey;
            return true;
        }
        Plan.colorType = PNG_COLOR_TYPE_GRAY;
        if (pf == PF::ie8g) Plan.mode = Bits == 16 ? TRowMode::Grey16From8 : TRowMode::Direct;
        else Plan.mode = Bits == 16 ? TRowMode::Grey16From16 : TRowMode::Grey8From16;
        return true;
    }
    // 24-bit colour: exact colours only (the library has no colour reduction to fall back on).
    const TColours colours = CollectColours(Image, Mask, 256);
    if (transparent) {
        if (colours.list.size() > 255) return false;
        Plan.depth = 8;
        PaletteFromColours(Plan, colours.list, true, Background);
        Plan.mode = TRowMode::IndexFromRGB;
        return true;
    }
    if (colours.grey) {
        Plan.colorType = PNG_COLOR_TYPE_GRAY;
        Plan.mode = Bits == 16 ? TRowMode::Grey16FromRGB : TRowMode::Grey8FromRGB;
        return true;
    }
    if (colours.list.size() > 256) return false;
    PaletteFromColours(Plan, colours.list, false, Background);  // a 16-bit palette is refused by libpng
    Plan.mode = TRowMode::IndexFromRGB;
    return true;
}

void BigEndian16(uint8_t* dst, uint32_t v) {
    dst[0] = static_cast<uint8_t>(v >> 8);
    dst[1] = static_cast<uint8_t>(v);
}

// Makes row y for the modes that need a buffer; returns the row to hand over.
const uint8_t* MakeRow(const TWritePlan& Plan, TIEBitmap& Image, const TIEMask* Mask, int32_t y, uint8_t* Buffer) {
    uint8_t* src = Image.GetScanLine(y);
    const int32_t w = Image.GetWidth();
    const uint8_t* m = Mask != nullptr ? const_cast<TIEMask*>(Mask)->GetScanLine(y) : nullptr;
    uint8_t* d = Buffer;
    switch (Plan.mode) {
        case TRowMode::Direct: return src;
        case TRowMode::Bits1: IECopyPackedRow(d, src, w, 1); break;
        case TRowMode::BGRA:
            for (int32_t x = 0; x < w; ++x, src += 3, d += 4) {
                d[0] = src[0];
                d[1] = src[1];
                d[2] = src[2];
                d[3] = m[x];
            }
            break;
        case TRowMode::Grey16From16: {
            const auto* s16 = reinterpret_cast<const uint16_t*>(src);
            for (int32_t x = 0; x < w; ++x) BigEndian16(d + 2 * x, s16[x]);
            break;
        }
        case TRowMode::Grey16From8:
            for (int32_t x = 0; x < w; ++x) BigEndian16(d + 2 * x, src[x] * 257u);
            break;
        case TRowMode::Grey16FromRGB:
            for (int32_t x = 0; x < w; ++x) BigEndian16(d + 2 * x, src[3 * x] * 257u);
            break;
        case TRowMode::Grey8From16: {
            const auto* s16 = reinterpret_cast<const uint16_t*>(src);
            for (int32_t x = 0; x < w; ++x) d[x] = static_cast<uint8_t>(s16[x] >> 8);
            break;
        }
        case TRowMode::Grey8FromRGB:
            for (int32_t x = 0; x < w; ++x) d[x] = src[3 * x];
            break;
        case TRowMode::IndexFromRGB:
            for (int32_t x = 0; x < w; ++x, src += 3) {
                if (m != nullptr && m[x] != 255) {
                    d[x] = 0;
                    continue;
                }
                const auto it = Plan.index.find(Key(TRGB{src[0], src[1], src[2]}));
                d[x] = it != Plan.index.end() ? it->second : 0;
            }
            break;
        case TRowMode::IndexFromGrey:
            for (int32_t x = 0; x < w; ++x) {
                if (m != nullptr && m[x] != 255) {
                    d[x] = 0;
                    continue;
                }
                const auto it = Plan.index.find(Key(TRGB{src[x], src[x], src[x]}));
                d[x] = it != Plan.index.end() ? it->second : 0;
            }
            break;
        case TRowMode::IndexPlusOne:
            for (int32_t x = 0; x < w; ++x) d[x] = (m != nullptr && m[x] != 255) ? 0 : static_cast<uint8_t>(src[x] + 1);
            break;
        case TRowMode::IndexFromColourAlpha:
            for (int32_t x = 0; x < w; ++x) {
                const auto it = Plan.index.find(KeyWithAlpha(PixelColour(Image, src, x), m[x]));
                d[x] = it != Plan.index.end() ? it->second : 0;
            }
            break;
        case TRowMode::GreyAlpha8:
            for (int32_t x = 0; x < w; ++x) {
                d[2 * x] = PixelColour(Image, src, x).r;
                d[2 * x + 1] = m[x];
            }
            break;
        case TRowMode::GreyAlpha16: {
            const auto* s16 = reinterpret_cast<const uint16_t*>(src);
            for (int32_t x = 0; x < w; ++x) {
                BigEndian16(d + 4 * x, s16[x]);
                BigEndian16(d + 4 * x + 2, m[x] * 257u);
            }
            break;
        }
    }
    return Buffer;
}

struct TSink {
    platform::TStream* stream = nullptr;
    TProgressRec* progress = nullptr;
};

void WriteToStream(png_structp png, png_bytep data, size_t length) {
    auto* sink = static_cast<TSink*>(png_get_io_ptr(png));
    int64_t written = -1;
    try {
        written = sink->stream->Write(data, static_cast<int64_t>(length));
    } catch (...) {
        written = -1;
    }
    if (written != static_cast<int64_t>(length)) sink->progress->SetAborting();
}
void FlushNothing(png_structp) {}

struct TWriteState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    const TWritePlan* plan = nullptr;
    TIEBitmap* image = nullptr;
    const TIEMask* mask = nullptr;
    uint8_t* buffer = nullptr;
    png_textp text = nullptr;
    int textCount = 0;
    png_uint_32 ppmX = 0, ppmY = 0;
    int physUnit = -1;  // no pHYs chunk
    int filterMask = -1;
    int compression = 5;
    bool interlaced = false;
    TProgressRec* progress = nullptr;
};

// Every libpng call of a save. False: libpng failed.
bool WritePhase(TWriteState* s) {
    if (setjmp(png_jmpbuf(s->png))) return false;
    const TWritePlan& plan = *s->plan;
    const auto w = static_cast<png_uint_32>(s->image->GetWidth()), h = static_cast<png_uint_32>(s->image->GetHeight());
    if (!plan.palette.empty())
        png_set_PLTE(s->png, s->info, plan.palette.data(), static_cast<int>(plan.palette.size()));
    if (plan.transparentZero) {
        png_byte zero = 0;
        png_set_tRNS(s->png, s->info, &zero, 1, nullptr);
    } else if (!plan.alphas.empty()) {
        png_set_tRNS(s->png, s->info, plan.alphas.data(), static_cast<int>(plan.alphas.size()), nullptr);
    }
    png_set_IHDR(s->png, s->info, w, h, plan.depth, plan.colorType,
                 s->interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (s->physUnit >= 0) png_set_pHYs(s->png, s->info, s->ppmX, s->ppmY, s->physUnit);
    if (s->filterMask >= 0) png_set_filter(s->png, 0, s->filterMask);
    if (plan.hasBackground) {
        png_color_16 background = plan.background;
        png_set_bKGD(s->png, s->info, &background);
    }
    png_set_compression_level(s->png, s->compression);
    png_set_bgr(s->png);
    if (s->textCount > 0) png_set_text(s->png, s->info, s->text, s->textCount);
    png_write_info(s->png, s->info);
    const int passes = png_set_interlace_handling(s->png);

    TProgressRec& progress = *s->progress;
    progress.per1 = 100.0 / (static_cast<double>(h) * passes);
    progress.val = 0;
    for (int pass = 0; pass < passes && !progress.IsAborting(); ++pass) {
        for (png_uint_32 y = 0; y < h && !progress.IsAborting(); ++y) {
            png_write_row(s->png, MakeRow(plan, *s->image, s->mask, static_cast<int32_t>(y), s->buffer));
            ++progress.val;
            if (progress.fOnProgress) progress.Report(static_cast<int32_t>(platform::Trunc(progress.val * progress.per1)));
        }
    }
    if (!progress.IsAborting()) png_write_end(s->png, s->info);
    return true;
}

int FilterMask(TIOPNGFilter f) {
    switch (f) {
        case TIOPNGFilter::ioPNG_FILTER_NONE: return PNG_FILTER_NONE;
        case TIOPNGFilter::ioPNG_FILTER_SUB: return PNG_FILTER_SUB;
        case TIOPNGFilter::ioPNG_FILTER_PAETH: return PNG_FILTER_PAETH;
        case TIOPNGFilter::ioPNG_FILTER_UP: return PNG_FILTER_UP;
        case TIOPNGFilter::ioPNG_FILTER_AVG: return PNG_FILTER_AVG;
        case TIOPNGFilter::ioPNG_FILTER_ALL: return PNG_ALL_FILTERS;
    }
    return -1;
}

png_uint_32 PixelsPerMetre(int32_t Dpi) {
    return static_cast<png_uint_32>(platform::Clamp<int64_t>(platform::RoundHalfEven(Dpi * 100.0L / 2.54L), 0, INT32_MAX));
}

// A stated resolution in pixels per metre; else no claim: the pixels' aspect ratio without a unit
// where it is not 1:1, nothing where it is.
void SetPhysicalSize(TWriteState& s, const TIOParamsVals& P) {
    if (P.DpiStated()) {
        s.ppmX = PixelsPerMetre(P.DpiX()), s.ppmY = PixelsPerMetre(P.DpiY()), s.physUnit = PNG_RESOLUTION_METER;
        return;
    }
    const auto [x, y] = P.PixelAspect();
    if (x != y) s.ppmX = x, s.ppmY = y, s.physUnit = PNG_RESOLUTION_UNKNOWN;
}

// A 24-bit copy made from the container's colour of each pixel, which every format gives.
std::unique_ptr<TIEBitmap> Copy24(TIEBitmap& Source) {
    const int32_t w = Source.GetWidth(), h = Source.GetHeight();
    auto copy = std::make_unique<TIEBitmap>(w, h, PF::ie24RGB);
    for (int32_t y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<TRGB*>(copy->GetScanLine(y));
        for (int32_t x = 0; x < w; ++x) row[x] = Source.GetPixels(x, y);
    }
    return copy;
}

// A 1-bit copy. A picture of exactly two colours keeps them: when they are not black and white, they
// become the two entries of Palette (bit 0 the darker), which is left empty otherwise.
std::unique_ptr<TIEBitmap> Copy1Bit(TIEBitmap& Source, std::vector<png_color>& Palette) {
    TRGB colour0, colour1;
    if (auto copy = IEConvertTwoColorTo1Bit(Source, colour0, colour1)) {
        if (Key(colour0) != 0 || Key(colour1) != 0xFFFFFF) Palette = {ToPng(colour0), ToPng(colour1)};
        return copy;
    }
    auto copy = std::make_unique<TIEBitmap>(&Source);
    copy->SetPixelFormat(PF::ie1g);
    return copy;
}

} // namespace

void WritePNGStream(platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                    const TIEMask* AlphaChannel) {
    bool libraryFailed = false;
    try {
        if (Bitmap == nullptr || Bitmap->GetWidth() <= 0 || Bitmap->GetHeight() <= 0) {
            Progress.SetAborting();
            return;
        }
        const bool grey = IOParams.SamplesPerPixel == 1;
        if (grey && IOParams.BitsPerSample != 1 && IOParams.BitsPerSample != 8 && IOParams.BitsPerSample != 16)
            IOParams.BitsPerSample = 8;
        const int32_t bits = IOParams.BitsPerSample;
        const TIEMask* mask = AlphaChannel != nullptr && !AlphaChannel->GetFull() ? AlphaChannel : nullptr;
        std::unique_ptr<TIEMask> mask8;
        if (mask != nullptr && (mask->GetWidth() != Bitmap->GetWidth() || mask->GetHeight() != Bitmap->GetHeight()))
            mask = nullptr;  // not this image's transparency
        if (mask != nullptr && mask->GetBitsPerPixel() != 8) {
            // Rows are made from 8-bit alpha; a 1-bit mask selects fully.
            mask8 = std::make_unique<TIEMask>();
            mask8->AllocateBits(mask->GetWidth(), mask->GetHeight(), 8);
            for (int32_t y = 0; y < mask->GetHeight(); ++y)
                for (int32_t x = 0; x < mask->GetWidth(); ++x) mask8->SetPixel(x, y, mask->GetPixel(x, y) != 0 ? 255 : 0);
            mask = mask8.get();
        }

        // The working image: 1-bit for 1-bit output, the image itself where a row form exists,
        // otherwise a 24-bit copy.
        TIEBitmap* image = Bitmap;
        std::unique_ptr<TIEBitmap> copy;
        const PF pf = Bitmap->GetPixelFormat();
        const bool oneBit = grey && bits == 1;
        const bool greyForm = pf == PF::ie8g || pf == PF::ie16g || (pf == PF::ie8p && bits == 8);
        TWritePlan plan;
        if (oneBit ? pf != PF::ie1g : (pf != PF::ie24RGB && !(grey && greyForm))) {
            copy = oneBit ? Copy1Bit(*Bitmap, plan.palette) : Copy24(*Bitmap);
            image = copy.get();
        }

        if (oneBit) {
            // Two colours other than black and white are a two-entry palette at one bit a pixel.
            plan.colorType = plan.palette.empty() ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_PALETTE;
            plan.depth = 1;
            plan.mode = TRowMode::Bits1;
            mask = nullptr;
        } else if (!(grey && PlanGreyOrPalette(plan, *image, mask, bits, IOParams.PNG_Background.value_or(TRGB{})))) {
            plan = TWritePlan{};
            if (image->GetPixelFormat() != PF::ie24RGB) {
                copy = Copy24(*Bitmap);
                image = copy.get();
            }
            plan.colorType = mask != nullptr ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
            plan.mode = mask != nullptr ? TRowMode::BGRA : TRowMode::Direct;
        }
        if (plan.colorType == PNG_COLOR_TYPE_GRAY) mask = nullptr;

        const TRGB bg = IOParams.PNG_Background.value_or(TRGB{});
        plan.hasBackground = IOParams.PNG_Background.has_value();
        if (plan.colorType == PNG_COLOR_TYPE_PALETTE)
            plan.background.index = NearestEntry(plan.palette, bg);
        else if (plan.colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
            plan.background.gray = static_cast<png_uint_16>(plan.depth == 16 ? bg.r * 257u : bg.r);
        else
            plan.background = png_color_16{0, bg.r, bg.g, bg.b, 0};

        std::vector<std::string> keys, values;
        const size_t textCount = std::min(IOParams.PNG_TextKeys.size(), IOParams.PNG_TextValues.size());
        for (size_t i = 0; i < textCount; ++i) {
            keys.push_back(platform::Utf8ToLatin1(IOParams.PNG_TextKeys[i]));
            values.push_back(platform::Utf8ToLatin1(IOParams.PNG_TextValues[i]));
        }
        std::vector<png_text> text(textCount);
        for (size_t i = 0; i < textCount; ++i) {
            text[i].compression = PNG_TEXT_COMPRESSION_NONE;
            text[i].key = keys[i].data();
            text[i].text = values[i].data();
            text[i].text_length = values[i].size();
        }

        const size_t width = static_cast<size_t>(image->GetWidth());
        const bool fourBytes = plan.mode == TRowMode::BGRA || plan.mode == TRowMode::GreyAlpha16;
        std::vector<uint8_t> buffer(plan.mode == TRowMode::Direct ? 0 : width * (fourBytes ? 4 : 2));

        TWriteState s;
        TPngStructs guard(s.png, s.info, TPngStructs::Kind::Write);
        s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngErrorLongjmp, PngWarningIgnore);
        if (s.png != nullptr) s.info = png_create_info_struct(s.png);
        libraryFailed = s.png == nullptr || s.info == nullptr;
        if (!libraryFailed) {
            TSink sink{&Stream, &Progress};
            png_set_write_fn(s.png, &sink, WriteToStream, FlushNothing);
            s.plan = &plan;
            s.image = image;
            s.mask = mask;
            s.buffer = buffer.data();
            s.text = text.data();
            s.textCount = static_cast<int>(textCount);
            SetPhysicalSize(s, IOParams);
            s.filterMask = FilterMask(IOParams.PNG_Filter);
            s.compression = IOParams.PNG_Compression;
            s.interlaced = IOParams.PNG_Interlaced;
            s.progress = &Progress;
            libraryFailed = !WritePhase(&s);
        }
    } catch (...) {
        Progress.SetAborting();
    }
    // Raised here, after libpng's structures are freed and no C frame lies between.
    if (libraryFailed) {
        Progress.SetAborting();
        throw platform::EInvalidGraphic("Error on creating PNG");
    }
}

void IERegisterPngCodec() {
    IERegisterCodec(ieftPNG, TIECodecEntry{
        [](platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress, bool Preview,
           TIECodecReadContext& Context) {
            ReadPNGStream(Stream, Bitmap, IOParams, Progress, Preview);
            if (!Progress.IsAborting()) Context.ImageCount = 1;
        },
        [](platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
           const TIEMask* AlphaMask) { WritePNGStream(Stream, Bitmap, IOParams, Progress, AlphaMask); },
        [](platform::TStream& Stream) { return IsPNG(Stream); },
    });
}

} // namespace imaging
