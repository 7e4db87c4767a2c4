// Resampling without kernels: nearest pixel, fast linear, the 1-bit paths and the area-coverage
// resampler, checked against values worked out by hand from the rules of each path.
#include "imaging/processing/ieresample_nokernel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "bitmappattern.h"
#include "bitmapstorage.h"
#include "imaging/container/iebitmap.h"

using namespace imaging;
using F = TIEPixelFormat;
using Grid = std::vector<std::vector<int>>;

namespace {

// An image whose every channel of pixel (x, y) holds v[y][x]: ie8g, ie16g, ie24RGB or ie48RGB.
std::unique_ptr<TIEBitmap> Make(F f, const Grid& v) {
    auto b = std::make_unique<TIEBitmap>();
    const auto h = static_cast<int32_t>(v.size()), w = static_cast<int32_t>(v[0].size());
    b->Allocate(w, h, f);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const int c = v[static_cast<size_t>(y)][static_cast<size_t>(x)];
            switch (f) {
                case F::ie8g: b->SetPixels_ie8(x, y, static_cast<uint8_t>(c)); break;
                case F::ie16g: b->SetPixels_ie16g(x, y, static_cast<uint16_t>(c)); break;
                case F::ie24RGB: b->SetPixels_ie24RGB(x, y, TRGB{uint8_t(c), uint8_t(c), uint8_t(c)}); break;
                case F::ie48RGB: b->SetPixels_ie48RGB(x, y, TRGB48{uint16_t(c), uint16_t(c), uint16_t(c)}); break;
                default: ADD_FAILURE() << "format not made here"; return b;
            }
        }
    return b;
}

// The values of an image made like Make's, every channel checked to agree.
Grid Values(TIEBitmap& b) {
    Grid g(static_cast<size_t>(b.GetHeight()), std::vector<int>(static_cast<size_t>(b.GetWidth())));
    for (int32_t y = 0; y < b.GetHeight(); ++y)
        for (int32_t x = 0; x < b.GetWidth(); ++x) {
            int v = 0;
            switch (b.GetPixelFormat()) {
                case F::ie8g: v = b.GetPixels_ie8(x, y); break;
                case F::ie16g: v = b.GetPixels_ie16g(x, y); break;
                case F::ie24RGB: {
                    const TRGB p = b.GetPixels_ie24RGB(x, y);
                    EXPECT_TRUE(p.g == p.b && p.r == p.b) << "channels differ at " << x << "," << y;
                    v = p.b;
                    break;
                }
                case F::ie48RGB: {
                    const TRGB48 p = b.GetPixels_ie48RGB(x, y);
                    EXPECT_TRUE(p.g == p.r && p.b == p.r) << "channels differ at " << x << "," << y;
                    v = p.r;
                    break;
                }
                default: ADD_FAILURE() << "format not read here"; break;
            }
            g[static_cast<size_t>(y)][static_cast<size_t>(x)] = v;
        }
    return g;
}

std::unique_ptr<TIEBitmap> Empty(int32_t w, int32_t h, F f) {
    auto b = std::make_unique<TIEBitmap>();
    b->Allocate(w, h, f);
    return b;
}

// A 1-bit image from rows of '1' (white) and '0' (black).
std::unique_ptr<TIEBitmap> Bits(const std::vector<std::string>& rows) {
    auto b = Empty(static_cast<int32_t>(rows[0].size()), static_cast<int32_t>(rows.size()), F::ie1g);
    for (int32_t y = 0; y < b->GetHeight(); ++y)
        for (int32_t x = 0; x < b->GetWidth(); ++x) b->SetPixels_ie1g(x, y, rows[size_t(y)][size_t(x)] == '1');
    return b;
}

std::vector<std::string> BitsOf(TIEBitmap& b) {
    std::vector<std::string> rows;
    for (int32_t y = 0; y < b.GetHeight(); ++y) {
        std::string r;
        for (int32_t x = 0; x < b.GetWidth(); ++x) r += b.GetPixels_ie1g(x, y) ? '1' : '0';
        rows.push_back(r);
    }
    return rows;
}

const TIEDataAccess kReadWrite{TIEDataAccessItem::iedRead, TIEDataAccessItem::iedWrite};

