// Colour adjustments: the HSL and HSV conversions, the channel maps, the rectangle operations and
// the processing component's members that run them, against values worked out by hand.
#include "imaging/processing/iecoloradjust.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "bitmappattern.h"
#include "cmykformula.h"
#include "fakeviews.h"
#include "rgbfixtures.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iesettings.h"
#include "imaging/io/iecmyk.h"
#include "imaging/processing/ieproc.h"
#include "imaging/processing/iepixmath.h"

using namespace imaging;
using F = TIEPixelFormat;

namespace {

std::vector<std::vector<TRGB>> Pixels(TIEBitmap& b) {
    std::vector<std::vector<TRGB>> rows(size_t(b.GetHeight()));
    for (int32_t y = 0; y < b.GetHeight(); ++y)
        for (int32_t x = 0; x < b.GetWidth(); ++x) rows[size_t(y)].push_back(b.GetPixels_ie24RGB(x, y));
    return rows;
}

// One pixel through a rectangle operation.
template <typename Op>
TRGB Through(TRGB c, Op op) {
    auto b = Image({{c}});
    op(b.get());
    return b->GetPixels_ie24RGB(0, 0);
}

} // namespace

void PrintTo(const TRGB& c, std::ostream* os) { *os << "rgb(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ")"; }

// ---- Colour spaces ------------------------------------------------------------------------------------

TEST(ColorSpaces, RGBToHSL) {
    struct Case {
        TRGB c;
        double h, s, l;
    };
    const Case cases[] = {
        {RGB(255, 0, 0), 0, 1, 0.5},
        {RGB(0, 255, 0), 1.0 / 3, 1, 0.5},
        {RGB(0, 0, 255), 2.0 / 3, 1, 0.5},
        // Red largest with blue above green: a negative hue plus a turn.
        {RGB(255, 0, 128), 1 - 128.0 / 255 / 6, 1, 0.5},
        // L below one half: S = d / (mx + mn).
        {RGB(100, 50, 50), 0, 1.0 / 3, 150.0 / 510},
        {RGB(128, 128, 128), 0, 0, 128.0 / 255},
    };
    for (const Case& c : cases) {
        double h = -1, s = -1, l = -1;
        IERGBToHSL(h, s, l, c.c);
        EXPECT_NEAR(h, c.h, 1e-12) << testing::PrintToString(c.c);
        EXPECT_NEAR(s, c.s, 1e-12) << testing::PrintToString(c.c);
        EXPECT_NEAR(l, c.l, 1e-12) << testing::PrintToString(c.c);
    }
}

TEST(ColorSpaces, HSLToRGBWrapsHueAndClampsTheRest) {
    struct Case {
        double h, s, l;
        TRGB expected;
    };
    const Case cases[] = {
        {0.5, 1, 0.5, RGB(0, 255, 255)},  {-0.5, 1, 0.5, RGB(0, 255, 255)}, {1.5, 1, 0.5, RGB(0, 255, 255)},
        {0, 2, 0.5, RGB(255, 0, 0)},      {0, 0, 0.5, RGB(128, 128, 128)},  {0.3, 0.5, -1, RGB(0, 0, 0)},
        {0.3, 0.5, 7, RGB(255, 255, 255)}, {0.1, 1, 0.75, RGB(255, 204, 128)},
    };
    for (const Case& c : cases) EXPECT_EQ(IEHSLToRGB(c.h, c.s, c.l), c.expected) << c.h << " " << c.s << " " << c.l;
}

TEST(ColorSpaces, HSLRoundTripStaysWithinOneStep) {
    for (int r = 0; r < 256; r += 15)
        for (int g = 0; g < 256; g += 15)
            for (int b = 0; b < 256; b += 15) {
                double h, s, l;
                IERGBToHSL(h, s, l, RGB(r, g, b));
                const TRGB back = IEHSLToRGB(h, s, l);
                EXPECT_LE(std::abs(back.r - r), 1);
                EXPECT_LE(std::abs(back.g - g), 1);
                EXPECT_LE(std::abs(back.b - b), 1);
            }
}

