// TIEBitmap geometry and copies: size setters, canvas resize, regions, rectangle copies, Assign,
// alpha merging, regions of interest, and the entry points whose work is done elsewhere.
#include "imaging/container/iebitmap.h"
#include "imaging/container/iesettings.h"
#include "platform/graphics/bitmap.h"
#include "platform/rtl/rtlerrors.h"
#include "bitmapstorage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace imaging;

namespace {

using BitmapGeometryTest = BitmapStorageTest;

// An ie24RGB picture whose pixel (x, y) is (x, y, 1), with alpha (x + y) % 250 + 1.
void Paint(TIEBitmap& b, bool withAlpha) {
    for (int32_t y = 0; y < b.GetHeight(); ++y) {
        auto* row = reinterpret_cast<TRGB*>(b.GetScanLine(y));
        for (int32_t x = 0; x < b.GetWidth(); ++x) row[x] = TRGB{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 1};
    }
    if (!withAlpha) return;
    TIEBitmap* a = b.GetAlphaChannel();
    for (int32_t y = 0; y < b.GetHeight(); ++y) {
        uint8_t* row = a->GetScanLine(y);
        for (int32_t x = 0; x < b.GetWidth(); ++x) row[x] = static_cast<uint8_t>((x + y) % 250 + 1);
    }
}

// Where old column (row) i lands in the new size: -1 when the new place holds background.
int32_t SourceOf(int32_t pos, int32_t oldSize, int32_t newSize, int align /*0 start, 1 centre, 2 end*/) {
    int32_t src;
    if (newSize < oldSize) {
        const int32_t d = oldSize - newSize;
        src = pos + (align == 1 ? d / 2 : align == 2 ? d : 0);
    } else {
        const int32_t d = newSize - oldSize;
        src = pos - (align == 1 ? d / 2 : align == 2 ? d : 0);
    }
    return src >= 0 && src < oldSize ? src : -1;
}

} // namespace

// The canvas resize against an independent model of where each old pixel goes, for every
// alignment, growing and shrinking, both row orders, the alpha channel included.
TEST_F(BitmapGeometryTest, ResizePlacesTheOldContentByTheAlignments) {
    struct Case {
        int32_t w, h;
    };
    const Case sizes[] = {{30, 12}, {14, 20}, {9, 5}, {41, 33}};
    const TColor background = 0x0000FF;  // red: TRGB{0, 0, 255}
    for (TIEBitmapOrigin origin : {TIEBitmapOrigin::ieboBOTTOMLEFT, TIEBitmapOrigin::ieboTOPLEFT}) {
        for (int ha = 0; ha < 3; ++ha) {
            for (int va = 0; va < 3; ++va) {
                for (const Case& c : sizes) {
                    SCOPED_TRACE("align " + std::to_string(ha) + "," + std::to_string(va) + " to " +
                                 std::to_string(c.w) + "x" + std::to_string(c.h) +
                                 (origin == TIEBitmapOrigin::ieboTOPLEFT ? " top-left" : ""));
                    TIEBitmap b;
                    b.SetOrigin(origin);
                    ASSERT_TRUE(b.Allocate(20, 16, TIEPixelFormat::ie24RGB));
                    Paint(b, true);
                    b.Resize(c.w, c.h, background, 0, static_cast<TIEHAlign>(ha), static_cast<TIEVAlign>(va));
                    ASSERT_EQ(b.GetWidth(), c.w);
                    ASSERT_EQ(b.GetHeight(), c.h);
                    ASSERT_EQ(b.GetOrigin(), origin);
                    ASSERT_TRUE(b.HasAlphaChannel());
                    ASSERT_EQ(b.AlphaChannelOpt()->GetWidth(), c.w);
                    int bad = 0;
                    for (int32_t y = 0; y < c.h && bad < 3; ++y) {
                        const auto* row = reinterpret_cast<const TRGB*>(b.GetScanLine(y));
                        const uint8_t* arow = b.AlphaChannelOpt()->GetScanLine(y);
                        for (int32_t x = 0; x < c.w && bad < 3; ++x) {
                            const int32_t sx = SourceOf(x, 20, c.w, ha), sy = SourceOf(y, 16, c.h, va);
                            const bool old = sx >= 0 && sy >= 0;
                            const TRGB want = old ? TRGB{static_cast<uint8_t>(sx), static_cast<uint8_t>(sy), 1}
                                                  : TRGB{0, 0, 255};
                            const uint8_t wantAlpha = old ? static_cast<uint8_t>((sx + sy) % 250 + 1) : 0;
                            if (!(row[x] == want) || arow[x] != wantAlpha) {
                                ADD_FAILURE() << "pixel " << x << "," << y;
                                ++bad;
                            }
                        }
                    }
                }
            }
        }
    }
}