struct Progress {
    std::vector<int> values;
    TIEProgressEvent Event() {
        return [this](void*, int32_t v) { values.push_back(v); };
    }
};

} // namespace

// ---- Nearest pixel ----------------------------------------------------------------------------------

TEST(ResampleNoFilter, ColumnAndRowMapsTruncateTheRatioTimesTheIndex) {
    struct Case {
        int srcW, dstW;
        std::vector<int> columns;
    };
    const Case cases[] = {
        {4, 2, {0, 2}},
        {2, 5, {0, 0, 0, 1, 1}},
        // 6 / 10 is kept as a Double just below 0.6; times 5 it stays below 3 in extended precision.
        {6, 10, {0, 0, 1, 1, 2, 2, 3, 4, 4, 5}},
    };
    for (const Case& c : cases) {
        Grid src(1, std::vector<int>(size_t(c.srcW)));
        for (int x = 0; x < c.srcW; ++x) src[0][size_t(x)] = 10 * x;
        auto s = Make(F::ie8g, src);
        // The same map serves the rows: the transposed image gives the same picks.
        Grid srcT(size_t(c.srcW), std::vector<int>(1));
        for (int y = 0; y < c.srcW; ++y) srcT[size_t(y)][0] = 10 * y;
        auto sT = Make(F::ie8g, srcT);
        auto t = Empty(c.dstW, 1, F::ie8g), tT = Empty(1, c.dstW, F::ie8g);
        IEResampleNoFilter(s.get(), t.get(), nullptr, nullptr);
        IEResampleNoFilter(sT.get(), tT.get(), nullptr, nullptr);
        for (int x = 0; x < c.dstW; ++x) {
            EXPECT_EQ(t->GetPixels_ie8(x, 0), 10 * c.columns[size_t(x)]) << c.srcW << "->" << c.dstW << " column " << x;
            EXPECT_EQ(tT->GetPixels_ie8(0, x), 10 * c.columns[size_t(x)]) << c.srcW << "->" << c.dstW << " row " << x;
        }
    }
}

class ResampleNoFilterFormats : public testing::TestWithParam<F> {};

// Every byte of every source pixel differs, so a pixel copied short, shifted or from the wrong
// place shows.
TEST_P(ResampleNoFilterFormats, CopiesWholeSourcePixels) {
    const F f = GetParam();
    TIEBitmap src(6, 3, f), dst(10, 5, f);
    FillPattern(src, 3);
    IEResampleNoFilter(&src, &dst, nullptr, nullptr);
    const int cols[] = {0, 0, 1, 1, 2, 2, 3, 4, 4, 5};
    const int rows[] = {0, 0, 1, 1, 2};
    const int bits = IEBitsPerPixelOf(f);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 10; ++x) {
            if (f == F::ie1g) {
                EXPECT_EQ(dst.GetPixels_ie1g(x, y), src.GetPixels_ie1g(cols[x], rows[y])) << x << "," << y;
                continue;
            }
            const int n = bits / 8;
            EXPECT_EQ(std::memcmp(dst.GetScanLine(y) + x * n, src.GetScanLine(rows[y]) + cols[x] * n, size_t(n)), 0)
                << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, ResampleNoFilterFormats,
                         testing::Values(F::ie1g, F::ie8p, F::ie8g, F::ie16g, F::ie24RGB, F::ie32f, F::ieCMYK,
                                         F::ie48RGB, F::ieCIELab, F::ie32RGB));

TEST(ResampleNoFilter, PaletteImageKeepsItsPaletteAndBilevelTargetKeepsItsOtherBits) {
    TIEBitmap pal(2, 2, F::ie8p), palDst(3, 3, F::ie8p);
    pal.SetPalette(7, TRGB{1, 2, 3});
    pal.SetPalette(200, TRGB{9, 8, 7});
    IEResampleNoFilter(&pal, &palDst, nullptr, nullptr);
    EXPECT_EQ(palDst.GetPalette(7), (TRGB{1, 2, 3}));
    EXPECT_EQ(palDst.GetPalette(200), (TRGB{9, 8, 7}));

    auto black = Bits({"000", "000"});
    TIEBitmap dst(3, 2, F::ie1g);
    for (int y = 0; y < 2; ++y) std::memset(dst.GetScanLine(y), 0xFF, size_t(dst.RowLen64()));
    IEResampleNoFilter(black.get(), &dst, nullptr, nullptr);
    for (int y = 0; y < 2; ++y) {
        const uint8_t* row = dst.GetScanLine(y);
        EXPECT_EQ(row[0], 0x1F) << "the three pixels cleared, the five bits after them kept";
        EXPECT_EQ(row[1], 0xFF);
    }
}

