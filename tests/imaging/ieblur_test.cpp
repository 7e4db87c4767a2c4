// Gaussian blur, shadows, the pen marker, the grey histogram and black and white by a threshold,
// against values worked out by hand.
#include "imaging/processing/ieblur.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "bitmappattern.h"
#include "bitmapstorage.h"
#include "fakeviews.h"
#include "rgbfixtures.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iesettings.h"
#include "imaging/io/iecmyk.h"
#include "imaging/processing/iepixmath.h"
#include "imaging/processing/ieproc.h"
#include "imaging/processing/ieshadow.h"
#include "imaging/processing/iethreshold.h"

using namespace imaging;
using F = TIEPixelFormat;

namespace {

std::unique_ptr<TIEBitmap> Gray8(const std::vector<std::vector<int>>& rows) {
    auto b = std::make_unique<TIEBitmap>(int32_t(rows[0].size()), int32_t(rows.size()), F::ie8g);
    for (int32_t y = 0; y < b->GetHeight(); ++y)
        for (int32_t x = 0; x < b->GetWidth(); ++x) b->SetPixels_ie8(x, y, uint8_t(rows[size_t(y)][size_t(x)]));
    return b;
}

std::vector<std::vector<int>> Gray8Values(TIEBitmap& b) {
    std::vector<std::vector<int>> rows(size_t(b.GetHeight()));
    for (int32_t y = 0; y < b.GetHeight(); ++y)
        for (int32_t x = 0; x < b.GetWidth(); ++x) rows[size_t(y)].push_back(b.GetPixels_ie8(x, y));
    return rows;
}

std::vector<bool> Bits(TIEBitmap& b) {
    std::vector<bool> bits;
    for (int32_t y = 0; y < b.GetHeight(); ++y)
        for (int32_t x = 0; x < b.GetWidth(); ++x) bits.push_back(b.GetPixels_ie1g(x, y));
    return bits;
}

} // namespace

// ---- Kernel and one-dimensional passes ----------------------------------------------------------

TEST(GaussianKernel, WeightsAndTrimmedWidth) {
    TIEGaussianKernel k;
    IEBuildGaussianKernel(k, 1.0);
    // exp(-i^2/2) normalised to 65536, rounded half to even: 26145, 15858, 3538, 290, 9
    EXPECT_EQ(k.Weight(0), 26145);
    EXPECT_EQ(k.Weight(1), 15858);
    EXPECT_EQ(k.Weight(-1), 15858);
    EXPECT_EQ(k.Weight(2), 3538);
    EXPECT_EQ(k.HalfWidth, 4);  // weight 5 rounds to 0
    EXPECT_EQ(k.Weight(5), 0);

    // So small that only the centre has weight: one tap each side is still kept.
    IEBuildGaussianKernel(k, 0.01);
    EXPECT_EQ(k.HalfWidth, 1);
    EXPECT_EQ(k.Weight(0), 65536);
    EXPECT_EQ(k.Weight(1), 0);

    // However wide, never more than 100 taps a side.
    IEBuildGaussianKernel(k, 1e6);
    EXPECT_EQ(k.HalfWidth, 100);
}

TEST(GaussianKernel, RowPassesRepeatTheEdges) {
    TIEGaussianKernel k;
    IEBuildGaussianKernel(k, 1.0);
    const uint8_t impulse[5] = {0, 0, 255, 0, 0};
    uint8_t out[5] = {};
    IEGaussianBlurRow8(k, impulse, out, 5);
    EXPECT_EQ(std::vector<int>(out, out + 5), (std::vector<int>{14, 62, 102, 62, 14}));

    // A step: the edges repeat the first and the last sample, so the ends stay where they were.
    const uint8_t step[8] = {0, 0, 0, 0, 200, 200, 200, 200};
    uint8_t s[8] = {};
    IEGaussianBlurRow8(k, step, s, 8);
    EXPECT_EQ(s[0], 0);
    EXPECT_EQ(s[7], 200);
    EXPECT_LT(s[3], 100);
    EXPECT_GT(s[4], 100);

    // One sample: every tap reads it.
    const uint8_t one = 77;
    uint8_t o = 0;
    IEGaussianBlurRow8(k, &one, &o, 1);
    EXPECT_EQ(o, 77);

    // The 24-bit pass keeps the channels apart.
    const TRGB px[3] = {RGB(0, 0, 0), RGB(255, 0, 90), RGB(0, 0, 0)};
    TRGB po[3];
    IEGaussianBlurRow24(k, px, po, 3);
    EXPECT_EQ(po[1].g, 0);
    EXPECT_GT(po[0].r, 0);
    EXPECT_GT(po[1].r, po[1].b);
}

