// The thumbnail list as its owners use it: items and their records, order and groups, sizes,
// the marked count, report columns from a file store, and what each style shows on screen.
#include "app/listview/xview.h"

#include "app/filestore/imagefilestore.h"
#include "app/listview/viewstylecolors.h"
#include "app/listview/xviewgroups.h"
#include "platform/ui/style.h"
#include "tests/app/guiapp.h"
#include "tests/app/listview/pixelcount.h"

#include <QApplication>
#include <QDir>
#include <QWheelEvent>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace app;

// Reads the captions from the records in item order, so the result shows the order the last sort
// left. Folder captions come without their trailing slash, because Add has already taken it off.
QStringList Captions(const TxView& view) {
    QStringList out;
    for (int i = 0; i < view.ItemCount(); ++i)
        out += TxView::InfoOf(view.Items(i))->Caption;
    return out;
}

// Adds the entries in the order given. A name that ends in a slash becomes a folder, and the
// second value is the date as a day number with the time of day as its fraction.
void AddAll(TxView& view, std::initializer_list<std::pair<const char*, double>> entries) {
    for (const auto& [caption, date] : entries)
        view.Add(QString::fromUtf8(caption), date);
}

// Lists the groups in the order the view holds them, which after a sort is their order on screen.
QStringList GroupCaptions(const TxView& view) {
    QStringList out;
    for (int i = 0; i < view.GroupCount(); ++i)
        out += view.Groups(i)->Caption();
    return out;
}

// Item and record lead to each other: InfoOf goes from the item to the record, Item() goes back.
// The test checks both ways before it deletes anything.
TEST(TxView, AddMakesRecordsThatGoWithTheirItems) {
    TxView view;
    TxViewInfo* folder = view.Add(QStringLiteral("Holiday/"), 0);
    TxViewInfo* file = view.Add(QStringLiteral("beach.jpg"), 45000.5);
    ASSERT_EQ(view.ItemCount(), 2);
    EXPECT_TRUE(folder->IsFolder);
    EXPECT_EQ(folder->Caption, QStringLiteral("Holiday"));
    EXPECT_FALSE(file->IsFolder);
    EXPECT_EQ(TxView::InfoOf(folder->Item()), folder);
    EXPECT_EQ(file->Item()->Caption(), QStringLiteral("beach.jpg"));
    // The caption is written straight into the record, with no call that tells the item. The item
    // has to give the new text at once, including the part after the carriage return.
    file->Caption = QStringLiteral("beach.jpg\r4000 x 3000");
    EXPECT_EQ(file->Item()->Caption(), file->Caption);
    view.DeleteItem(folder->Item());  // the record goes with it (the sanitizer sees a leak or a double free)
    EXPECT_EQ(view.ItemCount(), 1);
    view.ClearItems();
    EXPECT_EQ(view.ItemCount(), 0);
    // One entry is still in the list when the test ends, so the destructor has a record to dispose
    // of as well.
    view.Add(QStringLiteral("left for the destructor.jpg"), 1);
}

// No SortAll is called here: setting the style and the direction has to bring the items into order
// by itself. The view is kept from case to case, so each order is reached from the one before.
TEST(TxView, SortsFoldersFirstAndFilesByTheChosenKey) {
    TxView view;
    view.SetView(elsThumbnail);
    AddAll(view, {{"b.jpg", 45002}, {"img10/", 0}, {"A.jpg", 45003}, {"img9/", 0}, {"c.jpg", 45001}});
    struct Case {
        TxViewSortStyle style;
        TEasySortDirection direction;
        QStringList expected;
    };
    // Names and dates run against each other: c.jpg is the oldest and A.jpg the newest. Ascending
    // dates therefore give c, b, A while names give A, b, c. The folders stay at img9, img10 in
    // each case, which is number order and not letter order.
    const Case cases[] = {
        {TxViewSortStyle::vssDate, esdAscending, {"img9", "img10", "c.jpg", "b.jpg", "A.jpg"}},
        {TxViewSortStyle::vssDate, esdDescending, {"img9", "img10", "A.jpg", "b.jpg", "c.jpg"}},
        {TxViewSortStyle::vssName, esdNone, {"img9", "img10", "A.jpg", "b.jpg", "c.jpg"}},
        {TxViewSortStyle::vssName, esdDescending, {"img9", "img10", "c.jpg", "b.jpg", "A.jpg"}},
    };
    for (const Case& c : cases) {
        view.SetSortStyle(c.style);
        view.SetSortDirection(c.direction);
        EXPECT_EQ(Captions(view), c.expected) << int(c.style) << " " << int(c.direction);
    }
}

