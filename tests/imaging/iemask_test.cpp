#include "imaging/container/iemask.h"

#include "imaging/container/iebitmap.h"
#include "platform/graphics/bitmap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace imaging;

namespace {

// Row y of the mask as text: '#' selected, '.' not.
std::string Row(const TIEMask& m, int32_t y) {
    std::string s;
    for (int32_t x = 0; x < m.GetWidth(); ++x) s += m.GetPixel(x, y) != 0 ? '#' : '.';
    return s;
}

struct Box {
    int32_t x1, y1, x2, y2;
    friend bool operator==(const Box&, const Box&) = default;
};
Box BoxOf(const TIEMask& m) { return {m.X1(), m.Y1(), m.X2(), m.Y2()}; }

class MaskDepth : public ::testing::TestWithParam<int32_t> {};

} // namespace

TEST_P(MaskDepth, NewMaskIsEmptyAndPixelsSelectByDepth) {
    TIEMask m;
    m.AllocateBits(10, 10, GetParam());
    EXPECT_TRUE(m.IsEmpty());
    EXPECT_FALSE(m.HasBits());
    EXPECT_EQ(m.GetPixel(3, 4), 0);
    EXPECT_FALSE(m.IsPointInside(3, 4));

    m.SetPixel(3, 4, GetParam() == 1 ? 1 : 200);
    EXPECT_EQ(m.GetPixel(3, 4), GetParam() == 1 ? 16 : 200);  // the bit's weight in its byte
    EXPECT_TRUE(m.IsPointInside(3, 4));
    EXPECT_EQ(BoxOf(m), (Box{3, 4, 3, 4}));
    // Outside the mask: ignored, read as 0.
    m.SetPixel(-1, 4, 255);
    m.SetPixel(10, 4, 255);
    EXPECT_EQ(m.GetPixel(10, 4), 0);
    EXPECT_EQ(BoxOf(m), (Box{3, 4, 3, 4}));

    // Rows are stored bottom-up.
    EXPECT_EQ(m.GetScanLine(4), m.GetBits() + 5 * m.GetRowlen());
    EXPECT_EQ(m.GetRowlen(), 4 * ((10 * GetParam() + 31) / 32));
}

TEST_P(MaskDepth, FullFollowsWhatIsWritten) {
    TIEMask m;
    m.AllocateBits(13, 3, GetParam());
    m.Fill(255);
    EXPECT_TRUE(m.GetFull());
    m.SetPixel(0, 0, 0);
    EXPECT_FALSE(m.GetFull());
    m.SetPixel(0, 0, 255);  // writing never sets it; only Fill and SyncFull do
    EXPECT_FALSE(m.GetFull());
    m.SyncFull();
    EXPECT_TRUE(m.GetFull());
    m.SetPixel(12, 2, 0);  // the last pixel, in the partly used byte of a 1-bit row
    m.SyncFull();
    EXPECT_FALSE(m.GetFull());
    m.Fill(0);
    EXPECT_FALSE(m.GetFull());
    m.SyncRect();
    EXPECT_TRUE(m.IsEmpty());
}

TEST_P(MaskDepth, RectanglesWidenTheBoxAndStayInside) {
    TIEMask m;
    m.AllocateBits(8, 6, GetParam());
    m.SetRectangle(2, 1, 4, 2, 0);  // selects nothing but still widens the box
    EXPECT_EQ(BoxOf(m), (Box{2, 1, 4, 2}));
    EXPECT_EQ(Row(m, 1), "........");

    m.SetRectangle(TRect{-3, 4, 2, 9}, 255);
    EXPECT_EQ(BoxOf(m), (Box{0, 1, 4, 5}));
    EXPECT_EQ(Row(m, 3), "........");
    EXPECT_EQ(Row(m, 4), "###.....");
    EXPECT_EQ(Row(m, 5), "###.....");

    // A rectangle wholly below the mask selects no row of it.
    TIEMask n;
    n.AllocateBits(8, 6, GetParam());
    n.SetRectangle(1, 20, 3, 30, 255);
    for (int32_t y = 0; y < 6; ++y) EXPECT_EQ(Row(n, y), "........") << y;
}