TEST(ColorSpaces, RGBToHSVOnTheIntegerScale) {
    struct Case {
        TRGB c;
        int h, s, v;
    };
    const Case cases[] = {
        {RGB(255, 255, 255), 0, 0, 99}, {RGB(0, 0, 0), 0, 0, 0},       {RGB(255, 0, 0), 0, 99, 99},
        {RGB(0, 255, 0), 120, 99, 99},  {RGB(0, 0, 255), 240, 99, 99}, {RGB(128, 64, 0), 30, 99, 50},
        // (0 - 50) x 60 div 99 truncates to -30, then a turn is added.
        {RGB(255, 0, 128), 330, 99, 99},
    };
    for (const Case& c : cases) {
        int32_t h = -1, s = -1, v = -1;
        IERGBToHSV(h, s, v, c.c);
        EXPECT_EQ((std::vector<int32_t>{h, s, v}), (std::vector<int32_t>{c.h, c.s, c.v})) << testing::PrintToString(c.c);
    }
}

TEST(ColorSpaces, HSVToRGBWrapsHueAndClampsTheRest) {
    struct Case {
        int h, s, v;
        TRGB expected;
    };
    const Case cases[] = {
        {0, 99, 99, RGB(255, 0, 0)},
        {360, 99, 99, RGB(255, 0, 0)},
        // -1 is 359: sector 5 with k = 59 gives (V, p, q) = (99, 0, 2).
        {-1, 99, 99, RGB(255, 0, 5)},
        {359, 99, 99, RGB(255, 0, 5)},
        {30, 99, 50, RGB(129, 64, 0)},
        {0, 0, 50, RGB(129, 129, 129)},
        {0, 150, 120, RGB(255, 0, 0)},
        {120, -5, 99, RGB(255, 255, 255)},
        // Beyond one turn either way the hue is still brought into the six sectors.
        {720, 99, 99, RGB(255, 0, 0)},
        {-400, 99, 99, RGB(255, 0, 170)},
    };
    for (const Case& c : cases) {
        TRGB out{1, 2, 3};
        IEHSVToRGB(out, c.h, c.s, c.v);
        EXPECT_EQ(out, c.expected) << c.h << " " << c.s << " " << c.v;
    }
}

TEST(ColorSpaces, InvertingBytesAndBitmapRows) {
    uint8_t buf[4] = {0x00, 0x0F, 0xA5, 0x77};
    IEInvertBytes(buf, 3);
    EXPECT_EQ((std::vector<int>{buf[0], buf[1], buf[2], buf[3]}), (std::vector<int>{0xFF, 0xF0, 0x5A, 0x77}));
    IEInvertBytes(buf, 0);
    IEInvertBytes(buf, -3);
    EXPECT_EQ(buf[0], 0xFF);

    TIEBitmap bw(10, 3, F::ie1g);
    FillPattern(bw, 1);
    auto before = RowBytes(bw);
    IEInvertBitmapBits(&bw);
    auto after = RowBytes(bw);
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(after[i], uint8_t(~before[i])) << i;

    // Rows of byte alignment can have an odd length: their last byte is left as it was.
    TIEBitmap odd;
    odd.SetBitAlignment(8);
    odd.Allocate(3, 2, F::ie8g);
    ASSERT_EQ(odd.RowLen64(), 3);
    FillPattern(odd, 7);
    before = RowBytes(odd);
    IEInvertBitmapBits(&odd);
    after = RowBytes(odd);
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(after[i], i % 3 == 2 ? before[i] : uint8_t(~before[i])) << i;
}

// ---- Channel maps -----------------------------------------------------------------------------------------

