// Where the list control puts groups and items in each style, and that it lays out only when
// something moved.
#include "easyfixture.h"

#include <gtest/gtest.h>

using namespace app;
using easytest::AddGroup;
using easytest::AddNumbered;
using easytest::Prepare;

namespace {

struct StyleCase {
    const char* name;
    TEasyListStyle style;
    QSize cell;
    int perRow;   // cells in one row of a 450 px wide viewport
    bool strip;   // all items in one horizontal row
};

void PrintTo(const StyleCase& c, std::ostream* os) { *os << c.name; }

class EasyLayoutStyles : public ::testing::TestWithParam<StyleCase> {};

TEST_P(EasyLayoutStyles, CellsFillRowsOfTheViewport) {
    const StyleCase& c = GetParam();
    TEasyListview list;
    Prepare(list, 450, 300);
    list.SetView(c.style);
    list.CellSizes().Of(c.style).SetSize(c.cell.width(), c.cell.height());
    // The report styles take their row width from the columns.
    list.Header().AddColumn("Name", 100);
    list.Header().AddColumn("Size", 150);
    AddNumbered(list, 10);
    const QSize cell = list.Items(0)->DisplayRect().size();
    const int perRow = c.strip ? 10 : c.perRow;
    for (int i = 0; i < 10; ++i) {
        const QRect expected(QPoint((i % perRow) * cell.width(), (i / perRow) * cell.height()), cell);
        EXPECT_EQ(list.Items(i)->DisplayRect(), expected) << "item " << i;
        EXPECT_EQ(list.Items(i)->DisplayIndex(), i);
    }
    const int rows = (10 + perRow - 1) / perRow;
    EXPECT_EQ(list.Layout().ContentSize().height(), rows * cell.height());
    if (c.strip) {
        EXPECT_EQ(list.Layout().ContentSize().width(), 10 * cell.width());
    }
    // The item at a point is the item of that cell, and nothing beyond the last one.
    EXPECT_EQ(list.ItemAtPoint(list.Items(9)->DisplayRect().center()), list.Items(9));
    const QPoint pastLast = list.Items(9)->DisplayRect().center() + QPoint(cell.width(), 0);
    EXPECT_EQ(list.ItemAtPoint(pastLast), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Styles, EasyLayoutStyles,
    ::testing::Values(StyleCase{"Thumbnail", elsThumbnail, {100, 120}, 4, false},
                      StyleCase{"Icon", elsIcon, {75, 75}, 6, false},
                      StyleCase{"SmallIcon", elsSmallIcon, {200, 17}, 2, false},
                      StyleCase{"List", elsList, {150, 17}, 3, false},
                      StyleCase{"Tile", elsTile, {434, 60}, 1, false},
                      // one row per item, as wide as the columns (250 px)
                      StyleCase{"Report", elsReport, {75, 20}, 1, false},
                      StyleCase{"Grid", elsGrid, {75, 20}, 1, false},
                      StyleCase{"FilmStrip", elsFilmStrip, {100, 120}, 10, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EasyLayout, ReportRowsSpanTheVisibleColumns) {
    TEasyListview list;
    Prepare(list, 450, 300);
    list.SetView(elsReport);
    list.Header().SetVisible(true);
    TEasyColumn* name = list.Header().AddColumn("Name", 100);
    TEasyColumn* size = list.Header().AddColumn("Size", 150);
    TEasyColumn* date = list.Header().AddColumn("Date", 80);
    AddNumbered(list, 3);
    EXPECT_TRUE(list.HeaderShown());
    EXPECT_EQ(list.viewport()->height(), 300 - list.Header().Height());
    EXPECT_EQ(list.Items(1)->DisplayRect(), QRect(0, 17, 330, 17));
    size->SetVisible(false);
    EXPECT_EQ(list.Items(1)->DisplayRect().width(), 180);
    EXPECT_EQ(date->Left(), name->Right());
    // A thumbnail style never shows the header, whatever the owner wants.
    list.SetView(elsThumbnail);
    EXPECT_FALSE(list.HeaderShown());
    EXPECT_EQ(list.viewport()->height(), 300);
}

TEST(EasyLayout, HeaderChangesReachTheSubclass) {
    struct Watch : TEasyListview {
        std::vector<int> heights;
        void DoHeaderChanged() override { heights.push_back(HeaderShown() ? Header().Height() : 0); }
    } list;
    Prepare(list, 300, 200);
    list.Header().SetVisible(true);  // not shown in the icon view: no change
    list.SetView(elsReport);
    list.Header().SetHeight(30);
    list.resize(320, 200);
    list.SetView(elsGrid);
    list.SetView(elsIcon);
    EXPECT_EQ(list.heights, (std::vector<int>{24, 30, 0}));
}

TEST(EasyLayout, GroupsStackWithTheirBands) {
    TEasyListview list;
    Prepare(list, 400, 300);
    list.SetView(elsThumbnail);
    list.CellSizes().Thumbnail.SetSize(100, 50);
    TEasyGroup* first = AddGroup(list, 1, "first");
    TEasyGroup* second = AddGroup(list, 2, "second");
    first->MarginTop().Size = 30;
    second->MarginTop().Size = 40;
    AddNumbered(list, 5, first);   // two rows of four
    AddNumbered(list, 3, second);  // one row

    // Margins are off by default: the groups follow each other directly.
    EXPECT_EQ(first->DisplayRect(), QRect(0, 0, 400, 100));
    EXPECT_EQ(second->Items(0)->DisplayRect(), QRect(0, 100, 100, 50));

    list.SetShowGroupMargins(true);
    EXPECT_EQ(first->DisplayRect(), QRect(0, 0, 400, 130));
    EXPECT_EQ(first->ItemsRect(), QRect(0, 30, 400, 100));
    EXPECT_EQ(first->Items(4)->DisplayRect(), QRect(0, 80, 100, 50));
    EXPECT_EQ(second->DisplayRect(), QRect(0, 130, 400, 90));
    EXPECT_EQ(second->Items(2)->DisplayRect(), QRect(200, 170, 100, 50));
    EXPECT_EQ(second->Items(0)->DisplayIndex(), 5);
    // The band is not an item, but it belongs to its group.
    EXPECT_EQ(list.ItemAtPoint({50, 150}), nullptr);
    EXPECT_EQ(list.GroupAtPoint({50, 150}), second);

    // A collapsed group keeps its band only; the next one moves up.
    first->SetExpanded(false);
    EXPECT_EQ(first->DisplayRect(), QRect(0, 0, 400, 30));
    EXPECT_EQ(first->Items(0)->DisplayIndex(), -1);
    EXPECT_TRUE(first->Items(0)->DisplayRect().isEmpty());
    EXPECT_EQ(second->Items(0)->DisplayRect(), QRect(0, 70, 100, 50));
    EXPECT_EQ(second->Items(0)->DisplayIndex(), 0);

    // A group without visible items takes no room.
    first->SetExpanded(true);
    for (int i = 0; i < first->ItemCount(); ++i) first->Items(i)->SetVisible(false);
    EXPECT_TRUE(first->DisplayRect().isEmpty());
    EXPECT_EQ(second->DisplayRect().top(), 0);
}

TEST(EasyLayout, HiddenItemsLeaveNoGap) {
    TEasyListview list;
    Prepare(list, 300, 300);
    list.SetView(elsThumbnail);
    list.CellSizes().Thumbnail.SetSize(100, 100);
    AddNumbered(list, 5);
    list.Items(1)->SetVisible(false);
    EXPECT_EQ(list.Items(2)->DisplayRect().topLeft(), QPoint(100, 0));
    EXPECT_EQ(list.Items(4)->DisplayRect().topLeft(), QPoint(0, 100));
    EXPECT_EQ(easytest::Captions(list.Layout().DisplayItems()), "0 2 3 4");
}

TEST(EasyLayout, FilmStripPutsGroupsSideBySideInOneRow) {
    TEasyListview list;
    Prepare(list, 400, 200);
    list.SetView(elsFilmStrip);
    list.CellSizes().FilmStrip.SetSize(100, 120);
    list.SetShowGroupMargins(true);
    TEasyGroup* first = AddGroup(list, 1, "first");
    TEasyGroup* second = AddGroup(list, 2, "second");
    first->MarginTop().Size = 20;
    second->MarginTop().Size = 20;
    AddNumbered(list, 3, first);
    AddNumbered(list, 2, second);
    EXPECT_EQ(first->Items(2)->DisplayRect(), QRect(200, 20, 100, 120));
    EXPECT_EQ(second->Items(0)->DisplayRect(), QRect(300, 20, 100, 120));
    EXPECT_EQ(second->DisplayRect(), QRect(300, 0, 200, 140));
    EXPECT_EQ(list.Layout().ContentSize(), QSize(500, 140));
}

TEST(EasyLayout, LaysOutOncePerChangeAndNeverToScroll) {
    TEasyListview list;
    Prepare(list, 400, 300);
    list.SetView(elsThumbnail);
    list.CellSizes().Thumbnail.SetSize(100, 100);
    AddNumbered(list, 200);
    list.EnsureLayout();
    int passes = list.Layout().Passes();

    // Scrolling, painting, hit tests and queries reuse the layout.
    list.Scrollbars().SetOffsetY(1000);
    list.viewport()->repaint();
    (void)list.ItemAtPoint({10, 10});
    (void)list.ItemsInView();
    (void)list.Items(150)->DisplayRect();
    EXPECT_EQ(list.Scrollbars().OffsetY(), 1000);
    EXPECT_EQ(list.Layout().Passes(), passes);

    // Many changes inside one update lay out once, after it.
    list.BeginUpdate();
    list.CellSizes().Thumbnail.SetSize(120, 120);
    list.SetShowGroupMargins(true);
    list.AddItem()->SetCaption("new");
    list.Items(3)->SetVisible(false);
    EXPECT_EQ(list.Layout().Passes(), passes);
    list.EndUpdate();
    // So do changes outside one, until the layout is needed.
    list.Items(4)->SetVisible(false);
    list.AddItem()->SetCaption("newer");
    EXPECT_EQ(list.Items(5)->DisplayRect().topLeft(), QPoint(0, list.Groups(0)->MarginTop().Size + 120));
    EXPECT_EQ(list.Layout().Passes(), passes + 1);
    passes = list.Layout().Passes();
    list.viewport()->repaint();
    EXPECT_EQ(list.Layout().Passes(), passes);

    // The viewport's width moves cells (two per row now, below the band; items 3 and 4 are hidden).
    list.resize(250, 300);
    EXPECT_EQ(list.Items(2)->DisplayRect().topLeft(), QPoint(0, list.Groups(0)->MarginTop().Size + 120));
}

TEST(EasyLayout, ViewportCoordinatesFollowTheScrollPosition) {
    TEasyListview list;
    Prepare(list, 400, 300);
    list.SetView(elsThumbnail);
    list.CellSizes().Thumbnail.SetSize(100, 100);
    AddNumbered(list, 100);  // 25 rows
    list.Scrollbars().SetOffsetY(250);
    EXPECT_EQ(list.ViewRect(), QRect(0, 250, 400, 300));
    EXPECT_EQ(list.ItemRectInViewport(list.Items(8)), QRect(0, -50, 100, 100));
    EXPECT_EQ(list.ItemAtPoint({150, 60}), list.Items(13));
    // Rows 2 to 5 meet the view: items 8 to 23, in display order.
    const auto inView = list.ItemsInView();
    ASSERT_EQ(inView.size(), 16u);
    EXPECT_EQ(inView.front(), list.Items(8));
    EXPECT_EQ(inView.back(), list.Items(23));

    list.ScrollIntoView(list.Items(99), emvAuto);
    EXPECT_EQ(list.Scrollbars().OffsetY(), 2500 - 300);
    list.ScrollIntoView(list.Items(40), emvTop);
    EXPECT_EQ(list.Scrollbars().OffsetY(), 1000);
    list.ScrollIntoView(list.Items(40), emvMiddle);
    EXPECT_EQ(list.Scrollbars().OffsetY(), 1000 + 50 - 150);
    // Already in view: emvAuto leaves the position alone.
    list.ScrollIntoView(list.Items(44), emvAuto);
    EXPECT_EQ(list.Scrollbars().OffsetY(), 900);
}

} // namespace

namespace {

TEST(EasyViews, RectanglesOfTheDefaultItemViews) {
    TEasyListview list;
    Prepare(list, 600, 400);
    list.PaintInfoItem().ShowCheckboxes = true;
    list.PaintInfoChanged();
    list.Header().AddColumn("Name", 200);
    list.Header().AddColumn("Size", 100);
    list.Header().AddColumn("Date", 100);
    AddNumbered(list, 1);
    TEasyItem* item = list.Items(0);

    // Tile: the picture at the left, one line per detail, stacked around the cell's middle.
    list.SetView(elsTile);
    list.CellSizes().Tile.SetSize(400, 100);
    item->SetDetailCount(3);
    item->SetDetail(2, 1);
    EXPECT_EQ(item->Details(1), 1);
    TEasyRectArrayObject tile = list.ItemRects(item);
    EXPECT_EQ(tile.IconRect, QRect(4, 4, 92, 92));
    ASSERT_EQ(tile.TextRects.size(), 3u);
    const int line = tile.TextRects[0].height();
    EXPECT_EQ(tile.TextRects[1].top(), tile.TextRects[0].top() + line);
    EXPECT_NEAR(tile.TextRects[0].top() + 3 * line / 2.0, 50, 1);
    EXPECT_GT(tile.TextRects[0].left(), tile.CheckRect.right());
    EXPECT_EQ(tile.TextRect, tile.TextRects[0].united(tile.TextRects[2]));

    // Report: column 0 has the check box and a small picture; the others only text.
    list.SetView(elsReport);
    const TEasyRectArrayObject first = list.ItemRects(item, list.Header().Columns(0));
    const TEasyRectArrayObject second = list.ItemRects(item, list.Header().Columns(1));
    EXPECT_EQ(first.BoundsRect, QRect(0, 0, 200, 17));
    EXPECT_EQ(second.BoundsRect, QRect(200, 0, 100, 17));
    EXPECT_TRUE(first.BoundsRect.contains(first.CheckRect));
    EXPECT_LT(first.CheckRect.right(), first.IconRect.left());
    EXPECT_LT(first.IconRect.right(), first.TextRect.left());
    EXPECT_TRUE(second.CheckRect.isEmpty());
    EXPECT_EQ(second.TextRect, QRect(204, 0, 92, 17));

    // Thumbnail: the picture over the caption; hiding captions gives the picture the cell.
    list.SetView(elsThumbnail);
    list.CellSizes().Thumbnail.SetSize(200, 250);
    TEasyRectArrayObject thumb = list.ItemRects(item);
    EXPECT_LT(thumb.IconRect.bottom(), thumb.TextRect.top());
    EXPECT_TRUE(thumb.BoundsRect.contains(thumb.TextRect));
    EXPECT_EQ(thumb.LabelRect, thumb.IconRect.united(thumb.TextRect));
    list.PaintInfoItem().HideCaption = true;
    list.PaintInfoChanged();
    thumb = list.ItemRects(item);
    EXPECT_EQ(thumb.IconRect, QRect(4, 4, 192, 242));
    EXPECT_TRUE(thumb.TextRect.isEmpty());
}

TEST(EasyViews, ExpandButtonOfTheBandCollapsesTheGroup) {
    TEasyListview list;
    Prepare(list, 400, 400);
    list.SetView(elsThumbnail);
    list.CellSizes().Thumbnail.SetSize(100, 100);
    list.SetShowGroupMargins(true);
    TEasyGroup* first = AddGroup(list, 1, "first");
    TEasyGroup* second = AddGroup(list, 2, "second");
    AddNumbered(list, 2, first);
    AddNumbered(list, 2, second);
    TEasyGroupRectArray rects;
    const QRect band(0, 0, 400, first->MarginTop().Size);
    list.GroupView()->GroupRectArray(first, egmeTop, band, rects);
    ASSERT_TRUE(band.contains(rects.ExpandButtonRect));
    EXPECT_LT(rects.ExpandButtonRect.right(), rects.LabelRect.left());
    EXPECT_EQ(rects.GroupRect, first->DisplayRect());

    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, rects.ExpandButtonRect.center());
    EXPECT_FALSE(first->Expanded());
    EXPECT_EQ(second->DisplayRect().top(), band.height());
    // The caption is not a button.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, rects.LabelRect.center());
    EXPECT_FALSE(first->Expanded());
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, rects.ExpandButtonRect.center());
    EXPECT_TRUE(first->Expanded());
    // A group that cannot be expanded has no button.
    first->SetExpandable(false);
    list.GroupView()->GroupRectArray(first, egmeTop, band, rects);
    EXPECT_TRUE(rects.ExpandButtonRect.isEmpty());
}

} // namespace
