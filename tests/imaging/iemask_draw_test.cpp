// The selection drawn on a canvas: its marching outline and the inverted selected pixels.
#include "imaging/container/iemask.h"

#include "canvasrows.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace imaging;

namespace {

constexpr uint32_t kRed = 0x0000FF, kBlue = 0xFF0000;

// Any colour drawn as '#'.
std::vector<std::string> Outline(platform::TBitmap& b) {
    std::vector<std::string> rows = Shown(b);
    for (std::string& r : rows)
        for (char& c : r)
            if (c != '.') c = '#';
    return rows;
}

// Columns 1 .. 6 and rows 1 .. 4 of an 8 x 6 mask.
void Rectangle(TIEMask& m) {
    m.AllocateBits(8, 6, 1);
    m.SetRectangle(1, 1, 6, 4, 255);
}

TEST(MaskOutline, DashesOfFourMarchWithTheCounter) {
    TIEMask m;
    Rectangle(m);
    platform::TBitmap canvas;
    Grey(canvas, 8, 6);
    TRect inner;
    m.DrawOutline(&canvas.Canvas(), 0, 0, 8, 6, 0, 0, 8, 6, 0, kRed, kBlue, &inner);
    EXPECT_EQ(Shown(canvas), (std::vector<std::string>{"........", ".221111.", ".2....2.", ".1....2.", ".111222.",
                                                       "........"}));
    EXPECT_EQ(inner, (TRect{2, 2, 6, 4})) << "inside the line";

    Grey(canvas, 8, 6);
    m.DrawOutline(&canvas.Canvas(), 0, 0, 8, 6, 0, 0, 8, 6, 2, kRed, kBlue);
    EXPECT_EQ(Shown(canvas), (std::vector<std::string>{"........", ".111122.", ".1....2.", ".1....2.", ".122221.",
                                                       "........"}));
}

TEST(MaskOutline, FollowsTheZoomAndStopsWhereTheSelectionGoesOnOutOfView) {
    TIEMask m;
    Rectangle(m);
    platform::TBitmap canvas;
    // Twice the size, one pixel thick on the enlarged edge.
    Grey(canvas, 16, 12);
    m.DrawOutline(&canvas.Canvas(), 0, 0, 16, 12, 0, 0, 8, 6, 0, kRed, kBlue);
    std::vector<std::string> expected(12, "................");
    expected[2] = expected[9] = "..############..";
    for (int y = 3; y <= 8; ++y) expected[size_t(y)] = "..#..........#..";
    EXPECT_EQ(Outline(canvas), expected);

    // Mask columns 3 .. 7 at (2, 1) of the canvas: the selection goes on left of the view, so no
    // line there; it ends at column 6 (shown at 5).
    Grey(canvas, 8, 8);
    TRect inner;
    m.DrawOutline(&canvas.Canvas(), 2, 1, 5, 6, 3, 0, 5, 6, 0, kRed, kBlue, &inner);
    EXPECT_EQ(Outline(canvas), (std::vector<std::string>{"........", "........", "..####..", ".....#..", ".....#..",
                                                         "..####..", "........", "........"}));
    EXPECT_EQ(inner, (TRect{3, 3, 5, 5}));

    // An empty selection, or an empty destination, draws nothing and reports nothing.
    TIEMask empty;
    empty.AllocateBits(8, 6, 1);
    Grey(canvas, 8, 6);
    TRect untouched{7, 7, 7, 7};
    empty.DrawOutline(&canvas.Canvas(), 0, 0, 8, 6, 0, 0, 8, 6, 0, kRed, kBlue, &untouched);
    m.DrawOutline(&canvas.Canvas(), 0, 0, 0, 6, 0, 0, 8, 6, 0, kRed, kBlue, &untouched);
    EXPECT_EQ(Outline(canvas), std::vector<std::string>(6, "........"));
    EXPECT_EQ(untouched, (TRect{7, 7, 7, 7}));
}

// A colour picture 10 x 8.
void Picture(platform::TBitmap& b) {
    b.SetPixelFormat(platform::TPixelFormat::pf24bit);
    b.SetSize(10, 8);
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 10; ++x) {
            uint8_t* p = b.ScanLine(y) + x * 3;
            p[0] = uint8_t(20 * x), p[1] = uint8_t(30 * y), p[2] = uint8_t(7 * (x + y) + 3);
        }
}

TEST(MaskInvert, InvertsExactlyTheSelectedPixelsAndTwiceRestores) {
    platform::TBitmap original, canvas;
    Picture(original);
    Picture(canvas);
    TIEMask m;
    m.AllocateBits(5, 4, 1);
    m.SetRectangle(1, 0, 2, 1, 255);
    m.SetPixel(4, 3, 1);
    // The 5 x 4 mask over the whole 10 x 8 canvas: each mask pixel covers 2 x 2.
    m.InvertCanvas(&canvas.Canvas(), 0, 0, 10, 8, 0, 0, 5, 4);
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 10; ++x) {
            const bool selected = m.GetPixel(x / 2, y / 2) != 0;
            const uint8_t* p = canvas.ScanLine(y) + x * 3;
            const uint8_t* o = original.ScanLine(y) + x * 3;
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(p[c], selected ? 255 - o[c] : o[c]) << x << "," << y << " channel " << c;
        }
    EXPECT_EQ(canvas.Canvas().GetCopyMode(), platform::TCopyMode::cmSrcCopy) << "the canvas's mode is kept";
    m.InvertCanvas(&canvas.Canvas(), 0, 0, 10, 8, 0, 0, 5, 4);
    for (int32_t y = 0; y < 8; ++y) ASSERT_EQ(std::memcmp(canvas.ScanLine(y), original.ScanLine(y), 30), 0) << y;

    // An 8-bit mask is not drawn this way.
    TIEMask strength;
    strength.AllocateBits(5, 4, 8);
    strength.Fill(255);
    strength.SyncRect();
    strength.InvertCanvas(&canvas.Canvas(), 0, 0, 10, 8, 0, 0, 5, 4);
    for (int32_t y = 0; y < 8; ++y) ASSERT_EQ(std::memcmp(canvas.ScanLine(y), original.ScanLine(y), 30), 0) << y;
}

} // namespace