TEST(ChannelTables, ContrastStretchesAroundTheMeanWithHalvesToEven) {
    // vv 10: factor 2; vv -100: factor 0 (every value becomes the mean); vv -25: factor 0.5, so 101
    // and 103 with mean 150 give 125.5 and 126.5, both stored as 126.
    const auto up = IEContrastTables(10, 150, 0, 255);
    EXPECT_EQ((std::vector<int>{up.r[100], up.r[200], up.r[0], up.g[0], up.g[100], up.b[255], up.b[100]}),
              (std::vector<int>{50, 250, 0, 0, 200, 255, 0}));
    const auto flat = IEContrastTables(-100, 150, 7, 0);
    for (int i = 0; i < 256; i += 51) EXPECT_EQ((std::vector<int>{flat.r[i], flat.g[i], flat.b[i]}), (std::vector<int>{150, 7, 0}));
    const auto half = IEContrastTables(-25, 150, 150, 150);
    EXPECT_EQ((std::vector<int>{half.r[101], half.r[103]}), (std::vector<int>{126, 126}));
    const auto same = IEContrastTables(0, 90, 10, 200);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(same.g[i], i);
}

TEST(ChannelTables, ThresholdReplacesLowThenHighValues) {
    // Whole-range limits leave everything, even black.
    const auto none = IEThresholdTables(RGB(0, 0, 0), RGB(255, 255, 255), RGB(50, 60, 70), RGB(1, 2, 3));
    for (int i = 0; i < 256; ++i) EXPECT_EQ((std::vector<int>{none.r[i], none.g[i], none.b[i]}), (std::vector<int>{i, i, i}));

    const auto t = IEThresholdTables(RGB(10, 20, 30), RGB(200, 210, 220), RGB(1, 250, 3), RGB(251, 252, 253));
    // Red: <= 10 -> 1, > 200 -> 251. Green: <= 20 -> 250, which is then above 210 -> 252.
    EXPECT_EQ((std::vector<int>{t.r[10], t.r[11], t.r[200], t.r[201], t.g[0], t.g[21], t.b[30], t.b[221]}),
              (std::vector<int>{1, 11, 200, 251, 252, 21, 3, 253}));
}

TEST(ChannelTables, Threshold2AndIntensity) {
    const auto keep = IEThreshold2Tables(0, 255, true, true, true);
    EXPECT_EQ(keep.r[0], 1);
    for (int i = 1; i < 256; ++i) EXPECT_EQ(keep.b[i], i);

    // f1 = 3, f2 = 5: 0 -> 85 (not above 85); 10 -> 91 -> 18; 255 -> 255 -> 51. Green and blue untouched.
    const auto t = IEThreshold2Tables(85, 51, true, false, false);
    EXPECT_EQ((std::vector<int>{t.r[0], t.r[10], t.r[255], t.g[10], t.b[255]}), (std::vector<int>{85, 18, 51, 10, 255}));

    const auto in = IEIntensityTables(10, -20, 300);
    EXPECT_EQ((std::vector<int>{in.r[0], in.g[0], in.b[0], in.r[250], in.g[250], in.g[20]}),
              (std::vector<int>{10, 0, 255, 255, 230, 0}));
}

// ---- Rectangle operations -------------------------------------------------------------------------------

TEST(ColorRect, RowProgressFollowsTheRectangleClippedToTheImage) {
    struct Case {
        int32_t y1, y2, height;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {0, 3, 3, {40, 80, 120}},  // Trunc(k x 100 / 2.5)
        {1, 2, 4, {200}},          // one row: 100 / 0.5
        {2, 40, 4, {66, 133}},     // clipped to rows 2..3
    };
    for (const Case& c : cases) {
        TIEBitmap b(2, c.height, F::ie24RGB);
        std::vector<int> got;
        IEApplyChannelTables(&b, 0, c.y1, 2, c.y2, IEIntensityTables(1, 1, 1), [&](void*, int32_t v) { got.push_back(v); },
                             nullptr);
        EXPECT_EQ(got, c.expected) << c.y1 << ".." << c.y2;
    }
}

