/*
 * Builds packed DIBs byte by byte in memory, converts them and compares single pixels with values
 * worked out by hand. The conversion returns the header's bit count on success and 0 on refusal,
 * and a refusal must leave the target image as it was. RGB pixels follow the header, masks and
 * colour table inside the block, while YUV pixels are handed over in a separate buffer with its
 * own size. The channel-swap, colour and gamma helpers are tested directly.
 */
#include "imaging/processing/iedibimport.h"

#include "imaging/container/iebitmap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

using namespace imaging;

namespace {

// A packed DIB: the 40-byte header, Table (bytes as given) and Pixels.
std::vector<uint8_t> MakeDib(int32_t Width, int32_t Height, uint16_t BitCount, uint32_t Compression,
                             uint32_t ClrUsed, const std::vector<uint8_t>& Table, const std::vector<uint8_t>& Pixels) {
    // The header starts as zeros, so fields not written below, such as the image size, stay 0.
    // Nothing checks that the table and pixels agree with the header, which lets the refusal cases
    // build blocks that contradict it.
    std::vector<uint8_t> d(40);
    const uint32_t size = 40;
    const uint16_t planes = 1;
    std::memcpy(&d[0], &size, 4);
    std::memcpy(&d[4], &Width, 4);
    std::memcpy(&d[8], &Height, 4);
    std::memcpy(&d[12], &planes, 2);
    std::memcpy(&d[14], &BitCount, 2);
    std::memcpy(&d[16], &Compression, 4);
    std::memcpy(&d[32], &ClrUsed, 4);
    d.insert(d.end(), Table.begin(), Table.end());
    d.insert(d.end(), Pixels.begin(), Pixels.end());
    return d;
}

// Keeps the characters in memory order, as a FOURCC is stored; s must have at least four of them.
uint32_t Four(const char* s) {
    uint32_t v;
    std::memcpy(&v, s, 4);
    return v;
}

} // namespace

TEST(DibImport, UncompressedLayouts) {
    // 4-bit, 4 pixels a row, 2 rows: every pixel of a row converted, bottom row first.
    std::vector<uint8_t> table(16 * 4, 0);
    table[1 * 4 + 2] = 10;   // index 1: red 10
    table[2 * 4 + 1] = 20;   // index 2: green 20
    table[15 * 4 + 0] = 30;  // index 15: blue 30
    // The high half of a byte is the left pixel: 0x12, 0xF1 are indexes 1, 2, 15, 1. Two bytes
    // make a row, padded to four, and the first stored row lands on scanline 1.
    auto dib = MakeDib(4, 2, 4, 0, 0, table, {0x12, 0xF1, 0, 0, 0x00, 0x0F, 0, 0});
    TIEBitmap b;
    ASSERT_EQ(IECopyDIBToIEBitmap(dib.data(), static_cast<int64_t>(dib.size()), &b), 4);
    ASSERT_EQ(b.GetPixelFormat(), TIEPixelFormat::ie24RGB);
    EXPECT_EQ(b.GetPixels(0, 1), (TRGB{0, 0, 10}));
    EXPECT_EQ(b.GetPixels(1, 1), (TRGB{0, 20, 0}));
    EXPECT_EQ(b.GetPixels(2, 1), (TRGB{30, 0, 0}));
    EXPECT_EQ(b.GetPixels(3, 1), (TRGB{0, 0, 10}));
    EXPECT_EQ(b.GetPixels(3, 0), (TRGB{30, 0, 0}));

    // 16-bit 5-5-5: 0x7FFF gives 248 in every channel.
    dib = MakeDib(1, 1, 16, 0, 0, {}, {0xFF, 0x7F, 0, 0});
    ASSERT_EQ(IECopyDIBToIEBitmap(dib.data(), static_cast<int64_t>(dib.size()), &b), 16);
    EXPECT_EQ(b.GetPixels(0, 0), (TRGB{248, 248, 248}));

    // 16-bit bit fields 5-6-5 after a colour table that biClrUsed announces: the table is skipped.
    std::vector<uint8_t> masks = {0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0};
    std::vector<uint8_t> withTable = masks;
    // The masks come straight after the header and the table after them. Were these 8 bytes not
    // skipped, the pixel would be read as 0x7777 and not 0xFFFF.
    withTable.insert(withTable.end(), 8, 0x77);  // two table entries
    dib = MakeDib(1, 1, 16, 3, 2, withTable, {0xFF, 0xFF, 0, 0});
    ASSERT_EQ(IECopyDIBToIEBitmap(dib.data(), static_cast<int64_t>(dib.size()), &b), 16);
    // Five bits give 31 * 8 = 248 and green's six bits give 63 * 4 = 252.
    EXPECT_EQ(b.GetPixels(0, 0), (TRGB{248, 252, 248}));

    // 32-bit: fourth byte dropped; a negative height is a top-down DIB.
    dib = MakeDib(1, -2, 32, 0, 0, {}, {1, 2, 3, 4, 5, 6, 7, 8});
    ASSERT_EQ(IECopyDIBToIEBitmap(dib.data(), static_cast<int64_t>(dib.size()), &b), 32);
    ASSERT_EQ(b.GetHeight(), 2);
    EXPECT_EQ(b.GetPixels(0, 0), (TRGB{1, 2, 3}));
    EXPECT_EQ(b.GetPixels(0, 1), (TRGB{5, 6, 7}));

    // 1-bit rows copied as they are.
    dib = MakeDib(9, 1, 1, 0, 0, std::vector<uint8_t>(8, 0), {0xA5, 0x80, 0, 0});
    ASSERT_EQ(IECopyDIBToIEBitmap(dib.data(), static_cast<int64_t>(dib.size()), &b), 1);
    ASSERT_EQ(b.GetPixelFormat(), TIEPixelFormat::ie1g);
    EXPECT_EQ(b.GetScanLine(0)[0], 0xA5);
    // The ninth pixel is the top bit of the second byte; the other seven bits are padding and are
    // not compared.
    EXPECT_EQ(b.GetScanLine(0)[1] & 0x80, 0x80);
}

