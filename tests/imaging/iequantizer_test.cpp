// The colour quantizers: which palette each kind of image gets, the index of a colour in it, the
// arguments that are refused, and the quality of the reduced palettes on a real photo.
#include "bench/benchphoto.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iemediancut.h"
#include "imaging/container/ienearestcolour.h"
#include "imaging/container/iepalettemap.h"
#include "imaging/container/iethreadpool.h"
#include "imaging/container/ieneuquant.h"
#include "imaging/container/iequantizer.h"
#include "imaging/container/iesettings.h"
#include "imaging/processing/ieresample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <climits>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace imaging;

namespace {

using F = TIEPixelFormat;
using TColorMap = std::array<TRGB, 256>;

constexpr TRGB kUntouched{1, 2, 3};

TColorMap FreshMap() {
    TColorMap m;
    m.fill(kUntouched);
    return m;
}

TRGB RGB(uint8_t r, uint8_t g, uint8_t b) { return TRGB{b, g, r}; }

void Fill24(TIEBitmap& bmp, int32_t w, int32_t h, const std::function<TRGB(int32_t, int32_t)>& color) {
    ASSERT_TRUE(bmp.Allocate(w, h, F::ie24RGB));
    for (int32_t y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<TRGB*>(bmp.GetScanLine(y));
        for (int32_t x = 0; x < w; ++x) row[x] = color(x, y);
    }
}

// A colour image with far more than 256 colours.
void FillRainbow(TIEBitmap& bmp, int32_t w = 64, int32_t h = 48) {
    Fill24(bmp, w, h, [](int32_t x, int32_t y) {
        return RGB(static_cast<uint8_t>(x * 4), static_cast<uint8_t>(y * 5), static_cast<uint8_t>((x * y) & 255));
    });
}

// Sets the colour-reduction settings for one test and puts the old values back.
class ReductionSettings {
public:
    ReductionSettings(int32_t algorithm, int32_t quality)
        : fOldAlgorithm(GlobalSettingsInstance()->ColorReductionAlgorithm),
          fOldQuality(GlobalSettingsInstance()->ColorReductionQuality) {
        GlobalSettingsInstance()->ColorReductionAlgorithm = algorithm;
        GlobalSettingsInstance()->ColorReductionQuality = quality;
    }
    ~ReductionSettings() {
        GlobalSettingsInstance()->ColorReductionAlgorithm = fOldAlgorithm;
        GlobalSettingsInstance()->ColorReductionQuality = fOldQuality;
    }

private:
    int32_t fOldAlgorithm, fOldQuality;
};

} // namespace

TEST(Quantizer, RefusesWhatWouldOverrunOrHasNoPixels) {
    TIEBitmap photo;
    FillRainbow(photo);
    TIEBitmap empty;
    ASSERT_TRUE(empty.Allocate(0, 0, F::ie24RGB) || empty.GetWidth() == 0);
    TIEBitmap cmyk(4, 4, F::ieCMYK), lab(4, 4, F::ieCIELab), pal(4, 4, F::ie8p);
    TIEBitmap rgba(4, 4, F::ie32RGB), rgb48(4, 4, F::ie48RGB);
    rgba.SetPixels_ie32RGB(1, 1, TRGBA{10, 20, 30, 255});
    rgb48.SetPixels_ie48RGB(2, 3, TRGB48{1000, 2000, 3000});
    TColorMap map = FreshMap();
    std::array<TRGB, 16> small{};
    struct Case {
        const char* what;
        std::function<void()> call;
    } cases[] = {
        {"no colours", [&] { TIEQuantizer q(&photo, map, 0); }},
        {"257 colours", [&] { TIEQuantizer q(&photo, map, 257); }},
        {"1024 colours", [&] { TIEQuantizer q(&photo, map, 1024); }},
        {"negative count", [&] { TIEQuantizer q(&photo, map, -1); }},
        {"map smaller than the count", [&] { TIEQuantizer q(&photo, small, 17); }},
        {"image of 0 pixels", [&] { TIEQuantizer q(&empty, map, 16); }},
        {"no image", [&] { TIEQuantizer q(nullptr, map, 16); }},
        {"CMYK image", [&] { TIEQuantizer q(&cmyk, map, 16); }},
        {"Lab image", [&] { TIEQuantizer q(&lab, map, 16); }},
        {"colour 32-bit image", [&] { TIEQuantizer q(&rgba, map, 16); }},
        {"colour 48-bit image", [&] { TIEQuantizer q(&rgb48, map, 16); }},
        {"median cut, 257 colours", [&] { MedianCutQuantize(&photo, map, 257); }},
        {"median cut, 0 pixels", [&] { MedianCutQuantize(&empty, map, 16); }},
        {"median cut, palette image", [&] { MedianCutQuantize(&pal, map, 16); }},
        {"neural net, 257 colours", [&] { NeuQuantQuantize(&photo, map, 100, 257); }},
        {"neural net, 0 pixels", [&] { NeuQuantQuantize(&empty, map, 100, 16); }},
        {"neural net, palette image", [&] { NeuQuantQuantize(&pal, map, 100, 16); }},
        {"exact palette, map smaller than the count", [&] { BuildExactPalette(&photo, 17, small); }},
    };
    for (const auto& c : cases) EXPECT_THROW(c.call(), EIEException) << c.what;
    for (const TRGB& c : map) ASSERT_EQ(c, kUntouched) << "a refused call wrote into the colour map";
}