TEST(ColorRect, OperationsChangeOnlyTheRectangle) {
    const TRGB a = RGB(10, 20, 30);
    auto b = Image({{a, a, a}, {a, a, a}});
    IEApplyChannelTables(b.get(), 1, 1, 3, 2, IEIntensityTables(5, 5, 5), nullptr, nullptr);
    const TRGB c = RGB(15, 25, 35);
    EXPECT_EQ(Pixels(*b), (std::vector<std::vector<TRGB>>{{a, a, a}, {a, c, c}}));
}

TEST(ColorRect, HueSaturationAndValueOffsets) {
    auto hsl = [](int h, int s, int l) {
        return [=](TIEBitmap* b) { IEHSLvarRect(b, 0, 0, 1, 1, h, s, l, nullptr, nullptr); };
    };
    auto hsv = [](int h, int s, int v) {
        return [=](TIEBitmap* b) { IEHSVvarRect(b, 0, 0, 1, 1, h, s, v, nullptr, nullptr); };
    };
    EXPECT_EQ(Through(RGB(255, 0, 0), hsl(180, 0, 0)), RGB(0, 255, 255));
    EXPECT_EQ(Through(RGB(255, 0, 0), hsl(0, -100, 0)), RGB(128, 128, 128));
    EXPECT_EQ(Through(RGB(255, 0, 0), hsl(0, 0, 50)), RGB(255, 255, 255));
    EXPECT_EQ(Through(RGB(128, 64, 0), hsv(0, 0, 0)), RGB(129, 64, 0));
    EXPECT_EQ(Through(RGB(255, 0, 0), hsv(120, 0, 0)), RGB(0, 255, 0));
    EXPECT_EQ(Through(RGB(255, 0, 0), hsv(0, -99, -49)), RGB(129, 129, 129));
}

TEST(ColorRect, ExtremeArgumentsStayInRange) {
    // The hue offset only counts modulo a turn (2^31 - 1 is 127 degrees on), saturation and value
    // are clamped: value 0 is black.
    EXPECT_EQ(Through(RGB(255, 0, 0), [](TIEBitmap* b) { IEHSVvarRect(b, 0, 0, 1, 1, INT32_MAX, INT32_MAX, INT32_MIN, nullptr, nullptr); }),
              RGB(0, 0, 0));
    EXPECT_EQ(Through(RGB(255, 0, 0), [](TIEBitmap* b) { IEHSVvarRect(b, 0, 0, 1, 1, INT32_MAX, 0, 0, nullptr, nullptr); }),
              RGB(0, 255, 31));
    // A light far away leaves no light: only the kept half of each channel.
    EXPECT_EQ(Through(RGB(100, 0, 200), [](TIEBitmap* b) {
                  IEBumpMapRect(b, 0, 0, 1, 1, INT32_MIN, 0, 1, 1, 50, RGB(255, 255, 255), nullptr, nullptr);
              }),
              RGB(50, 0, 100));
    // Weights beyond 0..100 give clamped channels.
    auto other = Image({{RGB(0, 0, 0)}});
    EXPECT_EQ(Through(RGB(100, 0, 1), [&](TIEBitmap* b) { IEMergeRect(b, 0, 0, 1, 1, other.get(), INT32_MIN, nullptr, nullptr); }),
              RGB(0, 0, 0));
    EXPECT_EQ(Through(RGB(100, 0, 1), [&](TIEBitmap* b) { IEMergeRect(b, 0, 0, 1, 1, other.get(), 300, nullptr, nullptr); }),
              RGB(255, 0, 3));
}