TEST_P(MaskDepth, Ellipse) {
    TIEMask m;
    m.AllocateBits(100, 100, GetParam());
    m.SetEllipse(50, 50, 20, 10, 255);
    EXPECT_EQ(BoxOf(m), (Box{40, 45, 60, 55}));
    const std::string middle = Row(m, 50);
    EXPECT_EQ(middle.find('#'), 40u);
    EXPECT_EQ(middle.rfind('#'), 60u);
    for (int32_t y : {45, 55}) {
        const std::string r = Row(m, y);
        ASSERT_NE(r.find('#'), std::string::npos) << y;
        EXPECT_GT(r.find('#'), 40u) << y;
        EXPECT_LT(r.rfind('#'), 60u) << y;
    }
    EXPECT_EQ(Row(m, 44).find('#'), std::string::npos);
    EXPECT_EQ(Row(m, 56).find('#'), std::string::npos);

    // A zero-sized ellipse is a point and the fill ends.
    TIEMask p;
    p.AllocateBits(5, 5, GetParam());
    p.SetEllipse(2, 2, 1, 0, 255);
    EXPECT_EQ(Row(p, 2), "..#..");
    EXPECT_EQ(Row(p, 3), ".....");
}

TEST_P(MaskDepth, PolygonsFillByEvenOddWithoutRightAndBottomEdges) {
    TIEMask m;
    m.AllocateBits(12, 12, GetParam());
    const TIEPoint square[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    m.DrawPolygon(255, square, 4);
    EXPECT_EQ(BoxOf(m), (Box{0, 0, 9, 9}));
    for (int32_t y = 0; y < 10; ++y) EXPECT_EQ(Row(m, y), "##########..") << y;
    EXPECT_EQ(Row(m, 10), "............");

    // Two polygons in one array; the inner one is a separate fill, so it is selected too.
    TIEMask n;
    n.AllocateBits(12, 6, GetParam());
    const TIEPoint two[] = {{0, 0}, {3, 0}, {3, 2}, {0, 2}, {TIEMask::kPolygonBreak, 0},
                            {6, 3}, {9, 3}, {9, 5}, {6, 5}};
    n.DrawPolygon(255, two, 9);
    EXPECT_EQ(Row(n, 0), "###.........");
    EXPECT_EQ(Row(n, 1), "###.........");
    EXPECT_EQ(Row(n, 2), "............");
    EXPECT_EQ(Row(n, 3), "......###...");
    EXPECT_EQ(Row(n, 4), "......###...");
    EXPECT_EQ(BoxOf(n), (Box{0, 0, 8, 4}));

    // A triangle: the slanted edge moves one column a row.
    TIEMask t;
    t.AllocateBits(6, 6, GetParam());
    const TIEPoint tri[] = {{0, 0}, {5, 5}, {0, 5}};
    t.DrawPolygon(255, tri, 3);
    EXPECT_EQ(Row(t, 0), "......");
    EXPECT_EQ(Row(t, 1), "#.....");
    EXPECT_EQ(Row(t, 4), "####..");

    // A polygon reaching above and left of the mask fills only its part inside.
    TIEMask c;
    c.AllocateBits(4, 4, GetParam());
    const TIEPoint big[] = {{-5, -5}, {2, -5}, {2, 2}, {-5, 2}};
    c.DrawPolygon(255, big, 4);
    EXPECT_EQ(Row(c, 0), "##..");
    EXPECT_EQ(Row(c, 1), "##..");
    EXPECT_EQ(Row(c, 2), "....");
    EXPECT_EQ(BoxOf(c), (Box{0, 0, 1, 1}));
}

TEST_P(MaskDepth, PolygonsStartingFarAboveTheMaskFillAsTheirVisiblePart) {
    // The same slanted shapes drawn 20 rows lower on a mask 20 rows taller show the rows the
    // walk over rows does; the short mask jumps its edges to row 0.
    const std::vector<std::vector<TIEPoint>> shapes = {
        {{0, -20}, {37, -3}, {11, 19}, {2, 9}},
        {{30, -19}, {1, 17}, {25, 12}},
        {{-7, -20}, {40, 5}, {-3, 18}, {20, 0}},
    };
    for (const auto& shape : shapes) {
        TIEMask tall, shortMask;
        tall.AllocateBits(40, 40, GetParam());
        shortMask.AllocateBits(40, 20, GetParam());
        std::vector<TIEPoint> lower = shape;
        for (TIEPoint& p : lower) p.Y += 20;
        tall.DrawPolygon(255, lower.data(), static_cast<int32_t>(lower.size()));
        shortMask.DrawPolygon(255, shape.data(), static_cast<int32_t>(shape.size()));
        for (int32_t y = 0; y < 20; ++y) EXPECT_EQ(Row(shortMask, y), Row(tall, y + 20)) << y;
    }
    // A vertex two thousand million rows up costs no walk over those rows.
    TIEMask m;
    m.AllocateBits(8, 4, GetParam());
    const TIEPoint far[] = {{0, -2000000000}, {8, 4}, {0, 4}};
    m.DrawPolygon(255, far, 3);
    EXPECT_EQ(Row(m, 3).find('#'), 0u);
}

TEST_P(MaskDepth, IntersectNegativeAndSync) {
    TIEMask m;
    m.AllocateBits(20, 20, GetParam());
    m.SetRectangle(0, 0, 19, 19, 255);
    m.Intersect(5, 5, 9, 9);
    EXPECT_EQ(BoxOf(m), (Box{5, 5, 9, 9}));
    EXPECT_EQ(Row(m, 5), ".....#####..........");
    EXPECT_EQ(Row(m, 4), "....................");
    EXPECT_FALSE(m.GetFull());

    m.Negative(255);
    EXPECT_EQ(Row(m, 5), "#####.....##########");
    EXPECT_EQ(Row(m, 4), "####################");
    EXPECT_EQ(BoxOf(m), (Box{0, 0, 19, 19}));

    TIEMask e;
    e.AllocateBits(4, 4, GetParam());
    e.Negative(255);  // an empty box: nothing happens
    EXPECT_EQ(Row(e, 0), "....");
}

TEST_P(MaskDepth, TranslateMovesTheSelection) {
    TIEMask m;
    m.AllocateBits(10, 4, GetParam());
    m.SetRectangle(2, 1, 4, 2, 255);
    int32_t ox = 8, oy = 0;
    m.TranslateBitmap(ox, oy, false);  // only up to the right edge
    EXPECT_EQ(ox, 5);
    EXPECT_EQ(oy, 0);
    EXPECT_EQ(Row(m, 1), ".......###");
    EXPECT_EQ(Row(m, 2), ".......###");
    EXPECT_EQ(BoxOf(m), (Box{7, 1, 9, 2}));

    ox = -8;
    oy = 1;
    m.TranslateBitmap(ox, oy, true);  // what leaves the mask is cut
    EXPECT_EQ(ox, -8);
    EXPECT_EQ(Row(m, 1), "..........");
    EXPECT_EQ(Row(m, 2), "##........");
    EXPECT_EQ(Row(m, 3), "##........");
    EXPECT_EQ(BoxOf(m), (Box{0, 2, 1, 3}));
}

TEST_P(MaskDepth, ResizeResampleAssign) {
    TIEMask m;
    m.AllocateBits(10, 3, GetParam());
    m.Fill(255);
    m.SetRectangle(0, 0, 9, 2, 255);
    m.Resize(20, 4);  // the padding of the old rows must not show up as selection
    EXPECT_EQ(Row(m, 0), "##########..........");
    EXPECT_EQ(Row(m, 2), "##########..........");
    EXPECT_EQ(Row(m, 3), "....................");
    EXPECT_FALSE(m.GetFull());
    m.Resize(4, 2);
    EXPECT_EQ(Row(m, 1), "####");
    EXPECT_EQ(BoxOf(m), (Box{0, 0, 3, 1}));

    TIEMask s;
    s.AllocateBits(4, 4, GetParam());
    s.SetRectangle(2, 0, 3, 1, 255);
    auto r = s.CreateResampledMask(8, 2);
    EXPECT_EQ(r->GetBitsPerPixel(), GetParam());
    EXPECT_EQ(Row(*r, 0), "....####");
    EXPECT_EQ(Row(*r, 1), "........");
    EXPECT_EQ(BoxOf(*r), (Box{4, 0, 6, 0}));

    TIEMask a;
    a.Assign(&s);
    EXPECT_EQ(Row(a, 0), "..##");
    EXPECT_EQ(BoxOf(a), BoxOf(s));
    a.Assign(nullptr);
    EXPECT_EQ(a.GetWidth(), 4);
}

INSTANTIATE_TEST_SUITE_P(Depths, MaskDepth, ::testing::Values(1, 8),
                         [](const auto& info) { return "bits" + std::to_string(info.param); });

TEST(Mask, EightBitValuesAndFill) {
    TIEMask m;
    m.AllocateBits(3, 1, 8);
    m.Fill(128);
    EXPECT_FALSE(m.GetFull());
    EXPECT_EQ(m.GetPixel(2, 0), 128);
    TIEMask b;
    b.AllocateBits(9, 1, 1);
    b.Fill(255);  // the byte 255: every bit
    EXPECT_EQ(Row(b, 0), "#########");
    EXPECT_EQ(b.GetPixel(8, 0), 128);
}

namespace {

// Every byte of the pixel area gets Value.
void FillBytes(TIEBitmap& b, uint8_t Value) {
    for (int32_t y = 0; y < b.GetHeight(); ++y) std::memset(b.GetScanLine(y), Value, static_cast<size_t>(b.RowLen64()));
}

// The bytes of pixel (x, y) of an image of whole-byte pixels.
std::vector<uint8_t> PixelBytes(TIEBitmap& b, int32_t x, int32_t y) {
    const int32_t n = b.GetBitCount() / 8;
    const uint8_t* p = b.GetScanLine(y) + int64_t{x} * n;
    return std::vector<uint8_t>(p, p + n);
}

} // namespace

TEST(MaskCopy, OneBitMaskCopiesSelectedPixelsOfEqualFormats) {
    using F = TIEPixelFormat;
    TIEMask m;
    m.AllocateBits(6, 4, 1);
    m.SetRectangle(1, 1, 2, 2, 255);
    for (F format : {F::ie8g, F::ie8p, F::ie16g, F::ie24RGB, F::ie32f, F::ieCMYK, F::ie48RGB, F::ieCIELab, F::ie32RGB}) {
        SCOPED_TRACE(static_cast<int>(format));
        TIEBitmap src(6, 4, format), dst(6, 4, format);
        FillBytes(src, 0xAB);
        FillBytes(dst, 0x11);
        m.CopyIEBitmap(&dst, &src, false, false, false);
        const std::vector<uint8_t> copied(static_cast<size_t>(src.GetBitCount() / 8), 0xAB);
        const std::vector<uint8_t> kept(copied.size(), 0x11);
        // ie32RGB pairs copy nothing.
        EXPECT_EQ(PixelBytes(dst, 2, 2), format == F::ie32RGB ? kept : copied);
        EXPECT_EQ(PixelBytes(dst, 3, 2), kept);
        EXPECT_EQ(PixelBytes(dst, 1, 0), kept);
    }
    // Unequal formats copy nothing.
    TIEBitmap src(6, 4, F::ie24RGB), dst(6, 4, F::ie8g);
    FillBytes(src, 0xAB);
    FillBytes(dst, 0x11);
    m.CopyIEBitmap(&dst, &src, false, false, false);
    EXPECT_EQ(dst.GetScanLine(1)[1], 0x11);

    // 1-bit images copy the bits.
    TIEBitmap bsrc(6, 4, F::ie1g), bdst(6, 4, F::ie1g);
    FillBytes(bsrc, 0xFF);
    FillBytes(bdst, 0x00);
    m.CopyIEBitmap(&bdst, &bsrc, false, false, false);
    EXPECT_EQ(bdst.GetScanLine(1)[0], 0x60);
}

TEST(MaskCopy, EightBitMaskBlendsAndBoxSizedBitmapsAreOffset) {
    TIEMask m;
    m.AllocateBits(8, 8, 8);
    m.SetRectangle(4, 5, 5, 5, 255);
    m.SetPixel(5, 5, 128);
    // The source holds only the box: its pixel (0, 0) is mask pixel (4, 5).
    TIEBitmap src(2, 1, TIEPixelFormat::ie24RGB), dst(8, 8, TIEPixelFormat::ie24RGB);
    FillBytes(src, 255);
    FillBytes(dst, 0);
    m.CopyIEBitmap(&dst, &src, false, true, false);
    EXPECT_EQ(PixelBytes(dst, 4, 5), std::vector<uint8_t>(3, 255));  // fully selected: exactly the source
    EXPECT_EQ(PixelBytes(dst, 5, 5), std::vector<uint8_t>(3, 128));  // 128 / 255 of the way
    EXPECT_EQ(PixelBytes(dst, 3, 5), std::vector<uint8_t>(3, 0));

    // The destination holding only the box; a source smaller than the box limits the area.
    TIEBitmap big(8, 8, TIEPixelFormat::ie8g), box(2, 1, TIEPixelFormat::ie8g);
    FillBytes(big, 200);
    FillBytes(box, 0);
    m.CopyIEBitmap(&box, &big, true, false, false);
    EXPECT_EQ(box.GetScanLine(0)[0], 200);
    EXPECT_EQ(box.GetScanLine(0)[1], 100);
    TIEBitmap tiny(5, 8, TIEPixelFormat::ie8g);
    FillBytes(tiny, 0);
    FillBytes(box, 9);
    m.CopyIEBitmap(&box, &tiny, true, false, false);  // column 5 is outside the source
    EXPECT_EQ(box.GetScanLine(0)[0], 0);
    EXPECT_EQ(box.GetScanLine(0)[1], 9);
}

TEST(MaskCopy, AlphaFollowsTheSelection) {
    for (int32_t depth : {1, 8}) {
        SCOPED_TRACE(depth);
        TIEMask m;
        m.AllocateBits(5, 1, depth);
        m.SetRectangle(1, 0, 3, 0, 255);
        m.SetPixel(2, 0, depth == 1 ? 1 : 100);
        m.SetPixel(3, 0, 0);  // unselected, but inside the box
        TIEBitmap src(5, 1, TIEPixelFormat::ie24RGB), dst(5, 1, TIEPixelFormat::ie24RGB);
        src.GetAlphaChannel()->GetScanLine(0)[1] = 180;
        src.GetAlphaChannel()->GetScanLine(0)[2] = 180;
        ASSERT_FALSE(dst.HasAlphaChannel());
        m.CopyIEBitmap(&dst, &src, false, false, true);
        ASSERT_TRUE(dst.HasAlphaChannel());  // created for the copy
        const uint8_t* a = dst.GetAlphaChannel()->GetScanLine(0);
        EXPECT_EQ(a[1], 180);
        EXPECT_EQ(a[2], depth == 1 ? 180 : 100);  // the smaller of alpha and selection
        EXPECT_EQ(a[3], 0);                        // unselected in the box: transparent
        EXPECT_EQ(a[4], 255);                      // outside the box: untouched
        EXPECT_FALSE(dst.GetAlphaChannel()->GetFull());
    }
}

TEST(MaskCopy, SystemBitmaps) {
    TIEMask m;
    m.AllocateBits(3, 2, 1);
    m.SetPixel(1, 1, 1);
    platform::TBitmap src, dst;
    for (platform::TBitmap* b : {&src, &dst}) {
        b->SetPixelFormat(platform::TPixelFormat::pf24bit);
        b->SetSize(3, 2);
    }
    std::memset(src.ScanLine(1), 77, 9);
    m.CopyBitmap(&dst, &src, false, false);
    EXPECT_EQ(dst.ScanLine(1)[3], 77);
    EXPECT_EQ(dst.ScanLine(1)[0], 0);
    EXPECT_EQ(dst.ScanLine(0)[3], 0);
}

TEST(MaskCombine, AlphaLimitsTheSelection) {
    for (int32_t depth : {1, 8}) {
        SCOPED_TRACE(depth);
        TIEMask m;
        m.AllocateBits(4, 2, depth);
        m.SetRectangle(0, 0, 3, 1, 255);
        TIEBitmap alpha(2, 1, TIEPixelFormat::ie8g);
        alpha.GetScanLine(0)[0] = 0;
        alpha.GetScanLine(0)[1] = 90;
        m.CombineWithAlpha(&alpha, 1, 1, true);
        EXPECT_EQ(Row(m, 0), "####");
        EXPECT_EQ(Row(m, 1), "#.##");
        EXPECT_EQ(m.GetPixel(2, 1), depth == 1 ? 32 : 90);
        // Offsets that start left of or above the mask only use the part that lands inside.
        m.CombineWithAlpha(&alpha, -1, 0, true);
        EXPECT_EQ(Row(m, 0), "####");
        EXPECT_FALSE(m.GetFull());
    }
}

TEST(MaskDraw, OuterAreaIsVeiledInTheZoomedView) {
    TIEMask m;
    m.AllocateBits(4, 2, 1);
    m.SetPixel(1, 0, 1);
    auto view = [] {
        auto b = std::make_unique<platform::TBitmap>();
        b->SetPixelFormat(platform::TPixelFormat::pf24bit);
        b->SetSize(8, 4);
        for (int32_t y = 0; y < 4; ++y) std::memset(b->ScanLine(y), 200, 24);
        return b;
    };
    auto px = [](platform::TBitmap& b, int32_t x, int32_t y) {
        const uint8_t* p = b.ScanLine(y) + x * 3;
        return std::vector<uint8_t>{p[0], p[1], p[2]};
    };
    const std::vector<uint8_t> untouched(3, 200), grey(3, 97), red{0, 0, 255};

    auto dotted = view();  // the mask shown twice as large
    m.DrawOuter(dotted.get(), 0, 0, 8, 4, 0, 0, 4, 2, -1, 0);
    EXPECT_EQ(px(*dotted, 0, 0), grey);
    EXPECT_EQ(px(*dotted, 1, 0), untouched);  // column and row of different parity
    EXPECT_EQ(px(*dotted, 2, 0), untouched);  // selected
    EXPECT_EQ(px(*dotted, 3, 1), untouched);
    EXPECT_EQ(px(*dotted, 3, 3), grey);

    auto tinted = view();
    m.DrawOuter(tinted.get(), 0, 0, 8, 4, 0, 0, 4, 2, 255, 0x0000FF);
    EXPECT_EQ(px(*tinted, 0, 0), red);
    EXPECT_EQ(px(*tinted, 2, 1), untouched);

    // A destination starting left of the bitmap shows the mask from further in.
    auto shifted = view();
    m.DrawOuter(shifted.get(), -2, 0, 8, 4, 0, 0, 4, 2, 255, 0x0000FF);
    EXPECT_EQ(px(*shifted, 0, 0), untouched);
    EXPECT_EQ(px(*shifted, 1, 0), untouched);
    EXPECT_EQ(px(*shifted, 2, 0), red);
}
