// TIEBitmap: tests over all pixels, display values baked into the pixels, alpha between the fourth
// byte and the alpha channel, compositing with alpha, masked copies and the content hash.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "cmykformula.h"
#include "bitmappattern.h"
#include "rgbfixtures.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/ieblend.h"
#include "imaging/container/iehashstream.h"
#include "imaging/container/iemask.h"
#include "imaging/processing/iepixmath.h"

using namespace imaging;
using F = TIEPixelFormat;

namespace {

void ExpectRGB(TRGB actual, TRGB expected) {
    EXPECT_EQ(actual.r, expected.r);
    EXPECT_EQ(actual.g, expected.g);
    EXPECT_EQ(actual.b, expected.b);
}

} // namespace

// ---- Full, black, grey ------------------------------------------------------------------------------

TEST(PixelTests, FullAndBlackLookAtPixelBitsOnly) {
    // A 9-pixel 1-bit row is two data bytes; the 7 unused bits of the second and the row padding are
    // not pixels, whatever they hold.
    TIEBitmap one(9, 2, F::ie1g);
    for (int32_t y = 0; y < 2; ++y) {
        uint8_t* row = one.GetScanLine(y);
        std::memset(row, 0, size_t(one.RowLen64()));
        row[0] = 0xFF;
        row[1] = 0x80;
    }
    one.SyncFull();
    EXPECT_TRUE(one.GetFull());
    one.SetPixels_ie1g(8, 1, false);
    one.SyncFull();
    EXPECT_FALSE(one.GetFull());

    TIEBitmap dark(9, 1, F::ie1g);
    std::memset(dark.GetScanLine(0), 0x7F, size_t(dark.RowLen64()));
    dark.GetScanLine(0)[0] = 0;
    dark.GetScanLine(0)[1] = 0x7F;  // pixel 8 black, the unused bits set
    EXPECT_TRUE(dark.IsAllBlack());
    dark.SetPixels_ie1g(3, 0, true);
    EXPECT_FALSE(dark.IsAllBlack());

    // 8-bit alpha: one value below 255 is enough; padding bytes are not looked at.
    auto alpha = TIEBitmap::CreateAsAlphaChannel(3, 2, TIELocation::ieMemory);
    std::memset(alpha->GetScanLine(1), 0, size_t(alpha->RowLen64()));
    std::memset(alpha->GetScanLine(1), 255, 3);
    alpha->SyncFull();
    EXPECT_TRUE(alpha->GetFull());
    alpha->SetPixels_ie8(2, 0, 254);
    alpha->SyncFull();
    EXPECT_FALSE(alpha->GetFull());
    EXPECT_FALSE(alpha->IsAllBlack());

    // Filling a rectangle of an alpha channel recomputes Full from the pixels.
    alpha->FillRect(0, 0, 2, 1, 255);
    EXPECT_TRUE(alpha->GetFull());
    alpha->FillRect(1, 1, 1, 1, 0);
    EXPECT_FALSE(alpha->GetFull());
}

TEST(PixelTests, GrayScaleLooksAtThePixelsWhereColourIsPossible) {
    const TCMYKFormulaScope formula;  // grey written into CMYK by the formulas keeps c = m = y
    struct Case {
        F format;
        bool colourPixel;
        bool gray;
    };
    for (const Case c : {Case{F::ie24RGB, false, true}, Case{F::ie24RGB, true, false}, Case{F::ie32RGB, true, false},
                         Case{F::ie48RGB, false, true}, Case{F::ie48RGB, true, false}, Case{F::ieCMYK, false, true},
                         Case{F::ieCMYK, true, false}, Case{F::ieCIELab, false, true}, Case{F::ieCIELab, true, false},
                         Case{F::ie8g, true, true}, Case{F::ie16g, true, true}, Case{F::ie32f, true, true},
                         Case{F::ie1g, true, true}}) {
        SCOPED_TRACE(int(c.format));
        SCOPED_TRACE(c.colourPixel);
        TIEBitmap b(3, 2, c.format);
        b.Fill(0);
        for (int32_t x = 0; x < 3; ++x) b.SetPixels(x, 0, RGB(128, 128, 128));
        if (c.colourPixel) b.SetPixels(1, 1, RGB(200, 30, 60));
        EXPECT_EQ(b.IsGrayScale(), c.gray);
    }
    // ie8p: every palette entry counts, used or not
    TIEBitmap p(2, 1, F::ie8p);
    for (int32_t i = 0; i < p.GetPaletteLength(); ++i) p.SetPalette(i, RGB(i, i, i));
    p.Fill(0);
    EXPECT_TRUE(p.IsGrayScale());
    p.SetPalette(p.GetPaletteLength() - 1, RGB(1, 2, 3));
    EXPECT_FALSE(p.IsGrayScale());
}