// Groups are read after SetGroupStyle and then SortAll, and each regrouping below repeats that
// pair of calls in the same order.
TEST(TxView, DateGroupsStandFoldersThenNewestDaysThenLoading) {
    TxView view;
    view.SetView(elsThumbnail);
    // A date of 1.0 stands for a file whose information is still loading. The dates 45000.75 and
    // 45000.10 differ only in the time of day, so both files belong to day 45000 and five entries
    // make four groups.
    AddAll(view, {{"loading.jpg", 1.0}, {"old.jpg", 44990.25}, {"Folder/", 0}, {"new.jpg", 45000.75},
                  {"new2.jpg", 45000.10}});
    view.SetGroupStyle(TxViewGroupStyle::vgsDate);
    view.Sort().SortAll();
    const QStringList expected = {QStringLiteral("Folders"), DateGroupCaption(45000), DateGroupCaption(44990),
                                  QStringLiteral("Loading...")};
    EXPECT_EQ(GroupCaptions(view), expected);
    // Fatal on a wrong count, because the lines below reach into groups 0, 1 and 3 by index.
    ASSERT_EQ(view.GroupCount(), 4);
    EXPECT_EQ(view.Groups(1)->ItemCount(), 2);
    EXPECT_NE(dynamic_cast<TxViewDateGroup*>(view.Groups(0)), nullptr);
    EXPECT_EQ(view.Groups(0)->MarginTop().Size, 64);

    // The information of the loading file arrives: the next regrouping sort moves it.
    TxView::InfoOf(view.Groups(3)->Items(0))->Date = 44995.5;
    // The style is the same as before, yet the groups have to follow the changed record. The date
    // 44995.5 gives the key 44995, which falls between 45000 and 44990, and the loading group is
    // gone because its one file has left it.
    view.SetGroupStyle(TxViewGroupStyle::vgsDate);
    view.Sort().SortAll();
    EXPECT_EQ(GroupCaptions(view), (QStringList{QStringLiteral("Folders"), DateGroupCaption(45000),
                                                DateGroupCaption(44995), DateGroupCaption(44990)}));

    // Ratings: highest first.
    for (int i = 0; i < view.ItemCount(); ++i)
        TxView::InfoOf(view.Items(i))->Rating = 1 + i % 3;
    // The loop above gave the five items the ratings 1, 2, 3, 1, 2 in their present order, so
    // three groups must come out, with the keys 3, 2 and 1.
    view.SetGroupStyle(TxViewGroupStyle::vgsRating);
    view.Sort().SortAll();
    ASSERT_EQ(view.GroupCount(), 3);
    EXPECT_EQ(view.Groups(0)->Key(), 3);
    EXPECT_EQ(view.Groups(2)->Key(), 1);
    EXPECT_NE(dynamic_cast<TxViewRatingGroup*>(view.Groups(0)), nullptr);
}

