// The system bitmap: depths, row layout, size changes and the colour table, without a display.
#include "platform/graphics/bitmap.h"

#include <gtest/gtest.h>

#include <cstring>

using platform::TBitmap;
using platform::TPaletteEntry;
using platform::TPixelFormat;

TEST(SystemBitmap, DepthsGiveDibRowLengthsAndKeepTheirBytes) {
    struct Case {
        TPixelFormat format;
        int32_t bits;
        int64_t rowLength;  // 7 pixels, padded to 4 bytes
        int32_t paletteCount;
    };
    const Case cases[] = {
        {TPixelFormat::pf1bit, 1, 4, 2},
        {TPixelFormat::pf8bit, 8, 8, 256},
        {TPixelFormat::pf24bit, 24, 24, 0},
        {TPixelFormat::pf32bit, 32, 28, 0},
    };
    for (const Case& c : cases) {
        TBitmap b;
        b.SetPixelFormat(c.format);
        b.SetSize(7, 3);
        EXPECT_EQ(b.BitsPerPixel(), c.bits);
        EXPECT_EQ(b.RowLength(), c.rowLength) << c.bits;
        EXPECT_EQ(b.PaletteCount(), c.paletteCount);
        ASSERT_NE(b.ScanLine(2), nullptr);
        EXPECT_EQ(b.ScanLine(1) - b.ScanLine(0), c.rowLength);  // top-down rows
        EXPECT_EQ(b.ScanLine(3), nullptr);
        EXPECT_EQ(b.ScanLine(-1), nullptr);
        // Every byte of a row is kept as written (the fourth byte of 32-bit pixels too).
        for (int64_t j = 0; j < c.rowLength; ++j) b.ScanLine(1)[j] = static_cast<uint8_t>(j * 13 + 1);
        for (int64_t j = 0; j < c.rowLength; ++j) EXPECT_EQ(b.ScanLine(1)[j], static_cast<uint8_t>(j * 13 + 1));
    }
}

TEST(SystemBitmap, SizeChangesKeepTheTopLeftArea) {
    TBitmap b;
    b.SetPixelFormat(TPixelFormat::pf24bit);
    b.SetSize(4, 3);
    for (int y = 0; y < 3; ++y) std::memset(b.ScanLine(y), 10 + y, 12);
    b.SetWidth(6);
    b.SetHeight(2);
    EXPECT_EQ(b.Width(), 6);
    EXPECT_EQ(b.Height(), 2);
    EXPECT_EQ(b.ScanLine(1)[11], 11);
    EXPECT_EQ(b.ScanLine(1)[12], 0);  // new pixels are 0
    b.SetSize(-5, 2);
    EXPECT_EQ(b.Width(), 0);
    EXPECT_EQ(b.ScanLine(0), nullptr);
}

TEST(SystemBitmap, ColourTable) {
    TBitmap b;
    b.SetPixelFormat(TPixelFormat::pf8bit);
    b.SetSize(2, 2);
    TPaletteEntry e[256];
    ASSERT_EQ(b.GetPaletteEntries(0, 256, e), 256);
    EXPECT_EQ(e[200], (TPaletteEntry{200, 200, 200, 0}));  // a new 8-bit bitmap is grey
    const TPaletteEntry red{255, 0, 0, 0}, green{0, 255, 0, 0};
    const TPaletteEntry two[] = {red, green};
    EXPECT_EQ(b.SetPaletteEntries(254, 5, two), 2);  // clipped to the table
    EXPECT_EQ(b.GetPaletteEntries(254, 10, e), 2);
    EXPECT_EQ(e[0], red);
    EXPECT_EQ(e[1], green);
    EXPECT_EQ(b.GetPaletteEntries(-1, 2, e), 0);

    TBitmap mono;
    mono.SetPixelFormat(TPixelFormat::pf1bit);
    mono.SetSize(9, 1);
    ASSERT_EQ(mono.GetPaletteEntries(0, 2, e), 2);
    EXPECT_EQ(e[0], (TPaletteEntry{0, 0, 0, 0}));
    EXPECT_EQ(e[1], (TPaletteEntry{255, 255, 255, 0}));
    TBitmap rgb;
    rgb.SetPixelFormat(TPixelFormat::pf24bit);
    EXPECT_EQ(rgb.GetPaletteEntries(0, 2, e), 0);

    // Colours given to a bitmap without pixels are kept when it gets a size.
    TBitmap later;
    later.SetPixelFormat(TPixelFormat::pf8bit);
    later.SetPaletteEntries(9, 1, &red);
    later.SetSize(3, 3);
    ASSERT_EQ(later.GetPaletteEntries(9, 1, e), 1);
    EXPECT_EQ(e[0], red);
}

TEST(SystemBitmap, DepthChangeConvertsThePixels) {
    TBitmap b;
    b.SetPixelFormat(TPixelFormat::pf24bit);
    b.SetSize(1, 1);
    b.ScanLine(0)[0] = 30;  // blue
    b.ScanLine(0)[1] = 20;  // green
    b.ScanLine(0)[2] = 10;  // red
    b.SetPixelFormat(TPixelFormat::pf32bit);
    EXPECT_EQ(b.ScanLine(0)[0], 30);
    EXPECT_EQ(b.ScanLine(0)[1], 20);
    EXPECT_EQ(b.ScanLine(0)[2], 10);
    EXPECT_EQ(b.PixelFormat(), TPixelFormat::pf32bit);
}