TEST(ColorRect, NegativeOfEachByteFormat) {
    struct Case {
        F format;
        int sampleBytes, channels, keptPerPixel;  // keptPerPixel: trailing bytes of a pixel left alone
    };
    const Case cases[] = {
        {F::ie8g, 1, 1, 0},    {F::ie24RGB, 1, 3, 0}, {F::ie32RGB, 1, 3, 1},
        {F::ie16g, 2, 1, 0},   {F::ie48RGB, 2, 3, 0},
    };
    for (const Case& c : cases) {
        TIEBitmap b(4, 3, c.format);
        FillPattern(b, 11);
        TIEBitmap original(&b);
        IENegativeRect(&b, 1, 1, 3, 3, nullptr, nullptr);
        const int pixelBytes = c.sampleBytes * c.channels + c.keptPerPixel;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x) {
                const uint8_t* now = b.GetScanLine(y) + x * pixelBytes;
                const uint8_t* was = original.GetScanLine(y) + x * pixelBytes;
                const bool inside = x >= 1 && x < 3 && y >= 1;
                for (int i = 0; i < pixelBytes; ++i) {
                    // Inverting 8- or 16-bit samples (max - v) inverts every bit of their bytes.
                    const bool inverted = inside && i < c.sampleBytes * c.channels;
                    EXPECT_EQ(now[i], inverted ? uint8_t(~was[i]) : was[i])
                        << "format " << int(c.format) << " pixel " << x << "," << y << " byte " << i;
                }
            }
    }
}

TEST(ColorRect, NegativeOfBitsFloatsPalettesCMYKAndLab) {
    const TCMYKFormulaScope formula;  // the CMYK case states the formulas' black
    TIEBitmap bw(12, 2, F::ie1g);
    for (int y = 0; y < 2; ++y) std::memset(bw.GetScanLine(y), 0x0F, size_t(bw.RowLen64()));
    IENegativeRect(&bw, 3, 0, 10, 1, nullptr, nullptr);
    // Columns 3..9 of row 0: bits 3..7 of byte 0 and 0..1 of byte 1.
    EXPECT_EQ((std::vector<int>{bw.GetScanLine(0)[0], bw.GetScanLine(0)[1], bw.GetScanLine(1)[0]}),
              (std::vector<int>{0x0F ^ 0x1F, 0x0F ^ 0xC0, 0x0F}));

    TIEBitmap f(1, 1, F::ie32f);
    f.SetPixels_ie32f(0, 0, 0.25f);
    IENegativeRect(&f, 0, 0, 1, 1, nullptr, nullptr);
    EXPECT_EQ(f.GetPixels_ie32f(0, 0), 0.75f);

    // A palette image: the palette is inverted, the indexes stay, whatever the rectangle.
    TIEBitmap pal(2, 1, F::ie8p);
    pal.SetPalette(3, RGB(10, 200, 255));
    pal.SetPixels_ie8(0, 0, 3);
    IENegativeRect(&pal, 1, 0, 1, 1, nullptr, nullptr);
    EXPECT_EQ(pal.GetPalette(3), RGB(245, 55, 0));
    EXPECT_EQ(pal.GetPixels_ie8(0, 0), 3);

    // CMYK no ink (white) becomes black: K 0 with C, M, Y stored as 255.
    TIEBitmap cmyk(1, 1, F::ieCMYK);
    cmyk.SetPixels_ieCMYK(0, 0, TCMYK{255, 255, 255, 255});
    IENegativeRect(&cmyk, 0, 0, 1, 1, nullptr, nullptr);
    EXPECT_EQ(cmyk.GetPixels_ieCMYK(0, 0), (TCMYK{255, 255, 255, 0}));

    TIEBitmap lab(1, 1, F::ieCIELab);
    lab.SetPixels_ieCIELab(0, 0, IERGBToCIELab(RGB(255, 255, 255)));
    IENegativeRect(&lab, 0, 0, 1, 1, nullptr, nullptr);
    const TRGB dark = IECIELabToRGB(lab.GetPixels_ieCIELab(0, 0));
    EXPECT_LE(std::max({dark.r, dark.g, dark.b}), 3) << "white turned to black through RGB";
}

TEST(ColorRect, GreyUsesTheLibraryWeights) {
    auto grey = [](TIEBitmap* b) { IEConvertToGrayRect(b, 0, 0, 1, 1, nullptr, nullptr); };
    // (21 x 100 + 71 x 200 + 8 x 50) div 100 = 167.
    EXPECT_EQ(Through(RGB(100, 200, 50), grey), RGB(167, 167, 167));
    GreyWeightsScope weights(33, 33, 34);
    EXPECT_EQ(Through(RGB(100, 200, 50), grey), RGB(116, 116, 116));
}