TEST(Quantizer, FewColoursGiveTheExactPaletteInOrderOfFirstAppearance) {
    // 17 colours, first met in the order 16, 15 ... 0 along the top row, then repeated.
    auto colorOf = [](int32_t k) { return RGB(static_cast<uint8_t>(k * 15), static_cast<uint8_t>(255 - k * 7), 9); };
    TIEBitmap bmp;
    Fill24(bmp, 17, 3, [&](int32_t x, int32_t y) { return colorOf(y == 0 ? 16 - x : x); });
    TColorMap map = FreshMap();
    TIEQuantizer q(&bmp, map, 256);
    EXPECT_TRUE(q.HasExactPalette());
    EXPECT_FALSE(q.GrayScale());
    for (int32_t i = 0; i < 17; ++i) {
        EXPECT_EQ(map[i], colorOf(16 - i)) << i;
        EXPECT_EQ(q.GetRGBIndex(colorOf(16 - i)), i);
    }
    EXPECT_EQ(map[17], kUntouched);
    EXPECT_EQ(q.GetRGBIndex(RGB(1, 1, 2)), -1);

    // Exactly as many colours as asked for still fits; one fewer does not.
    TColorMap exact = FreshMap();
    EXPECT_EQ(BuildExactPalette(&bmp, 17, exact).size(), 17u);
    TColorMap tooFew = FreshMap();
    EXPECT_TRUE(BuildExactPalette(&bmp, 16, tooFew).empty());
    EXPECT_EQ(tooFew[0], kUntouched);
}

TEST(Quantizer, GreyImagesGetTheRampIndexedByLevel) {
    TIEBitmap grey;
    Fill24(grey, 40, 30, [](int32_t x, int32_t y) {
        const auto v = static_cast<uint8_t>(x * 6 + y);
        return RGB(v, v, v);
    });
    struct Case {
        int32_t ncol;
        uint8_t level;
        int32_t index;
    } cases[] = {{16, 100, 6}, {16, 255, 15}, {16, 0, 0}, {256, 200, 200}, {3, 128, 1}, {1, 255, 0}};
    for (const auto& c : cases) {
        TColorMap map = FreshMap();
        TIEQuantizer q(&grey, map, c.ncol);
        EXPECT_TRUE(q.GrayScale());
        for (int32_t i = 0; i < c.ncol; ++i) {
            const auto v = static_cast<uint8_t>(256 * i / c.ncol);
            ASSERT_EQ(map[i], RGB(v, v, v)) << c.ncol << " colours, entry " << i;
        }
        if (c.ncol < 256) {
            EXPECT_EQ(map[c.ncol], kUntouched);
        }
        EXPECT_EQ(q.GetRGBIndex(RGB(c.level, c.level, c.level)), c.index) << c.ncol << " colours";
    }

    // Grey formats are ramps too, and so are grey pixels in wider layouts; 1-bit pixels are black
    // or white, whose ramp indexes are right.
    for (F format : {F::ie1g, F::ie8g, F::ie16g, F::ie32f, F::ie32RGB, F::ie48RGB}) {
        TIEBitmap bmp(9, 2, format);
        bmp.Fill(0);  // a new bitmap's pixels are whatever the memory held
        if (format == F::ie32RGB) bmp.SetPixels_ie32RGB(3, 1, TRGBA{77, 77, 77, 0});
        if (format == F::ie48RGB) bmp.SetPixels_ie48RGB(3, 1, TRGB48{999, 999, 999});
        TColorMap map = FreshMap();
        TIEQuantizer q(&bmp, map, 256);
        EXPECT_TRUE(q.GrayScale()) << static_cast<int>(format);
        EXPECT_EQ(q.GetRGBIndex(RGB(255, 255, 255)), 255) << static_cast<int>(format);
        EXPECT_EQ(q.GetRGBIndex(RGB(0, 0, 0)), 0) << static_cast<int>(format);
    }
}

TEST(Quantizer, PaletteImagesMapThroughTheirOwnPaletteEvenWhenItIsGrey) {
    // 16 greys in no particular order: the level of an entry says nothing of its position.
    TIEBitmap pal(4, 4, F::ie8p);
    const int32_t len = pal.GetPaletteLength();
    ASSERT_GE(len, 16);
    for (int32_t i = 0; i < len; ++i) {
        const auto v = static_cast<uint8_t>(i < 16 ? ((i * 7) % 16) * 17 : 0);
        pal.SetPalette(i, RGB(v, v, v));
    }
    TColorMap map = FreshMap();
    TIEQuantizer q(&pal, map, 16);
    EXPECT_TRUE(q.GrayScale());
    for (int32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(map[i], pal.GetPalette(i));
        EXPECT_EQ(q.GetRGBIndex(pal.GetPalette(i)), i) << i;
    }
    EXPECT_EQ(map[16], kUntouched);
    EXPECT_EQ(q.GetRGBIndex(RGB(10, 20, 30)), len) << "a colour missing from the palette";

    pal.SetPalette(5, RGB(200, 10, 10));
    TIEQuantizer colour(&pal, map, 16);
    EXPECT_FALSE(colour.GrayScale());
    EXPECT_EQ(colour.GetRGBIndex(RGB(200, 10, 10)), 5);
}