// The documented example: 100 x 100 to 200 x 50, centred horizontally, top kept.
TEST_F(BitmapGeometryTest, ResizeExampleFromTheManual) {
    TIEBitmap b(100, 100, TIEPixelFormat::ie24RGB);
    Paint(b, true);
    b.Resize(200, 50, 0x0000FF, 7, TIEHAlign::iehCenter, TIEVAlign::ievTop);
    EXPECT_EQ(b.GetPixels_ie24RGB(50, 49), (TRGB{0, 49, 1}));
    EXPECT_EQ(b.GetPixels_ie24RGB(149, 0), (TRGB{99, 0, 1}));
    EXPECT_EQ(b.GetPixels_ie24RGB(49, 10), (TRGB{0, 0, 255}));
    EXPECT_EQ(b.GetPixels_ie24RGB(150, 10), (TRGB{0, 0, 255}));
    EXPECT_EQ(b.GetAlpha(49, 10), 7);
    EXPECT_EQ(b.GetAlpha(150, 10), 7);
    EXPECT_EQ(b.GetAlpha(50, 0), 1);
}

TEST_F(BitmapGeometryTest, SizeSettersKeepTheTopLeftCornerInEveryStorage) {
    for (int64_t minFileSize : {kNoLimit, int64_t{0}}) {
        for (TIEBitmapOrigin origin : {TIEBitmapOrigin::ieboBOTTOMLEFT, TIEBitmapOrigin::ieboTOPLEFT}) {
            TIEBitmap b;
            b.SetMinFileSize(minFileSize);
            b.SetOrigin(origin);
            ASSERT_TRUE(b.Allocate(10, 6, TIEPixelFormat::ie24RGB));
            Paint(b, false);
            b.SetWidth(7);
            b.SetHeight(9);
            EXPECT_EQ(b.GetOrigin(), origin);
            EXPECT_EQ(b.GetWidth(), 7);
            EXPECT_EQ(b.GetHeight(), 9);
            EXPECT_FALSE(b.GetFull());
            EXPECT_EQ(b.GetPixels_ie24RGB(6, 5), (TRGB{6, 5, 1})) << minFileSize;
            EXPECT_EQ(b.GetPixels_ie24RGB(0, 0), (TRGB{0, 0, 1}));
        }
    }
    // A palette image keeps its palette, a virtual or empty one only records the value.
    TIEBitmap p(4, 4, TIEPixelFormat::ie8p);
    p.SetPalette(3, TRGB{1, 2, 3});
    p.SetWidth(8);
    EXPECT_EQ(p.GetPalette(3), (TRGB{1, 2, 3}));
    TIEBitmap e;
    e.SetWidth(12);
    EXPECT_EQ(e.GetWidth(), 12);
    EXPECT_TRUE(e.IsEmpty());
}

TEST_F(BitmapGeometryTest, MoveRegionDuplicatesOrMoves) {
    TIEBitmap b(8, 2, TIEPixelFormat::ie8g);
    for (int32_t x = 0; x < 8; ++x) b.SetPixels_ie8(x, 0, static_cast<uint8_t>(x + 1));
    // Without filling, the region is duplicated.
    b.MoveRegion(0, 0, 2, 0, 4, 0, 0, false);
    const uint8_t dup[] = {1, 2, 3, 4, 1, 2, 3, 8};
    for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(b.GetPixels_ie8(x, 0), dup[x]) << x;
    // Filling: the source is cleared, then overwritten where the destination overlaps it.
    b.MoveRegion(0, 0, 3, 0, 2, 0, 0, true);
    const uint8_t moved[] = {0, 0, 1, 2, 3, 4, 3, 8};
    for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(b.GetPixels_ie8(x, 0), moved[x]) << x;
}