TEST(ResampleNoFilter, EmptyOrMismatchedImagesAreLeftAlone) {
    // An empty source with a target to fill: there is no pixel (0, 0) to read.
    TIEBitmap empty;
    TIEBitmap target(4, 4, F::ie24RGB);
    FillPattern(target, 5);
    const auto before = RowBytes(target);
    IEResampleNoFilter(&empty, &target, nullptr, nullptr);
    EXPECT_EQ(RowBytes(target), before);

    // A target of another depth would be overrun by whole source pixels.
    TIEBitmap wide(2, 2, F::ie48RGB);
    FillPattern(wide, 1);
    IEResampleNoFilter(&wide, &target, nullptr, nullptr);
    EXPECT_EQ(RowBytes(target), before);

    IEResampleNoFilter(nullptr, &target, nullptr, nullptr);
    IEResampleNoFilter(&wide, nullptr, nullptr, nullptr);
    EXPECT_EQ(RowBytes(target), before);
}

TEST(ResampleNoFilter, ProgressReportsChangesOnlyAndStaysBelowHundred) {
    auto s = Make(F::ie8g, {{1, 2}, {3, 4}});
    auto t = Empty(2, 4, F::ie8g);
    Progress p;
    IEResampleNoFilter(s.get(), t.get(), nullptr, p.Event());
    // Trunc(y x 100 / 4.5) for y = 0 .. 3.
    EXPECT_EQ(p.values, (std::vector<int>{0, 22, 44, 66}));

    auto tall = Empty(1, 300, F::ie8g);
    Progress q;
    IEResampleNoFilter(s.get(), tall.get(), nullptr, q.Event());
    for (size_t i = 1; i < q.values.size(); ++i) EXPECT_GT(q.values[i], q.values[i - 1]);
    EXPECT_EQ(q.values.back(), 99);
}

// ---- Fast linear --------------------------------------------------------------------------------------

TEST(ResampleFastLinear, InterpolatesWithFlooredFixedPointAndAveragesOneSampleMore) {
    struct Case {
        const char* what;
        F format;
        Grid src;
        int dstW, dstH;
        Grid expected;
    };
    const Case cases[] = {
        // c = 0, 0.5, 1, 1.5: the second is 0 + floor(255 x 65536 / 131072).
        {"enlarge rising", F::ie24RGB, {{0, 255}}, 4, 1, {{0, 127, 255, 255}}},
        // 255 + floor(-255 x 65536 / 131072) = 255 - 128: floored, not truncated toward zero.
        {"enlarge falling", F::ie8g, {{255, 0}}, 4, 1, {{255, 127, 0, 0}}},
        // Same width: each pixel with its right neighbour (the last alone); rows repeat.
        {"same width", F::ie24RGB, {{0, 100, 200}}, 3, 2, {{50, 150, 200}, {50, 150, 200}}},
        // Half the width: the first pixel averages 3 samples, the last only its own start.
        {"halve width", F::ie8g, {{0, 30, 60, 90}}, 2, 1, {{30, 60}}},
        {"halve height", F::ie8g, {{0}, {30}, {60}, {90}}, 1, 2, {{30}, {60}}},
        // 16 bits: (65535 - 0) x 98304 does not fit 32 bits.
        {"16-bit product", F::ie16g, {{0, 65535}}, 8, 1, {{0, 16383, 32767, 49151, 65535, 65535, 65535, 65535}}},
        {"16-bit falling", F::ie16g, {{65535, 0}}, 4, 1, {{65535, 32767, 0, 0}}},
    };
    for (const Case& c : cases) {
        auto s = Make(c.format, c.src);
        auto t = Empty(c.dstW, c.dstH, c.format);
        if (c.format == F::ie24RGB) IEResampleFastLinear24(s.get(), t.get(), nullptr, nullptr);
        if (c.format == F::ie8g) IEResampleFastLinearGray8(s.get(), t.get(), nullptr, nullptr);
        if (c.format == F::ie16g) IEResampleFastLinearGray16(s.get(), t.get(), nullptr, nullptr);
        EXPECT_EQ(Values(*t), c.expected) << c.what;
    }
}