TEST(Quantizer, SettingsChooseTheReducer) {
    TIEBitmap photo;
    FillRainbow(photo);
    constexpr TIEPaletteUse lookup = TIEPaletteUse::Lookup, diffusion = TIEPaletteUse::Diffusion;
    // A palette whose user diffuses the error takes median cut at any size when the choice is left
    // to the library; a chosen quantizer stays chosen.
    struct Case {
        int32_t algorithm, ncol;
        TIEPaletteUse use;
        int32_t method;
    } cases[] = {{-1, 127, lookup, 1},   {-1, 128, lookup, 0},    {-1, 2, lookup, 1},     {-1, 256, lookup, 0},
                 {0, 16, lookup, 0},     {1, 200, lookup, 1},     {7, 16, lookup, 0},     {-1, 256, diffusion, 1},
                 {-1, 128, diffusion, 1}, {0, 256, diffusion, 0}, {1, 256, diffusion, 1}};
    for (const auto& c : cases) {
        ReductionSettings settings(c.algorithm, 100);
        TColorMap map = FreshMap();
        TIEQuantizer q(&photo, map, c.ncol, nullptr, c.use);
        EXPECT_FALSE(q.HasExactPalette());
        EXPECT_EQ(q.Method(), c.method) << "setting " << c.algorithm << ", " << c.ncol << " colours"
                                        << (c.use == diffusion ? ", diffused" : "");
        EXPECT_NE(map[c.ncol - 1], kUntouched) << "setting " << c.algorithm << ", " << c.ncol << " colours";
        // Every pixel maps to an entry of the palette that was built.
        for (int32_t y = 0; y < photo.GetHeight(); ++y)
            for (int32_t x = 0; x < photo.GetWidth(); ++x) {
                const int32_t i = q.GetRGBIndex(photo.GetPixels_ie24RGB(x, y));
                ASSERT_TRUE(i >= 0 && i < c.ncol) << i;
            }
    }
}

// The colours that cover areas of a picture (a chart's or a drawing's flat colours) stay exact in any
// palette with room for them, with either quantizer and in a grey picture's ramp; the colours their
// edges blend from them take what room is left. Left to a quantizer, close flat colours shared a
// box (or a neuron) and came out as its mean, none of them exact.
TEST(Quantizer, ColoursThatCoverAreasStayExact) {
    // Eight by four blocks of 12 x 12 pixels in close colours; the block edges blend their
    // neighbours, a little differently along the edge.
    const auto colour = [](int32_t i) {
        return RGB(static_cast<uint8_t>(48 + i % 4 * 6), static_cast<uint8_t>(90 + i / 4 % 4 * 5),
                   static_cast<uint8_t>(97 + i / 16 * 26));
    };
    const auto grey = [](int32_t i) {
        const auto v = static_cast<uint8_t>(0x50 + i % 8 * 19);  // 80, 99 ... 213: mostly off a 16-grey ramp
        return RGB(v, v, v);
    };
    const auto picture = [](TIEBitmap& bmp, const std::function<TRGB(int32_t)>& flat) {
        const auto block = [&](int32_t x, int32_t y) { return flat(std::max(x, 0) / 12 + 8 * (std::max(y, 0) / 12)); };
        Fill24(bmp, 96, 48, [&](int32_t x, int32_t y) {
            if (x % 12 != 0 && y % 12 != 0) return block(x, y);
            int32_t sum[3] = {0, 0, 0};
            for (const TRGB c : {block(x - 1, y - 1), block(x, y - 1), block(x - 1, y), block(x, y)})
                sum[0] += c.r, sum[1] += c.g, sum[2] += c.b;
            // A grey picture stays grey: its blends move in all three channels.
            const bool greyPicture = flat(0).r == flat(0).g;
            const int32_t shift = (x + 2 * y) % 13;
            return RGB(static_cast<uint8_t>(sum[0] / 4 + shift),
                       static_cast<uint8_t>(sum[1] / 4 + (greyPicture ? shift : shift / 2)),
                       static_cast<uint8_t>(sum[2] / 4 + (greyPicture ? shift : 0)));
        });
    };
    TIEBitmap colours, greys;
    picture(colours, colour);
    picture(greys, grey);
    const struct {
        const char* name;
        TIEBitmap* bmp;
        std::function<TRGB(int32_t)> flat;
        int32_t flats, ncol, algorithm;
    } cases[] = {
        {"colours", &colours, colour, 32, 32, -1}, {"colours", &colours, colour, 32, 64, -1},
        {"colours", &colours, colour, 32, 255, -1}, {"colours", &colours, colour, 32, 256, -1},
        {"colours", &colours, colour, 32, 48, 0},  {"colours", &colours, colour, 32, 255, 1},
        {"greys", &greys, grey, 8, 16, -1},        {"greys", &greys, grey, 8, 8, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(c.ncol) + " colours, setting " + std::to_string(c.algorithm));
        ReductionSettings settings(c.algorithm, 100);
        TColorMap map = FreshMap();
        TIEQuantizer q(c.bmp, map, c.ncol);
        ASSERT_FALSE(q.HasExactPalette());
        for (int32_t i = 0; i < c.flats; ++i) EXPECT_EQ(map[q.GetRGBIndex(c.flat(i))], c.flat(i)) << "flat colour " << i;
        // The edges stay within the palette, near what they were.
        for (int32_t y = 0; y < 48; ++y)
            for (int32_t x = 0; x < 96; ++x) {
                const TRGB p = c.bmp->GetPixels_ie24RGB(x, y);
                const int32_t i = q.GetRGBIndex(p);
                ASSERT_TRUE(i >= 0 && i < c.ncol) << i;
                ASSERT_LE(std::abs(map[i].r - p.r) + std::abs(map[i].g - p.g) + std::abs(map[i].b - p.b), 48) << x << "," << y;
            }
    }
}