// ---- Whole-image blur ------------------------------------------------------------------------------

class GaussianBlurStorage : public BitmapStorageTest {};

TEST_F(GaussianBlurStorage, SameResultInEveryStorage) {
    // An impulse spreads the same way along rows and columns, whatever holds the rows; 40 columns
    // cross a strip boundary of the column pass.
    std::vector<std::vector<int>> reference;
    for (const BitmapStorage s : kEveryBitmapStorage) {
        SCOPED_TRACE(BitmapStorageName(s));
        TIEBitmap b;
        Prepare(b, s);
        Allocated(b, s, 40, 9, F::ie8g);
        b.Fill(10);
        b.SetPixels_ie8(33, 4, 250);
        IEGaussianBlur(&b, nullptr, 1.0, nullptr);
        auto values = Gray8Values(b);
        EXPECT_EQ(values[4][32], values[3][33]);  // symmetric in x and y
        EXPECT_EQ(values[4][34], values[5][33]);
        EXPECT_GT(values[4][33], values[4][32]);
        EXPECT_EQ(values[0][0], 10);
        if (reference.empty()) reference = values;
        EXPECT_EQ(values, reference);
    }
}

TEST(GaussianBlur, LeavesWhatItMustNotChange) {
    // uniform images, radius 0, negative or not a number, and formats it does not take
    struct Case {
        F format;
        double radius;
    };
    for (const Case c : {Case{F::ie24RGB, 3}, Case{F::ie8g, 0}, Case{F::ie8g, -2},
                         Case{F::ie8g, std::numeric_limits<double>::quiet_NaN()}, Case{F::ie16g, 3}, Case{F::ie32f, 3}}) {
        SCOPED_TRACE(int(c.format));
        TIEBitmap b(7, 5, c.format);
        b.Fill(0);
        if (c.radius == 3 && c.format == F::ie24RGB) {
            b.Fill(0x204060);
        } else {
            b.SetPixels(3, 2, RGB(200, 200, 200));
        }
        const auto before = RowBytes(b);
        IEGaussianBlur(&b, nullptr, c.radius, nullptr);
        EXPECT_EQ(RowBytes(b), before);
    }
}

TEST(GaussianBlur, ProgressCountsRowsThenColumns) {
    TIEBitmap b(6, 4, F::ie24RGB);
    b.Fill(0);
    std::vector<int> seen;
    IEGaussianBlur(&b, &b, 2.0, [&](void* sender, int32_t per) {
        EXPECT_EQ(sender, &b);
        seen.push_back(per);
    });
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), 0);
    EXPECT_EQ(seen.back(), 90);  // Trunc(9 * 100 / 10) after the last column
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

TEST(GaussianBlur, GrayRectangleTouchesNothingOutside) {
    auto b = Gray8({{0, 0, 0, 0, 0, 0},
                    {0, 0, 0, 0, 0, 0},
                    {0, 0, 255, 0, 0, 0},
                    {0, 0, 0, 0, 0, 0},
                    {90, 90, 90, 90, 90, 90}});
    IEGaussianBlurGray(b.get(), 1, 1, 3, 3, 1.0);
    const auto v = Gray8Values(*b);
    for (int x = 0; x < 6; ++x) EXPECT_EQ(v[0][size_t(x)], 0) << x;
    for (int x = 0; x < 6; ++x) EXPECT_EQ(v[4][size_t(x)], 90) << x;  // the row below is not read either
    EXPECT_EQ(v[2][5], 0);
    EXPECT_GT(v[1][1], 0);
    EXPECT_LT(v[2][2], 255);

    // Corners beyond the image are clamped into it.
    auto whole = Gray8({{0, 0, 0}, {0, 255, 0}, {0, 0, 0}});
    IEGaussianBlurGray(whole.get(), -5, -5, 50, 50, 1.0);
    EXPECT_GT(whole->GetPixels_ie8(0, 0), 0);
}

