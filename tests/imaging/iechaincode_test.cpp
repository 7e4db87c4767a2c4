// Chain codes, mask outlines as polygons, and object boxes.
#include "imaging/processing/iechaincode.h"

#include "fakeviews.h"

#include "imaging/container/iebitmap.h"
#include "imaging/container/iemask.h"
#include "imaging/processing/ieproc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace imaging;
using F = TIEPixelFormat;

namespace {

// Adds the code one character at a time and returns what postProcess makes of it. The scale check
// runs on each call, so every case also confirms that the reduced chain keeps the scale it was
// built with.
std::string Reduced(const std::string& code, int32_t scale) {
    TIEChainCode c(scale);
    for (char ch : code) c.add(ch);
    const TIEChainCode r = c.postProcess();
    EXPECT_EQ(r.SCALE, scale);
    return r.code();
}

// Separator entries delimit the outlines: the expected lists open with one and close each outline
// with one. An empty mask therefore gives {S}, and two blocks give three separators.
constexpr TIEPoint S = kPolygonSeparator;

} // namespace

// Each full run of scale equal characters becomes one character. A remainder of exactly scale - 1
// is dropped, and any other remainder is kept as it is. At scale 3, "0000" is one full run plus a
// single 0, giving "00", while "00066" is one full run plus a dropped pair, giving "0".
TEST(ChainCode, PostProcessReducesRunsOfTheScale) {
    struct Case {
        std::string code;
        int32_t scale;
        std::string expected;
    };
    const Case cases[] = {
        {"0123456701", 1, "0123456701"},
        {"000222", 3, "02"},
        {"00", 3, ""},          // a run of scale - 1 disappears
        {"0002", 3, "02"},
        {"0000", 3, "00"},
        {"00066", 3, "0"},
        {"0101", 3, "0101"},
        {"001122", 2, "012"},
        {"0123", 2, ""},        // every single character is a run of scale - 1
        {"0246", 0, "0246"},    // no scale to reduce by: kept, and the walk ends
        {"0246", -3, "0246"},
    };
    for (const Case& c : cases) EXPECT_EQ(Reduced(c.code, c.scale), c.expected) << c.code << " at " << c.scale;
}

// length() is the room allocated and alength() the number of characters stored. The buffer grows
// while a place is still free: 510 characters leave it at 512, and the 511th doubles it to 1024.
TEST(ChainCode, RoomDoublesBeforeTheLastPlaceIsTaken) {
    TIEChainCode c(1);
    EXPECT_EQ(c.length(), 512);
    EXPECT_EQ(c.alength(), 0);
    for (int i = 0; i < 510; ++i) c.add('0');
    EXPECT_EQ(c.length(), 512);
    // This character triggers the growth, so finding it at the back of code() shows that it was
    // stored after the doubling and not lost.
    c.add('2');
    EXPECT_EQ(c.length(), 1024);
    EXPECT_EQ(c.alength(), 511);
    EXPECT_EQ(c.code().back(), '2');
}

// Corners are the coordinates of the outermost set pixels, not of the edges between pixels, so
// columns 1 to 3 and rows 1 to 2 give (1,1), (3,1), (3,2), (1,2). A lone pixel has no corners to
// list and leaves two separators with nothing between them. Points stay in mask coordinates even
// when the analysed part starts at (1, 1).
TEST(MaskToPolygons, OutlinesBecomeTheirCornerPoints) {
    struct Case {
        std::string name;
        std::vector<TRect> set;  // inclusive rectangles set in an 8 x 6 mask
        int32_t x1, y1, x2, y2;
        std::vector<TIEPoint> expected;
    };
    const std::vector<Case> cases{
        {"lone pixel", {{3, 2, 3, 2}}, 0, 0, 7, 5, {S, S}},
        {"block", {{1, 1, 3, 2}}, 0, 0, 7, 5, {S, {1, 1}, {3, 1}, {3, 2}, {1, 2}, S}},
        {"block in a part of the mask", {{1, 1, 3, 2}}, 1, 1, 6, 4, {S, {1, 1}, {3, 1}, {3, 2}, {1, 2}, S}},
        {"two blocks", {{1, 1, 2, 2}, {5, 3, 6, 4}}, 0, 0, 7, 5,
         {S, {1, 1}, {2, 1}, {2, 2}, {1, 2}, S, {5, 3}, {6, 3}, {6, 4}, {5, 4}, S}},
        {"nothing set", {}, 0, 0, 7, 5, {S}},
    };
    for (const Case& c : cases)
        for (const int32_t bits : {1, 8}) {
            SCOPED_TRACE(c.name + " " + std::to_string(bits) + " bits");
            TIEMask mask;
            // The case with no rectangles writes nothing after this, so it also relies on a newly
            // allocated mask being clear.
            mask.AllocateBits(8, 6, bits);
            for (const TRect& r : c.set) mask.SetRectangle(r, 255);
            EXPECT_EQ(IEMaskToPolygons(mask, c.x1, c.y1, c.x2, c.y2, 1), c.expected);
        }
}