// A picture of 17 flat colours scaled down into 16 entries: the colours that cover areas take most
// of the palette, the few entries left are means of many colours, and the other areas and the
// blended edges between them take the nearer of those and the kept colours (they were drawn in a
// grey mean).
TEST(Quantizer, AreasAndEdgesBesidesTheKeptColoursTakeTheNearestEntry) {
    const TRGB flats[17] = {RGB(216, 32, 32),  RGB(216, 140, 96), RGB(150, 120, 24), RGB(144, 152, 72), RGB(124, 216, 32),
                            RGB(112, 216, 96), RGB(24, 156, 56),  RGB(72, 152, 120), RGB(32, 216, 216), RGB(100, 172, 216),
                            RGB(24, 56, 152),  RGB(80, 72, 152),  RGB(128, 32, 216), RGB(200, 96, 216), RGB(156, 24, 120),
                            RGB(156, 72, 104), RGB(216, 140, 200)};
    // Red covers the left third; 16 blocks of 20 x 22 the rest.
    const auto block = [&](int32_t x, int32_t y) { return x < 40 ? 0 : 1 + (x - 40) / 20 % 4 + 4 * std::min(y / 22, 3); };
    TIEBitmap source, bmp;
    Fill24(source, 120, 90, [&](int32_t x, int32_t y) { return flats[block(x, y)]; });
    bmp.Allocate(58, 44, TIEPixelFormat::ie24RGB);
    IEResampleTo(&source, &bmp, TResampleFilter::rfLanczos3, nullptr, nullptr);
    TColorMap map = FreshMap();
    TIEQuantizer q(&bmp, map, 16);
    int32_t far = 0;
    for (int32_t y = 0; y < 44; ++y)
        for (int32_t x = 0; x < 58; ++x) {
            const TRGB p = bmp.GetPixels_ie24RGB(x, y), m = map[q.GetRGBIndex(p)];
            far += std::abs(m.r - p.r) + std::abs(m.g - p.g) + std::abs(m.b - p.b) > 120 ? 1 : 0;
        }
    EXPECT_LT(far, 58 * 44 / 50);
}

// The making of a palette reports its passes over the picture, rising to 100, and changes nothing
// by it; an abort set from a report ends it at the next row, and every colour then gets index 0.
TEST(Quantizer, MakingAPaletteReportsItsWayAndEndsWhenAborted) {
    TIEBitmap bmp;
    Fill24(bmp, 200, 300, [](int32_t x, int32_t y) { return RGB(uint8_t(x), uint8_t(y), uint8_t(x ^ y)); });
    TColorMap unreported = FreshMap();
    const TIEQuantizer plain(&bmp, unreported, 256);
    for (const int32_t stopAt : {101, 5, 40}) {
        SCOPED_TRACE(stopAt);
        bool aborting = false;
        std::vector<int32_t> seen;
        TProgressRec progress;
        progress.Aborting = &aborting;
        progress.fOnProgress = [&](void*, int32_t v) {
            seen.push_back(v);
            aborting = aborting || v >= stopAt;
        };
        TColorMap map = FreshMap();
        const TIEQuantizer q(&bmp, map, 256, nullptr, TIEPaletteUse::Lookup, &progress);
        ASSERT_FALSE(seen.empty());
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
        if (stopAt > 100) {
            EXPECT_GT(seen.size(), 20u);
            EXPECT_EQ(seen.back(), 100);
            EXPECT_TRUE(map == unreported);
            continue;
        }
        EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [&](int32_t v) { return v >= stopAt; }), 1) << "went on";
        EXPECT_LT(seen.back(), 100);
        for (const TRGB c : {RGB(0, 0, 0), RGB(120, 40, 200), RGB(199, 299 % 256, 255)}) EXPECT_EQ(q.GetRGBIndex(c), 0);
    }
}

// The nearest entry is the one a search of every entry finds (the lowest index of those as near),
// for palettes of one entry, of repeated entries and of 256, at the corners of the cells the search
// lists entries by and at colours between.
TEST(NearestColour, FindsWhatASearchOfEveryEntryFinds) {
    std::mt19937 random(7);
    const auto byte = [&] { return static_cast<uint8_t>(random() & 255); };
    std::vector<std::vector<TRGB>> palettes = {{RGB(10, 200, 30)}, {RGB(0, 0, 0), RGB(255, 255, 255)}};
    std::vector<TRGB> repeated;
    for (int32_t i = 0; i < 40; ++i) repeated.push_back(RGB(uint8_t(i / 4 * 25), 128, uint8_t(i / 4 * 25)));
    palettes.push_back(repeated);
    for (const int32_t size : {17, 256}) {
        std::vector<TRGB> palette;
        for (int32_t i = 0; i < size; ++i) palette.push_back(RGB(byte(), byte(), byte()));
        palettes.push_back(palette);
    }
    for (const std::vector<TRGB>& palette : palettes) {
        SCOPED_TRACE(std::to_string(palette.size()) + " entries");
        TIENearestColour nearest(palette);
        const auto check = [&](TRGB c) {
            int32_t best = 0, bestDistance = INT32_MAX;
            for (size_t i = 0; i < palette.size(); ++i) {
                const int32_t r = c.r - palette[i].r, g = c.g - palette[i].g, b = c.b - palette[i].b;
                if (r * r + g * g + b * b < bestDistance) best = int32_t(i), bestDistance = r * r + g * g + b * b;
            }
            ASSERT_EQ(nearest.Index(c), best) << int(c.r) << "," << int(c.g) << "," << int(c.b);
        };
        for (int32_t i = 0; i < 20000; ++i) check(RGB(byte(), byte(), byte()));
        for (const uint8_t r : {0, 7, 8, 127, 128, 248, 255})
            for (const uint8_t g : {0, 7, 8, 127, 128, 248, 255})
                for (const uint8_t b : {0, 7, 8, 127, 128, 248, 255}) check(RGB(r, g, b));
    }
}

