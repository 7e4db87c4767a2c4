/*
 * Exercises a bitmap kept in DIB layout: allocation by pixel format or bit depth, the header and
 * palette that result, and the copy of its rows to another DIB or a system bitmap. The layout test
 * reuses one object through successive allocations, so the refused calls are checked against the
 * state the last good one left. Rows are padded to four bytes, and the copy tests look only at
 * bytes that hold pixels.
 */
#include "imaging/container/iedib.h"

#include "imaging/container/iebitmap.h"
#include "platform/graphics/bitmap.h"
#include "platform/rtl/exception.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace imaging;

TEST(DibBitmap, LayoutHeaderAndFormats) {
    TIEDibbitmap d;
    ASSERT_TRUE(d.Allocate(33, 2, TIEPixelFormat::ie1g));
    // 33 pixels at one bit need 5 bytes, padded to 8; two rows give the 16 of biSizeImage.
    EXPECT_EQ(d.GetRowLen(), 8);
    EXPECT_EQ(d.GetPixelFormat(), TIEPixelFormat::ie1g);
    EXPECT_EQ(d.GetScanLine(0), d.GetBits() + 8);  // bottom row first
    EXPECT_EQ(d.BitmapInfoHeader().biWidth, 33);
    EXPECT_EQ(d.BitmapInfoHeader().biHeight, 2);
    EXPECT_EQ(d.BitmapInfoHeader().biBitCount, 1);
    EXPECT_EQ(d.BitmapInfoHeader().biSizeImage, 16u);
    EXPECT_EQ(d.BitmapInfoHeader().Palette[0], (TRGBA{0, 0, 0, 0}));
    EXPECT_EQ(d.BitmapInfoHeader().Palette[1], (TRGBA{255, 255, 255, 0}));

    // Formats and sizes it cannot hold leave it as it was.
    EXPECT_FALSE(d.Allocate(4, 4, TIEPixelFormat::ie8g));
    EXPECT_FALSE(d.AllocateBits(0, 4, 24));
    EXPECT_FALSE(d.AllocateBits(4, 4, 7));
    EXPECT_EQ(d.GetWidth(), 33);
    EXPECT_EQ(d.GetBitCount(), 1);

    ASSERT_TRUE(d.Allocate(3, 1, TIEPixelFormat::ie24RGB));
    EXPECT_EQ(d.GetRowLen(), 12);
    EXPECT_EQ(d.GetPalette(5), TRGB{});
    EXPECT_EQ(d.GetPaletteLength(), 0);
    ASSERT_TRUE(d.AllocateBits(3, 1, 8));
    // Eight bits can be allocated by depth but has no pixel format to report, in line with the
    // refusal of ie8g above.
    EXPECT_EQ(d.GetPixelFormat(), TIEPixelFormat::ienull);

    try {
        d.SetWidth(10);
        FAIL() << "resized";
    } catch (const platform::Exception& e) {
        EXPECT_STREQ(e.what(), "Cannot resize TIEDibBitmap");
    }
    EXPECT_THROW(d.SetHeight(10), platform::Exception);
}

TEST(DibBitmap, AssignAndCopyToSystemBitmap) {
    TIEDibbitmap a, b;
    ASSERT_TRUE(a.AllocateBits(5, 3, 24));
    // 15 is 5 pixels of 3 bytes; the sixteenth byte of each row is padding.
    for (int32_t y = 0; y < 3; ++y) std::memset(a.GetScanLine(y), 10 + y, 15);
    b.Assign(&a);
    ASSERT_EQ(b.GetWidth(), 5);
    EXPECT_EQ(b.GetScanLine(2)[14], 12);

    TIEBitmap other(2, 2, TIEPixelFormat::ie24RGB);
    b.Assign(&other);  // not a DIB: ignored
    EXPECT_EQ(b.GetWidth(), 5);

    platform::TBitmap t;
    a.CopyToTBitmap(&t);
    EXPECT_EQ(t.PixelFormat(), platform::TPixelFormat::pf24bit);
    ASSERT_EQ(t.Width(), 5);
    ASSERT_EQ(t.Height(), 3);
    for (int32_t y = 0; y < 3; ++y) EXPECT_EQ(0, std::memcmp(t.ScanLine(y), a.GetScanLine(y), 15)) << y;

    TIEDibbitmap bw;
    ASSERT_TRUE(bw.AllocateBits(9, 2, 1));
    bw.GetScanLine(1)[0] = 0x81;
    bw.CopyToTBitmap(&t);
    EXPECT_EQ(t.PixelFormat(), platform::TPixelFormat::pf1bit);
    EXPECT_EQ(t.ScanLine(1)[0], 0x81);
}
