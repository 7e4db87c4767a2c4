/*
 * Copies pixels between TIEBitmap and system bitmaps, DIBs and masks, and checks what arrives.
 * FillPattern writes known bytes into an image, and the two Rows overloads read an image or a
 * system bitmap back as one vector without row padding, so the two sides can be compared directly.
 * The tests cover transfers that keep the bytes, transfers that reduce depth, and refusals that
 * must leave the receiving side or the source as it was. Channel order matters when reading the
 * literals: TRGB lists blue first, while platform::TPaletteEntry lists red first.
 */
#include "imaging/container/iebitmap.h"
#include "imaging/container/iedib.h"
#include "imaging/container/iemask.h"
#include "platform/graphics/bitmap.h"
#include "platform/rtl/exception.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

using namespace imaging;
using F = TIEPixelFormat;
using PF = platform::TPixelFormat;

namespace {

// Bytes of a row that carry pixels, rounded up and without alignment padding: 13 pixels give 2
// bytes at 1 bit and 39 at 24 bits. The cast widens before the multiplication, so a wide image
// cannot overflow 32 bits.
int64_t DataBytes(TIEBitmap& b) { return (static_cast<int64_t>(b.GetWidth()) * b.GetBitCount() + 7) / 8; }

void FillPattern(TIEBitmap& b) {
    const int64_t n = DataBytes(b);
    for (int32_t y = 0; y < b.GetHeight(); ++y) {
        uint8_t* row = b.GetScanLine(y);
        // The value wraps modulo 256. The row term makes neighbouring rows differ, so a flipped or
        // shifted row order shows up in a comparison.
        for (int64_t i = 0; i < n; ++i) row[i] = static_cast<uint8_t>(i * 7 + y * 13 + 1);
    }
}

// Each row is copied out before the next GetScanLine call, so no row pointer has to outlive the
// following one.
std::vector<uint8_t> Rows(TIEBitmap& b) {
    std::vector<uint8_t> out;
    const int64_t n = DataBytes(b);
    for (int32_t y = 0; y < b.GetHeight(); ++y) {
        const uint8_t* row = b.GetScanLine(y);
        out.insert(out.end(), row, row + n);
    }
    return out;
}

// Uses the same rounding as DataBytes, so the result equals that of the image overload only if
// width, depth and row order all agree.
std::vector<uint8_t> Rows(platform::TBitmap& b) {
    std::vector<uint8_t> out;
    const int64_t n = (static_cast<int64_t>(b.Width()) * b.BitsPerPixel() + 7) / 8;
    for (int32_t y = 0; y < b.Height(); ++y) out.insert(out.end(), b.ScanLine(y), b.ScanLine(y) + n);
    return out;
}

} // namespace

// Every format a system bitmap holds goes there and back with the same bytes; a grey image comes
// back as a palette image with a grey ramp.
TEST(BitmapExchange, SystemBitmapRoundTripsEveryFormatItHolds) {
    // The field back differs from format only for ie8g, because an 8-bit system bitmap returns as
    // a palette image.
    struct Case {
        F format;
        PF depth;
        F back;
    };
    const Case cases[] = {{F::ie1g, PF::pf1bit, F::ie1g},
                          {F::ie8p, PF::pf8bit, F::ie8p},
                          {F::ie8g, PF::pf8bit, F::ie8p},
                          {F::ie24RGB, PF::pf24bit, F::ie24RGB},
                          {F::ie32RGB, PF::pf32bit, F::ie32RGB}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.format));
        // Thirteen pixels do not fill whole bytes at 1 bit: the second byte has three unused bits,
        // which the pattern also sets and the comparison includes. The copy therefore has to carry
        // whole bytes.
        TIEBitmap image(13, 5, c.format);
        FillPattern(image);
        // The three channels differ, so a swap of red and blue cannot go unnoticed: entry 128 is
        // blue 128, green 127, red 7.
        if (c.format == F::ie8p)
            for (int32_t i = 0; i < 256; ++i)
                image.SetPalette(i, TRGB{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), 7});
        const std::vector<uint8_t> before = Rows(image);

        platform::TBitmap sys;
        image.CopyToTBitmap(&sys);
        EXPECT_EQ(sys.PixelFormat(), c.depth);
        ASSERT_EQ(sys.Width(), 13);
        ASSERT_EQ(sys.Height(), 5);
        EXPECT_EQ(Rows(sys), before);

        TIEBitmap back;
        // Set beforehand so that the check below proves Assign clears the flag rather than finding
        // it already false.
        back.SetFull(true);
        back.Assign(&sys);
        EXPECT_EQ(back.GetPixelFormat(), c.back);
        EXPECT_FALSE(back.GetFull());
        EXPECT_EQ(Rows(back), before);
        for (int32_t i : {0, 1, 128, 255}) {
            if (c.back != F::ie8p) break;
            // A palette image must return its own colours. A grey image had no palette to give, so
            // entry i is expected to be the grey (i, i, i).
            const TRGB expected = c.format == F::ie8p ? image.GetPalette(i)
                                                      : TRGB{static_cast<uint8_t>(i), static_cast<uint8_t>(i),
                                                             static_cast<uint8_t>(i)};
            EXPECT_EQ(back.GetPalette(i), expected) << i;
        }
    }
}