// ---- Shadows ---------------------------------------------------------------------------------------

TEST(Shadows, Growth) {
    struct Case {
        int32_t ox, oy;
        double radius;
        int32_t growth;
    };
    for (const Case c : {Case{0, 0, 0, 1}, Case{3, -7, 2.5, 26}, Case{0, 0, 0.1, 1}, Case{-2, 1, 1.9, 13}})
        EXPECT_EQ(IEShadowGrowth(c.ox, c.oy, c.radius), c.growth) << c.ox << " " << c.oy << " " << c.radius;
}

namespace {

// A 24-bit image of w x h, red, whose alpha is opaque on the square x0..x1, y0..y1, 0 elsewhere.
std::unique_ptr<TIEBitmap> Shape(int32_t w, int32_t h, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    auto b = std::make_unique<TIEBitmap>(w, h, F::ie24RGB);
    b->Fill(0x0000FF);
    b->GetAlphaChannel()->Fill(0);
    b->GetAlphaChannel()->FillRect(x0, y0, x1, y1, 255);
    return b;
}

} // namespace

TEST(Shadows, SoftShadowFallsOnTheTransparentSide) {
    const TRGB shadow = RGB(10, 20, 30);
    auto strong = Shape(20, 20, 5, 5, 9, 9);
    IEAddSoftShadow(strong.get(), 3, 3, 1.5, 100, false, shadow, nullptr, nullptr);
    TIEBitmap* a = strong->GetAlphaChannel();
    EXPECT_EQ(strong->GetWidth(), 20);
    EXPECT_EQ(a->GetPixels_ie8(7, 7), 255);
    EXPECT_TRUE(IEEqualRGB(strong->GetPixels_ie24RGB(7, 7), RGB(255, 0, 0)));  // the shape stays
    EXPECT_GT(a->GetPixels_ie8(12, 12), 0);                                     // shadow below right
    EXPECT_TRUE(IEEqualRGB(strong->GetPixels_ie24RGB(12, 12), shadow));
    EXPECT_EQ(a->GetPixels_ie8(2, 2), 0);  // nothing above left
    EXPECT_TRUE(IEEqualRGB(strong->GetPixels_ie24RGB(2, 2), RGB(255, 0, 0)));
    EXPECT_FALSE(a->GetFull());

    // Intensity 0 divides the shadow's alpha by 3.
    auto weak = Shape(20, 20, 5, 5, 9, 9);
    IEAddSoftShadow(weak.get(), 3, 3, 1.5, 0, false, shadow, nullptr, nullptr);
    const int s = strong->GetAlphaChannel()->GetPixels_ie8(12, 12);
    EXPECT_EQ(weak->GetAlphaChannel()->GetPixels_ie8(12, 12), s / 3);
}

TEST(Shadows, SoftShadowAdaptsTheCanvasAndLosesWhatLeavesIt) {
    auto b = Shape(10, 10, 2, 2, 7, 7);
    IEAddSoftShadow(b.get(), 2, 0, 1.0, 100, true, RGB(0, 0, 0), nullptr, nullptr);
    // growth = 2 * 2 + 5 = 9, content centred (4 columns and rows before it)
    EXPECT_EQ(b->GetWidth(), 19);
    EXPECT_EQ(b->GetHeight(), 19);
    EXPECT_EQ(b->GetAlphaChannel()->GetPixels_ie8(4 + 4, 4 + 4), 255);
    EXPECT_TRUE(IEEqualRGB(b->GetPixels_ie24RGB(8, 8), RGB(255, 0, 0)));

    // A large offset without adapting: the shadow leaves the canvas and nothing wraps around.
    auto off = Shape(10, 10, 0, 0, 3, 3);
    IEAddSoftShadow(off.get(), 50, 50, 1.0, 100, false, RGB(0, 0, 0), nullptr, nullptr);
    EXPECT_EQ(off->GetAlphaChannel()->GetPixels_ie8(9, 9), 0);
    EXPECT_EQ(off->GetAlphaChannel()->GetPixels_ie8(1, 1), 255);
}