// Ratio and ShowFrame are plain fields, so the test sets them first and then calls
// SetThumbnailSize, which works out the box and the cells from them.
TEST(TxView, ThumbnailSizeSetsBoxAndCells) {
    TxView view;
    view.Ratio = 1.5;
    view.SetThumbnailSize(256);
    // The value is the height of the box, and the width is 256 * 1.5 = 384. The cell adds 31 and
    // 78 to that, giving 415 x 334, and the film strip cell is 13 larger both ways, giving 428 x
    // 347.
    EXPECT_EQ(view.ThumbnailSize(), QSize(384, 256));
    EXPECT_EQ(view.CellSizes().Thumbnail.Size(), QSize(415, 334));
    EXPECT_EQ(view.CellSizes().FilmStrip.Size(), QSize(428, 347));
    view.ShowFrame = false;
    view.SetThumbnailSize(256);
    // Without frames the cell loses its 31 extra pixels of width and is as wide as the box. The
    // height stays, since the caption still needs its room.
    EXPECT_EQ(view.CellSizes().Thumbnail.Size(), QSize(384, 334));
    // The default, before owners set their own; the colours' background is the list's own.
    TxView fresh;
    EXPECT_EQ(fresh.Color(), QColor(97, 97, 96));
    // Two colour layouts meet here. SetBkgnd takes red in the high byte below alpha, so 0xFF102030
    // reads as (0x10, 0x20, 0x30). BkgndColor keeps red in the lowest byte, so the colour (1, 2,
    // 3) comes back as 0x030201.
    fresh.ViewColors().SetBkgnd(0xFF102030);
    EXPECT_EQ(fresh.Color(), QColor(0x10, 0x20, 0x30));
    fresh.SetColor(QColor(1, 2, 3));
    EXPECT_EQ(fresh.ViewColors().BkgndColor(), 0x030201u);
    // The height is 96 and the width 171, which is 96 * 16 / 9 = 170.67 rounded. Until
    // SetThumbnailSize is called, the film strip cell has the same size as the thumbnail cell and
    // not the 13 pixels more.
    EXPECT_EQ(fresh.ThumbnailSize(), QSize(171, 96));
    EXPECT_EQ(fresh.CellSizes().FilmStrip.Size(), fresh.CellSizes().Thumbnail.Size());
}

TEST(TxView, SelectedOrCheckedCountsWhatTheCommandsTake) {
    TxView view;
    std::vector<TEasyItem*> items;
    for (int i = 0; i < 8; ++i)
        items.push_back(view.Add(QStringLiteral("%1.jpg").arg(i), 2)->Item());
    EXPECT_EQ(view.SelectedOrChecked(), 0);
    // Items 0 to 4 are checked and item 6 is selected, which makes 6. Items 5 and 7 carry no mark
    // and must not count.
    for (int i = 0; i < 5; ++i)
        items[i]->SetChecked(true);
    items[6]->SetSelected(true);
    items[6]->SetFocused(true);
    EXPECT_EQ(view.SelectedOrChecked(), 6);
    items[6]->SetSelected(false);  // focused but neither selected nor checked: not acted on
    EXPECT_EQ(view.SelectedOrChecked(), 5);
    items[2]->SetSelected(true);  // selected and checked counts once
    EXPECT_EQ(view.SelectedOrChecked(), 5);
}

// The view gets a plain pointer and the test keeps the ownership. The store is declared after the
// view and so is destroyed before it, which is why it is detached again at the end.
TEST(TxView, StoreGivesTheReportColumns) {
    TxView view;
    auto store = TImageFileStore::Make(QStringLiteral("store"));
    view.SetStore(store.get());
    EXPECT_EQ(view.Store(), store.get());
    QStringList titles, fields;
    // Builds the expected columns from the table itself: visible fields in their order, with title
    // and name side by side. A field that is not visible, such as FilePath, must not get a column.
    for (int i = 0; i < store->Data().FieldCount(); ++i)
        if (const TMemField& f = store->Data().Field(i); f.Visible) {
            titles += f.Title();
            fields += f.FieldName;
        }
    ASSERT_EQ(view.Header().ColumnCount(), titles.size());
    for (int i = 0; i < view.Header().ColumnCount(); ++i) {
        // Each column has to be of the view's own type, because that type carries the field name
        // that ties the column to the store.
        auto* column = dynamic_cast<TxViewColumn*>(view.Header().Columns(i));
        ASSERT_NE(column, nullptr);
        EXPECT_EQ(column->Caption(), titles[i]);
        EXPECT_EQ(column->FieldName, fields[i]);
        EXPECT_EQ(column->Width(), 120);
    }
    EXPECT_EQ(titles.value(0), QStringLiteral("Name"));
    EXPECT_TRUE(titles.contains(QStringLiteral("File type")));
    EXPECT_FALSE(fields.contains(QStringLiteral("FilePath")));
    EXPECT_TRUE(view.Header().Visible());

    // The header is hidden by hand before the store goes, so that the check below can tell whether
    // SetStore touches its visibility.
    view.Header().SetVisible(false);
    view.SetStore(nullptr);
    EXPECT_EQ(view.Header().ColumnCount(), 0);
    EXPECT_FALSE(view.Header().Visible());  // left as it was
    EXPECT_EQ(view.Store(), nullptr);
}