// ---- Display range, contrast, channel offsets --------------------------------------------------------

TEST(DisplayValues, AutoRangeThenStretch) {
    TIEBitmap g16(2, 1, F::ie16g);
    g16.SetPixels_ie16g(0, 0, 100);
    g16.SetPixels_ie16g(1, 0, 4000);
    g16.AutoCalcBWValues();
    EXPECT_EQ(g16.GetBlackValue(), 100);
    EXPECT_EQ(g16.GetWhiteValue(), 4000);
    g16.StretchValues();
    EXPECT_EQ(g16.GetPixels_ie16g(0, 0), 0);
    EXPECT_EQ(g16.GetPixels_ie16g(1, 0), 65535);
    EXPECT_EQ(g16.GetBlackValue(), 0);
    EXPECT_EQ(g16.GetWhiteValue(), 0);

    // 24-bit: every byte of the three channels counts; values are clamped into the range first.
    auto rgb = Image({{RGB(10, 60, 110), RGB(20, 30, 40)}});
    rgb->AutoCalcBWValues();
    EXPECT_EQ(rgb->GetBlackValue(), 10);
    EXPECT_EQ(rgb->GetWhiteValue(), 110);
    rgb->SetWhiteValue(50);
    rgb->StretchValues();
    ExpectRGB(rgb->GetPixels_ie24RGB(0, 0), RGB(0, 255, 255));
    ExpectRGB(rgb->GetPixels_ie24RGB(1, 0), RGB(63, 127, 191));  // Trunc((v - 10) / 40 * 255)

    // floats: the real range
    TIEBitmap f(2, 1, F::ie32f);
    f.SetPixels_ie32f(0, 0, -2.0f);
    f.SetPixels_ie32f(1, 0, 6.0f);
    f.AutoCalcBWValues();
    EXPECT_EQ(f.GetBlackValue(), -2);
    EXPECT_EQ(f.GetWhiteValue(), 6);
    f.SetWhiteValue(2);
    f.StretchValues();
    EXPECT_FLOAT_EQ(f.GetPixels_ie32f(0, 0), 0.0f);
    EXPECT_FLOAT_EQ(f.GetPixels_ie32f(1, 0), 1.0f);

    // A fractional black value must not push a byte past 255 (hi - lo exceeds the range).
    TIEBitmap g8(1, 1, F::ie8g);
    g8.SetPixels_ie8(0, 0, 2);
    g8.SetBlackValue(0.9);  // lo 0, hi 1, range 0.2: 1 maps to 1275 before clamping
    g8.SetWhiteValue(1.1);
    g8.StretchValues();
    EXPECT_EQ(g8.GetPixels_ie8(0, 0), 255);
}

TEST(DisplayValues, NothingToDo) {
    // no pixels: the starting values stay; formats without a range keep theirs
    TIEBitmap empty(0, 0, F::ie16g);
    empty.AutoCalcBWValues();
    EXPECT_EQ(empty.GetBlackValue(), 65535);
    EXPECT_EQ(empty.GetWhiteValue(), -65535);
    TIEBitmap cmyk(1, 1, F::ieCMYK);
    cmyk.SetBlackValue(3);
    cmyk.AutoCalcBWValues();
    EXPECT_EQ(cmyk.GetBlackValue(), 3);

    // a range of 0 changes nothing, not even the values
    TIEBitmap g(1, 1, F::ie8g);
    g.SetPixels_ie8(0, 0, 9);
    g.SetBlackValue(5);
    g.SetWhiteValue(5);
    g.StretchValues();
    EXPECT_EQ(g.GetPixels_ie8(0, 0), 9);
    EXPECT_EQ(g.GetBlackValue(), 5);
}