// The canvas grows by the formula up to what the shadow can fill: a radius counts up to 50 (the blur
// reaches 100 pixels at most), an offset up to the picture's size plus that reach.
TEST(Shadows, TheAdaptedCanvasGrowsOnlyForWhatTheShadowCanShow) {
    const struct {
        double radius;
        int32_t ox, oy, size;
    } cases[] = {
        {50, 50, -50, 10 + 100 + 250},  // the dialog's largest values, as the formula says
        {200, 0, 0, 10 + 250},
        {3, 0, -400, 10 + 220 + 15},
        {1e9, INT_MAX, INT_MIN, 10 + 220 + 250},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.radius) + " " + std::to_string(c.ox) + " " + std::to_string(c.oy));
        auto b = Shape(10, 10, 2, 2, 7, 7);
        IEAddSoftShadow(b.get(), c.ox, c.oy, c.radius, 100, true, RGB(0, 0, 0), nullptr, nullptr);
        EXPECT_EQ(b->GetWidth(), c.size);
        EXPECT_EQ(b->GetHeight(), c.size);
        const int32_t centre = (c.size - 10) / 2 + 4;  // the shape stays in the middle
        EXPECT_EQ(b->GetAlphaChannel()->GetPixels_ie8(centre, centre), 255);
    }
}

TEST(Shadows, SoftShadowOnOneBitImagesIsBlack) {
    TIEBitmap b(12, 12, F::ie1g);
    b.Fill(1);
    b.GetAlphaChannel()->Fill(0);
    b.GetAlphaChannel()->FillRect(3, 3, 6, 6, 255);
    IEAddSoftShadow(&b, 2, 2, 1.0, 100, false, RGB(255, 255, 255), nullptr, nullptr);
    EXPECT_FALSE(b.GetPixels_ie1g(8, 8));  // black whatever the shadow colour
    EXPECT_TRUE(b.GetPixels_ie1g(4, 4));
    EXPECT_TRUE(b.GetPixels_ie1g(0, 0));
}

TEST(Shadows, InnerShadowTintsTheBorderOnly) {
    TIEBitmap b(30, 30, F::ie24RGB);
    b.Fill(0xFFFFFF);
    IEAddInnerShadow(&b, 0, 0, 2.0, RGB(0, 0, 0), nullptr, nullptr);
    EXPECT_LT(b.GetPixels_ie24RGB(0, 15).r, 255);   // the edge is pulled towards black
    EXPECT_EQ(b.GetPixels_ie24RGB(15, 15).r, 255);  // the middle is not
    EXPECT_EQ(b.GetPixels_ie24RGB(0, 15).r, b.GetPixels_ie24RGB(29, 15).r);
    EXPECT_EQ(b.GetAlphaChannel()->GetPixels_ie8(0, 0), 255);  // alpha unchanged
}

// ---- Component members ------------------------------------------------------------------------------

TEST(BlurOperations, UndoCaptionsAndNoOpRadius) {
    TIEBitmap b(8, 8, F::ie24RGB);
    b.Fill(0);
    b.SetPixels(4, 4, RGB(255, 255, 255));
    auto proc = TRovodErProc::CreateFromBitmap(&b);
    proc->SetAutoUndo(true);
    proc->SetUndoLimit(5);
    int finished = 0;
    proc->OnFinishWork = [&](void*) { ++finished; };
    const auto before = RowBytes(b);
    proc->Blur(0);
    EXPECT_EQ(RowBytes(b), before);
    EXPECT_EQ(proc->GetUndoCaptions(0), "Blur 0.00");
    proc->Blur(1.5);
    EXPECT_NE(RowBytes(b), before);
    EXPECT_EQ(proc->GetUndoCaptions(0), "Blur 1.50");
    proc->AddSoftShadow(1, 1, 1, false, 0, 50);
    EXPECT_EQ(proc->GetUndoCaptions(0), "AddSoftShadow");
    proc->AddInnerShadow(1, 1, 1, 0);
    EXPECT_EQ(proc->GetUndoCaptions(0), "AddInnerShadow");
    EXPECT_EQ(finished, 4);
}