TEST(ResampleFastLinear, SameSizeCopiesAndOtherFormatsAreLeftAlone) {
    auto s = Make(F::ie24RGB, {{1, 2}, {3, 4}});
    s->GetAlphaChannel()->SetPixels_ie8(1, 1, 9);
    auto t = Empty(2, 2, F::ie24RGB);
    IEResampleFastLinear24(s.get(), t.get(), nullptr, nullptr);
    EXPECT_EQ(Values(*t), (Grid{{1, 2}, {3, 4}}));
    ASSERT_TRUE(t->HasAlphaChannel()) << "the same size assigns the whole image";
    EXPECT_EQ(t->GetAlpha(1, 1), 9);

    auto grey = Make(F::ie8g, {{1, 2}});
    TIEBitmap other(4, 1, F::ie32RGB);
    FillPattern(other, 2);
    const auto before = RowBytes(other);
    IEResampleFastLinear24(grey.get(), &other, nullptr, nullptr);
    IEResampleFastLinearGray8(grey.get(), &other, nullptr, nullptr);
    EXPECT_EQ(RowBytes(other), before);
}

TEST(ResampleFastLinear, ProgressCoversBothPassesOverSourceAndTargetRows) {
    auto s = Make(F::ie8g, {{0}, {1}});
    auto t = Empty(1, 3, F::ie8g);
    Progress p;
    IEResampleFastLinearGray8(s.get(), t.get(), nullptr, p.Event());
    // q = 100 / 5.5: source rows 0, 1, then target rows 0 .. 2 at SrcH + k.
    EXPECT_EQ(p.values, (std::vector<int>{0, 18, 36, 54, 72}));
}

TEST(ResampleFastLinearBW, InterpolatesBitsOnBothAxesWheneverOneAxisGrows) {
    struct Case {
        const char* what;
        std::vector<std::string> src;
        int dstW, dstH;
        Grid expected;
    };
    const Case cases[] = {
        {"enlarge", {"01"}, 4, 1, {{0, 127, 255, 255}}},
        // Width shrinks while height grows: columns are still picked by interpolation (source
        // columns 0 and 2), not averaged.
        {"shrink one axis", {"1011"}, 2, 2, {{255, 255}, {255, 255}}},
        {"shrink one axis, odd columns", {"1000"}, 2, 2, {{255, 0}, {255, 0}}},
        // Both shrink: the box average of IEShrinkBWRect.
        {"shrink both", {"1000", "0000", "0000", "0000"}, 2, 2, {{63, 0}, {0, 0}}},
    };
    for (const Case& c : cases) {
        auto s = Bits(c.src);
        auto t = Empty(c.dstW, c.dstH, F::ie24RGB);
        IEResampleFastLinearBW(s.get(), t.get(), nullptr, nullptr);
        EXPECT_EQ(Values(*t), c.expected) << c.what;
    }
}