TEST(DisplayValues, ContrastAndOffsets) {
    struct Case {
        int32_t contrast;
        TRGB in, out;
    };
    // F = Trunc((c / 10 + 1) * 65536), or Trunc((1 - sqrt(-c) / 10) * 65536); (F * (v - 128)) div 65536 + 128
    for (const Case c : {Case{-100, RGB(0, 255, 17), RGB(128, 128, 128)}, Case{10, RGB(0, 200, 128), RGB(0, 255, 128)},
                         Case{-25, RGB(0, 255, 100), RGB(64, 191, 114)}}) {
        SCOPED_TRACE(c.contrast);
        auto b = Image({{c.in}});
        b->SetContrast(c.contrast);
        b->FixContrast();
        ExpectRGB(b->GetPixels_ie24RGB(0, 0), c.out);
        EXPECT_EQ(b->GetContrast(), 0);
    }
    TIEBitmap w(1, 1, F::ie48RGB);
    w.SetPixels_ie48RGB(0, 0, TRGB48{0, 65535, 40000});
    w.SetContrast(10);
    w.FixContrast();
    const TRGB48 p = w.GetPixels_ie48RGB(0, 0);
    EXPECT_EQ(p.r, 0);
    EXPECT_EQ(p.g, 65535);
    EXPECT_EQ(p.b, 47232);  // Trunc(2 * 7232 + 32768)

    TIEBitmap a(1, 1, F::ie32RGB);
    a.SetPixels_ie32RGB(0, 0, IEMakeRGBA(250, 5, 100, 77));
    a.SetChannelOffset(0, 10);
    a.SetChannelOffset(1, -10);
    a.SetChannelOffset(2, 3);
    a.FixChannelOffset();
    const TRGBA q = a.GetPixels_ie32RGB(0, 0);
    EXPECT_EQ(q.r, 255);
    EXPECT_EQ(q.g, 0);
    EXPECT_EQ(q.b, 103);
    EXPECT_EQ(q.a, 77);
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(a.GetChannelOffset(i), 0);
}

// ---- Alpha ------------------------------------------------------------------------------------------

TEST(Alpha, SynchronizeBothWays) {
    TIEBitmap b(2, 1, F::ie32RGB);
    b.SetPixels_ie32RGB(0, 0, IEMakeRGBA(1, 2, 3, 255));
    b.SetPixels_ie32RGB(1, 0, IEMakeRGBA(1, 2, 3, 255));
    b.SynchronizeRGBA(true);
    ASSERT_TRUE(b.HasAlphaChannel());
    EXPECT_TRUE(b.GetAlphaChannel()->GetFull());
    b.SetPixels_ie32RGB(1, 0, IEMakeRGBA(1, 2, 3, 40));
    b.SynchronizeRGBA(true);
    EXPECT_EQ(b.GetAlpha(1, 0), 40);
    EXPECT_FALSE(b.GetAlphaChannel()->GetFull());

    b.GetAlphaChannel()->SetPixels_ie8(0, 0, 9);
    b.SynchronizeRGBA(false);
    EXPECT_EQ(b.GetPixels_ie32RGB(0, 0).a, 9);
    EXPECT_EQ(b.GetPixels_ie32RGB(0, 0).r, 1);
}

