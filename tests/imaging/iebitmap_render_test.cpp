/*
 * Checks how a bitmap is drawn onto another one, by building tiny pictures whose correct result
 * can be worked out by hand and reading single pixels back. Two helpers make the source and the
 * destination, a third compares a pixel, and the destination starts in a colour that shows whether
 * a pixel was written at all. The tests go from plain copies through weights, scaling, blending
 * and source formats to reused lookup tables, system bitmaps, virtual images and CMYK colour.
 * Source settings such as alpha, offsets and contrast have to be set before the drawing call that
 * is to use them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "imaging/container/iebitmap.h"
#include "imaging/container/ieblend.h"
#include "imaging/container/iesettings.h"
#include "imaging/io/iecmyk.h"
#include "imaging/io/ieicc.h"
#include "platform/graphics/bitmap.h"
#include "cmykformula.h"
#include "rgbfixtures.h"

using namespace imaging;
using F = TIEPixelFormat;
using Op = TIERenderOperation;

namespace {

// Compares the channels one by one, so a failure names both the channel and the position. It uses
// EXPECT, so a loop over many pixels goes on and reports each bad one.
void ExpectPixel(TIEBitmap& b, int32_t x, int32_t y, TRGB want) {
    const TRGB got = b.GetPixels_ie24RGB(x, y);
    EXPECT_EQ(got.r, want.r) << "at " << x << "," << y;
    EXPECT_EQ(got.g, want.g) << "at " << x << "," << y;
    EXPECT_EQ(got.b, want.b) << "at " << x << "," << y;
}

std::unique_ptr<TIEBitmap> Filled(int32_t w, int32_t h, TRGB c) {
    auto b = std::make_unique<TIEBitmap>(w, h, F::ie24RGB);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) b->SetPixels_ie24RGB(x, y, c);
    return b;
}

// Source column x has the colour (x, 0, 0).
std::unique_ptr<TIEBitmap> Ramp(int32_t w, int32_t h) {
    auto b = std::make_unique<TIEBitmap>(w, h, F::ie24RGB);
    // Red carries the column and green the row, so a pixel found in a destination tells which
    // source pixel it was taken from. Sizes must stay below 256 for that to be unambiguous.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) b->SetPixels_ie24RGB(x, y, RGB(x, y, 0));
    return b;
}

} // namespace

TEST(Render, OneToOneCopiesTheSpanOnly) {
    auto src = Ramp(3, 2);
    auto dst = Filled(6, 4, RGB(9, 9, 9));
    src->DrawToTIEBitmap(dst.get(), 2, 1);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 6; ++x) {
            // The 3 x 2 source placed at (2, 1) covers columns 2..4 and rows 1..2; the remaining
            // pixels must keep the ground colour 9.
            const bool inside = x >= 2 && x < 5 && y >= 1 && y < 3;
            ExpectPixel(*dst, x, y, inside ? RGB(x - 2, y - 1, 0) : RGB(9, 9, 9));
        }
}

TEST(Render, TransparencyAndOpacityWeighTheSourceOnce) {
    struct Case {
        int32_t transparency;
        double opacity;
        int want;  // 0 under 255
    };
    // Without alpha the weight is Trunc(Opacity x Transparency): opacity 0.5 blends at half.
    const Case cases[] = {{255, 1, 255}, {128, 1, 128}, {255, 0.5, 127}, {128, 0.5, 64}, {0, 1, 0}, {255, 0, 0}};
    // White over black makes the resulting channel equal to the weight itself: 0.5 x 255 = 127.5
    // is cut to 127, and 0.5 x 128 gives 64. If the opacity were applied twice, the fourth case
    // would give 32.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.transparency << " / " << c.opacity);
        auto src = Filled(2, 2, RGB(255, 255, 255));
        auto dst = Filled(2, 2, RGB(0, 0, 0));
        src->RenderToTIEBitmapEx(dst.get(), 0, 0, 2, 2, 0, 0, 2, 2, c.transparency, TResampleFilter::rfNone,
                                 Op::ielNormal, c.opacity);
        ExpectPixel(*dst, 1, 1, RGB(c.want, c.want, c.want));
    }
}

TEST(Render, AlphaChannelWeighsEachPixel) {
    auto src = Filled(3, 1, RGB(200, 200, 200));
    TIEBitmap* alpha = src->GetAlphaChannel();
    const uint8_t values[] = {0, 255, 51};
    std::memcpy(alpha->GetScanLine(0), values, 3);
    // The values went in through a raw row pointer, which cannot tell the channel that it is no
    // longer opaque. The flag has to be cleared by hand, or the values would be ignored as in the
    // second half of this test.
    alpha->SetFull(false);
    auto dst = Filled(3, 1, RGB(100, 100, 100));
    src->RenderToTIEBitmapEx(dst.get(), 0, 0, 3, 1, 0, 0, 3, 1, 255, TResampleFilter::rfNone, Op::ielNormal, 1);
    ExpectPixel(*dst, 0, 0, RGB(100, 100, 100));
    ExpectPixel(*dst, 1, 0, RGB(200, 200, 200));
    // An alpha of 51 is a fifth of 255, so the result is 100 + (200 - 100) / 5 = 120.
    ExpectPixel(*dst, 2, 0, RGB(120, 120, 120));

    // A channel flagged full is not looked at: the pixels are drawn opaque.
    alpha->SetFull(true);
    auto dst2 = Filled(3, 1, RGB(100, 100, 100));
    src->RenderToTIEBitmapEx(dst2.get(), 0, 0, 3, 1, 0, 0, 3, 1, 255, TResampleFilter::rfNone, Op::ielNormal, 1);
    ExpectPixel(*dst2, 0, 0, RGB(200, 200, 200));
}

TEST(Render, ScalingAndClipping) {
    auto src = Ramp(40, 1);
    // Enlarging 2:4 repeats each column twice.
    auto wide = Filled(4, 1, RGB(0, 0, 0));
    // The destination rectangle comes first in the arguments and the source rectangle second: four
    // columns from 0 are filled from two source columns starting at 5.
    src->RenderToTIEBitmapEx(wide.get(), 0, 0, 4, 1, 5, 0, 2, 1, 255, TResampleFilter::rfNone, Op::ielNormal, 1);
    const int wantWide[] = {5, 5, 6, 6};
    for (int32_t x = 0; x < 4; ++x) ExpectPixel(*wide, x, 0, RGB(wantWide[x], 0, 0));

    // Reducing 2:1 with 10 destination columns hidden on the left starts 20 source columns in.
    auto dst = Filled(10, 1, RGB(0, 0, 0));
    // The 20 destination columns run from -10 to 9 and each stands for two source columns. Visible
    // column 0 is the eleventh, hence source column 20, and column 9 shows source column 38.
    src->RenderToTIEBitmapEx(dst.get(), -10, 0, 20, 1, 0, 0, 40, 1, 255, TResampleFilter::rfNone, Op::ielNormal, 1);
    for (int32_t x = 0; x < 10; ++x) ExpectPixel(*dst, x, 0, RGB(20 + 2 * x, 0, 0));

    // Entirely outside: nothing.
    auto untouched = Filled(2, 1, RGB(7, 7, 7));
    // The drawing would begin at column 5 of a destination that is only 2 wide, so the clipped
    // range is empty and the call must return without writing.
    src->RenderToTIEBitmapEx(untouched.get(), 5, 0, 4, 1, 0, 0, 4, 1, 255, TResampleFilter::rfNone, Op::ielNormal, 1);
    ExpectPixel(*untouched, 0, 0, RGB(7, 7, 7));
    ExpectPixel(*untouched, 1, 0, RGB(7, 7, 7));
}

TEST(Render, FilteredScalingKeepsAUniformColourAndItsAlpha) {
    auto src = Filled(8, 8, RGB(10, 120, 230));
    TIEBitmap* alpha = src->GetAlphaChannel();
    for (int32_t y = 0; y < 8; ++y) std::memset(alpha->GetScanLine(y), 0, 8);
    alpha->SetFull(false);
    auto dst = Filled(3, 3, RGB(50, 50, 50));
    // The filter has to scale the alpha values together with the colours. If it dropped them, the
    // centre would turn to (10, 120, 230) instead of keeping 50.
    src->RenderToTIEBitmapEx(dst.get(), 0, 0, 3, 3, 0, 0, 8, 8, 255, TResampleFilter::rfTriangle, Op::ielNormal, 1);
    ExpectPixel(*dst, 1, 1, RGB(50, 50, 50));  // fully transparent everywhere
    // Without the alpha channel the same source is opaque, so the next drawing must replace every
    // pixel.
    src->RemoveAlphaChannel(false);
    // Lanczos has negative weights, so a uniform colour comes out unchanged only if the weights of
    // each destination pixel add up to one, also at the borders.
    src->RenderToTIEBitmapEx(dst.get(), 0, 0, 3, 3, 0, 0, 8, 8, 255, TResampleFilter::rfLanczos3, Op::ielNormal, 1);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 3; ++x) ExpectPixel(*dst, x, y, RGB(10, 120, 230));
}

TEST(Render, BlendOperationAndStereoRows) {
    auto src = Filled(2, 4, RGB(1, 2, 3));
    auto dst = Filled(2, 4, RGB(10, 20, 30));
    src->RenderToTIEBitmapEx(dst.get(), 0, 0, 2, 4, 0, 0, 2, 4, 255, TResampleFilter::rfNone, Op::ielStereoEven, 1);
    for (int32_t y = 0; y < 4; ++y) ExpectPixel(*dst, 1, y, y % 2 == 0 ? RGB(1, 2, 3) : RGB(10, 20, 30));
    // The operation's result is then weighed by the transparency.
    auto add = Filled(1, 1, RGB(100, 100, 100));
    auto one = Filled(1, 1, RGB(100, 100, 100));
    // The sum 100 + 100 = 200 is computed first and then mixed with the old value at 128 / 255:
    // 100 + 100 x 128 / 255 is 150 after truncation.
    one->RenderToTIEBitmapEx(add.get(), 0, 0, 1, 1, 0, 0, 1, 1, 128, TResampleFilter::rfNone, Op::ielAdd, 1);
    ExpectPixel(*add, 0, 0, RGB(150, 150, 150));
}

TEST(Render, SourceFormatsToColour) {
    struct Case {
        F format;
        std::vector<uint8_t> pixel;
        double black, white;
        TRGB want;
    };
    // Going to 8 bits keeps the high byte of each 16-bit value: 0x00FF becomes 0, where rounding
    // would give 1.
    const uint16_t w48[] = {0x1234, 0xABCD, 0x00FF};
    std::vector<uint8_t> p48(6);
    std::memcpy(p48.data(), w48, 6);
    const uint16_t g16 = 0x8091;
    std::vector<uint8_t> p16(2);
    std::memcpy(p16.data(), &g16, 2);
    // With a black value of 100 and a white value of 200, a grey of 150 becomes 50 x 255 / 100 =
    // 127.5, cut to 127, and 250 lies above white and is capped at 255. Where both are 0, the
    // values are expected without any stretching. In ie1g the top bit of the byte is the leftmost
    // pixel, and in ie32RGB the bytes are blue, green, red and a fourth one that must not affect
    // the colour.
    const Case cases[] = {
        {F::ie48RGB, p48, 0, 0, RGB(0x12, 0xAB, 0x00)},
        {F::ie16g, p16, 0, 0, RGB(0x80, 0x80, 0x80)},
        {F::ie8g, {150}, 100, 200, RGB(127, 127, 127)},  // display range
        {F::ie8g, {250}, 100, 200, RGB(255, 255, 255)},
        {F::ie1g, {0x80}, 0, 0, RGB(255, 255, 255)},
        {F::ie32RGB, {3, 2, 1, 99}, 0, 0, RGB(1, 2, 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "format " << int(c.format));
        TIEBitmap src(1, 1, c.format);
        std::memcpy(src.GetScanLine(0), c.pixel.data(), c.pixel.size());
        src.SetBlackValue(c.black);
        src.SetWhiteValue(c.white);
        auto dst = Filled(1, 1, RGB(5, 5, 5));
        src.DrawToTIEBitmap(dst.get(), 0, 0);
        ExpectPixel(*dst, 0, 0, c.want);
    }
}

TEST(Render, ChannelOffsetsAndContrast) {
    auto src = Filled(1, 1, RGB(100, 100, 100));
    src->SetChannelOffset(0, 10);
    auto dst = Filled(1, 1, RGB(0, 0, 0));
    src->DrawToTIEBitmap(dst.get(), 0, 0);
    ExpectPixel(*dst, 0, 0, RGB(110, 100, 100));
    // The offset is taken back so that the contrast is tested alone; left at 10 it would alter the
    // red channel of the next result.
    src->SetChannelOffset(0, 0);
    src->SetContrast(10);  // factor 2 around 128
    src->DrawToTIEBitmap(dst.get(), 0, 0);
    // 128 + 2 x (100 - 128) = 72.
    ExpectPixel(*dst, 0, 0, RGB(72, 72, 72));
}

TEST(Render, TablesHandedBackAreReused) {
    auto src = Ramp(4, 2);
    auto dst = Filled(8, 4, RGB(0, 0, 0));
    std::vector<uint8_t*> rows;
    std::vector<int32_t> xs, ys;
    // The three vectors are empty, so this call fills them: xs and ys give the source column and
    // row for each destination column and row, and rows gets one pointer for each of the four
    // rows.
    src->RenderToTIEBitmap(dst.get(), &rows, &xs, &ys, nullptr, 0, 0, 8, 4, 0, 0, 4, 2, true, true, 255,
                           TResampleFilter::rfNone, false, Op::ielNormal, 1);
    ASSERT_EQ(xs, (std::vector<int32_t>{0, 0, 1, 1, 2, 2, 3, 3}));
    ASSERT_EQ(ys, (std::vector<int32_t>{0, 0, 1, 1}));
    ASSERT_EQ(rows.size(), 4u);
    ExpectPixel(*dst, 7, 3, RGB(3, 1, 0));
    // An update rectangle with the same tables redraws only its pixels.
    auto other = Filled(4, 2, RGB(200, 200, 200));
    // The right and bottom edges belong to this rectangle: pixel (7, 3) is redrawn, while (5, 3)
    // keeps the colour of the first drawing. As the new colour comes from another source, the
    // reused row pointers cannot be those of the first source.
    const TRect upd{6, 2, 7, 3};
    other->RenderToTIEBitmap(dst.get(), &rows, &xs, &ys, &upd, 0, 0, 8, 4, 0, 0, 4, 2, true, true, 255,
                             TResampleFilter::rfNone, false, Op::ielNormal, 1);
    ExpectPixel(*dst, 7, 3, RGB(200, 200, 200));
    ExpectPixel(*dst, 5, 3, RGB(2, 1, 0));
    // An update rectangle beside the drawn area draws nothing.
    const TRect beside{6, 0, 9, 3};
    // The drawing covers columns 0..3 and the update rectangle starts at 6, so they share no
    // pixel. The tables may be null when the caller does not want to keep them.
    other->RenderToTIEBitmap(dst.get(), nullptr, nullptr, nullptr, &beside, 0, 0, 4, 4, 0, 0, 4, 2, true, true, 255,
                             TResampleFilter::rfNone, true, Op::ielNormal, 1);
    ExpectPixel(*dst, 5, 0, RGB(2, 0, 0));
}

TEST(Render, RefusesADestinationThatIsNot24Bit) {
    auto src = Filled(2, 2, RGB(1, 1, 1));
    TIEBitmap grey(2, 2, F::ie8g);
    EXPECT_THROW(src->DrawToTIEBitmap(&grey, 0, 0), EIEException);
}

TEST(Render, MergeAlphaRectNeverLowersTheDestination) {
    auto src = Filled(2, 1, RGB(0, 0, 0));
    auto dst = Filled(3, 1, RGB(0, 0, 0));
    const uint8_t s[] = {10, 200}, d[] = {50, 50, 50};
    std::memcpy(src->GetAlphaChannel()->GetScanLine(0), s, 2);
    std::memcpy(dst->GetAlphaChannel()->GetScanLine(0), d, 3);
    // The source starts at (0, 0), the destination at (1, 0), and the width of 5 exceeds both
    // bitmaps, so it is clipped to two pixels. Column 1 keeps the larger of 50 and 10, column 2
    // takes 200 over 50, and column 0 is not reached.
    src->MergeAlphaRectTo(dst.get(), 0, 0, 1, 0, 5, 1);
    const uint8_t* got = dst->GetAlphaChannel()->GetScanLine(0);
    EXPECT_EQ(got[0], 50);
    EXPECT_EQ(got[1], 50);
    EXPECT_EQ(got[2], 200);
}

TEST(Render, IntoASystemBitmap) {
    platform::TBitmap target;
    target.SetPixelFormat(platform::TPixelFormat::pf24bit);
    target.SetSize(2, 2);
    auto src = Filled(1, 1, RGB(10, 20, 30));
    src->RenderToTBitmapEx(&target, 0, 0, 2, 2, 0, 0, 1, 1, 255, TResampleFilter::rfNone, Op::ielNormal, 1);
    // The single source pixel is spread over 2 x 2, and bytes 3..5 of the second row are its last
    // pixel, at (1, 1).
    const uint8_t* row = target.ScanLine(1);
    EXPECT_EQ(row[3], 30);  // blue, green, red
    EXPECT_EQ(row[4], 20);
    EXPECT_EQ(row[5], 10);
}

TEST(Render, VirtualProviderDrawsTheRangeWithTheCallersWeights) {
    struct Call {
        int32_t x1, y1, x2, y2, transparency;
        double opacity;
        std::vector<int32_t> cols, rows;
    };
    // Notes down what each drawing call hands to a provider. The image takes ownership of the
    // provider, so the notes go to a vector of the test, which must outlive the image.
    class Recorder : public TIEVirtualBitmapProvider {
    public:
        explicit Recorder(std::vector<Call>& calls) : fCalls(calls) {}
        void Render(TIEBitmap*, int32_t, int32_t, uint8_t** rows, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                    const int32_t* cols, const int32_t* srcRows, int32_t transparency, TIERenderOperation,
                    double opacity) override {
            // Both ends of the range are inclusive, hence the + 1. The tables are copied, so the
            // checks after the drawing do not depend on how long the pointers stay valid.
            fCalls.push_back({x1, y1, x2, y2, transparency, opacity, std::vector<int32_t>(cols, cols + (x2 - x1 + 1)),
                              std::vector<int32_t>(srcRows, srcRows + (y2 - y1 + 1))});
            // The row pointers are indexed by the destination row itself, while cols and srcRows
            // start at the first column and row of the range.
            reinterpret_cast<TRGB*>(rows[y1])[x1] = RGB(1, 2, 3);
        }
        void* GetSegment(TIEBitmap*, int32_t, int32_t, int32_t) override { return nullptr; }

    private:
        std::vector<Call>& fCalls;
    };
    std::vector<Call> calls;
    TIEBitmap image;
    image.SetVirtualBitmapProvider(std::make_unique<Recorder>(calls));
    // The provider is set before the allocation, so the image is already virtual when it gets its
    // size.
    image.Allocate(4, 2, F::ie24RGB);
    auto dst = Filled(6, 4, RGB(0, 0, 0));
    image.RenderToTIEBitmapEx(dst.get(), 1, 1, 4, 2, 0, 0, 4, 2, 255, TResampleFilter::rfNone, Op::ielNormal, 1);
    // Transparency and opacity must reach the provider as two separate values, 100 and 0.5, and
    // not multiplied into one weight. This call marks only pixel (2, 0), so the mark of the first
    // call at (1, 1) survives.
    image.RenderToTIEBitmapEx(dst.get(), 2, 0, 2, 2, 2, 0, 2, 2, 100, TResampleFilter::rfNone, Op::ielNormal, 0.5);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].x1, 1);
    EXPECT_EQ(calls[0].y2, 2);
    EXPECT_EQ(calls[0].cols, (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(calls[0].rows, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(calls[0].transparency, 255);  // the opaque renderer
    EXPECT_EQ(calls[1].cols, (std::vector<int32_t>{2, 3}));
    EXPECT_EQ(calls[1].transparency, 100);
    EXPECT_EQ(calls[1].opacity, 0.5);
    ExpectPixel(*dst, 1, 1, RGB(1, 2, 3));
}

TEST(Render, CmykThroughTheImageProfileOrTheFormula) {
    TIEBitmap cmyk(3, 1, F::ieCMYK);
    const TCMYK pixels[] = {{255, 0, 255, 255}, {40, 200, 90, 180}, {0, 0, 0, 0}};  // inverted: 255 = no ink
    std::memcpy(cmyk.GetScanLine(0), pixels, sizeof pixels);
    cmyk.ColorProfile().Assign_CMYKProfile();
    ASSERT_TRUE(cmyk.ColorProfile().IsValid());

    TIEICC profile, srgb;
    profile.Assign_CMYKProfile();
    srgb.Assign_sRGBProfile();
    TRGB viaProfile[3];
    // The expected colours are computed apart from the drawing code, in blue, green, red order,
    // which is how TRGB lies in memory.
    ASSERT_TRUE(profile.Transform(&srgb, TIEColorSpace::iecmsCMYK, TIEColorSpace::iecmsBGR, 0, 0, pixels, viaProfile, 3));
    TRGB viaFormula[3];
    {
        // The inner braces end this object before the first two drawings below, which must go
        // through the profile.
        TCMYKFormulaScope formula;
        IECMYKToRGBRow(pixels, viaFormula, 3, nullptr);
    }
    ASSERT_NE(viaProfile[1], viaFormula[1]);  // the two ways can be told apart

    auto dst = Filled(3, 1, RGB(0, 0, 0));
    cmyk.DrawToTIEBitmap(dst.get(), 0, 0);
    for (int32_t x = 0; x < 3; ++x) ExpectPixel(*dst, x, 0, viaProfile[x]);
    // Drawn with an alpha weight of 255, the colours are exact too.
    cmyk.GetAlphaChannel()->SetFull(false);
    // A fresh destination, so that colours left by the first drawing cannot pass for those of the
    // second.
    dst = Filled(3, 1, RGB(9, 9, 9));
    cmyk.DrawToTIEBitmap(dst.get(), 0, 0);
    for (int32_t x = 0; x < 3; ++x) ExpectPixel(*dst, x, 0, viaProfile[x]);

    auto* settings = GlobalSettingsInstance();
    // The bitmap still carries its valid profile here; only the setting keeps the drawing from
    // using it. The setting is global, so it is put back right after the drawing.
    settings->ApplyColorProfileOnRendering = false;
    TCMYKFormulaScope formula;
    cmyk.DrawToTIEBitmap(dst.get(), 0, 0);
    settings->ApplyColorProfileOnRendering = true;
    for (int32_t x = 0; x < 3; ++x) ExpectPixel(*dst, x, 0, viaFormula[x]);
}

TEST(Render, ShrunkOneBitPicturesAreAveragedOverTheirSourcePixels) {
    TIEBitmap bw(4, 1, F::ie1g);
    // The high bit is the leftmost pixel, so 1110 in the upper half gives three white pixels and
    // one black.
    bw.GetScanLine(0)[0] = 0xE0;  // white, white, white, black
    auto dst = Filled(2, 1, RGB(0, 0, 0));
    bw.RenderToTIEBitmapEx(dst.get(), 0, 0, 2, 1, 0, 0, 4, 1, 255, TResampleFilter::rfTriangle, Op::ielNormal, 1);
    // Column 0 averages source pixels 0..1, column 1 pixels 1..3 (two of three white).
    ExpectPixel(*dst, 0, 0, RGB(255, 255, 255));
    // 2 x 255 / 3 = 170; averaging only source pixels 2..3 would give 127.
    ExpectPixel(*dst, 1, 0, RGB(170, 170, 170));
}