TEST(TxView, WheelTurnEndsTheScrollForBothBarsAndTilesSpanTheRow) {
    TxView view;
    view.resize(500, 400);
    view.SetView(elsThumbnail);
    // Sixty thumbnails need far more height than the window's 400 pixels, so the wheel has
    // something to scroll.
    for (int i = 0; i < 60; ++i)
        view.Add(QStringLiteral("%1.jpg").arg(i), 2);
    view.show();
    ASSERT_TRUE(apptest::WaitFor([&] { return view.isVisible(); }));
    std::vector<TEasyScrollbarDir> ends;
    view.OnScrollEnd = [&](TEasyScrollbarDir dir) { ends.push_back(dir); };
    const QPointF at(100, 100);
    // An angle of -120 is one notch towards the user, which scrolls down. The event carries no
    // scroll phase, as with a plain mouse wheel, so no event follows that would mark the end: the
    // list has to report it itself.
    QWheelEvent wheel(at, view.viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.viewport(), &wheel);
    // One notch must give exactly one report, and it names both bars although only the vertical
    // one moved. The check is fatal because the next line reads the first entry.
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0], esdBoth);
    EXPECT_GT(view.Scrollbars().OffsetY(), 0);

    view.resize(640, 400);
    // A tile is as wide as the viewport less 16 pixels. The test waits for this, since the new
    // layout may come only after events have been handled.
    EXPECT_TRUE(apptest::WaitFor([&] { return view.CellSizes().Tile.Width() == view.viewport()->width() - 16; }));
}

TEST(TxView, StyleColoursOfTheFolderTree) {
    ASSERT_TRUE(platform::TrySetStyle(QStringLiteral("Carbon")));
    const TViewStyleColors colors = GetStyleFillColor();
    const QColor panel = platform::StylePanelColor();
    // Builds the expected number by hand, with red in the lowest byte, green above it and blue on
    // top. Passing a QRgb would swap red and blue.
    EXPECT_EQ(colors.Color, platform::TColor(panel.red() | panel.green() << 8 | panel.blue() << 16));
    EXPECT_EQ(colors.FontColor, 0xFFFFFFu);
}

// ---- What each style shows --------------------------------------------------------------------

constexpr QRgb PictureColour = 0xFF2E7DBA;

// With no area given, the whole image is counted.
int Near(const QImage& image, QRgb colour, int tolerance, QRect area = {}) {
    return apptest::CountNear(image, colour, tolerance, area);
}

// Pixels that differ clearly from the list's background.
int Ink(const QImage& image, const QRect& area) {
    // The first count, with a tolerance of 255, is the number of pixels in the area, and the
    // second is those still close to the background. If 70 of 100 pixels are background, the
    // result is 30. An area wholly off the image gives 0.
    return image.rect().intersects(area) ? Near(image, 0xFF616160, 255, area) - Near(image, 0xFF616160, 10, area) : 0;
}

