// Drawing on system bitmaps: fills, lines, stretched bitmaps and area copies, with and without a
// world transform, on 24-bit and indexed bitmaps.
#include "platform/graphics/canvas.h"

#include "platform/graphics/bitmap.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>

using platform::TBitmap;
using platform::TCanvas;
using platform::TIECanvas;
using platform::TPixelFormat;
using platform::TRect;
using platform::TXForm;

namespace {

using BGR = std::array<uint8_t, 3>;

BGR At(TBitmap& b, int x, int y) {
    const uint8_t* p = b.ScanLine(y) + x * 3;
    return {p[0], p[1], p[2]};
}

void Make24(TBitmap& b, int w, int h) {
    b.SetPixelFormat(TPixelFormat::pf24bit);
    b.SetSize(w, h);
}

// Which pixels of a 24-bit bitmap are not black, as "x,y" pairs in a set.
std::set<std::pair<int, int>> Lit(TBitmap& b) {
    std::set<std::pair<int, int>> lit;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
            if (At(b, x, y) != BGR{0, 0, 0}) lit.insert({x, y});
    return lit;
}

constexpr TXForm Flip(int height) { return TXForm{1, 0, 0, -1, 0, static_cast<double>(height - 1)}; }

} // namespace

TEST(Canvas, FillRectCoversLeftTopToRightBottomExclusiveInTheBrushColour) {
    TBitmap b;
    Make24(b, 6, 5);
    TCanvas& c = b.Canvas();
    EXPECT_EQ(c.Handle(), &b);
    c.Brush().Color = 0x00336699;  // red 0x99, green 0x66, blue 0x33
    c.FillRect({1, 2, 4, 4});
    EXPECT_EQ(At(b, 1, 2), (BGR{0x33, 0x66, 0x99}));
    EXPECT_EQ(At(b, 3, 3), (BGR{0x33, 0x66, 0x99}));
    EXPECT_EQ(Lit(b).size(), 6u);  // 3 x 2 pixels

    c.Brush().Style = platform::TBrushStyle::bsClear;
    c.FillRect({0, 0, 6, 5});
    EXPECT_EQ(Lit(b).size(), 6u);

    // A system colour (window: white) and an inverted rectangle, which draws nothing.
    c.Brush() = {0xFF000005, platform::TBrushStyle::bsSolid};
    c.FillRect({5, 4, 0, 0});
    EXPECT_EQ(Lit(b).size(), 6u);
    c.FillRect({0, 0, 1, 1});
    EXPECT_EQ(At(b, 0, 0), (BGR{255, 255, 255}));
}