TEST_F(BitmapGeometryTest, CopyRectToClipsAndCopiesOnlyKnownPairs) {
    TIEBitmap src(6, 4, TIEPixelFormat::ie24RGB);
    Paint(src, false);
    TIEBitmap dst(4, 4, TIEPixelFormat::ie24RGB);
    dst.Fill(0x0000FF);
    src.CopyRectTo(&dst, 1, 1, -1, 2, 10, 10);  // one column cut on the left, clipped at the bottom
    EXPECT_EQ(dst.GetPixels_ie24RGB(0, 2), (TRGB{2, 1, 1}));
    EXPECT_EQ(dst.GetPixels_ie24RGB(3, 3), (TRGB{5, 2, 1}));
    EXPECT_EQ(dst.GetPixels_ie24RGB(0, 1), (TRGB{0, 0, 255}));

    // 1-bit runs land at any bit position, the neighbouring bits kept.
    TIEBitmap bits(16, 1, TIEPixelFormat::ie1g);
    bits.Fill(0);
    bits.SetPixels_ie1g(0, 0, true);
    bits.SetPixels_ie1g(2, 0, true);
    TIEBitmap target(16, 1, TIEPixelFormat::ie1g);
    target.Fill(1);
    bits.CopyRectTo(&target, 0, 0, 7, 0, 3, 1);
    const bool want[] = {true, true, true, true, true, true, true, true, false, true, true, true};
    for (int32_t x = 0; x < 12; ++x) EXPECT_EQ(target.GetPixels_ie1g(x, 0), want[x]) << x;
    TIEBitmap rgb(3, 1, TIEPixelFormat::ie24RGB);
    bits.CopyRectTo(&rgb, 0, 0, 0, 0, 3, 1);
    EXPECT_EQ(rgb.GetPixels_ie24RGB(0, 0), (TRGB{255, 255, 255}));
    EXPECT_EQ(rgb.GetPixels_ie24RGB(1, 0), (TRGB{0, 0, 0}));

    // An unsupported pair copies nothing.
    TIEBitmap grey(3, 1, TIEPixelFormat::ie8g);
    grey.Fill(9);
    rgb.CopyRectTo(&grey, 0, 0, 0, 0, 3, 1);
    EXPECT_EQ(grey.GetPixels_ie8(0, 0), 9);

    // Two file-held images, or one image into itself: only one row is mapped at a time.
    TIEBitmap f1, f2;
    f1.SetMinFileSize(0);
    f2.SetMinFileSize(0);
    ASSERT_TRUE(f1.Allocate(6, 4, TIEPixelFormat::ie24RGB));
    ASSERT_TRUE(f2.Allocate(6, 4, TIEPixelFormat::ie24RGB));
    Paint(f1, false);
    f1.CopyRectTo(&f2, 0, 0, 0, 0, 6, 4);
    f2.CopyRectTo(&f2, 0, 0, 3, 1, 3, 3);
    EXPECT_EQ(f2.GetPixels_ie24RGB(5, 0), (TRGB{5, 0, 1}));
    EXPECT_EQ(f2.GetPixels_ie24RGB(5, 3), (TRGB{2, 2, 1}));
}

TEST_F(BitmapGeometryTest, AssignCopiesPictureAlphaPaletteAndDisplayValues) {
    for (int64_t dstMin : {kNoLimit, int64_t{0}}) {
        for (int64_t srcMin : {kNoLimit, int64_t{0}}) {
            SCOPED_TRACE(std::to_string(srcMin) + " into " + std::to_string(dstMin));
            TIEBitmap src;
            src.SetMinFileSize(srcMin);
            src.SetOrigin(TIEBitmapOrigin::ieboTOPLEFT);
            ASSERT_TRUE(src.Allocate(9, 7, TIEPixelFormat::ie24RGB));
            Paint(src, true);
            src.SetBlackValue(3);
            src.SetWhiteValue(200);
            src.SetContrast(12);
            src.SetChannelOffset(1, 4);
            src.SetDefaultDitherMethod(TIEDitherMethod::ieOrdered);

            TIEBitmap dst;
            dst.SetMinFileSize(dstMin);
            dst.Assign(&src);
            EXPECT_EQ(dst.GetOrigin(), TIEBitmapOrigin::ieboTOPLEFT);
            EXPECT_EQ(dst.GetWidth(), 9);
            for (int32_t y = 0; y < 7; ++y) EXPECT_EQ(dst.GetPixels_ie24RGB(8, y), (TRGB{8, static_cast<uint8_t>(y), 1}));
            ASSERT_TRUE(dst.HasAlphaChannel());
            EXPECT_EQ(dst.GetAlpha(4, 5), 10);
            EXPECT_EQ(dst.GetBlackValue(), 3);
            EXPECT_EQ(dst.GetWhiteValue(), 200);
            EXPECT_EQ(dst.GetContrast(), 12);
            EXPECT_EQ(dst.GetChannelOffset(1), 4);
            EXPECT_TRUE(dst.GetEnableChannelOffset());
            EXPECT_EQ(dst.GetDefaultDitherMethod(), TIEDitherMethod::ieOrdered);

            // From an image without alpha, the destination's alpha goes.
            TIEBitmap plain(2, 2, TIEPixelFormat::ie8p);
            plain.SetPalette(7, TRGB{7, 8, 9});
            dst.Assign(&plain);
            EXPECT_FALSE(dst.HasAlphaChannel());
            EXPECT_EQ(dst.GetPalette(7), (TRGB{7, 8, 9}));
        }
    }
}