namespace {

class AroundView : public FakeView {
public:
    void UpdateAround(int32_t x, int32_t y, int32_t HalfSide) override { around.push_back({x, y, HalfSide}); }
    std::vector<std::array<int32_t, 3>> around;
};

} // namespace

TEST(PenMarker, PaintsTheDiscOverTheBackgroundOnly) {
    AroundView view;
    view.image = std::make_unique<TIEBitmap>(15, 15, F::ie24RGB);
    TIEBitmap& b = *view.image;
    b.Fill(0x101010);
    b.SetPixels(9, 7, RGB(200, 0, 0));  // not background: stays
    b.SetPixels(5, 7, RGB(20, 16, 16));  // within tolerance 4: painted
    b.GetAlphaChannel()->Fill(0);
    TRovodErProc proc;
    proc.SetAttachedRovodEr(&view);
    proc.SetAutoUndo(true);
    int finished = 0;
    proc.OnFinishWork = [&](void*) { ++finished; };

    proc.PaintPenMarker(7, 7, 4, 0x0000FF, 0x101010, 4);
    EXPECT_TRUE(IEEqualRGB(b.GetPixels_ie24RGB(7, 7), RGB(255, 0, 0)));
    EXPECT_TRUE(IEEqualRGB(b.GetPixels_ie24RGB(5, 7), RGB(255, 0, 0)));
    EXPECT_TRUE(IEEqualRGB(b.GetPixels_ie24RGB(7, 9), RGB(255, 0, 0)));
    EXPECT_TRUE(IEEqualRGB(b.GetPixels_ie24RGB(9, 7), RGB(200, 0, 0)));
    EXPECT_TRUE(IEEqualRGB(b.GetPixels_ie24RGB(7, 10), RGB(16, 16, 16)));  // beyond the radius
    EXPECT_EQ(b.GetAlphaChannel()->GetPixels_ie8(7, 9), 255);
    EXPECT_EQ(b.GetAlphaChannel()->GetPixels_ie8(9, 7), 0);
    ASSERT_EQ(view.around.size(), 1u);
    EXPECT_EQ(view.around[0], (std::array<int32_t, 3>{7, 7, 3}));
    EXPECT_EQ(proc.GetUndoCount(), 0);
    EXPECT_EQ(finished, 0);

    // Width 1 paints the centre only; a point outside paints nothing; the disc is clipped.
    b.Fill(0x101010);
    proc.PaintPenMarker(3, 3, 1, 0x00FF00, 0x101010, 0);
    EXPECT_TRUE(IEEqualRGB(b.GetPixels_ie24RGB(3, 3), RGB(0, 255, 0)));
    EXPECT_TRUE(IEEqualRGB(b.GetPixels_ie24RGB(4, 3), RGB(16, 16, 16)));
    const auto before = RowBytes(b);
    proc.PaintPenMarker(15, 3, 9, 0x00FF00, 0x101010, 0);
    proc.PaintPenMarker(-1, 3, 9, 0x00FF00, 0x101010, 0);
    EXPECT_EQ(RowBytes(b), before);
    proc.PaintPenMarker(0, 0, 9, 0x00FF00, 0x101010, 0);
    EXPECT_TRUE(IEEqualRGB(b.GetPixels_ie24RGB(0, 4), RGB(0, 255, 0)));
}

// ---- Histogram and threshold ---------------------------------------------------------------------

TEST(GrayHistogram, BinsStayInRange) {
    TIEGrayHistogram hist{};
    // floats outside 0..1 (and not a number) land at the ends
    TIEBitmap f(4, 1, F::ie32f);
    f.SetPixels_ie32f(0, 0, -3.0f);
    f.SetPixels_ie32f(1, 0, 7.5f);
    f.SetPixels_ie32f(2, 0, 0.5f);
    f.SetPixels_ie32f(3, 0, std::numeric_limits<float>::quiet_NaN());
    IECalcGrayHistogram(&f, hist);
    EXPECT_EQ(hist[0], 2);
    EXPECT_EQ(hist[255], 1);
    EXPECT_EQ(hist[127], 1);

    // grey weights summing above 100 give levels above 255: counted as 255
    GreyWeightsScope heavy(100, 100, 100);
    TIEBitmap c(2, 1, F::ie24RGB);
    c.SetPixels(0, 0, RGB(255, 255, 255));
    c.SetPixels(1, 0, RGB(50, 0, 0));
    IECalcGrayHistogram(&c, hist);
    EXPECT_EQ(hist[255], 1);
    EXPECT_EQ(hist[50], 1);
}