// One finder asked by several threads at once, with an entry left out or none, answers as a search
// of every other entry: for a palette spread over the cube and for one crowded into a corner of it
// (whose larger cells list every entry), at random colours and at colours among the entries.
TEST(NearestColour, ThreadsAskingAtOnceAndALeftOutEntryFindWhatASearchFinds) {
    std::mt19937 random(11);
    const auto byte = [&](int32_t From, int32_t Span) { return static_cast<uint8_t>(From + int32_t(random() % uint32_t(Span))); };
    std::vector<TRGB> spread, crowded;
    for (int32_t i = 0; i < 256; ++i) {
        spread.push_back(RGB(byte(0, 256), byte(0, 256), byte(0, 256)));
        crowded.push_back(RGB(byte(100, 24), byte(150, 24), byte(40, 24)));
    }
    std::vector<TRGB> asked;
    for (int32_t i = 0; i < 6000; ++i) {
        asked.push_back(RGB(byte(0, 256), byte(0, 256), byte(0, 256)));
        asked.push_back(RGB(byte(90, 44), byte(140, 44), byte(30, 44)));
    }
    for (const std::vector<TRGB>* palette : {&spread, &crowded})
        for (const int32_t except : {-1, 1, 200}) {
            SCOPED_TRACE(std::string(palette == &spread ? "spread" : "crowded") + ", left out " + std::to_string(except));
            // The entry left out as a palette that repeats entry 0 there, searched whole.
            std::vector<TRGB> searched = *palette;
            if (except > 0) searched[size_t(except)] = searched[0];
            TIENearestColour nearest(*palette);
            std::atomic<int32_t> wrong{0};
            std::vector<std::thread> threads;
            for (int32_t t = 0; t < 4; ++t)
                threads.emplace_back([&, t] {
                    for (size_t i = size_t(t); i < asked.size(); i += 2) {
                        const TRGB c = asked[i];
                        int32_t best = 0, bestDistance = INT32_MAX;
                        for (size_t k = 0; k < searched.size(); ++k) {
                            const int32_t r = c.r - searched[k].r, g = c.g - searched[k].g, b = c.b - searched[k].b;
                            if (r * r + g * g + b * b < bestDistance) best = int32_t(k), bestDistance = r * r + g * g + b * b;
                        }
                        wrong += nearest.IndexExcept(c.r, c.g, c.b, except) != best;
                    }
                });
            for (std::thread& t : threads) t.join();
            EXPECT_EQ(wrong.load(), 0);
        }
}

// Mapping onto a palette: colours the palette holds keep their entry, and so does a flat area beside
// shades (no speck of the shades' error reaches it); shades between the entries keep their tone as a
// mix of them (a grey ramp on black and white); hidden pixels take the given index; and the indexes
// are the same on one thread as on many.
// The calling thread hears of every band, whichever thread mapped it: here it is held at its first
// question until the workers have mapped all the others, and still asks once for each of them.
TEST(PaletteMap, AsksOnceForEveryBandWhicheverThreadMapsIt) {
    if (IEGetCoresCount() < 2) GTEST_SKIP() << "one core";
    const std::vector<TRGB> palette = {RGB(0, 0, 0), RGB(255, 255, 255), RGB(200, 30, 30)};
    constexpr int32_t kBands = 16;
    TIEBitmap picture;
    Fill24(picture, 256, kBands * kDiffusionBandRows, [](int32_t x, int32_t y) {
        return RGB(static_cast<uint8_t>(x), static_cast<uint8_t>(y), 30);
    });
    std::vector<uint8_t> indexes(256 * kBands * kDiffusionBandRows, 0xEE);
    std::vector<double> asked;
    IEMapToPalette(picture, nullptr, palette, 3, indexes.data(), [&](double Done) {
        if (asked.empty()) {
            // Every index written: the workers have taken and mapped every band but this thread's.
            const auto unwritten = [&] {
                return std::any_of(indexes.begin(), indexes.end(),
                                   [](uint8_t& i) { return std::atomic_ref<uint8_t>(i).load() == 0xEE; });
            };
            while (unwritten()) std::this_thread::yield();
        }
        asked.push_back(Done);
        return true;
    });
    ASSERT_EQ(asked.size(), size_t(kBands));
    for (size_t i = 0; i < asked.size(); ++i) EXPECT_DOUBLE_EQ(asked[i], double(i + 1) / kBands);
}