// When no storage can be had the copy ends as an empty image instead of writing rows into nothing.
TEST_F(BitmapGeometryTest, AssignWithoutStorageEndsEmpty) {
    TIEBitmap src(30, 30, TIEPixelFormat::ie8g);
    src.GetAlphaChannel();
    auto* settings = GlobalSettingsInstance();
    settings->AutoFragmentBitmap = false;
    settings->AutoLocateOnDisk = false;
    detail::SetImageMemoryLimit(0);
    TIEBitmap dst;
    dst.SetMinFileSize(kNoLimit);
    dst.Assign(&src);
    EXPECT_EQ(dst.GetWidth(), 0);
    EXPECT_EQ(dst.GetHeight(), 0);
    EXPECT_TRUE(dst.IsEmpty());
    EXPECT_FALSE(dst.HasAlphaChannel());
    TIEBitmap dst2;
    dst2.SetMinFileSize(kNoLimit);
    dst2.AssignImage(&src);
    EXPECT_TRUE(dst2.IsEmpty());
}

TEST_F(BitmapGeometryTest, AssignImageCopiesOnlyThePicture) {
    TIEBitmap src(5, 3, TIEPixelFormat::ie24RGB);
    Paint(src, true);
    TIEBitmap dst;
    dst.SetOrigin(TIEBitmapOrigin::ieboTOPLEFT);
    dst.SetContrast(5);
    dst.AssignImage(&src);
    EXPECT_EQ(dst.GetWidth(), 5);
    EXPECT_EQ(dst.GetOrigin(), TIEBitmapOrigin::ieboTOPLEFT);  // kept
    EXPECT_EQ(dst.GetContrast(), 5);
    EXPECT_FALSE(dst.HasAlphaChannel());
    EXPECT_EQ(dst.GetPixels_ie24RGB(4, 2), (TRGB{4, 2, 1}));  // row i to row i

    TIEBitmap empty;
    dst.AssignImage(&empty);  // nothing
    EXPECT_EQ(dst.GetWidth(), 5);
    EXPECT_THROW(dst.AssignImage(nullptr), platform::EInvalidCast);
}

TEST_F(BitmapGeometryTest, CopyFromMemoryTakesRowLengthAndOrigin) {
    // Three rows of 2 grey pixels, 4 bytes apart, stored top row first.
    const uint8_t rows[] = {1, 2, 0xEE, 0xEE, 3, 4, 0xEE, 0xEE, 5, 6, 0xEE, 0xEE};
    TIEBitmap b;
    b.CopyFromMemory(rows, 2, 3, TIEPixelFormat::ie8g, TIEBitmapOrigin::ieboTOPLEFT, 4);
    ASSERT_EQ(b.GetHeight(), 3);
    // Rows are copied by number; with a top-left origin row 0 is the buffer's first row.
    EXPECT_EQ(b.GetPixels_ie8(0, 0), 1);
    EXPECT_EQ(b.GetPixels_ie8(1, 2), 6);
    b.CopyFromMemory(rows, 2, 3, TIEPixelFormat::ie8g, TIEBitmapOrigin::ieboBOTTOMLEFT, 4);
    EXPECT_EQ(b.GetPixels_ie8(0, 0), 5);
    EXPECT_EQ(b.GetPixels_ie8(1, 2), 2);
}