TEST(ShrinkBWRect, AveragesOverlappingBoxesWithTheIntegerHalfHeightBelow) {
    // 4 x 4 to 2 x 2: boxes rows 0..1 / 1..3 and columns 0..1 / 1..3; one white pixel at (1, 1) is in
    // all four boxes of 4, 6, 6 and 9 pixels.
    auto s = Bits({"0000", "0100", "0000", "0000"});
    auto t = Empty(2, 2, F::ie24RGB);
    IEShrinkBWRect(s.get(), 0, 0, 3, 3, t.get());
    EXPECT_EQ(Values(*t), (Grid{{255 / 4, 255 / 6}, {255 / 6, 255 / 9}}));

    // 9 rows to 5: ey = 1.8 but the bottom of a box adds Trunc(ey) / 2 = 0.5, so target row 3 covers
    // rows 4..5 and misses the white row 6, which target row 4 (rows 6..7) takes.
    auto column = Bits({"0", "0", "0", "0", "0", "0", "1", "0", "0"});
    auto c = Empty(1, 5, F::ie24RGB);
    IEShrinkBWRect(column.get(), 0, 0, 0, 8, c.get());
    EXPECT_EQ(Values(*c), (Grid{{0}, {0}, {0}, {0}, {127}}));

    // A rectangle inside the source: a box starts half a box before its centre, so the box of
    // columns 2..3 reaches back to column 1 (left = 2 + Trunc(-1)); rows stay inside (offsets are
    // limited before y1 is added).
    auto wide = Bits({"1100", "1100", "1111"});
    auto r = Empty(1, 1, F::ie24RGB);
    IEShrinkBWRect(wide.get(), 2, 0, 3, 1, r.get());
    EXPECT_EQ(Values(*r), (Grid{{2 * 255 / 6}}));
}

// ---- Projection -------------------------------------------------------------------------------------

TEST(ResampleProject, KeepsDominantPixelsOfEachBlockAndIgnoresTheLastRowsAndColumns) {
    const TRGB white{255, 255, 255}, black{0, 0, 0};
    struct Case {
        const char* what;
        TRGB background, pixel;
        int px, py;
        bool whiteOverBlack;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        // Blocks of the 2 x 2 target: (0,0); columns 0..2 of row 0; rows 0..2 of column 0; rows and
        // columns 0..2.
        {"black in the last block", white, black, 1, 1, false, {"11", "10"}},
        {"black on the shared column", white, black, 0, 2, false, {"11", "00"}},
        {"black outside every block", white, black, 3, 3, false, {"11", "11"}},
        {"mid grey is not black", white, TRGB{128, 128, 128}, 1, 1, false, {"11", "11"}},
        {"just below mid grey is black", white, TRGB{127, 127, 127}, 1, 1, false, {"11", "10"}},
        {"white over black", black, white, 1, 1, true, {"00", "01"}},
        {"mid grey is not white", black, TRGB{128, 128, 128}, 1, 1, true, {"00", "00"}},
        {"just above mid grey is white", black, TRGB{129, 129, 129}, 2, 0, true, {"01", "01"}},
        {"one channel off is neither", black, TRGB{200, 200, 100}, 1, 1, true, {"00", "00"}},
    };
    for (const Case& c : cases) {
        TIEBitmap s(4, 4, F::ie24RGB);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) s.SetPixels_ie24RGB(x, y, c.background);
        s.SetPixels_ie24RGB(c.px, c.py, c.pixel);
        TIEBitmap t(2, 2, F::ie24RGB);
        IEResampleProject24(&s, &t, c.whiteOverBlack, nullptr, nullptr);
        ASSERT_EQ(t.GetPixelFormat(), F::ie1g) << c.what;
        EXPECT_EQ(BitsOf(t), c.expected) << c.what;
    }
}

TEST(ResampleProject, BilevelSourceKeepsThinLinesOfEitherColour) {
    // A one-pixel black line in a white 6 x 6 image survives the reduction to 3 x 3.
    auto line = Bits({"111111", "111111", "111111", "000000", "111111", "111111"});
    TIEBitmap t(3, 3, F::ie1g);
    IEResampleProject1(line.get(), &t, false, nullptr, nullptr);
    EXPECT_EQ(BitsOf(t), (std::vector<std::string>{"111", "111", "000"}));

    auto white = Bits({"000000", "000000", "000000", "000000", "000100", "000000"});
    IEResampleProject1(white.get(), &t, true, nullptr, nullptr);
    EXPECT_EQ(BitsOf(t), (std::vector<std::string>{"000", "000", "001"}));
}

TEST(ResampleProject, ProgressStaysBelowHundred) {
    auto s = Bits({"01", "10"});
    TIEBitmap t(2, 4, F::ie1g);
    Progress p;
    IEResampleProject1(s.get(), &t, false, nullptr, p.Event());
    EXPECT_EQ(p.values, (std::vector<int>{0, 22, 44, 66}));
}

// ---- Area coverage ----------------------------------------------------------------------------------------