TEST(Alpha, MergeOpaqueAndTransparentSources) {
    auto dst = Image({{RGB(10, 10, 10), RGB(20, 20, 20)}, {RGB(30, 30, 30), RGB(40, 40, 40)}});
    dst->GetAlphaChannel()->SetPixels_ie8(1, 0, 0);
    auto src = Image({{RGB(200, 100, 0), RGB(0, 100, 200)}, {RGB(1, 1, 1), RGB(2, 2, 2)}});

    // an opaque source at full opacity replaces the pixels and makes them opaque
    auto copy = std::make_unique<TIEBitmap>(dst.get());
    copy->MergeWithAlpha(src.get());
    ExpectRGB(copy->GetPixels_ie24RGB(0, 0), RGB(200, 100, 0));
    ExpectRGB(copy->GetPixels_ie24RGB(1, 0), RGB(0, 100, 200));
    EXPECT_EQ(copy->GetAlpha(1, 0), 255);

    // opacity 0: a visible pixel keeps colour and alpha; a transparent one takes the blend, alpha 0
    copy = std::make_unique<TIEBitmap>(dst.get());
    copy->MergeWithAlpha(src.get(), 0, 0, -1, -1, 255, TResampleFilter::rfNone, TIERenderOperation{}, false, 0, 0, 0.0);
    ExpectRGB(copy->GetPixels_ie24RGB(0, 0), RGB(10, 10, 10));
    EXPECT_EQ(copy->GetAlpha(0, 0), 255);
    ExpectRGB(copy->GetPixels_ie24RGB(1, 0), RGB(0, 100, 200));
    EXPECT_EQ(copy->GetAlpha(1, 0), 0);

    // half coverage over a half-transparent pixel: g = 0.5, h = 0.5 * 128 / 255, l = g + h
    copy = std::make_unique<TIEBitmap>(dst.get());
    copy->GetAlphaChannel()->SetPixels_ie8(0, 1, 128);
    src->GetAlphaChannel()->SetPixels_ie8(0, 1, 255);
    copy->MergeWithAlpha(src.get(), 0, 0, -1, -1, 255, TResampleFilter::rfNone, TIERenderOperation{}, false, 0, 0, 0.5);
    const double g = 0.5, h = 0.5 * 128 / 255, l = g + h;
    const auto expect = static_cast<uint8_t>(std::nearbyint((1 * g + 30 * h) / l));
    EXPECT_EQ(copy->GetPixels_ie24RGB(0, 1).r, expect);
    EXPECT_EQ(copy->GetAlpha(0, 1), uint8_t(std::nearbyint(l * 255)));
}

TEST(Alpha, MergePlacementStaysInsideBothImages) {
    auto dst = Image({{RGB(0, 0, 0), RGB(0, 0, 0), RGB(0, 0, 0)}});
    auto src = Image({{RGB(1, 1, 1), RGB(2, 2, 2), RGB(3, 3, 3)}});
    // a negative destination moves the source start right
    dst->MergeWithAlpha(src.get(), -1, 0);
    ExpectRGB(dst->GetPixels_ie24RGB(0, 0), RGB(2, 2, 2));
    ExpectRGB(dst->GetPixels_ie24RGB(1, 0), RGB(3, 3, 3));
    ExpectRGB(dst->GetPixels_ie24RGB(2, 0), RGB(0, 0, 0));

    // source offsets past the source's edge cover nothing (and read nothing outside it)
    auto other = Image({{RGB(0, 0, 0), RGB(0, 0, 0), RGB(0, 0, 0)}});
    other->MergeWithAlpha(src.get(), 0, 0, -1, -1, 255, TResampleFilter::rfNone, TIERenderOperation{}, false, 2, 0, 1.0);
    ExpectRGB(other->GetPixels_ie24RGB(0, 0), RGB(3, 3, 3));
    ExpectRGB(other->GetPixels_ie24RGB(1, 0), RGB(0, 0, 0));
    other->MergeWithAlpha(src.get(), 0, 0, -1, -1, 255, TResampleFilter::rfNone, TIERenderOperation{}, false, -5, 40, 1.0);
    ExpectRGB(other->GetPixels_ie24RGB(1, 0), RGB(0, 0, 0));

    // resampled to the destination size first
    auto wide = Image({{RGB(0, 0, 0), RGB(0, 0, 0), RGB(0, 0, 0), RGB(0, 0, 0)}});
    auto dot = Image({{RGB(90, 90, 90)}});
    wide->MergeWithAlpha(dot.get(), 0, 0, 4, 1, 255, TResampleFilter::rfNone, TIERenderOperation{}, true, 0, 0, 1.0);
    ExpectRGB(wide->GetPixels_ie24RGB(3, 0), RGB(90, 90, 90));
}

TEST(Alpha, MergeRefusesWhatItCannotDo) {
    TIEBitmap gray(2, 2, F::ie8g);
    auto rgb = Image({{RGB(1, 1, 1)}});
    EXPECT_THROW(gray.MergeWithAlpha(rgb.get()), EIEException);
    EXPECT_THROW(rgb->MergeWithAlpha(&gray), EIEException);
}

TEST(Alpha, MergeCombinesByTheBlendOperation) {
    // Opaque source: the result is the blend of the two colours (add: 5 + 1).
    auto rgb = Image({{RGB(1, 1, 1)}});
    auto other = Image({{RGB(5, 5, 5)}});
    other->MergeWithAlpha(rgb.get(), 0, 0, -1, -1, 255, TResampleFilter::rfNone, TIERenderOperation::ielAdd);
    ExpectRGB(other->GetPixels_ie24RGB(0, 0), RGB(6, 6, 6));
}

