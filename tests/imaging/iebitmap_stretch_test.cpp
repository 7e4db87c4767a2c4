// The scaled copy that writes pixels and alpha without blending.
#include "imaging/container/iebitmap.h"

#include "bitmappattern.h"

#include <gtest/gtest.h>

using namespace imaging;

namespace {
using F = TIEPixelFormat;
}

TEST(StretchRectTo, OneToOneCopiesPixelsAndFillsAlpha) {
    TIEBitmap source(6, 4, F::ie24RGB);
    FillPattern(source, 9);
    TIEBitmap dest(10, 8, F::ie24RGB);
    dest.Fill(0);
    source.StretchRectTo(&dest, 2, 3, 6, 4, 0, 0, 6, 4, TResampleFilter::rfNone, 255, 1.0);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 6; ++x) ASSERT_EQ(dest.GetPixels_ie24RGB(x + 2, y + 3), source.GetPixels_ie24RGB(x, y));
    // The destination had no alpha channel; the copy creates one and fills it with the weight it
    // was called with.
    ASSERT_TRUE(dest.HasAlphaChannel());
    EXPECT_EQ(dest.GetAlpha(2, 3), 255);
    EXPECT_EQ(dest.GetPixels_ie24RGB(9, 7), (TRGB{0, 0, 0}));  // clipped at the destination's edge

    TIEBitmap half(4, 4, F::ie24RGB);
    half.Fill(0);
    source.StretchRectTo(&half, 0, 0, 4, 4, 0, 0, 4, 4, TResampleFilter::rfNone, 100, 0.5);
    // The source has no alpha channel, so the value written is Trunc(0.5 x 100) = 50. The colours
    // are not mixed with it.
    EXPECT_EQ(half.GetAlpha(1, 1), 50);
}

TEST(StretchRectTo, SourceAlphaScalesAndCaps) {
    TIEBitmap source(2, 2, F::ie24RGB);
    source.Fill(0);
    TIEBitmap* alpha = source.GetAlphaChannel();
    alpha->Fill(200);
    alpha->SetPixels_ie8(1, 1, 20);
    TIEBitmap dest(4, 4, F::ie24RGB);
    dest.Fill(0);
    source.StretchRectTo(&dest, 0, 0, 4, 4, 0, 0, 2, 2, TResampleFilter::rfNone, 255, 0.5);
    EXPECT_EQ(dest.GetAlpha(0, 0), 100);  // Trunc(0.5 x 200)
    EXPECT_EQ(dest.GetAlpha(3, 3), 10);   // doubled: each source pixel covers 2 x 2
    // The transparency is an upper limit for the source alpha, not a factor: 200 is lowered to
    // 150, where a product would give 200 x 150 / 255 = 117.
    source.StretchRectTo(&dest, 0, 0, 4, 4, 0, 0, 2, 2, TResampleFilter::rfNone, 150, 1.0);
    EXPECT_EQ(dest.GetAlpha(1, 0), 150);
}

TEST(StretchRectTo, BlackAndWhiteSourcesAndFilteredSizes) {
    TIEBitmap bw(4, 1, F::ie1g);
    bw.Fill(0);
    bw.SetPixels_ie1g(2, 0, true);
    TIEBitmap dest(8, 2, F::ie24RGB);
    dest.Fill(0);
    // Each source pixel covers two columns and two rows, so the white pixel 2 lands on columns 4
    // and 5 and column 3 still shows the black pixel 1.
    bw.StretchRectTo(&dest, 0, 0, 8, 2, 0, 0, 4, 1, TResampleFilter::rfNone, 255, 1.0);
    EXPECT_EQ(dest.GetPixels_ie24RGB(4, 1), (TRGB{255, 255, 255}));
    EXPECT_EQ(dest.GetPixels_ie24RGB(3, 0), (TRGB{0, 0, 0}));

    TIEBitmap grey(6, 6, F::ie24RGB);
    grey.Fill(0);
    for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 6; ++x) grey.SetPixels_ie24RGB(x, y, TRGB{120, 120, 120});
    TIEBitmap target(3, 3, F::ie24RGB);
    target.Fill(0);
    // Halving a uniform grey must return exactly 120, which holds only if the filter weights add
    // up to one.
    grey.StretchRectTo(&target, 0, 0, 3, 3, 0, 0, 6, 6, TResampleFilter::rfLanczos3, 255, 1.0);
    EXPECT_EQ(target.GetPixels_ie24RGB(1, 1), (TRGB{120, 120, 120}));
    // Empty or negative sizes draw nothing.
    grey.StretchRectTo(&target, 0, 0, -3, 3, 0, 0, 6, 6, TResampleFilter::rfNone, 255, 1.0);
}