TEST_F(BitmapGeometryTest, RemoveAlphaChannelBlendsOverTheBackground) {
    struct Case {
        TRGB pixel;
        uint8_t alpha;
        TColor background;
        TRGB expected;
    };
    const Case cases[] = {
        {{0, 0, 0}, 0, 0xFFFFFF, {255, 255, 255}},
        {{0, 0, 0}, 255, 0xFFFFFF, {0, 0, 0}},
        {{255, 255, 255}, 255, 0x000000, {255, 255, 255}},  // opaque stays exactly itself
        {{255, 255, 255}, 128, 0x000000, {128, 128, 128}},
        {{10, 20, 200}, 51, 0x0000FF, {2, 4, 244}},          // (51 p + 204 c) / 255 rounded
    };
    for (const Case& c : cases) {
        TIEBitmap b(1, 1, TIEPixelFormat::ie24RGB);
        b.SetPixels_ie24RGB(0, 0, c.pixel);
        b.SetAlpha(0, 0, c.alpha);
        b.RemoveAlphaChannel(true, c.background);
        EXPECT_FALSE(b.HasAlphaChannel());
        EXPECT_EQ(b.GetPixels_ie24RGB(0, 0), c.expected) << int(c.alpha);
    }
    TIEBitmap keep(1, 1, TIEPixelFormat::ie24RGB);
    keep.SetPixels_ie24RGB(0, 0, TRGB{1, 2, 3});
    keep.SetAlpha(0, 0, 0);
    keep.RemoveAlphaChannel(false);
    EXPECT_EQ(keep.GetPixels_ie24RGB(0, 0), (TRGB{1, 2, 3}));
}

TEST_F(BitmapGeometryTest, RegionOfInterestIsWrittenBack) {
    TIEBitmap b(10, 8, TIEPixelFormat::ie8p);
    b.SetPalette(200, TRGB{9, 9, 9});
    b.SetPixels_ie8(5, 4, 200);
    b.GetAlphaChannel();
    {
        auto roi = b.CreateROIBitmap(TRect{6, 5, 3, 2}, TIEPixelFormat::ienull);  // corners in any order
        ASSERT_EQ(roi->GetWidth(), 4);
        ASSERT_EQ(roi->GetHeight(), 4);
        EXPECT_EQ(roi->GetPixels_ie8(2, 2), 200);
        EXPECT_EQ(roi->GetPalette(200), (TRGB{9, 9, 9}));
        roi->SetPixels_ie8(0, 0, 17);
        roi->SetAlpha(3, 3, 40);
    }
    EXPECT_EQ(b.GetPixels_ie8(3, 2), 17);
    EXPECT_EQ(b.GetAlpha(6, 5), 40);
    EXPECT_FALSE(b.AlphaChannelOpt()->GetFull());
    EXPECT_EQ(b.GetPixels_ie8(5, 4), 200);
}

TEST_F(BitmapGeometryTest, CheckFormatWalksThePreferences) {
    TIEBitmap b(2, 2, TIEPixelFormat::ie8g);
    EXPECT_TRUE(b.CheckFormat({}, false));
    EXPECT_TRUE(b.CheckFormat({TIEPixelFormat::ie8g}, false));
    EXPECT_FALSE(b.CheckFormat({TIEPixelFormat::ie24RGB}, false));
    EXPECT_EQ(b.GetPixelFormat(), TIEPixelFormat::ie8g);

    // A virtual image records the chosen format, which shows the choice without a conversion.
    struct Case {
        TIEPixelFormat from;
        TIEPixelFormatSet allowed;
        TIEPixelFormat chosen;
    };
    const Case cases[] = {
        {TIEPixelFormat::ie8g, {TIEPixelFormat::ie24RGB, TIEPixelFormat::ie48RGB}, TIEPixelFormat::ie24RGB},
        {TIEPixelFormat::ie24RGB, {TIEPixelFormat::ie8g, TIEPixelFormat::ie8p}, TIEPixelFormat::ie8p},
        // nothing in the preferences: the highest allowed format
        {TIEPixelFormat::ie1g, {TIEPixelFormat::ieCMYK, TIEPixelFormat::ie32RGB}, TIEPixelFormat::ie32RGB},
    };
    for (const Case& c : cases) {
        TIEBitmap v;
        v.SetOnRenderVirtualPixel([](void*, int32_t, int32_t, TRGB&) {});
        v.Allocate(2, 2, c.from);
        EXPECT_TRUE(v.CheckFormat(c.allowed, true));
        EXPECT_EQ(v.GetPixelFormat(), c.chosen);
    }
}