TEST(GrayHistogram, BinPerFormat) {
    struct Case {
        F format;
        TRGB colour;  // written with SetPixels
        int bin;
    };
    // default weights 21, 71, 8
    for (const Case c : {Case{F::ie1g, RGB(255, 255, 255), 1}, Case{F::ie8g, RGB(77, 77, 77), 77},
                         Case{F::ie24RGB, RGB(100, 200, 50), (100 * 21 + 200 * 71 + 50 * 8) / 100},
                         Case{F::ie32RGB, RGB(100, 200, 50), (100 * 21 + 200 * 71 + 50 * 8) / 100},
                         Case{F::ie48RGB, RGB(100, 200, 50), (100 * 21 + 200 * 71 + 50 * 8) / 100},
                         Case{F::ie16g, RGB(180, 180, 180), 180}}) {
        SCOPED_TRACE(int(c.format));
        TIEBitmap b(1, 1, c.format);
        b.SetPixels(0, 0, c.colour);
        TIEGrayHistogram hist{};
        IECalcGrayHistogram(&b, hist);
        EXPECT_EQ(hist[size_t(c.bin)], 1);
    }
    TIEBitmap p(1, 1, F::ie8p);
    p.SetPalette(3, RGB(0, 100, 0));
    p.SetPixels_ie8(0, 0, 3);
    TIEGrayHistogram hist{};
    IECalcGrayHistogram(&p, hist);
    EXPECT_EQ(hist[71], 1);
}

namespace {

// Source pixels of grey levels 127 and 128 in the given format, thresholded at 128.
std::vector<bool> ThresholdBoth(F format, int32_t threshold) {
    TIEBitmap src(2, 1, format);
    const auto put = [&](int32_t x, int level) {
        switch (format) {
            case F::ie16g: src.SetPixels_ie16g(x, 0, uint16_t(level * 256 + 255)); break;
            case F::ie32f: src.SetPixels_ie32f(x, 0, (level + 0.5f) / 255.0f); break;
            case F::ie48RGB: {
                const auto w = uint16_t(level * 256 + 200);
                src.SetPixels_ie48RGB(x, 0, TRGB48{w, w, w});
                break;
            }
            case F::ie8p:
                src.SetPalette(x + 10, RGB(level, level, level));
                src.SetPixels_ie8(x, 0, uint8_t(x + 10));
                break;
            default: src.SetPixels(x, 0, RGB(level, level, level));
        }
    };
    put(0, 127);
    put(1, 128);
    TIEBitmap dst(2, 1, F::ie1g);
    dst.Fill(0);
    TProgressRec progress;
    IEThresholdToBW(&src, &dst, threshold, progress);
    return Bits(dst);
}

} // namespace

TEST(ThresholdToBW, GreyAtOrAboveTheThresholdIsWhite) {
    for (const F f : {F::ie8g, F::ie16g, F::ie32f, F::ie24RGB, F::ie32RGB, F::ie48RGB, F::ie8p}) {
        SCOPED_TRACE(int(f));
        EXPECT_EQ(ThresholdBoth(f, 128), (std::vector<bool>{false, true}));
        EXPECT_EQ(ThresholdBoth(f, 0), (std::vector<bool>{true, true}));
        EXPECT_EQ(ThresholdBoth(f, 256), (std::vector<bool>{false, false}));
    }
}