TEST(CubicInterpolate, WeightsOfTheConvolutionAndTheLimits) {
    struct Case {
        double p[4], t, expected;
    };
    // At t = 0.5 the weights are -0.125, 0.625, 0.625, -0.125; at t = 0 and 1 the samples themselves;
    // at t = 0.25 they are -0.140625, 0.890625, 0.296875, -0.046875 (a = -1 does not keep a ramp straight).
    const Case cases[] = {
        {{0, 0, 240, 240}, 0.5, 120},  {{10, 20, 30, 40}, 0, 20},   {{10, 20, 30, 40}, 1, 30},
        {{0, 240, 240, 240}, 0.5, 255}, {{240, 0, 0, 240}, 0.5, 0}, {{0, 100, 200, 300}, 0.25, 134.375},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(IECubicInterpolate(c.p[0], c.p[1], c.p[2], c.p[3], c.t, 0, 255), c.expected, 1e-9)
            << c.p[0] << " " << c.p[1] << " " << c.p[2] << " " << c.p[3] << " at " << c.t;
    EXPECT_NEAR(IECubicInterpolate(0, 0, 240, 240, 0.5, 0, 100), 100, 1e-12);
    EXPECT_NEAR(IECubicInterpolate(0, 0, 240, 240, 0.5, 130, 255), 130, 1e-12);
}

TEST(ResampleBilinearBicubic, ValuesOfEachModeWorkedOutByHand) {
    struct Case {
        const char* what;
        F format;
        bool bicubic;
        Grid src;
        int dstW, dstH;
        Grid expected;
    };
    const Grid ramp = {{0, 0, 240, 240}};
    const Grid rampDown = {{0}, {0}, {240}, {240}};
    const Grid enlargedRamp = {{0, 0, 120, 240, 240, 240, 240, 240}};
    // Bicubic overshoots at column 4 (0.625 x 480 - 0.125 x 240 = 270) and is held at 255.
    const Grid enlargedRampCubic = {{0, 0, 120, 240, 255, 240, 240, 240}};
    auto column = [](const Grid& row) {
        Grid g;
        for (int v : row[0]) g.push_back({v});
        return g;
    };
    const Case cases[] = {
        // Both axes enlarge: samples at the right edge of each target pixel, the last column and
        // row repeated.
        {"bilinear 2x2 to 4x4", F::ie8g, false, {{0, 200}, {100, 40}}, 4, 4,
         {{85, 120, 120, 120}, {70, 40, 40, 40}, {70, 40, 40, 40}, {70, 40, 40, 40}}},
        {"bilinear 2x2 to 4x4, 24-bit", F::ie24RGB, false, {{0, 200}, {100, 40}}, 4, 4,
         {{85, 120, 120, 120}, {70, 40, 40, 40}, {70, 40, 40, 40}, {70, 40, 40, 40}}},
        // Both shrink: exact block means, halves to even (127.5 -> 128, 62.5 -> 62).
        {"block means", F::ie8g, false, {{255, 255, 0, 0}, {0, 0, 125, 125}, {0, 0, 0, 0}, {1, 1, 0, 0}}, 2, 2,
         {{128, 62}, {0, 0}}},
        {"block means, bicubic", F::ie24RGB, true, {{255, 255, 0, 0}, {0, 0, 125, 125}, {0, 0, 0, 0}, {1, 1, 0, 0}}, 2, 2,
         {{128, 62}, {0, 0}}},
        // xr = 1.5: column 0 covers source column 0 and half of column 1, column 1 the rest.
        {"fractional coverage", F::ie24RGB, true, {{0, 90, 180}}, 2, 1, {{30, 150}}},
        {"horizontal interpolation", F::ie8g, false, ramp, 8, 1, enlargedRamp},
        {"horizontal interpolation, bicubic", F::ie8g, true, ramp, 8, 1, enlargedRampCubic},
        {"vertical interpolation", F::ie24RGB, false, rampDown, 1, 8, column(enlargedRamp)},
        {"vertical interpolation, bicubic", F::ie8g, true, rampDown, 1, 8, column(enlargedRampCubic)},
        {"both interpolate, bicubic", F::ie8g, true, Grid(4, ramp[0]), 8, 8, Grid(8, enlargedRampCubic[0])},
        // 16 bits: 32767.5 -> 32768, 0.5 -> 0; the bicubic overshoot is held at 65535.
        {"16-bit block means", F::ie16g, false, {{65535, 0}, {0, 65535}}, 1, 1, {{32768}}},
        {"16-bit half", F::ie48RGB, false, {{1, 1}, {0, 0}}, 1, 1, {{0}}},
        {"16-bit overshoot", F::ie16g, true, {{0, 0, 60000, 60000}}, 8, 1, {{0, 0, 30000, 60000, 65535, 60000, 60000, 60000}}},
    };
    for (const Case& c : cases) {
        auto s = Make(c.format, c.src);
        auto t = Empty(c.dstW, c.dstH, c.format);
        if (c.format == F::ie16g || c.format == F::ie48RGB) {
            IEResampleBilinearBicubic16(s.get(), t.get(), c.bicubic, nullptr, nullptr);
        } else {
            IEResampleBilinearBicubic(s.get(), t.get(), nullptr, c.bicubic, nullptr, nullptr);
        }
        EXPECT_EQ(Values(*t), c.expected) << c.what;
    }
}

TEST(ResampleBilinearBicubic, ChannelsStayApart) {
    TIEBitmap s(2, 2, F::ie24RGB);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) s.SetPixels_ie24RGB(x, y, TRGB{uint8_t(10 * x), uint8_t(20 * y), uint8_t(200)});
    TIEBitmap t(1, 1, F::ie24RGB);
    IEResampleBilinearBicubic(&s, &t, nullptr, false, nullptr, nullptr);
    EXPECT_EQ(t.GetPixels_ie24RGB(0, 0), (TRGB{5, 10, 200}));
}