// A list with one folder and four pictures, a store with a row for each, and a marked item for
// each frame colour. Tests pick a style through Shot, then count colours in the picture it
// returns, while drawn_ tells which entries asked the owner for an image.
class TxViewShots : public ::testing::Test {
protected:
    void SetUp() override {
        // The style is set before the widget is made. If it is not there, the fatal check in SetUp
        // keeps the test body from running.
        ASSERT_TRUE(platform::TrySetStyle(QStringLiteral("Carbon")));
        view_ = std::make_unique<TxView>();
        view_->resize(900, 700);
        view_->Ratio = 1.5;
        view_->SetShowGroupMargins(true);
        view_->ViewColors().SetCheck(false, ListCheckImage(false));
        view_->ViewColors().SetCheck(true, ListCheckImage(true));
        // Plays the owner's part: notes the name, which is the caption up to the first carriage
        // return, and fills the given rectangle less 10 pixels on each side with one colour that
        // the tests can count.
        view_->OnDrawImage = [this](TxView* sender, QPainter& p, const QRect& r, TxViewInfo& info) {
            EXPECT_EQ(sender, view_.get());
            drawn_ += info.Caption.section(u'\r', 0, 0);
            const QRect picture = QRect(0, 0, r.width() - 20, r.height() - 20);
            p.fillRect(picture.translated(r.x() + 10, r.y() + 10), QColor::fromRgba(PictureColour));
        };
        store_ = TImageFileStore::Make(QStringLiteral("store"));
        const char* names[] = {"Summer/", "beach.jpg", "dunes.jpg", "harbour.jpg", "sunset.jpg"};
        for (int i = 0; i < 5; ++i) {
            const QString name = QString::fromLatin1(names[i]);
            // The files get the dates 45000.1 to 45000.4, all on one day, so there are two groups.
            // Names and dates rise together, so an ascending sort by either keeps the order of
            // adding, and the indexes used by the tests still fit.
            TxViewInfo* info = view_->Add(name, i == 0 ? 0 : 45000 + i * 0.1);
            if (i > 0) info->Caption += QStringLiteral("\r4000 x 3000");
            info->State.New = i == 1;
            TMemTable& data = store_->Data();
            data.Append();
            data.SetValue(store_->fieldName(), name.endsWith(u'/') ? name.chopped(1) : name);
            data.SetValue(store_->fieldIsFolder(), i == 0);
            data.SetValue(store_->fieldFileType(), i == 0 ? QString() : QStringLiteral("JPEG"));
            data.Post();
            // Read after Post, while the table stands on the row just added. This number ties the
            // entry to its store row, from which the report takes its fields.
            info->RecNo = data.RecNo();
        }
        view_->SetStore(store_.get());
        // Checked and focused are different items, so the yellow and the light blue frame can be
        // looked for separately.
        Item(2)->SetChecked(true);
        Item(3)->SetFocused(true);
        Item(3)->SetSelected(true);
        view_->SetGroupStyle(TxViewGroupStyle::vgsDate);
        view_->Sort().SortAll();
    }
    TEasyItem* Item(int i) { return view_->Items(i); }
    // Sets the style, shows the list and returns the whole widget as an image. The wait uses
    // EXPECT because a fatal check cannot be used in a function that returns a value.
    QImage Shot(TEasyListStyle style, const char* name) {
        view_->SetView(style);
        view_->show();
        EXPECT_TRUE(apptest::WaitFor([&] { return view_->isVisible(); }));
        // Showing the list may have painted it already. Emptied here, drawn_ holds just what the
        // grab below asks for, so its size can be compared exactly.
        drawn_.clear();
        const QImage image = view_->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const QString folder = QStringLiteral("/work/wt/notes/i22-shots");
        // The picture is also written to disk, but only where the folder exists; elsewhere the
        // test leaves no files behind.
        if (QDir(folder).exists()) image.save(folder + u'/' + QString::fromLatin1(name) + QStringLiteral(".png"));
        return image;
    }
    // The item's rectangle counts from the viewport, but the grab covers the whole widget. Adding
    // the viewport's position makes the two agree.
    QRect OnScreen(TEasyItem* item) { return view_->ItemRectInViewport(item).translated(view_->viewport()->pos()); }

    std::unique_ptr<TxView> view_;
    std::unique_ptr<TFileStore> store_;
    QStringList drawn_;
};