TEST(ThresholdToBW, OtherFormatsConvertTheirColours) {
    // CMYK and Lab go through RGB; grey weights of 100, 0, 0 make red alone decide
    GreyWeightsScope redOnly(100, 0, 0);
    TIEBitmap cmyk(2, 1, F::ieCMYK);
    TRGB dark, light;
    cmyk.SetPixels_ieCMYK(0, 0, TCMYK{100, 255, 255, 255});
    cmyk.SetPixels_ieCMYK(1, 0, TCMYK{200, 255, 255, 255});
    IECMYKToRGBPixel(TCMYK{100, 255, 255, 255}, dark);
    IECMYKToRGBPixel(TCMYK{200, 255, 255, 255}, light);
    TIEBitmap dst(2, 1, F::ie1g);
    TProgressRec progress;
    IEThresholdToBW(&cmyk, &dst, (dark.r + light.r) / 2 + 1, progress);
    EXPECT_EQ(Bits(dst), (std::vector<bool>{false, true}));

    TIEBitmap lab(2, 1, F::ieCIELab);
    lab.SetPixels_ieCIELab(0, 0, IERGBToCIELab(RGB(30, 30, 30)));
    lab.SetPixels_ieCIELab(1, 0, IERGBToCIELab(RGB(220, 220, 220)));
    IEThresholdToBW(&lab, &dst, 128, progress);
    EXPECT_EQ(Bits(dst), (std::vector<bool>{false, true}));
}

TEST(ThresholdToBW, AutomaticThresholds) {
    TProgressRec progress;
    // A uniform image has no maximum-entropy split: the threshold stays -2, so all is white.
    TIEBitmap uniform(5, 3, F::ie8g);
    uniform.Fill(0);
    TIEBitmap out(5, 3, F::ie1g);
    out.Fill(0);
    IEThresholdToBW(&uniform, &out, kIEThresholdMaximumEntropy, progress);
    EXPECT_EQ(Bits(out), std::vector<bool>(15, true));

    // Two populations are split between them by either automatic threshold (the entropy is the
    // same for every split between them; the lowest, 42, is taken).
    auto two = Gray8({{40, 41, 40, 200, 201, 200}, {41, 40, 41, 201, 200, 201}});
    const std::vector<bool> split{false, false, false, true, true, true, false, false, false, true, true, true};
    for (const int32_t t : {kIEThresholdMaximumEntropy, kIEThresholdAverage}) {
        TIEBitmap bw(6, 2, F::ie1g);
        IEThresholdToBW(two.get(), &bw, t, progress);
        EXPECT_EQ(Bits(bw), split) << t;
    }
}

TEST(ThresholdToBW, FloatsBeyondOneAreWhite) {
    TIEBitmap f(3, 1, F::ie32f);
    f.SetPixels_ie32f(0, 0, 1.0039f);
    f.SetPixels_ie32f(1, 0, std::numeric_limits<float>::quiet_NaN());
    f.SetPixels_ie32f(2, 0, -0.5f);
    TIEBitmap bw(3, 1, F::ie1g);
    TProgressRec progress;
    IEThresholdToBW(&f, &bw, 255, progress);
    EXPECT_EQ(Bits(bw), (std::vector<bool>{true, false, false}));
}

TEST(ThresholdToBW, OneBitCopiedPaddingKeptTargetChecked) {
    TProgressRec progress;
    TIEBitmap one(9, 2, F::ie1g);
    one.Fill(0);
    one.SetPixels_ie1g(8, 1, true);
    TIEBitmap copy(9, 2, F::ie1g);
    IEThresholdToBW(&one, &copy, 256, progress);
    EXPECT_EQ(Bits(copy), Bits(one));

    // padding bits of the target rows are not touched
    TIEBitmap src(3, 1, F::ie8g);
    src.Fill(255);
    TIEBitmap bw(3, 1, F::ie1g);
    std::memset(bw.GetScanLine(0), 0x0F, size_t(bw.RowLen64()));
    int reports = 0, last = -1;
    progress.fOnProgress = [&](void*, int32_t per) { ++reports, last = per; };
    IEThresholdToBW(&src, &bw, 10, progress);
    EXPECT_EQ(bw.GetScanLine(0)[0], 0xEF);
    EXPECT_EQ(last, 66);  // Trunc(1 * 100 / 1.5)

    // a target of the wrong size or format is refused
    TIEBitmap small(2, 1, F::ie1g), gray(3, 1, F::ie8g);
    EXPECT_THROW(IEThresholdToBW(&src, &small, 10, progress), EIEException);
    EXPECT_THROW(IEThresholdToBW(&src, &gray, 10, progress), EIEException);
}