TEST(ResampleBilinearBicubic, BilinearEnlargementTakesOneCornerAcrossAnAlphaEdge) {
    // Grey 10, 20 over 30, 40 with alphas 255, 128 over 0, 128: the corners differ, and the last
    // corner whose alpha beats some other corner is (J + 1, D + 1), not the most opaque one.
    auto s = Make(F::ie24RGB, {{10, 20}, {30, 40}});
    auto alpha = Make(F::ie8g, {{255, 128}, {0, 128}});
    auto t = Empty(4, 4, F::ie24RGB);
    IEResampleBilinearBicubic(s.get(), t.get(), alpha.get(), false, nullptr, nullptr);
    EXPECT_EQ(Values(*t)[0][0], 40);

    // Transparent left half, opaque right half: between the halves no blend, only the opaque colour.
    auto pair = Make(F::ie24RGB, {{0, 200}});
    auto edge = Make(F::ie8g, {{0, 255}});
    auto wide = Empty(4, 2, F::ie24RGB);
    IEResampleBilinearBicubic(pair.get(), wide.get(), edge.get(), false, nullptr, nullptr);
    EXPECT_EQ(Values(*wide), (Grid{{200, 200, 200, 200}, {200, 200, 200, 200}}));
    // Without alpha the same column is a blend.
    IEResampleBilinearBicubic(pair.get(), wide.get(), nullptr, false, nullptr, nullptr);
    EXPECT_EQ(Values(*wide)[0][0], 100);
    // Bicubic does not look at alpha.
    IEResampleBilinearBicubic(pair.get(), wide.get(), edge.get(), true, nullptr, nullptr);
    EXPECT_NE(Values(*wide)[0][0], 200);
}