// An empty list means the arguments were refused, which differs from the single separator returned
// for a valid area with nothing set.
TEST(MaskToPolygons, ScaleBelowOneGivesNoListAndLargerScalesTheSameCorners) {
    TIEMask mask;
    mask.AllocateBits(8, 6, 8);
    mask.SetRectangle(1, 1, 3, 2, 255);
    EXPECT_TRUE(IEMaskToPolygons(mask, 0, 0, 7, 5, 0).empty());
    EXPECT_TRUE(IEMaskToPolygons(mask, 0, 0, 7, 5, -2).empty());
    // The left edge 5 lies beyond the right edge 4, so there is no area to walk.
    EXPECT_TRUE(IEMaskToPolygons(mask, 5, 0, 4, 5, 1).empty());
    const std::vector<TIEPoint> block{S, {1, 1}, {3, 1}, {3, 2}, {1, 2}, S};
    // The scale must not show in the result: corners come back in mask pixels, identical to those
    // at scale 1.
    for (const int32_t scale : {2, 3, 4}) EXPECT_EQ(IEMaskToPolygons(mask, 0, 0, 7, 5, scale), block) << scale;
}

// ---- Object separation ------------------------------------------------------------------------------

namespace {

// White, with the object pixels of the given inclusive rectangles in black.
std::unique_ptr<TIEBitmap> Page(F format, const std::vector<TRect>& objects, int32_t w = 24, int32_t h = 18) {
    // The default size of 24 x 18 matters to callers: rectangles ending at column 23 or row 17
    // touch the border, and the selection test allocates its mask to the same size.
    auto b = std::make_unique<TIEBitmap>(w, h, format);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) b->SetPixels(x, y, TRGB{255, 255, 255});
    for (const TRect& r : objects)
        for (int32_t y = r.Top; y <= r.Bottom; ++y)
            for (int32_t x = r.Left; x <= r.Right; ++x) b->SetPixels(x, y, TRGB{0, 0, 0});
    return b;
}

// An L along the top and left of (2, 2)-(10, 10), and a square at (7, 7)-(12, 12) inside its box
// that does not touch it.
const std::vector<TRect> kLAndSquare{{2, 2, 10, 2}, {2, 3, 2, 10}, {7, 7, 12, 12}};

} // namespace

// Merging joins boxes that overlap even where the pixels do not touch: (2,2)-(10,10) and
// (7,7)-(12,12) share columns and rows 7 to 10 and become (2,2)-(12,12). An object enclosed by
// another gets no box of its own, even without merging, so the dot inside the frame is not listed.
TEST(SeparateObjects, FindsTheBoxOfEveryObject) {
    struct Case {
        std::string name;
        std::vector<TRect> objects;
        bool merge;
        std::vector<int32_t> qualities;
        std::vector<TRect> expected;
    };
    // At quality 1 outlines closer than two pixels run into each other (the frame round the image
    // included); quality 3 keeps them apart.
    const std::vector<Case> cases{
        {"one pixel", {{5, 5, 5, 5}}, false, {1, 3}, {{5, 5, 5, 5}}},
        {"two apart", {{3, 2, 6, 4}, {10, 8, 20, 15}}, false, {1, 3}, {{3, 2, 6, 4}, {10, 8, 20, 15}}},
        {"touching the border", {{0, 0, 3, 3}, {20, 14, 23, 17}}, true, {3}, {{0, 0, 3, 3}, {20, 14, 23, 17}}},
        {"boxes overlapping, kept apart", kLAndSquare, false, {1, 3}, {{2, 2, 10, 10}, {7, 7, 12, 12}}},
        {"boxes overlapping, merged", kLAndSquare, true, {1, 3}, {{2, 2, 12, 12}}},
        {"a hollow frame with a dot inside", {{3, 3, 12, 3}, {3, 12, 12, 12}, {3, 4, 3, 11}, {12, 4, 12, 11}, {7, 7, 7, 7}},
         false, {1, 3}, {{3, 3, 12, 12}}},
    };
    for (const Case& c : cases)
        for (const F format : {F::ie24RGB, F::ie1g, F::ie8g})
            for (const int32_t quality : c.qualities) {
                SCOPED_TRACE(c.name + " format " + std::to_string(int(format)) + " quality " + std::to_string(quality));
                auto image = Page(format, c.objects);
                auto proc = TRovodErProc::CreateFromBitmap(image.get());
                int finished = 0;
                proc->OnFinishWork = [&](void*) { ++finished; };
                const auto rects = proc->SeparateObjects(quality, c.merge);
                ASSERT_TRUE(rects.has_value());
                EXPECT_EQ(*rects, c.expected);
                // The finish event fires once per call, however many objects were found.
                EXPECT_EQ(finished, 1);
            }
}

