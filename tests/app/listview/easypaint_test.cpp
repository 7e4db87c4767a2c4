// Painting of the list control: only what is in view is painted, through the views the subclass
// hands out, and a view's PaintBefore can take over an item completely.
#include "easyfixture.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <set>

using namespace app;
using easytest::AddGroup;
using easytest::AddNumbered;
using easytest::Prepare;

namespace {

struct PaintLog {
    std::vector<TEasyItem*> items;
    std::vector<int> columns;
    std::vector<TEasyGroup*> groups;
    std::vector<TEasyColumn*> headers;
    int texts = 0;
    int afterPaints = 0;
    int headerBackgrounds = 0;
};

class CountingItemView : public TEasyViewThumbnailItem {
public:
    CountingItemView(TEasyListview* owner, PaintLog& log, bool handle)
        : TEasyViewThumbnailItem(owner), log_(log), handle_(handle) {}
    void PaintBefore(TEasyItem* item, TEasyColumn* column, const QString&, QPainter*, TEasyRectArrayObject& rects,
                     bool& handled) override {
        log_.items.push_back(item);
        log_.columns.push_back(column ? column->Index() : -1);
        EXPECT_EQ(rects.BoundsRect.width(), column ? column->Width() : OwnerListview()->CellSize().width());
        handled = handle_;
    }
    void PaintText(TEasyItem*, TEasyColumn*, const QString&, QPainter*, const TEasyRectArrayObject&) override {
        ++log_.texts;
    }

private:
    PaintLog& log_;
    bool handle_;
};

class CountingGroupView : public TEasyViewGroup {
public:
    CountingGroupView(TEasyListview* owner, PaintLog& log) : TEasyViewGroup(owner), log_(log) {}
    void PaintBand(TEasyGroup* group, QPainter*, TEasyGroupMarginEdge, const TEasyGroupRectArray& rects) override {
        log_.groups.push_back(group);
        EXPECT_EQ(rects.GroupRect, group->DisplayRect());
    }

private:
    PaintLog& log_;
};

class CountingColumnView : public TEasyViewColumn {
public:
    CountingColumnView(TEasyListview* owner, PaintLog& log) : TEasyViewColumn(owner), log_(log) {}
    void Paint(TEasyColumn* column, QPainter*, const QRect& rect) override {
        log_.headers.push_back(column);
        EXPECT_EQ(rect.width(), column->Width());
    }

private:
    PaintLog& log_;
};

class CountingList : public TEasyListview {
public:
    explicit CountingList(bool handle = false) : handle_(handle) {}
    std::unique_ptr<TEasyViewItem> DoItemCustomView(TEasyListStyle style) override {
        ++viewsAsked;
        return std::make_unique<CountingItemView>(this, log, handle_ && style != elsIcon);
    }
    std::unique_ptr<TEasyViewGroup> DoGroupCustomView() override { return std::make_unique<CountingGroupView>(this, log); }
    std::unique_ptr<TEasyViewColumn> DoColumnCustomView() override {
        return std::make_unique<CountingColumnView>(this, log);
    }
    void DoAfterPaint(QPainter*, const QRect& rect) override {
        ++log.afterPaints;
        afterPaintRect = rect;
    }
    bool DoPaintHeaderBkGnd(QPainter*, const QRect&) override {
        ++log.headerBackgrounds;
        return true;
    }