// Formats a system bitmap has no place for are refused with the documented messages, and the
// image keeps its pixels.
TEST(BitmapExchange, SystemBitmapRefusesDeepFormatsKeepingTheImage) {
    struct Case {
        F format;
        const char* message;
    };
    const Case cases[] = {{F::ieCMYK, "CMYK to TBitmap not supported"},
                          {F::ie48RGB, "RGB48 to TBitmap not supported"},
                          {F::ieCIELab, "CIELab to TBitmap not supported"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        TIEBitmap image(9, 4, c.format);
        FillPattern(image);
        const std::vector<uint8_t> before = Rows(image);
        platform::TBitmap sys;
        // A depth and size unlike the image's, so a refusal that came only after the target had
        // been set up could be noticed by its changed depth.
        sys.SetPixelFormat(PF::pf24bit);
        sys.SetSize(3, 3);
        try {
            image.CopyToTBitmap(&sys);
            ADD_FAILURE() << "no exception";
        } catch (const platform::Exception& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(sys.PixelFormat(), PF::pf24bit);
        EXPECT_EQ(image.GetPixelFormat(), c.format);
        EXPECT_EQ(Rows(image), before);
    }
}

TEST(BitmapExchange, DeepGreyAndFloatBecomeEightBitGrey) {
    TIEBitmap grey16(3, 1, F::ie16g);
    // The high byte is kept without rounding: 0x1234 gives 0x12, and 0x00FF gives 0 although it
    // lies close to 0x0100.
    auto* g = reinterpret_cast<uint16_t*>(grey16.GetScanLine(0));
    g[0] = 0x1234;
    g[1] = 0xFFFF;
    g[2] = 0x00FF;
    platform::TBitmap sys;
    grey16.CopyToTBitmap(&sys);
    ASSERT_EQ(sys.PixelFormat(), PF::pf8bit);
    EXPECT_EQ(Rows(sys), (std::vector<uint8_t>{0x12, 0xFF, 0x00}));
    platform::TPaletteEntry e{};
    sys.GetPaletteEntries(200, 1, &e);
    EXPECT_EQ(e, (platform::TPaletteEntry{200, 200, 200, 0}));

    TIEBitmap real(3, 1, F::ie32f);
    auto* f = reinterpret_cast<float*>(real.GetScanLine(0));
    f[0] = 0.0f;
    f[1] = 0.5f;
    f[2] = 1.0f;
    // The same system bitmap is reused, so the earlier grey values must be overwritten. The
    // scaling truncates: 0.5 * 255 = 127.5 becomes 127.
    real.CopyToTBitmap(&sys);
    EXPECT_EQ(Rows(sys), (std::vector<uint8_t>{0, 127, 255}));
}

// A 1-bit image has no room for two arbitrary colours, so the bits become palette indexes and the
// colours move to entries 0 and 1.
TEST(BitmapExchange, OneBitSystemBitmapWithColoursBecomesPaletteIndexes) {
    platform::TBitmap sys;
    sys.SetPixelFormat(PF::pf1bit);
    sys.SetSize(10, 2);
    const platform::TPaletteEntry two[2] = {{200, 0, 0, 0}, {0, 0, 90, 0}};
    sys.SetPaletteEntries(0, 2, two);
    // The highest bit is the leftmost pixel: the first byte sets pixels 0 and 2, the second sets
    // pixel 9.
    sys.ScanLine(0)[0] = 0b10100000;
    sys.ScanLine(0)[1] = 0b01000000;
    sys.ScanLine(1)[0] = 0xFF;
    TIEBitmap image;
    image.CopyFromTBitmap(&sys);
    ASSERT_EQ(image.GetPixelFormat(), F::ie8p);
    const uint8_t* row0 = image.GetScanLine(0);
    EXPECT_EQ(std::vector<uint8_t>(row0, row0 + 10), (std::vector<uint8_t>{1, 0, 1, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(image.GetScanLine(1)[7], 1);
    // Red 200 stands first in the system entry but last in TRGB.
    EXPECT_EQ(image.GetPalette(0), (TRGB{0, 0, 200}));
    EXPECT_EQ(image.GetPalette(1), (TRGB{90, 0, 0}));
}

// The conversion happens in the caller's bitmap: sys itself is 24-bit afterwards, so a caller that
// needs its 8-bit form must keep a copy.
TEST(BitmapExchange, ImageHeldInASystemBitmapTakesTheSourceAsTwentyFourBit) {
    platform::TBitmap sys;
    sys.SetPixelFormat(PF::pf8bit);
    sys.SetSize(4, 2);
    sys.ScanLine(0)[2] = 200;  // grey table: (200, 200, 200)
    TIEBitmap held(1, 1, F::ie24RGB);
    held.SetLocation(TIELocation::ieTBitmap);
    held.CopyFromTBitmap(&sys);
    EXPECT_EQ(sys.PixelFormat(), PF::pf24bit);
    ASSERT_EQ(held.GetPixelFormat(), F::ie24RGB);
    ASSERT_EQ(held.GetWidth(), 4);
    EXPECT_EQ(held.GetPixels(2, 0), (TRGB{200, 200, 200}));
}

// A DIB is pasted only into an image of its own layout: a 24-bit DIB into a 1- or 8-bit image
// would write three bytes per pixel into shorter rows.
TEST(BitmapExchange, MergeFromDibChecksTheLayoutAndClips) {
    TIEDibbitmap dib24;
    ASSERT_TRUE(dib24.Allocate(6, 3, F::ie24RGB));
    for (int32_t y = 0; y < 3; ++y) std::memset(dib24.GetScanLine(y), 0xAB, 18);

    for (F format : {F::ie1g, F::ie8g, F::ie8p}) {
        // The size equals that of the DIB, so only the differing layout can be the reason nothing
        // is written.
        TIEBitmap small(6, 3, format);
        FillPattern(small);
        const std::vector<uint8_t> before = Rows(small);
        small.MergeFromTDibBitmap(&dib24, 0, 0);
        EXPECT_EQ(Rows(small), before) << static_cast<int>(format);
    }

    TIEBitmap rgb(8, 4, F::ie24RGB);
    rgb.Fill(0);
    rgb.MergeFromTDibBitmap(&dib24, 9, 0);  // beyond the width: nothing
    rgb.MergeFromTDibBitmap(&dib24, 5, 2);  // clipped to 3 x 2 pixels
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 8; ++x) {
            const bool inside = x >= 5 && y >= 2;
            EXPECT_EQ(rgb.GetPixels(x, y), inside ? (TRGB{0xAB, 0xAB, 0xAB}) : TRGB{}) << x << "," << y;
        }

    TIEDibbitmap dib1;
    ASSERT_TRUE(dib1.Allocate(4, 1, F::ie1g));
    dib1.GetScanLine(0)[0] = 0xF0;
    TIEBitmap bw(10, 1, F::ie1g);
    bw.Fill(0);
    bw.MergeFromTDibBitmap(&dib1, 3, 0);
    // The four set pixels land at 3 to 6, which is not a byte boundary, so bits have to be shifted
    // rather than bytes copied.
    EXPECT_EQ(bw.GetScanLine(0)[0], 0b00011110);
}

TEST(BitmapExchange, DibCopiesBothWays) {
    TIEBitmap image(5, 3, F::ie24RGB);
    FillPattern(image);
    TIEDibbitmap dib;
    ASSERT_TRUE(dib.Allocate(3, 2, F::ie24RGB));
    // The requested 10 x 10 exceeds both sides. From (1, 1) the image has 4 x 2 pixels left and
    // the DIB holds 3 x 2, so 3 x 2 are copied, starting one pixel or 3 bytes into row 1.
    image.CopyToTDibBitmap(&dib, 1, 1, 10, 10);
    for (int32_t y = 0; y < 2; ++y)
        EXPECT_EQ(std::memcmp(dib.GetScanLine(y), image.GetScanLine(y + 1) + 3, 9), 0) << y;

    TIEBitmap back;
    back.CopyFromTDibBitmap(&dib);
    ASSERT_EQ(back.GetPixelFormat(), F::ie24RGB);
    ASSERT_EQ(back.GetWidth(), 3);
    EXPECT_EQ(std::memcmp(back.GetScanLine(1), dib.GetScanLine(1), 9), 0);

    // A 24-bit DIB takes nothing from a 1-bit image (its rows are shorter than 3 bytes a pixel).
    TIEBitmap bw(40, 2, F::ie1g);
    bw.Fill(1);
    std::memset(dib.GetScanLine(0), 0x5A, 9);
    bw.CopyToTDibBitmap(&dib, 0, 0, 3, 2);
    EXPECT_EQ(dib.GetScanLine(0)[8], 0x5A);
}

TEST(BitmapExchange, PackedDibRoundTrip) {
    for (F format : {F::ie1g, F::ie24RGB}) {
        SCOPED_TRACE(static_cast<int>(format));
        TIEBitmap image(11, 4, format);
        FillPattern(image);
        const std::vector<uint8_t> dib = image.CreateDIB();
        ASSERT_FALSE(dib.empty());
        TIEBitmap back;
        ASSERT_TRUE(back.CopyFromDIB(dib.data(), static_cast<int64_t>(dib.size())));
        EXPECT_EQ(back.GetPixelFormat(), format);
        if (format == F::ie24RGB) {
            EXPECT_EQ(Rows(back), Rows(image));
        } else {
            // Eleven pixels leave five unused bits in the second byte, so pixels are compared here
            // instead of bytes.
            for (int32_t y = 0; y < 4; ++y)
                for (int32_t x = 0; x < 11; ++x) EXPECT_EQ(back.GetPixels(x, y), image.GetPixels(x, y)) << x << "," << y;
        }
        TIEBitmap cut;
        EXPECT_FALSE(cut.CopyFromDIB(dib.data(), 50));  // a block shorter than its header says
        EXPECT_TRUE(cut.IsEmpty());
    }
}

TEST(BitmapExchange, MasksBothWays) {
    TIEMask mask;
    mask.AllocateBits(5, 3, 8);
    mask.SetPixel(2, 1, 200);
    TIEBitmap image;
    image.CopyFromTIEMask(&mask);
    ASSERT_EQ(image.GetPixelFormat(), F::ie8g);
    EXPECT_EQ(image.GetScanLine(1)[2], 200);
    EXPECT_EQ(image.GetScanLine(0)[2], 0);

    // Changed after the import, so the export has to read the image's current rows; the earlier
    // 200 must survive as well.
    image.GetScanLine(2)[4] = 99;
    TIEMask back;
    image.CopyToTIEMask(&back);
    EXPECT_EQ(back.GetBitsPerPixel(), 8);
    EXPECT_EQ(back.GetPixel(2, 1), 200);
    EXPECT_EQ(back.GetPixel(4, 2), 99);

    TIEBitmap bw(9, 2, F::ie1g);
    bw.Fill(0);
    bw.CopyFromTIEMask(nullptr);  // nil: everything 255
    EXPECT_EQ(bw.GetScanLine(1)[0], 0xFF);

    TIEBitmap rgb(2, 2, F::ie24RGB);
    rgb.Fill(0xFFFFFF);  // white
    rgb.CopyToTIEMask(&back);  // a colour image: grey levels on a 0..63 scale
    EXPECT_EQ(back.GetBitsPerPixel(), 8);
    EXPECT_EQ(back.GetPixel(1, 1), 63);

    TIEBitmap cmyk(2, 2, F::ieCMYK);
    // The 7 x 7 size differs from the 2 x 2 image, so a mask reallocated by the call would show in
    // its width.
    back.AllocateBits(7, 7, 1);
    cmyk.CopyToTIEMask(&back);  // not a mask format: the mask stays as it was
    EXPECT_EQ(back.GetWidth(), 7);
}