TEST(ColorRect, MergeWeighsOwnAndScaledOtherPixels) {
    const TRGB a = RGB(3, 5, 1), b = RGB(0, 0, 0), p = RGB(200, 100, 50), q = RGB(10, 20, 30);
    auto other = Image({{p, q}});
    struct Case {
        int pcf;
        std::vector<std::vector<TRGB>> expected;
    };
    // pcf 50 of (3, 5, 1) with black: 1.5 -> 2, 2.5 -> 2, 0.5 -> 0 (halves to even).
    const TRGB half = RGB(2, 2, 0);
    const Case cases[] = {
        {100, {{a, a, a, a}, {a, a, a, a}}},
        {0, {{a, p, p, q}, {a, p, p, q}}},
    };
    for (const Case& c : cases) {
        auto img = Image({{a, a, a, a}, {a, a, a, a}});
        // The rectangle is columns 1..3: the other picture is stretched over its 3 x 2 pixels.
        IEMergeRect(img.get(), 1, 0, 4, 2, other.get(), c.pcf, nullptr, nullptr);
        EXPECT_EQ(Pixels(*img), c.expected) << c.pcf;
    }
    // An empty picture leaves the image as it is.
    TIEBitmap empty;
    auto kept = Image({{a}});
    IEMergeRect(kept.get(), 0, 0, 1, 1, &empty, 0, nullptr, nullptr);
    EXPECT_EQ(kept->GetPixels_ie24RGB(0, 0), a);

    auto black = Image({{b}});
    auto img = Image({{a}});
    IEMergeRect(img.get(), 0, 0, 1, 1, black.get(), 50, nullptr, nullptr);
    EXPECT_EQ(img->GetPixels_ie24RGB(0, 0), half);
}

TEST(ColorRect, MergeWithAPictureOfAnotherFormatUsesItsColours) {
    // A grey picture is merged by its colours, never by its raw bytes read as 24-bit pixels; while
    // the library cannot convert pixel formats the merge refuses with the library's error.
    TIEBitmap grey(2, 1, F::ie8g);
    grey.SetPixels_ie8(0, 0, 100);
    grey.SetPixels_ie8(1, 0, 200);
    auto img = Image({{RGB(1, 2, 3), RGB(1, 2, 3)}});
    try {
        IEMergeRect(img.get(), 0, 0, 2, 1, &grey, 0, nullptr, nullptr);
        EXPECT_EQ(Pixels(*img)[0], (std::vector<TRGB>{RGB(100, 100, 100), RGB(200, 200, 200)}));
    } catch (const EIEException&) {
        EXPECT_EQ(Pixels(*img)[0], (std::vector<TRGB>{RGB(1, 2, 3), RGB(1, 2, 3)}));
    }
}

TEST(ColorRect, CastColorRangeIncludesBothEnds) {
    const TRGB from = RGB(10, 20, 30), to = RGB(20, 30, 40), cast = RGB(1, 2, 3);
    auto cast1 = [&](TIEBitmap* b) { IECastColorRangeRect(b, 0, 0, 1, 1, from, to, cast, nullptr, nullptr); };
    EXPECT_EQ(Through(from, cast1), cast);
    EXPECT_EQ(Through(to, cast1), cast);
    EXPECT_EQ(Through(RGB(15, 25, 35), cast1), cast);
    EXPECT_EQ(Through(RGB(21, 25, 35), cast1), RGB(21, 25, 35));
    EXPECT_EQ(Through(RGB(15, 19, 35), cast1), RGB(15, 19, 35));
}