// Work done by processing, format conversion or the input/output component is refused clearly
// until those parts are present; nothing is pretended.
TEST_F(BitmapGeometryTest, OperationsOfOtherComponentsRun) {
    TIEBitmap b(4, 4, TIEPixelFormat::ie24RGB);
    // Flips and rotation in every mode are built (their own tests check the pixels).
    EXPECT_NO_THROW(b.Flip(TFlipDir::fdHorizontal));
    EXPECT_NO_THROW(b.Rotate(90, TIEAntialiasMode::ierNone, 0));
    EXPECT_NO_THROW(b.Rotate(30, TIEAntialiasMode::ierFast, 0));
    // Resampling is built: it runs (the resampler's own tests check its results).
    EXPECT_NO_THROW(b.Resample(4, 4, TResampleFilter::rfNone, false));  // same size: nothing to do
    // Pixel format conversion is built as well (its own tests check the pixels).
    EXPECT_NO_THROW(b.SetPixelFormat(TIEPixelFormat::ie8g));
    EXPECT_NO_THROW(b.SetPixelFormat(TIEPixelFormat::ie24RGB));
    EXPECT_EQ(b.GetWidth(), 4);
    b.Resample(8, 6, TResampleFilter::rfNone, false);
    EXPECT_EQ(b.GetWidth(), 8);
    EXPECT_EQ(b.GetHeight(), 6);
}

// An 8-bit system bitmap becomes a palette image, whether its colour table is the grey ramp every
// new one has or one of the caller's.
TEST_F(BitmapGeometryTest, RectangleOfASystemBitmap) {
    for (const bool ownColours : {true, false}) {
        SCOPED_TRACE(ownColours ? "own colour table" : "default grey table");
        platform::TBitmap sys;
        sys.SetPixelFormat(platform::TPixelFormat::pf8bit);
        sys.SetSize(6, 4);
        const platform::TPaletteEntry blue{0, 0, 255, 0};
        if (ownColours) sys.SetPaletteEntries(3, 1, &blue);
        sys.ScanLine(2)[4] = 3;
        sys.ScanLine(1)[2] = 200;
        TIEBitmap b(&sys, TRect{2, 1, 4, 2});
        ASSERT_EQ(b.GetWidth(), 3);
        ASSERT_EQ(b.GetHeight(), 2);
        EXPECT_EQ(b.GetPixelFormat(), TIEPixelFormat::ie8p);
        EXPECT_EQ(b.GetPixels_ie8(2, 1), 3);
        EXPECT_EQ(b.GetPixels_ie8(0, 0), 200);
        EXPECT_EQ(b.GetPixels(2, 1), ownColours ? (TRGB{255, 0, 0}) : (TRGB{3, 3, 3}));
        EXPECT_EQ(b.GetPixels(0, 0), (TRGB{200, 200, 200}));
    }

    platform::TBitmap wide;
    wide.SetPixelFormat(platform::TPixelFormat::pf32bit);
    wide.SetSize(2, 2);
    wide.ScanLine(1)[4] = 77;
    TIEBitmap c(&wide, TRect{0, 0, 1, 1});
    EXPECT_EQ(c.GetPixelFormat(), TIEPixelFormat::ie32RGB);
    EXPECT_EQ(c.GetPixels_ie32RGB(1, 1).b, 77);
}

// Copies into an image held by a system bitmap: 16-bit grey arrives as its high bytes, formats a
// system bitmap cannot hold leave an empty image.
TEST_F(BitmapGeometryTest, AssignIntoASystemBitmap) {
    TIEBitmap grey16(3, 2, TIEPixelFormat::ie16g);
    grey16.SetPixels_ie16g(2, 1, 0x1234);
    TIEBitmap held;
    held.SetLocation(TIELocation::ieTBitmap);
    held.Assign(&grey16);
    EXPECT_EQ(held.GetLocation(), TIELocation::ieTBitmap);
    EXPECT_EQ(held.GetPixelFormat(), TIEPixelFormat::ie8g);
    EXPECT_EQ(held.GetPixels_ie8(2, 1), 0x12);

    TIEBitmap rgb48(3, 2, TIEPixelFormat::ie48RGB);
    held.Assign(&rgb48);
    EXPECT_EQ(held.GetWidth(), 0);
    EXPECT_EQ(held.GetHeight(), 0);

    TIEBitmap rgb(4, 3, TIEPixelFormat::ie24RGB);
    Paint(rgb, false);
    held.AssignImage(&rgb);
    EXPECT_EQ(held.GetPixelFormat(), TIEPixelFormat::ie24RGB);
    EXPECT_EQ(held.GetPixels_ie24RGB(3, 2), (TRGB{3, 2, 1}));
    EXPECT_EQ(held.GetVclBitmap()->ScanLine(2)[9], 3);
}