TEST(PaletteMap, KeepsHeldColoursAndTheToneOfShades) {
    const std::vector<TRGB> palette = {RGB(0, 0, 0), RGB(255, 255, 255), RGB(200, 30, 30)};
    TIEBitmap picture;
    Fill24(picture, 256, 1100, [](int32_t x, int32_t y) {  // bands enough for several threads
        if (x < 32) return RGB(200, 30, 30);  // a flat area the palette holds
        const auto v = static_cast<uint8_t>(x);
        return y % 50 == 0 && x == 100 ? RGB(0, 0, 0) : RGB(v, v, v);
    });
    TIEBitmap* shown = picture.GetAlphaChannel();
    shown->SetPixels_ie8(5, 5, 0);
    shown->SetFull(false);
    std::vector<uint8_t> many(256 * 1100), one(many.size());
    IEMapToPalette(picture, shown, palette, 3, many.data());
    {
        TIEThreadLimitScope single(1);
        IEMapToPalette(picture, shown, palette, 3, one.data());
    }
    EXPECT_EQ(many, one);
    // Asked after each band on the calling thread, the indexes are the same; stopped at the first
    // question, the bands not begun keep their bytes.
    std::vector<uint8_t> asked(many.size()), stopped(many.size(), 0xEE);
    int32_t asks = 0;
    IEMapToPalette(picture, shown, palette, 3, asked.data(), [&](double) { return ++asks > 0; });
    EXPECT_EQ(asked, many);
    EXPECT_GT(asks, 0);
    {
        TIEThreadLimitScope single(1);
        IEMapToPalette(picture, shown, palette, 3, stopped.data(), [](double) { return false; });
    }
    EXPECT_TRUE(std::equal(stopped.begin(), stopped.begin() + 256 * kDiffusionBandRows, many.begin()));
    EXPECT_TRUE(std::all_of(stopped.begin() + 256 * kDiffusionBandRows, stopped.end(), [](uint8_t i) { return i == 0xEE; }));
    EXPECT_EQ(many[5 * 256 + 5], 3);
    for (int32_t y = 0; y < 1100; ++y)
        for (int32_t x = 0; x < 32; ++x)
            if (x != 5 || y != 5) ASSERT_EQ(many[size_t(y) * 256 + x], 2) << x << "," << y;
    // Each column of 16 x 100 pixels of the ramp is as light as its greys, within a few levels.
    for (int32_t x = 32; x + 16 <= 256; x += 16) {
        double sum = 0, want = 0;
        for (int32_t y = 100; y < 200; ++y)
            for (int32_t dx = 0; dx < 16; ++dx) {
                sum += many[size_t(y) * 256 + x + dx] == 1 ? 255 : 0;
                want += picture.GetPixels_ie24RGB(x + dx, y).r;
            }
        EXPECT_NEAR(sum / 1600, want / 1600, 6) << "column " << x;
    }
}