TEST(ColorRect, MatchHSVRangeCountsAndColourisesOnRequest) {
    const TRGB red = RGB(255, 0, 0), green = RGB(0, 255, 0), dark = RGB(128, 64, 0), m = RGB(1, 1, 1), n = RGB(2, 2, 2);
    struct Case {
        bool colorMatched, colorOthers;
        std::vector<TRGB> expected;
    };
    const Case cases[] = {
        {false, false, {red, green, dark}},
        {true, false, {m, green, m}},
        {false, true, {red, n, dark}},
        {true, true, {m, n, m}},
    };
    for (const Case& c : cases) {
        auto img = Image({{red, green, dark}});
        // Hues 0..30: red (0) and the dark orange (30), not green (120).
        const int32_t count = IEMatchHSVRangeRect(img.get(), 0, 0, 3, 1, 0, 30, 0, 99, 0, 99, c.colorMatched, m,
                                                  c.colorOthers, n, nullptr, nullptr);
        EXPECT_EQ(count, 2);
        EXPECT_EQ(Pixels(*img)[0], c.expected) << c.colorMatched << c.colorOthers;
    }
}

TEST(ColorRect, BumpLightTableAndLighting) {
    const auto light = IEBumpLightTable();
    auto at = [&](int u, int v) { return int(light[size_t(u * 256 + v)]); };
    // 1 - sqrt(2) / 128 gives 253 beside the centre; the centre, 256, takes their mean.
    EXPECT_EQ((std::vector<int>{at(128, 128), at(129, 129), at(127, 127), at(128, 192), at(64, 128), at(0, 128), at(255, 255)}),
              (std::vector<int>{253, 253, 253, 128, 128, 0, 0}));

    // One pixel under the centre of the spot, half kept: light 253 x 0.5 = 126.5 is added.
    auto bump = [](int32_t lampX, TRGB colour) {
        return [=](TIEBitmap* b) { IEBumpMapRect(b, 0, 0, 1, 1, 0, 0, lampX, 1, 50, colour, nullptr, nullptr); };
    };
    EXPECT_EQ(Through(RGB(100, 0, 200), bump(1, RGB(255, 255, 255))), RGB(176, 126, 226));
    EXPECT_EQ(Through(RGB(100, 0, 200), bump(1, RGB(255, 0, 0))), RGB(176, 0, 100));
    EXPECT_EQ(Through(RGB(100, 0, 200), bump(0, RGB(255, 255, 255))), RGB(100, 0, 200));

    // Grey steps 0, 100, 200 under a wide spot, nothing kept: the slopes 100, 200, 100 move u to
    // 228, 255 (clamped) and 228, whose light is 56, 2 and 56.
    auto img = Image({{RGB(0, 0, 0), RGB(100, 100, 100), RGB(200, 200, 200)}});
    IEBumpMapRect(img.get(), 0, 0, 3, 1, 1, 0, 1000, 1000, 0, RGB(255, 255, 255), nullptr, nullptr);
    EXPECT_EQ(Pixels(*img)[0], (std::vector<TRGB>{RGB(56, 56, 56), RGB(2, 2, 2), RGB(56, 56, 56)}));

    // Away from the centre the light falls off: one pixel to the right on a lamp of 2 is at u = 64.
    auto two = Image({{RGB(100, 100, 100), RGB(100, 100, 100)}});
    IEBumpMapRect(two.get(), 0, 0, 2, 1, 0, 0, 2, 1, 50, RGB(255, 255, 255), nullptr, nullptr);
    EXPECT_EQ(Pixels(*two)[0], (std::vector<TRGB>{RGB(176, 176, 176), RGB(114, 114, 114)}));
}

// ---- The processing component's members ---------------------------------------------------------------------