    PaintLog log;
    int viewsAsked = 0;
    QRect afterPaintRect;

private:
    bool handle_;
};

std::set<TEasyItem*> AsSet(const std::vector<TEasyItem*>& items) { return {items.begin(), items.end()}; }

TEST(EasyPaint, OnlyTheItemsInViewArePaintedOfTenThousand) {
    CountingList list;
    Prepare(list, 1000, 700);
    list.viewsAsked = 0;
    list.SetView(elsThumbnail);
    list.CellSizes().Thumbnail.SetSize(256, 300);
    list.SetShowGroupMargins(true);
    // Ten groups of a thousand items.
    for (int g = 0; g < 10; ++g) AddNumbered(list, 1000, AddGroup(list, g, QString("group %1").arg(g)));
    ASSERT_EQ(list.ItemCount(), 10000);

    for (const int offset : {0, 40000, 1000000}) {
        list.Scrollbars().SetOffsetY(offset);
        list.log = PaintLog();
        list.viewport()->repaint();
        const std::vector<TEasyItem*> inView = list.ItemsInView();
        ASSERT_FALSE(inView.empty());
        // Three cells a row, three rows in part: each item in view once, nothing else.
        EXPECT_LE(inView.size(), 12u);
        EXPECT_EQ(list.log.items.size(), inView.size()) << "offset " << offset;
        EXPECT_EQ(AsSet(list.log.items), AsSet(inView));
        // The bands in view: the first group's at the top, none further down.
        EXPECT_EQ(list.log.groups.size(), offset == 0 ? 1u : 0u) << "offset " << offset;
        // The client paint comes once, after the items, over the exposed part.
        EXPECT_EQ(list.log.afterPaints, 1);
        EXPECT_EQ(list.afterPaintRect, list.ViewRect());
    }
    EXPECT_EQ(list.viewsAsked, 1);  // one view serves every item

    // A partial repaint paints only the cells it meets.
    list.Scrollbars().SetOffsetY(0);
    list.viewport()->repaint();
    list.log = PaintLog();
    const QRect cell = list.ItemRectInViewport(list.Items(4));
    list.viewport()->repaint(cell.adjusted(10, 10, -10, -10));
    EXPECT_EQ(list.log.items, std::vector<TEasyItem*>{list.Items(4)});
}

TEST(EasyPaint, HandledPaintBeforeSkipsTheDefaultDrawing) {
    for (const bool handle : {false, true}) {
        CountingList list(handle);
        Prepare(list, 400, 300);
        list.SetView(elsThumbnail);
        AddNumbered(list, 3);
        list.viewport()->repaint();
        EXPECT_EQ(list.log.items.size(), 3u);
        EXPECT_EQ(list.log.texts, handle ? 0 : 3) << "handled " << handle;
    }
}

TEST(EasyPaint, ReportPaintsEachVisibleColumnOfEachRowAndTheHeader) {
    CountingList list;
    Prepare(list, 200, 200);
    list.SetView(elsReport);
    list.Header().SetVisible(true);
    list.Header().AddColumn("Name", 120);
    list.Header().AddColumn("Hidden", 50)->SetVisible(false);
    list.Header().AddColumn("Size", 100);
    list.Header().AddColumn("Beyond the view", 100);
    AddNumbered(list, 1000);
    list.viewport()->repaint();
    const int rows = int(list.ItemsInView().size());
    EXPECT_EQ(rows, (200 - list.Header().Height() + 16) / 17);
    // Name and Size of each row in view; the hidden column and the one past the right edge not.
    ASSERT_EQ(int(list.log.items.size()), 2 * rows);
    EXPECT_EQ(std::set<int>(list.log.columns.begin(), list.log.columns.end()), (std::set<int>{0, 2}));

    list.log = PaintLog();
    list.Scrollbars().SetOffsetX(200);  // as far as it goes: 120
    EXPECT_EQ(list.Scrollbars().OffsetX(), 120);
    list.viewport()->repaint();
    EXPECT_EQ(std::set<int>(list.log.columns.begin(), list.log.columns.end()), (std::set<int>{2, 3}));

    // The header strip: its background through the hook, then the visible columns in view.
    QWidget* header = nullptr;
    for (QWidget* child : list.findChildren<QWidget*>())
        if (child->isVisible() && child != list.viewport() && child->geometry().bottom() < list.viewport()->geometry().top())
            header = child;
    ASSERT_NE(header, nullptr);
    list.log = PaintLog();
    header->repaint();
    EXPECT_EQ(list.log.headerBackgrounds, 1);
    EXPECT_EQ(list.log.headers, (std::vector<TEasyColumn*>{list.Header().Columns(2), list.Header().Columns(3)}));

    // A click on a header cell reaches the owner.
    std::vector<TEasyColumn*> clicked;
    list.OnColumnClick = [&](TEasyColumn* column, Qt::MouseButton) { clicked.push_back(column); };
    QTest::mouseClick(header, Qt::LeftButton, {}, QPoint(50, 5));  // content x 170: "Size"
    EXPECT_EQ(clicked, std::vector<TEasyColumn*>{list.Header().Columns(2)});
}

TEST(EasyPaint, DefaultViewsDrawEveryStyle) {
    // Each style's own views draw something on the list's background, without a subclass.
    for (const TEasyListStyle style : {elsIcon, elsSmallIcon, elsList, elsReport, elsThumbnail, elsTile, elsFilmStrip, elsGrid}) {
        TEasyListview list;
        Prepare(list, 300, 200);
        list.SetColor(Qt::white);
        list.SetView(style);
        list.Header().AddColumn("Name", 150);
        list.PaintInfoItem().ShowCheckboxes = true;
        list.PaintInfoChanged();
        list.SetShowGroupMargins(true);
        AddGroup(list, 0, "Group");
        AddNumbered(list, 5);
        list.Items(0)->SetSelected(true);
        list.Items(1)->SetChecked(true);
        QImage image(list.viewport()->size(), QImage::Format_RGB32);
        image.fill(Qt::black);
        list.viewport()->render(&image);
        int nonWhite = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) nonWhite += image.pixel(x, y) != qRgb(255, 255, 255);
        EXPECT_GT(nonWhite, 100) << "style " << style;
        EXPECT_LT(nonWhite, image.width() * image.height() / 2) << "style " << style;
    }
}

} // namespace