// ---- Masked copies ----------------------------------------------------------------------------------

TEST(MaskedCopies, SelectionIntoABoxAndBack) {
    auto src = Image({{RGB(1, 1, 1), RGB(2, 2, 2), RGB(3, 3, 3)},
                    {RGB(4, 4, 4), RGB(5, 5, 5), RGB(6, 6, 6)},
                    {RGB(7, 7, 7), RGB(8, 8, 8), RGB(9, 9, 9)}});
    TIEMask mask;
    mask.AllocateBits(3, 3, 1);
    mask.SetPixel(1, 1, 255);
    mask.SetPixel(2, 2, 255);

    TIEBitmap filled;
    src->CopyWithMask1(&filled, &mask, 0xFFFFFF);
    ASSERT_EQ(filled.GetWidth(), 2);
    ASSERT_EQ(filled.GetHeight(), 2);
    ExpectRGB(filled.GetPixels_ie24RGB(0, 0), RGB(5, 5, 5));
    ExpectRGB(filled.GetPixels_ie24RGB(1, 0), RGB(255, 255, 255));
    ExpectRGB(filled.GetPixels_ie24RGB(1, 1), RGB(9, 9, 9));

    TIEBitmap boxed;
    src->CopyWithMask1(&boxed, &mask);
    ExpectRGB(boxed.GetPixels_ie24RGB(1, 0), RGB(6, 6, 6));
    EXPECT_EQ(boxed.GetAlpha(1, 0), 0);
    EXPECT_EQ(boxed.GetAlpha(0, 0), 255);

    // back into a full-size image where the mask selects, alpha included
    auto dest = Image({{RGB(0, 0, 0), RGB(0, 0, 0), RGB(0, 0, 0)},
                     {RGB(0, 0, 0), RGB(0, 0, 0), RGB(0, 0, 0)},
                     {RGB(0, 0, 0), RGB(0, 0, 0), RGB(0, 0, 0)}});
    boxed.CopyWithMask2(dest.get(), &mask);
    ExpectRGB(dest->GetPixels_ie24RGB(1, 1), RGB(5, 5, 5));
    ExpectRGB(dest->GetPixels_ie24RGB(2, 1), RGB(0, 0, 0));
    EXPECT_EQ(dest->GetAlpha(1, 1), 255);
    EXPECT_FALSE(dest->GetAlphaChannel()->GetFull());

    // an empty mask leaves the destination as it was
    TIEMask empty;
    empty.AllocateBits(3, 3, 1);
    TIEBitmap untouched(4, 4, F::ie8g);
    src->CopyWithMask1(&untouched, &empty, 0);
    src->CopyWithMask1(&untouched, &empty);
    EXPECT_EQ(untouched.GetWidth(), 4);
    EXPECT_EQ(untouched.GetPixelFormat(), F::ie8g);
}

// ---- Hash -------------------------------------------------------------------------------------------

TEST(ImageHash, RowsBottomUpThenPalette) {
    TIEBitmap b(1, 2, F::ie8g);
    for (int32_t y = 0; y < 2; ++y) {
        std::memset(b.GetScanLine(y), 0, size_t(b.RowLen64()));
        b.GetScanLine(y)[0] = uint8_t(y + 1);
    }
    // bytes 02 00 00 00 01 00 00 00
    EXPECT_EQ(b.GetHash(CALG_MD5), "d632421b7367834b32dbe87ad0993b2c");

    // the palette of an ie8p image is part of its content
    TIEBitmap p1(2, 2, F::ie8p), p2(2, 2, F::ie8p);
    for (TIEBitmap* p : {&p1, &p2}) {
        for (int32_t i = 0; i < p->GetPaletteLength(); ++i) p->SetPalette(i, RGB(i, 0, 0));
        for (int32_t y = 0; y < 2; ++y) std::memset(p->GetScanLine(y), 3, size_t(p->RowLen64()));
    }
    EXPECT_EQ(p1.GetHash(CALG_SHA_256), p2.GetHash(CALG_SHA_256));
    p2.SetPalette(200, RGB(1, 2, 3));
    EXPECT_NE(p1.GetHash(CALG_SHA_256), p2.GetHash(CALG_SHA_256));
}