TEST(RovodErProcColor, UndoCaptionsNameTheOperationAndItsArguments) {
    int owner = 0;
    TRovodErProc proc(&owner);
    auto img = Image({{RGB(1, 2, 3), RGB(4, 5, 6)}, {RGB(7, 8, 9), RGB(1, 1, 1)}});  // 2 x 2: undo keeps no smaller image
    proc.SetAttachedIEBitmap(img.get());
    proc.SetAutoUndo(true);
    proc.SetUndoLimit(20);
    proc.HSLvar(1, -2, 3);
    proc.HSVvar(4, 5, 6);
    proc.Contrast(1.5);
    proc.IntensityRGBAll(7, -8, 9);
    proc.MergeIEBitmap(img.get(), 40);
    proc.Threshold2(1, 2, true, true, true);
    proc.BumpMapping(0, 0, 1, 1, 50, RGB(0, 0, 0));
    std::vector<std::string> captions;
    for (int32_t i = proc.GetUndoCount() - 1; i >= 0; --i) captions.push_back(proc.GetUndoCaptions(i));
    EXPECT_EQ(captions, (std::vector<std::string>{"HSLvar 1, -2, 3", "HSVvar 4, 5, 6", "Contrast 1.50",
                                                  "IntensityRGBAll 7, -8, 9", "Merge 40", "Threshold2", "BumpMapping"}));
}

TEST(RovodErProcColor, RefusedFormatDoesNothingAndMatchCountsNothing) {
    TIEBitmap grey(3, 3, F::ie8g);
    FillPattern(grey, 3);
    const auto before = RowBytes(grey);
    TRovodErProc proc;
    proc.SetAttachedIEBitmap(&grey);
    proc.SetAutoConvertFormat(false);
    int finished = 0;
    proc.OnFinishWork = [&](void*) { ++finished; };
    proc.HSLvar(90, 0, 0);
    proc.ConvertToGray();
    EXPECT_EQ(proc.MatchHSVRange(0, 359, 0, 99, 0, 99, true, RGB(1, 1, 1), false, RGB(0, 0, 0)), 0);
    EXPECT_EQ(RowBytes(grey), before);
    EXPECT_EQ(finished, 0);

    // The negative takes every format.
    proc.Negative();
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(grey.GetPixels_ie8(0, 0), uint8_t(~before[0]));
}

TEST(RovodErProcColor, MatchReturnsTheCountAndMergeFinishesTwice) {
    auto img = Image({{RGB(255, 0, 0), RGB(0, 0, 255)}});
    TRovodErProc proc;
    proc.SetAttachedIEBitmap(img.get());
    EXPECT_EQ(proc.MatchHSVRange(200, 300, 0, 99, 0, 99, false, RGB(0, 0, 0), false, RGB(0, 0, 0)), 1);

    int finished = 0;
    std::vector<int> progress;
    proc.OnFinishWork = [&](void*) { ++finished; };
    proc.OnProgress = [&](void*, int32_t v) { progress.push_back(v); };
    platform::TBitmap other;
    other.SetPixelFormat(platform::TPixelFormat::pf24bit);
    other.SetSize(1, 1);
    proc.Merge(&other, 100);
    EXPECT_EQ(finished, 2);
    EXPECT_EQ(progress, (std::vector<int>{200, 100, 100}));
    EXPECT_EQ(img->GetPixels_ie24RGB(0, 0), RGB(255, 0, 0));
}

TEST(RovodErProcColor, SelectionChangesOnlySelectedPixelsWithWholeImageMeansAndPalette) {
    // Contrast: the means come from the whole image (red 150), the change only from the selection.
    FakeLayeredView view;
    view.image = Image({{RGB(100, 0, 0), RGB(200, 0, 0)}, {RGB(100, 0, 0), RGB(200, 0, 0)}});
    view.mask.AllocateBits(2, 2, 1);
    view.mask.SetPixel(0, 1, 255);
    view.selected = true;
    TRovodErProc proc;
    proc.SetAttachedRovodEr(&view);
    proc.Contrast(10);
    EXPECT_EQ(Pixels(*view.image), (std::vector<std::vector<TRGB>>{{RGB(100, 0, 0), RGB(200, 0, 0)},
                                                                  {RGB(50, 0, 0), RGB(200, 0, 0)}}));

    // A palette image: the palette changes even though only one pixel is selected.
    view.image = std::make_unique<TIEBitmap>(2, 2, F::ie8p);
    view.image->SetPalette(0, RGB(10, 20, 30));
    proc.SetAttachedRovodEr(&view);
    proc.Negative();
    EXPECT_EQ(view.image->GetPalette(0), RGB(245, 235, 225));
}