// Headers that do not fit the block are refused and the image is left alone.
TEST(DibImport, RefusesBlocksTheHeaderDoesNotFit) {
    const auto ok = MakeDib(2, 2, 24, 0, 0, {}, std::vector<uint8_t>(16, 9));
    struct Case {
        const char* name;
        std::vector<uint8_t> dib;
        // Passed in place of dib.size(), so the same 56-byte block can be announced as 39 or 55
        // bytes.
        int64_t size;
    };
    auto bigSize = ok;
    const uint32_t huge = 1000;
    std::memcpy(&bigSize[0], &huge, 4);
    auto tall = ok;
    const int32_t h = 100000;
    std::memcpy(&tall[8], &h, 4);
    // 0x40000000 entries of 4 bytes are 2^32 bytes, which wraps to 0 in 32 bits, so a check done
    // in that width would let this table through.
    auto table = MakeDib(2, 2, 8, 0, 0x40000000, {}, std::vector<uint8_t>(8, 0));
    auto zeroWidth = MakeDib(0, 2, 24, 0, 0, {}, {});
    const Case cases[] = {{"short block", ok, 39},
                          {"rows cut short", ok, static_cast<int64_t>(ok.size()) - 1},
                          {"header size past the block", bigSize, static_cast<int64_t>(bigSize.size())},
                          {"height past the data", tall, static_cast<int64_t>(tall.size())},
                          {"colour table past the block", table, static_cast<int64_t>(table.size())},
                          {"no width", zeroWidth, static_cast<int64_t>(zeroWidth.size())}};
    for (const Case& c : cases) {
        // The target differs from the sources in width and format, so a reallocation before the
        // refusal would show.
        TIEBitmap b(3, 3, TIEPixelFormat::ie8g);
        b.Fill(77);
        EXPECT_EQ(IECopyDIBToIEBitmap(c.dib.data(), c.size, &b), 0) << c.name;
        EXPECT_EQ(b.GetWidth(), 3) << c.name;
        EXPECT_EQ(b.GetPixelFormat(), TIEPixelFormat::ie8g) << c.name;
    }
    TIEBitmap b;
    EXPECT_EQ(IECopyDIBToIEBitmap(nullptr, 100, &b), 0);
    // YUV data comes from Bits and must cover the frame.
    const auto yuv = MakeDib(4, 2, 16, Four("YUY2"), 0, {}, {});
    // A 4 by 2 YUY2 frame takes 2 bytes a pixel, 16 in all, so 15 is one short.
    std::vector<uint8_t> bits(15, 128);
    EXPECT_EQ(IECopyDIBToIEBitmap(yuv.data(), static_cast<int64_t>(yuv.size()), &b, bits.data(), 15), 0);
}