TEST(ResampleBilinearBicubic, ProgressEndsAtExactlyHundredAndOtherFormatsAreLeftAlone) {
    auto s = Make(F::ie8g, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
    auto t = Empty(2, 3, F::ie8g);
    Progress p;
    IEResampleBilinearBicubic(s.get(), t.get(), nullptr, true, p.Event(), nullptr);
    EXPECT_EQ(p.values, (std::vector<int>{33, 66, 100}));

    TIEBitmap other(3, 3, F::ie32RGB), target(2, 2, F::ie32RGB);
    FillPattern(target, 4);
    const auto before = RowBytes(target);
    IEResampleBilinearBicubic(&other, &target, nullptr, false, nullptr, nullptr);
    IEResampleBilinearBicubic16(&other, &target, false, nullptr, nullptr);
    // Mismatched formats too.
    auto grey = Make(F::ie8g, {{1}});
    TIEBitmap rgb(2, 2, F::ie24RGB);
    FillPattern(rgb, 9);
    const auto rgbBefore = RowBytes(rgb);
    IEResampleBilinearBicubic(grey.get(), &rgb, nullptr, false, nullptr, nullptr);
    EXPECT_EQ(RowBytes(target), before);
    EXPECT_EQ(RowBytes(rgb), rgbBefore);
}

// ---- Storage ------------------------------------------------------------------------------------------------

// Rows held in a temporary file are mapped one at a time: every path must give the same pixels as
// from memory.
class ResampleNoKernelStorage : public BitmapStorageTest, public testing::WithParamInterface<BitmapStorage> {};

TEST_P(ResampleNoKernelStorage, GivesThePixelsOfAnImageInMemory) {
    const BitmapStorage storage = GetParam();
    Grid g(7, std::vector<int>(9));
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x) g[size_t(y)][size_t(x)] = (x * 37 + y * 91) % 256;
    auto reference = Make(F::ie24RGB, g);
    TIEBitmap src;
    Prepare(src, storage);
    Allocated(src, storage, 9, 7, F::ie24RGB);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x) src.SetPixels_ie24RGB(x, y, reference->GetPixels_ie24RGB(x, y));

    using Run = void (*)(TIEBitmap*, TIEBitmap*);
    const std::pair<const char*, Run> runs[] = {
        {"nearest", [](TIEBitmap* s, TIEBitmap* t) { IEResampleNoFilter(s, t, nullptr, nullptr); }},
        {"fast linear", [](TIEBitmap* s, TIEBitmap* t) { IEResampleFastLinear24(s, t, nullptr, nullptr); }},
        {"bicubic", [](TIEBitmap* s, TIEBitmap* t) { IEResampleBilinearBicubic(s, t, nullptr, true, nullptr, nullptr); }},
        {"bilinear", [](TIEBitmap* s, TIEBitmap* t) { IEResampleBilinearBicubic(s, t, nullptr, false, nullptr, nullptr); }},
    };
    for (const auto& [name, run] : runs) {
        for (const auto& [w, h] : {std::pair{4, 3}, std::pair{20, 15}, std::pair{5, 12}}) {
            auto expected = Empty(w, h, F::ie24RGB);
            run(reference.get(), expected.get());
            TIEBitmap t;
            Prepare(t, storage);
            Allocated(t, storage, w, h, F::ie24RGB);
            run(&src, &t);
            EXPECT_EQ(Values(t), Values(*expected)) << name << " " << w << "x" << h << " " << BitmapStorageName(storage);
            EXPECT_EQ(t.GetAccess(), kReadWrite) << name;
        }
    }
    // Projections read the source and write a 1-bit target.
    for (const bool whiteOverBlack : {false, true}) {
        TIEBitmap expected(4, 3, F::ie1g), t;
        IEResampleProject24(reference.get(), &expected, whiteOverBlack, nullptr, nullptr);
        Prepare(t, storage);
        Allocated(t, storage, 4, 3, F::ie1g);
        IEResampleProject24(&src, &t, whiteOverBlack, nullptr, nullptr);
        EXPECT_EQ(BitsOf(t), BitsOf(expected)) << whiteOverBlack << " " << BitmapStorageName(storage);
        EXPECT_EQ(t.GetAccess(), kReadWrite);
    }
    // The access modes set for the call are given back.
    EXPECT_EQ(src.GetAccess(), kReadWrite);
}

INSTANTIATE_TEST_SUITE_P(EveryStorage, ResampleNoKernelStorage,
                         testing::Values(BitmapStorage::Memory, BitmapStorage::Fragments, BitmapStorage::File),
                         [](const testing::TestParamInfo<BitmapStorage>& i) -> std::string {
                             switch (i.param) {
                                 case BitmapStorage::Fragments: return "Fragments";
                                 case BitmapStorage::File: return "File";
                                 default: return "Memory";
                             }
                         });