TEST(SeparateObjects, ByBackgroundRangeObjectsAreThePixelsOutsideIt) {
    // A greenish background that varies within the range; objects leave it in one channel, one of
    // them a single pixel and one at the image's border.
    for (const int32_t quality : {1, 3}) {
        SCOPED_TRACE(quality);
        auto image = std::make_unique<TIEBitmap>(16, 12, F::ie24RGB);
        // Blue runs from 20 to 35 and green from 180 to 191, with red at 30, so every background
        // pixel lies inside the range passed below (blue 0 to 40, green 170 to 200, red 0 to 60).
        // TRGB lists blue first.
        for (int32_t y = 0; y < 12; ++y)
            for (int32_t x = 0; x < 16; ++x) image->SetPixels_ie24RGB(x, y, TRGB{uint8_t(20 + x), uint8_t(180 + y), 30});
        for (int32_t y = 2; y <= 4; ++y)
            for (int32_t x = 8; x <= 12; ++x) image->SetPixels_ie24RGB(x, y, TRGB{uint8_t(20 + x), 250, 30});  // too green
        image->SetPixels_ie24RGB(4, 8, TRGB{255, 190, 30});  // too blue
        for (int32_t y = 9; y < 12; ++y) image->SetPixels_ie24RGB(15, y, TRGB{30, 185, 200});  // too red
        auto proc = TRovodErProc::CreateFromBitmap(image.get());
        const auto rects = proc->SeparateObjects(quality, false, TRGB{0, 170, 0}, TRGB{40, 200, 60});
        ASSERT_TRUE(rects.has_value());
        // The comparison is order-sensitive: the boxes are expected by their top row, 2, 8 and
        // then 9, not by column.
        const std::vector<TRect> expected{{8, 2, 12, 4}, {4, 8, 4, 8}, {15, 9, 15, 11}};
        if (quality == 3) {
            EXPECT_EQ(*rects, expected);
        } else {
            // at quality 1 the object at the border runs into the frame round the image
            EXPECT_EQ(*rects, (std::vector<TRect>{expected[0], expected[1]}));
        }
    }
}

// A blank page yields a list that exists but is empty; a missing bitmap or a quality below 1
// yields no list at all. Callers have to tell the two apart.
TEST(SeparateObjects, OneColourGivesNoBoxesAndNoImageOrNoScaleNoList) {
    for (const F format : {F::ie24RGB, F::ie1g, F::ie8g, F::ie48RGB}) {
        auto image = Page(format, {});
        auto proc = TRovodErProc::CreateFromBitmap(image.get());
        const auto rects = proc->SeparateObjects(2, true);
        ASSERT_TRUE(rects.has_value());
        EXPECT_TRUE(rects->empty());
    }
    TRovodErProc empty;
    empty.SetAttachedIEBitmap(nullptr);
    EXPECT_FALSE(empty.SeparateObjects(1, true).has_value());
    auto image = Page(F::ie24RGB, {{2, 2, 4, 4}});
    auto proc = TRovodErProc::CreateFromBitmap(image.get());
    EXPECT_FALSE(proc->SeparateObjects(0, true).has_value());
    EXPECT_FALSE(proc->SeparateObjects(-4, false).has_value());
}

// Boxes are relative to the top left of the selection's box, not to the image: (10,8)-(12,9) less
// (4,3) gives (6,5)-(8,6). The second object starts at column 20, past the selection's right edge
// at 17, and is not reported. The analysis leaves no undo entry.
TEST(SeparateObjects, ASelectionAnalysesItsBoxOnly) {
    FakeLayeredView view;
    view.image = Page(F::ie24RGB, {{10, 8, 12, 9}, {20, 2, 21, 3}});
    view.mask.AllocateBits(24, 18, 1);
    view.mask.SetRectangle(4, 3, 17, 15, 255);
    view.selected = true;
    TRovodErProc proc;
    proc.SetAttachedRovodEr(&view);
    const auto rects = proc.SeparateObjects(3, true);
    ASSERT_TRUE(rects.has_value());
    EXPECT_EQ(*rects, (std::vector<TRect>{{6, 5, 8, 6}}));
    EXPECT_EQ(proc.GetUndoCount(), 0);
}
