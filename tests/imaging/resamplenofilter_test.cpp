// Resizing by picking pixels: every target pixel is the source pixel at the truncated position, for
// packed 1-bit rows as for whole-byte pixels, and palettes come along.
#include "imaging/container/iebitmap.h"
#include "imaging/processing/ieresample_nokernel.h"

#include "bitmappattern.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace imaging;

namespace {

// The bytes of pixel (x, y), or its bit for 1-bit images.
std::vector<uint8_t> PixelBytes(TIEBitmap& b, int32_t x, int32_t y) {
    const uint8_t* row = b.GetScanLine(y);
    // The leftmost pixel sits in the top bit of its byte: x = 10 reads byte 1 and shifts by 7 - 2
    // = 5.
    if (b.GetBitCount() == 1) return {static_cast<uint8_t>((row[x / 8] >> (7 - x % 8)) & 1)};
    // Holds only for whole-byte pixels: a 48-bit pixel gives n = 6, so x = 2 covers bytes 12 to 17
    // of the row.
    const int32_t n = b.GetBitCount() / 8;
    return {row + static_cast<ptrdiff_t>(x) * n, row + static_cast<ptrdiff_t>(x + 1) * n};
}

} // namespace

TEST(ResampleNoFilter, EveryPixelFromTheTruncatedSourcePosition) {
    const struct {
        TIEPixelFormat format;
        int32_t sw, sh, tw, th;
    } cases[] = {
        {TIEPixelFormat::ie1g, 13, 5, 29, 7},  {TIEPixelFormat::ie1g, 40, 9, 11, 3},
        {TIEPixelFormat::ie8g, 7, 4, 3, 9},    {TIEPixelFormat::ie16g, 5, 5, 12, 2},
        {TIEPixelFormat::ie24RGB, 6, 3, 6, 6}, {TIEPixelFormat::ie48RGB, 9, 2, 4, 5},
        {TIEPixelFormat::ie32RGB, 3, 3, 8, 1}, {TIEPixelFormat::ieCMYK, 4, 4, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.format) << " " << c.sw << "x" << c.sh << " -> " << c.tw
                                        << "x" << c.th);
        TIEBitmap source(c.sw, c.sh, c.format), target(c.tw, c.th, c.format);
        FillPattern(source, 3);
        // Filled with another value than the source, so that pixels the resampling leaves
        // unwritten can show up as differences.
        FillPattern(target, 200);
        IEResampleNoFilter(&source, &target, nullptr, nullptr);
        // The integer division truncates: from 13 to 29 columns, x = 28 takes 364 / 29 = 12, the
        // last source column; from 7 to 3, columns 0, 2 and 4 are taken.
        for (int32_t y = 0; y < c.th; ++y)
            for (int32_t x = 0; x < c.tw; ++x)
                ASSERT_EQ(PixelBytes(target, x, y), PixelBytes(source, x * c.sw / c.tw, y * c.sh / c.th))
                    << x << "," << y;
    }
}

TEST(ResampleNoFilter, PaletteCopiedAndMismatchesLeftAlone) {
    TIEBitmap source(4, 4, TIEPixelFormat::ie8p), target(2, 2, TIEPixelFormat::ie8p);
    source.SetPalette(5, TRGB{1, 2, 3});
    IEResampleNoFilter(&source, &target, nullptr, nullptr);
    EXPECT_EQ(target.GetPalette(5), (TRGB{1, 2, 3}));

    TIEBitmap grey(2, 2, TIEPixelFormat::ie8g), empty;
    FillPattern(grey, 9);
    // Taken once the pattern is in place; the single comparison at the end covers all four calls,
    // so a failure there does not tell which one wrote to grey.
    const std::vector<uint8_t> before = RowBytes(grey);
    TIEBitmap rgb(3, 3, TIEPixelFormat::ie24RGB);
    IEResampleNoFilter(&rgb, &grey, nullptr, nullptr);
    IEResampleNoFilter(&empty, &grey, nullptr, nullptr);
    // Here grey is the source, and the empty target is not checked afterwards: the call has only
    // to return and leave grey unchanged.
    IEResampleNoFilter(&grey, &empty, nullptr, nullptr);
    IEResampleNoFilter(nullptr, &grey, nullptr, nullptr);
    EXPECT_EQ(RowBytes(grey), before);
}