// Flat areas whose colour an entry holds within a few levels are drawn in that entry alone (passed
// on, their error gathered into specks of entries 31 levels off); areas further off, and shades,
// still mix the entries around them into their tone. Pixels that do not show part no area.
TEST(PaletteMap, FlatAreasNearAnEntryAreDrawnInIt) {
    const std::vector<TRGB> palette = {RGB(0, 0, 0), RGB(100, 100, 100), RGB(131, 131, 131), RGB(255, 255, 255)};
    const struct {
        const char* Name;
        TRGB Colour;
        int32_t Entry;  // the one every pixel takes, or -1 for a mix
    } cases[] = {
        {"two levels off", RGB(102, 100, 100), 1},
        {"a level off each way", RGB(101, 99, 101), 1},
        {"three levels off the upper entry", RGB(128, 131, 130), 2},
        {"between the entries", RGB(115, 115, 115), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TIEBitmap picture;
        Fill24(picture, 96, 80, [&](int32_t x, int32_t) { return x < 80 ? c.Colour : RGB(uint8_t(x * 2), uint8_t(x * 2), uint8_t(x * 2)); });
        TIEBitmap* shown = picture.GetAlphaChannel();
        for (int32_t x = 20; x < 24; ++x) shown->SetPixels_ie8(x, 40, 0);
        shown->SetFull(false);
        std::vector<uint8_t> indexes(96 * 80);
        IEMapToPalette(picture, shown, palette, 9, indexes.data());
        double sum = 0;
        for (int32_t y = 1; y < 79; ++y)
            for (int32_t x = 1; x < 79; ++x) {
                const uint8_t k = indexes[size_t(y) * 96 + x];
                if (y == 40 && x >= 20 && x < 24) {
                    ASSERT_EQ(k, 9);
                    continue;
                }
                if (c.Entry >= 0) ASSERT_EQ(k, c.Entry) << x << "," << y;
                sum += palette[k].r;
            }
        if (c.Entry < 0) EXPECT_NEAR(sum / (78 * 78 - 4), 115, 3);
    }
}

// Colours an entry holds within a few levels (flat areas 4 to 7 levels off, a noisy area about
// such a colour) are drawn in that entry, however their error
// gathers: passed on, it gathered until an entry far off took a pixel, specks 150 levels off in an
// area of one tone. Colours between far entries still mix them.
TEST(PaletteMap, ColoursNearAnEntryNeverTakeAFarOne) {
    const std::vector<TRGB> palette = {RGB(40, 60, 80), RGB(193, 213, 233), RGB(0, 0, 0), RGB(255, 255, 255)};
    const struct {
        const char* Name;
        std::function<TRGB(int32_t, int32_t)> Pixel;  // of the left 80 columns; a grey ramp beyond
        bool Near;  // every pixel's colour lies within 8 levels of an entry
    } cases[] = {
        {"four levels off", [](int32_t, int32_t) { return RGB(44, 60, 80); }, true},
        {"five levels off each way", [](int32_t, int32_t) { return RGB(45, 65, 85); }, true},
        {"seven levels off", [](int32_t, int32_t) { return RGB(40, 53, 80); }, true},
        {"noise about a colour six levels off",
         [](int32_t x, int32_t y) { return RGB(uint8_t(46 + (x * 7 + y * 3) % 3 - 1), 60, uint8_t(80 + (x + y) % 2)); }, true},
        {"between far entries", [](int32_t, int32_t) { return RGB(116, 136, 156); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TIEBitmap picture;
        Fill24(picture, 96, 80, [&](int32_t x, int32_t y) { return x < 80 ? c.Pixel(x, y) : RGB(uint8_t(x * 2), uint8_t(x * 2), uint8_t(x * 2)); });
        std::vector<uint8_t> indexes(96 * 80);
        IEMapToPalette(picture, nullptr, palette, 9, indexes.data());
        double sum = 0, want = 0;
        for (int32_t y = 0; y < 80; ++y)
            for (int32_t x = 0; x < 80; ++x) {
                const TRGB p = picture.GetPixels_ie24RGB(x, y), e = palette[indexes[size_t(y) * 96 + x]];
                const int32_t off = std::max({std::abs(p.r - e.r), std::abs(p.g - e.g), std::abs(p.b - e.b)});
                if (c.Near) ASSERT_LE(off, 8) << x << "," << y;
                sum += e.g, want += p.g;
            }
        if (!c.Near) EXPECT_NEAR(sum / (80 * 80), want / (80 * 80), 3);
    }
}

// A box's colour is the mean of its pixels' own colours: one colour is kept exactly, and so are the
// white and black of a picture whose other pixels are a ramp (on the 5-bit grid white was 248).
TEST(MedianCut, BoxesTakeTheMeanOfTheirPixelsColours) {
    TIEBitmap bmp;
    Fill24(bmp, 7, 5, [](int32_t, int32_t) { return RGB(100, 150, 207); });
    TColorMap map = FreshMap();
    auto mc = MedianCutQuantize(&bmp, map, 256);
    EXPECT_EQ(mc->BoxCount(), 1);
    EXPECT_EQ(map[0], RGB(100, 150, 207));
    EXPECT_EQ(map[1], kUntouched);
    EXPECT_EQ(mc->Lookup(RGB(100, 150, 207)), 0);

    // A logo on a white page: the page is most of the picture.
    TIEBitmap logo;
    Fill24(logo, 64, 64, [](int32_t x, int32_t y) {
        if (x < 16 || y < 16 || x >= 48) return RGB(255, 255, 255);
        if (y >= 48) return RGB(0, 0, 0);
        return RGB(static_cast<uint8_t>(x * 5), static_cast<uint8_t>(y * 4), static_cast<uint8_t>(x * y % 200));
    });
    for (int32_t ncol : {4, 15, 63}) {
        TColorMap m = FreshMap();
        auto q = MedianCutQuantize(&logo, m, ncol);
        EXPECT_EQ(m[q->Lookup(RGB(255, 255, 255))], RGB(255, 255, 255)) << ncol << " colours";
        if (ncol > 4) EXPECT_EQ(m[q->Lookup(RGB(0, 0, 0))], RGB(0, 0, 0)) << ncol << " colours";
    }
}

TEST(MedianCut, SeparatesClustersAndNeverExceedsTheCount) {
    // Four clusters of colours around four corners of the cube, plus a little noise in each.
    const TRGB centres[] = {RGB(20, 20, 20), RGB(230, 30, 40), RGB(40, 220, 60), RGB(50, 60, 230)};
    TIEBitmap bmp;
    Fill24(bmp, 80, 60, [&](int32_t x, int32_t y) {
        TRGB c = centres[(x / 40) + 2 * (y / 30)];
        c.r = static_cast<uint8_t>(c.r + (x % 5));
        c.b = static_cast<uint8_t>(c.b + (y % 7));
        return c;
    });
    TColorMap map = FreshMap();
    auto four = MedianCutQuantize(&bmp, map, 4);
    ASSERT_EQ(four->BoxCount(), 4);
    std::set<int32_t> boxes;
    for (const TRGB& c : centres) {
        const int32_t i = four->Lookup(c);
        boxes.insert(i);
        EXPECT_LE(std::abs(map[i].r - c.r), 12);
        EXPECT_LE(std::abs(map[i].g - c.g), 12);
        EXPECT_LE(std::abs(map[i].b - c.b), 12);
    }
    EXPECT_EQ(boxes.size(), 4u) << "each cluster has a box of its own";

    // More colours asked than cells occupied: one box per occupied cell at most, no more.
    TColorMap all = FreshMap();
    auto many = MedianCutQuantize(&bmp, all, 256);
    EXPECT_LE(many->BoxCount(), 256);
    EXPECT_EQ(all[many->BoxCount()], kUntouched);
}

TEST(NeuQuant, SamplingFactorFollowsQualityAndSize) {
    struct Case {
        int32_t quality;
        int64_t pixels;
        int32_t factor;
    } cases[] = {
        {100, 24'000'000, 1}, {0, 100, 30},    {50, 100, 15},   {-1, 1999, 1},          {-1, 2000, 2},
        {-1, 150'000, 15},    {-1, 100'000'000, 30},            {150, 100, 1},          {-5, 100, 30},
        {104, 100, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TIENeuQuant::SamplingFactorFor(c.quality, c.pixels), c.factor)
            << "quality " << c.quality << ", " << c.pixels << " pixels";
}

TEST(Quantizers, TinyImagesStayInsideTheirPixels) {
    // Images smaller than the neural net's sampling step and than its neighbourhood.
    struct Size {
        int32_t w, h;
    } sizes[] = {{1, 1}, {3, 1}, {1, 7}, {10, 50}, {23, 23}};
    for (const auto& s : sizes) {
        TIEBitmap bmp;
        Fill24(bmp, s.w, s.h, [](int32_t x, int32_t y) {
            return RGB(static_cast<uint8_t>(x * 37 + y), static_cast<uint8_t>(y * 53), static_cast<uint8_t>(x * y * 11));
        });
        for (int32_t ncol : {1, 2, 15, 256}) {
            TColorMap nmap = FreshMap(), mmap = FreshMap();
            auto nq = NeuQuantQuantize(&bmp, nmap, -1, ncol);
            auto mc = MedianCutQuantize(&bmp, mmap, ncol);
            for (int32_t y = 0; y < s.h; ++y)
                for (int32_t x = 0; x < s.w; ++x) {
                    const TRGB c = bmp.GetPixels_ie24RGB(x, y);
                    const int32_t n = nq->Lookup(c), m = mc->Lookup(c);
                    ASSERT_TRUE(n >= 0 && n < ncol) << s.w << "x" << s.h << ", " << ncol << " colours";
                    ASSERT_TRUE(m >= 0 && m < mc->BoxCount()) << s.w << "x" << s.h << ", " << ncol << " colours";
                }
        }
    }
}

TEST(NeuQuant, SearchFindsTheNearestNeuron) {
    TIEBitmap photo;
    FillRainbow(photo);
    for (int32_t ncol : {8, 64, 256}) {
        TColorMap map = FreshMap();
        auto nq = NeuQuantQuantize(&photo, map, 100, ncol);
        for (int32_t v = 0; v < 256; v += 5) {
            const TRGB c = RGB(static_cast<uint8_t>(v), static_cast<uint8_t>(255 - v), static_cast<uint8_t>(v * 3));
            int32_t bestd = 1 << 30;
            for (int32_t i = 0; i < ncol; ++i)
                bestd = std::min(bestd, std::abs(map[i].r - c.r) + std::abs(map[i].g - c.g) + std::abs(map[i].b - c.b));
            const TRGB got = map[nq->Lookup(c)];
            EXPECT_EQ(std::abs(got.r - c.r) + std::abs(got.g - c.g) + std::abs(got.b - c.b), bestd)
                << ncol << " neurons, colour " << v;
        }
    }
}

// ---- A real photo -------------------------------------------------------------------------------

namespace {

// The photo decoded by ImageMagick, which is an independent tool here; empty when either is missing.
bool LoadCorpusPhoto(TIEBitmap& bmp, std::string& why) {
    const std::filesystem::path corpus(GLIMMER_CORPUS_DIR);
    const auto photo = corpus / "exif-samples" / "jpg_gps_DSCN0010.jpg";
    if (corpus.empty() || !std::filesystem::exists(photo)) {
        why = "corpus photo not found";
        return false;
    }
    if (std::system("command -v convert >/dev/null 2>&1") != 0) {
        why = "ImageMagick's convert not installed";
        return false;
    }
    const std::string cmd = "convert '" + photo.string() + "' -depth 8 ppm:- 2>/dev/null";
    FILE* pipe = ::popen(cmd.c_str(), "r");
    if (pipe == nullptr) {
        why = "cannot run convert";
        return false;
    }
    const bool ok = ReadPPM(pipe, bmp);
    ::pclose(pipe);
    if (!ok) why = "convert gave no picture";
    return ok;
}

struct Reduced {
    double psnr = 0;
    size_t colors = 0;
    bool exact = false;
};

Reduced Reduce(TIEBitmap& src, int32_t algorithm, int32_t ncol) {
    ReductionSettings settings(algorithm, -1);
    TColorMap map = FreshMap();
    TIEQuantizer q(&src, map, ncol);
    std::set<int32_t> used;
    double sq = 0;
    for (int32_t y = 0; y < src.GetHeight(); ++y) {
        const auto* row = reinterpret_cast<const TRGB*>(src.GetScanLine(y));
        for (int32_t x = 0; x < src.GetWidth(); ++x) {
            const int32_t i = q.GetRGBIndex(row[x]);
            EXPECT_TRUE(i >= 0 && i < ncol);
            const TRGB c = map[i];
            used.insert(c.b | c.g << 8 | c.r << 16);
            const double dr = c.r - row[x].r, dg = c.g - row[x].g, db = c.b - row[x].b;
            sq += dr * dr + dg * dg + db * db;
        }
    }
    const double mse = sq / (3.0 * src.GetWidth() * src.GetHeight());
    return {10 * std::log10(255.0 * 255.0 / mse), used.size(), q.HasExactPalette()};
}

} // namespace

TEST(Quantizers, PhotoReducesWithExpectedError) {
    TIEBitmap photo;
    std::string why;
    if (!LoadCorpusPhoto(photo, why)) GTEST_SKIP() << why;
    // Lower bounds on PSNR (dB), about 3 dB below what each method gives on this 640 x 480 photo
    // (median cut 32.3, 25.6, 17.8; neural net 33.4, 26.2, 16.6 for 256, 16, 2 colours) and far above
    // what a broken palette or mapping gives.
    struct Case {
        const char* method;
        int32_t algorithm, ncol;
        double minPsnr;
        size_t minColors;
    } cases[] = {
        {"median cut", 1, 256, 28.0, 200}, {"median cut", 1, 16, 22.0, 14}, {"median cut", 1, 2, 14.0, 2},
        {"neural net", 0, 256, 30.0, 200}, {"neural net", 0, 16, 23.0, 14}, {"neural net", 0, 2, 13.0, 2},
    };
    for (const auto& c : cases) {
        const Reduced r = Reduce(photo, c.algorithm, c.ncol);
        std::printf("%-10s %3d colours: PSNR %.2f dB, %zu colours used\n", c.method, c.ncol, r.psnr, r.colors);
        EXPECT_FALSE(r.exact);
        EXPECT_LE(r.colors, static_cast<size_t>(c.ncol)) << c.method << " " << c.ncol;
        EXPECT_GE(r.colors, c.minColors) << c.method << " " << c.ncol;
        EXPECT_GE(r.psnr, c.minPsnr) << c.method << " " << c.ncol;
    }
}