TEST(Canvas, FlippingTransformPutsCanvasRowsOnTheOppositeBitmapRows) {
    TBitmap b;
    Make24(b, 5, 4);
    TCanvas& c = b.Canvas();
    ASSERT_TRUE(c.SetTransform(Flip(4)));
    c.FillRect({0, 0, 2, 1});  // canvas row 0 is bitmap row 3
    EXPECT_EQ(Lit(b), (std::set<std::pair<int, int>>{{0, 3}, {1, 3}}));

    TBitmap lines;
    Make24(lines, 5, 4);
    TCanvas& l = lines.Canvas();
    l.SetTransform(Flip(4));
    l.Pen().Color = 0xFFFFFF;
    l.MoveTo(0, 1);
    l.LineTo(4, 1);  // the end point stays undrawn
    EXPECT_EQ(Lit(lines), (std::set<std::pair<int, int>>{{0, 2}, {1, 2}, {2, 2}, {3, 2}}));
    EXPECT_EQ(l.PenPos(), (platform::TPoint{4, 1}));

    // A transform without an inverse is refused and the current one kept.
    EXPECT_FALSE(c.SetTransform(TXForm{0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(c.Transform(), Flip(4));
    c.ResetTransform();
    EXPECT_EQ(c.Transform(), TXForm{});
}

TEST(Canvas, StretchDrawTakesTheNearestSourcePixel) {
    TBitmap src;
    Make24(src, 2, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
            uint8_t* p = src.ScanLine(y) + x * 3;
            p[0] = static_cast<uint8_t>(10 + x), p[1] = static_cast<uint8_t>(20 + y), p[2] = 30;
        }
    TBitmap dst;
    Make24(dst, 6, 6);
    dst.Canvas().StretchDraw({1, 1, 5, 5}, src);
    for (int y = 1; y < 5; ++y)
        for (int x = 1; x < 5; ++x)
            EXPECT_EQ(At(dst, x, y), (BGR{static_cast<uint8_t>(10 + (x - 1) / 2), static_cast<uint8_t>(20 + (y - 1) / 2), 30}))
                << x << "," << y;
    EXPECT_EQ(At(dst, 0, 0), (BGR{0, 0, 0}));
    EXPECT_EQ(At(dst, 5, 5), (BGR{0, 0, 0}));

    // Drawn onto itself: read from a copy, so the shifted picture is the old one.
    dst.Canvas().Draw(1, 0, dst);
    EXPECT_EQ(At(dst, 1, 1), (BGR{0, 0, 0}));  // the old (0, 1)
    EXPECT_EQ(At(dst, 2, 1), (BGR{10, 20, 30}));
    EXPECT_EQ(At(dst, 4, 1), (BGR{11, 20, 30}));  // not the (10, 20, 30) moved there a moment before
}

TEST(Canvas, CopyRectReadsTheSourceInItsOwnCoordinates) {
    TBitmap src;
    Make24(src, 3, 3);
    for (int y = 0; y < 3; ++y) src.ScanLine(y)[0] = static_cast<uint8_t>(100 + y);  // blue of column 0
    TBitmap dst;
    Make24(dst, 3, 3);
    dst.Canvas().CopyRect({0, 0, 1, 3}, src.Canvas(), {0, 0, 1, 3});
    EXPECT_EQ(At(dst, 0, 0)[0], 100);
    EXPECT_EQ(At(dst, 0, 2)[0], 102);

    // Through a flipping source transform, canvas row 0 is the last bitmap row.
    src.Canvas().SetTransform(Flip(3));
    dst.Canvas().CopyRect({1, 0, 2, 3}, src.Canvas(), {0, 0, 1, 3});
    EXPECT_EQ(At(dst, 1, 0)[0], 102);
    EXPECT_EQ(At(dst, 1, 2)[0], 100);
}

TEST(Canvas, IndexedBitmapsTakeTheNearestTableEntryAndKeepTheirRows) {
    TBitmap b;
    b.SetPixelFormat(TPixelFormat::pf8bit);  // grey ramp
    b.SetSize(4, 2);
    uint8_t* row0 = b.ScanLine(0);
    b.Canvas().Brush().Color = 0x00505050;
    b.Canvas().FillRect({1, 0, 3, 1});
    EXPECT_EQ(b.ScanLine(0), row0);
    EXPECT_EQ(row0[0], 0);
    EXPECT_EQ(row0[1], 0x50);
    EXPECT_EQ(row0[2], 0x50);
    EXPECT_EQ(b.ScanLine(1)[1], 0);

    TBitmap mono;
    mono.SetPixelFormat(TPixelFormat::pf1bit);
    mono.SetSize(8, 1);
    mono.Canvas().Brush().Color = 0x00F0F0F0;  // nearest to white
    mono.Canvas().FillRect({0, 0, 4, 1});
    EXPECT_EQ(mono.ScanLine(0)[0], 0xF0);
}

TEST(Canvas, AntiAliasedCanvasSmoothsEdgesThePlainOneDoesNot) {
    auto greys = [](bool antiAlias) {
        TBitmap b;
        Make24(b, 12, 12);
        TIECanvas c(&b.Canvas(), antiAlias, true);
        c.Pen().Color = 0xFFFFFF;
        c.MoveTo(0, 0);
        c.LineTo(11, 5);
        std::set<uint8_t> values;
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 12; ++x) values.insert(At(b, x, y)[1]);
        return values;
    };
    EXPECT_EQ(greys(false), (std::set<uint8_t>{0, 255}));
    EXPECT_GT(greys(true).size(), 2u);
}

namespace {

// In every direction a line starts on its first point and stops before its end point.
TEST(Canvas, LinesDrawTheirStartAndNotTheirEndInEveryDirection) {
    struct Case {
        platform::TPoint from, to;
        std::set<std::pair<int, int>> lit;
    };
    for (const Case& k : {Case{{1, 1}, {4, 1}, {{1, 1}, {2, 1}, {3, 1}}}, Case{{4, 1}, {1, 1}, {{4, 1}, {3, 1}, {2, 1}}},
                          Case{{2, 0}, {2, 3}, {{2, 0}, {2, 1}, {2, 2}}}, Case{{2, 3}, {2, 0}, {{2, 3}, {2, 2}, {2, 1}}},
                          Case{{3, 3}, {0, 0}, {{3, 3}, {2, 2}, {1, 1}}}}) {
        TBitmap b;
        Make24(b, 5, 4);
        b.Canvas().Pen().Color = 0xFFFFFF;
        b.Canvas().MoveTo(k.from.X, k.from.Y);
        b.Canvas().LineTo(k.to.X, k.to.Y);
        EXPECT_EQ(Lit(b), k.lit) << k.from.X << "," << k.from.Y << " to " << k.to.X << "," << k.to.Y;
    }
}

// Single pixels go through the transform and, on an indexed bitmap, take the nearest table entry.
TEST(Canvas, SetPixelThroughTheTransformAndOntoIndexedBitmaps) {
    TBitmap b;
    Make24(b, 4, 3);
    TCanvas& c = b.Canvas();
    ASSERT_TRUE(c.SetTransform({1, 0, 0, -1, 0, 2}));  // rows upside down
    c.SetPixel(1, 0, 0x0080FF);
    c.SetPixel(9, 0, 0xFFFFFF);  // off the bitmap: nothing
    EXPECT_EQ(At(b, 1, 2), (BGR{0, 0x80, 0xFF}));
    EXPECT_EQ(Lit(b), (std::set<std::pair<int, int>>{{1, 2}}));

    TBitmap grey;
    grey.SetPixelFormat(TPixelFormat::pf8bit);
    grey.SetSize(2, 1);
    grey.Canvas().SetPixel(1, 0, 0x404040);
    EXPECT_EQ(grey.ScanLine(0)[1], 0x40);
    EXPECT_EQ(grey.ScanLine(0)[0], 0);
}

// The inverting copy mode combines by exclusive or: white inverts, black leaves alone, and the
// same drawing twice gives the picture back, on indexed bitmaps too.
TEST(Canvas, InvertingCopyModeIsAnExclusiveOr) {
    TBitmap source;
    Make24(source, 2, 1);
    source.ScanLine(0)[0] = source.ScanLine(0)[1] = source.ScanLine(0)[2] = 0xFF;  // white, then black
    TBitmap b;
    Make24(b, 2, 1);
    for (int i = 0; i < 6; ++i) b.ScanLine(0)[i] = uint8_t(0x30 + i);
    TCanvas& c = b.Canvas();
    c.SetCopyMode(platform::TCopyMode::cmSrcInvert);
    c.Draw(0, 0, source);
    EXPECT_EQ(At(b, 0, 0), (BGR{0xCF, 0xCE, 0xCD}));
    EXPECT_EQ(At(b, 1, 0), (BGR{0x33, 0x34, 0x35}));
    c.Draw(0, 0, source);
    EXPECT_EQ(At(b, 0, 0), (BGR{0x30, 0x31, 0x32}));

    TBitmap grey;
    grey.SetPixelFormat(TPixelFormat::pf8bit);
    grey.SetSize(2, 1);
    grey.ScanLine(0)[0] = 0x10, grey.ScanLine(0)[1] = 0x20;
    grey.Canvas().SetCopyMode(platform::TCopyMode::cmSrcInvert);
    grey.Canvas().Draw(0, 0, source);
    EXPECT_EQ(grey.ScanLine(0)[0], 0xEF);
    EXPECT_EQ(grey.ScanLine(0)[1], 0x20);
}

} // namespace