TEST_F(TxViewShots, ThumbnailStyleShowsFramesPicturesCaptionsChecksAndTheNewRibbon) {
    view_->SetThumbnailSize(128);
    const QImage shot = Shot(elsThumbnail, "thumbnail");
    // The folder asks the owner for a picture too, so five entries give five calls.
    EXPECT_EQ(drawn_.size(), 5);
    EXPECT_GT(Near(shot, PictureColour, 2), 4 * 100 * 60);
    // Frames: grey for plain items, yellow for the checked one, light blue for the focused one.
    EXPECT_GT(Near(shot, 0xFF939598, 12), 200);
    EXPECT_GT(Near(shot, 0xFFFFFF00, 12, OnScreen(Item(2))), 200);
    EXPECT_GT(Near(shot, 0xFF6CCFF6, 12, OnScreen(Item(3))), 200);
    // The red ribbon over the new file only.
    const TEasyItem* fresh = nullptr;
    for (int i = 0; i < view_->ItemCount(); ++i)
        if (TxView::InfoOf(Item(i))->State.New) fresh = Item(i);
    ASSERT_NE(fresh, nullptr);
    EXPECT_GT(Near(shot, 0xFFFF0000, 40, OnScreen(const_cast<TEasyItem*>(fresh))), 150);
    // Red in the whole picture less red in the new item's rectangle leaves the red elsewhere. A
    // few blended pixels are allowed, but no second ribbon.
    EXPECT_LT(Near(shot, 0xFFFF0000, 40) - Near(shot, 0xFFFF0000, 40, OnScreen(const_cast<TEasyItem*>(fresh))), 20);
    // Check images beside every file's caption, and caption text below each picture.
    for (int i = 0; i < view_->ItemCount(); ++i) {
        // These rectangles count from the top of the content. The origin below takes them to the
        // viewport and then to the grabbed widget.
        const TEasyRectArrayObject r = view_->ItemRects(Item(i));
        const QPoint origin = view_->ContentToViewport(QPoint(0, 0)) + view_->viewport()->pos();
        const QRect caption = r.TextRect.translated(origin);
        EXPECT_GT(Ink(shot, caption), 20) << i;
        // The check image is 16 pixels square, 8 in from the item's left edge and 5 below the top
        // of the text.
        const QRect check = QRect(r.BoundsRect.x() + 8, r.TextRect.y() + 5, 16, 16).translated(origin);
        EXPECT_GT(Ink(shot, check), 30) << i;
    }
    // The group bands: light line under each band.
    EXPECT_GT(Near(shot, 0xFFD3D3D3, 40), 300);
}

TEST_F(TxViewShots, FilmStripAndTileStylesFrameTheirPictures) {
    view_->SetThumbnailSize(96);
    const QImage film = Shot(elsFilmStrip, "filmstrip");
    EXPECT_EQ(drawn_.size(), 5);
    EXPECT_GT(Near(film, PictureColour, 2), 4 * 60 * 30);
    EXPECT_GT(Near(film, 0xFFFFFF00, 12), 100);
    EXPECT_GT(Near(film, 0xFF6CCFF6, 12), 100);

    const QImage tile = Shot(elsTile, "tile");
    // Shot has emptied the list of names, so this counts the tiles alone. Each tile takes a whole
    // row, so fewer than five may fit into the window.
    EXPECT_GE(drawn_.size(), 2);
    EXPECT_GT(Near(tile, PictureColour, 2), 2 * 60 * 30);
    // A tile spans the row and has its detail text right of the picture.
    const TEasyRectArrayObject r = view_->ItemRects(Item(1));
    EXPECT_EQ(r.BoundsRect.x(), 0);
    // Fatal, because the first text rectangle is read below.
    ASSERT_FALSE(r.TextRects.empty());
    const QPoint origin = view_->ContentToViewport(QPoint(0, 0)) + view_->viewport()->pos();
    EXPECT_GT(Ink(tile, r.TextRects[0].translated(origin)), 20);
}

TEST_F(TxViewShots, ReportStyleShowsStoreFieldsInRowColours) {
    const QImage shot = Shot(elsReport, "report");
    EXPECT_TRUE(view_->HeaderShown());
    // The report shows store fields and no thumbnails, so the owner must not be asked for a single
    // picture.
    EXPECT_TRUE(drawn_.isEmpty());
    // Checked rows in yellow text, the focused row highlighted, grey grid lines.
    EXPECT_GT(Near(shot, 0xFFFFFF00, 30), 20);
    EXPECT_GT(Near(shot, view_->palette().color(QPalette::Highlight).rgba(), 2), 500);
    EXPECT_GT(Near(shot, 0xFFA9A9A9, 4), 50);
    // The vertical bar starts below the header when there is one.
    EXPECT_EQ(view_->ScrollBars().HeaderHeight(), view_->Header().Height());
}

} // namespace