TEST(DibImport, YuvLayouts) {
    struct Case {
        const char* fourcc;
        int32_t width, height;
        std::vector<uint8_t> bits;
        TRGB first, last;  // scanline 0 pixel 0, last scanline last pixel
    };
    const TRGB black{0, 0, 0}, white{255, 255, 255};
    const Case cases[] = {
        // Y 16 is black, Y 235 white whatever the layout; rows order by the height's sign.
        {"YUY2", 2, 2, {16, 128, 16, 128, 235, 128, 235, 128}, black, white},
        {"YUY2", 2, -2, {16, 128, 16, 128, 235, 128, 235, 128}, white, black},
        {"IYU2", 3, 1, {128, 16, 128, 128, 100, 128, 128, 235, 128}, black, white},
        {"UYVY", 2, 1, {128, 16, 128, 235}, black, white},
        {"cyuv", 2, -1, {128, 16, 128, 235}, black, white},
        {"YVYU", 2, 1, {16, 128, 235, 128}, black, white},
        {"Y211", 4, 1, {16, 128, 235, 128}, black, white},
        {"IYU1", 4, 1, {128, 16, 16, 128, 235, 235}, black, white},
        {"Y41P", 8, -1, {128, 16, 128, 16, 128, 16, 128, 16, 16, 16, 16, 235}, black, white},
        {"I420", 2, 2, {16, 16, 16, 235, 128, 128}, black, white},
        {"YV12", 2, 2, {16, 16, 16, 235, 128, 128}, black, white},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fourcc);
        // The header says 16 bits for every layout, and 16 is what comes back, even for IYU2 with
        // its 3 bytes a pixel. In the YUY2 pair the first stored row is the dark one: height 2
        // puts it on scanline 0, height -2 on the last, the reverse of the RGB layouts.
        const auto dib = MakeDib(c.width, c.height, 16, Four(c.fourcc), 0, {}, {});
        TIEBitmap b;
        ASSERT_EQ(IECopyDIBToIEBitmap(dib.data(), static_cast<int64_t>(dib.size()), &b, c.bits.data(),
                                      static_cast<int64_t>(c.bits.size())),
                  16);
        EXPECT_EQ(b.GetPixels(0, 0), c.first);
        EXPECT_EQ(b.GetPixels(b.GetWidth() - 1, b.GetHeight() - 1), c.last);
    }
}

TEST(DibImport, ColourConvertersAndRedBlue) {
    TRGB p;
    // By the usual video-range formula red is 1.164 * 65 + 1.596 * 112 = 254.4, and blue is 1.164
    // * 65 - 2.018 * 38, about -1, which must be held at 0 and not wrap to 255.
    IEYUVToRGB(81, 90, 240, p);  // a saturated red
    EXPECT_EQ(p, (TRGB{0, 0, 254}));
    IEYUVToRGB(128, 128, 128, p);
    EXPECT_EQ(p, (TRGB{130, 130, 130}));

    uint8_t rgb[6] = {1, 2, 3, 4, 5, 6}, out[6];
    IECopySwapRedBlue(out, rgb, 2);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{3, 2, 1, 6, 5, 4}));
    std::vector<uint8_t> arr = {1, 2, 3, 4};
    // The count is in pixels: five would need 15 bytes, but only one whole pixel fits in four, and
    // the odd byte stays.
    IESwapRedBlueEx(arr, 5);  // never past the end
    EXPECT_EQ(arr, (std::vector<uint8_t>{3, 2, 1, 4}));
    TRGB48 deep[1] = {{1000, 2000, 3000}};
    IESwapRedBlue48(deep, 1);
    EXPECT_EQ(deep[0], (TRGB48{3000, 2000, 1000}));
}

TEST(DibImport, GammaOnlyOnTwentyFourBitDibs) {
    auto dib = MakeDib(1, 1, 24, 0, 0, {}, {64, 128, 255, 0});
    IEGammaCorrectDIB(dib.data(), static_cast<int64_t>(dib.size()), 2.0);
    EXPECT_EQ(dib[40], 128);  // sqrt(64/255) * 255 = 127.75
    // sqrt(128/255) * 255 = 180.67, rounded to the nearest value.
    EXPECT_EQ(dib[41], 181);
    EXPECT_EQ(dib[42], 255);
    EXPECT_EQ(dib[43], 0);  // padding untouched

    auto grey = MakeDib(1, 1, 8, 0, 0, std::vector<uint8_t>(1024, 0), {64, 0, 0, 0});
    const auto before = grey;
    IEGammaCorrectDIB(grey.data(), static_cast<int64_t>(grey.size()), 2.0);
    EXPECT_EQ(grey, before);
}
