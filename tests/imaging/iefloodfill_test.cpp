// The flood fill into a selection mask, on every pixel format it reads.
#include "imaging/processing/iefloodfill.h"

#include "imaging/container/iebitmap.h"
#include "imaging/container/iemask.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace imaging;

namespace {

using F = TIEPixelFormat;

// A picture from rows of characters: '#' dark (40), '+' a near colour (43), '.' light (200).
std::unique_ptr<TIEBitmap> Picture(const std::vector<std::string>& rows, F format) {
    // The picture is drawn in 24-bit and converted afterwards, so each format starts from the same
    // colours. The width comes from the first row, so all rows must be equally long.
    auto p = std::make_unique<TIEBitmap>(int32_t(rows[0].size()), int32_t(rows.size()), F::ie24RGB);
    TIEBitmap& b = *p;
    for (size_t y = 0; y < rows.size(); ++y)
        for (size_t x = 0; x < rows[y].size(); ++x) {
            // '#' and '+' lie 3 levels apart: tolerance 0 separates them and tolerance 3 joins
            // them, while 200 stays out of reach of both.
            const uint8_t v = rows[y][x] == '#' ? 40 : rows[y][x] == '+' ? 43 : 200;
            b.SetPixels_ie24RGB(int32_t(x), int32_t(y), TRGB{v, v, v});
        }
    if (format != F::ie24RGB) b.SetPixelFormat(format);
    return p;
}

// Any non-zero mask value becomes 'x', so the result does not depend on how a mask stores a
// selected pixel.
std::vector<std::string> Marks(TIEMask& m, int32_t w, int32_t h) {
    std::vector<std::string> rows;
    for (int32_t y = 0; y < h; ++y) {
        std::string r;
        for (int32_t x = 0; x < w; ++x) r += m.GetPixel(x, y) != 0 ? 'x' : '.';
        rows.push_back(r);
    }
    return rows;
}

} // namespace

TEST(FloodFillMask, RegionsByToleranceConnectivityAndDilation) {
    const std::vector<std::string> picture = {
        "##..#.",
        "#+...#",
        ".#.#..",
        "...##.",
    };
    struct Case {
        const char* name;
        int32_t x, y, tolerance;
        bool maxFilter;
        std::vector<std::string> marked;
    };
    // Positions are (column, row). The light region shows the path of a 4-connected fill: from
    // (2,0) it goes down column 2 to (2,3), left to (0,3) and up to (0,2).
    const Case cases[] = {
        // Tolerance 0: only the exact colour, 4-connected; (0,1) is reached, (1,2) only diagonally.
        {"exact", 0, 0, 0, false, {"xx....", "x.....", "......", "......"}},
        // Tolerance 3 takes the near colour in, which joins (1,2).
        {"tolerance", 0, 0, 3, false, {"xx....", "xx....", ".x....", "......"}},
        // A pixel alone (diagonal neighbours only): with the dilation its 3 x 3 block, clipped.
        {"diagonal", 5, 1, 0, false, {"......", ".....x", "......", "......"}},
        {"dilated", 5, 1, 0, true, {"....xx", "....xx", "....xx", "......"}},
        // (5,0) touches the region only diagonally.
        {"light region", 2, 0, 0, false, {"..xx..", "..xxx.", "x.x.xx", "xxx..x"}},
    };
    // One set of expected marks serves all four formats, so the tolerance must select the same
    // pixels after conversion. The cases share one picture, which the fill must therefore leave
    // unchanged.
    for (const F format : {F::ie24RGB, F::ie8g, F::ie48RGB, F::ie32RGB}) {
        auto b = Picture(picture, format);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " format " + std::to_string(int(format)));
            // A fill leaves pixels outside its region as they were, so each case needs a fresh
            // mask or earlier marks would show up.
            TIEMask mask;
            mask.AllocateBits(6, 4, 1);
            IEFloodFillMask(b.get(), c.x, c.y, 255, &mask, c.tolerance, c.maxFilter);
            EXPECT_EQ(Marks(mask, 6, 4), c.marked);
        }
    }
}

// Each channel is compared with the seed's own: regions that differ from the seed's colour in one
// channel only stay out.
TEST(FloodFillMask, ColoursDifferingInOneChannelStayOut) {
    // The smallest difference from the seed is 140 - 100 = 40, above the larger tolerance of 30,
    // so both tolerances must give the same marks.
    const TRGB seed{200, 100, 10}, otherBlue{40, 100, 10}, otherGreen{200, 140, 10}, otherRed{200, 100, 90};
    const TRGB colours[4] = {seed, otherBlue, otherGreen, otherRed};
    // Each digit is an index into colours. The seed region runs from (0,0) right to (1,0) and down
    // column 0 to the whole bottom row.
    const std::vector<std::string> picture = {"0012", "0313", "0000"};
    for (const F format : {F::ie24RGB, F::ie48RGB, F::ie32RGB}) {
        SCOPED_TRACE(int(format));
        TIEBitmap b(4, 3, F::ie24RGB);
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 4; ++x) b.SetPixels_ie24RGB(x, y, colours[picture[size_t(y)][size_t(x)] - '0']);
        if (format != F::ie24RGB) b.SetPixelFormat(format);
        for (const int32_t tolerance : {0, 30}) {
            TIEMask mask;
            mask.AllocateBits(4, 3, 1);
            IEFloodFillMask(&b, 0, 0, 255, &mask, tolerance, false);
            EXPECT_EQ(Marks(mask, 4, 3), (std::vector<std::string>{"xx..", "x...", "xxxx"})) << tolerance;
        }
    }
}

TEST(FloodFillMask, UniformPictureEightBitAlphaAndSeedOutside) {
    auto b = Picture({"....", "....", "...."}, F::ie24RGB);
    for (const bool dilate : {false, true}) {
        TIEMask mask;
        mask.AllocateBits(4, 3, 1);
        IEFloodFillMask(b.get(), 1, 1, 255, &mask, 0, dilate);
        EXPECT_EQ(Marks(mask, 4, 3), (std::vector<std::string>{"xxxx", "xxxx", "xxxx"}));
        // The bounds are inclusive: the last of 3 rows is 2, and dilation must not push it
        // further.
        EXPECT_EQ(mask.X1(), 0);
        EXPECT_EQ(mask.Y2(), 2);
    }
    auto two = Picture({"#.", ".."}, F::ie24RGB);
    TIEMask mask;
    mask.AllocateBits(2, 2, 8);
    mask.SetPixel(0, 0, 7);
    // The dilation argument keeps its default, which has to be off: spreading from (1,1) would
    // overwrite the 7 at (0,0).
    IEFloodFillMask(two.get(), 1, 1, 128, &mask, 0);
    EXPECT_EQ(mask.GetPixel(0, 0), 7);  // untouched
    EXPECT_EQ(mask.GetPixel(1, 0), 128);
    EXPECT_EQ(mask.GetPixel(0, 1), 128);
    TIEMask none;
    none.AllocateBits(2, 2, 1);
    // Column 2 is one past the right edge and -1 one before the left. Tolerance 255 would accept
    // every colour, so only the seed's position can keep the mask empty.
    IEFloodFillMask(two.get(), 2, 0, 255, &none, 255);
    IEFloodFillMask(two.get(), -1, 0, 255, &none, 255);
    EXPECT_TRUE(none.IsEmpty());
}
