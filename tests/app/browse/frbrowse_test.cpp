// The browse page: a folder announced by the tree fills the list, pictures arrive from the
// thumbnail engine and are drawn where the items are, the size slider reloads the folder at the new
// height (debounced), sorting and grouping, checks across reloads, the settings, and the messages
// the page answers.
#include "browsepagefixture.h"

#include "Common/xmlini.h"
#include "app/browse/frbrowsepicture.h"
#include "app/browse/frfoldertree.h"
#include "app/filestore/imagefilestore.h"
#include "app/framework/filestorenotify.h"
#include "app/listview/xviewgroups.h"
#include "app/thumbnails/checkedthumbnails.h"
#include "app/scriptedthumbnail.h"
#include "imaging/container/iebitmap.h"
#include "platform/ui/gettext.h"

#include <QDateTime>
#include <QFile>
#include <QPainter>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSlider>
#include <QSplitter>
#include <QToolButton>
#include <QtTest/QTest>

namespace {

using namespace browsetest;

TEST_F(BrowsePageTest, ScreenshotShowsPicturesCaptionsAndGroups) {
    MakePicture("red.png", QColor(220, 30, 30));
    MakePicture("green.png", QColor(30, 200, 40), 200, 300);
    MakePicture("blue.jpg", QColor(30, 40, 210));
    MakeFile(root_ + "/broken.jpg", QByteArray::fromHex("FFD8FFE0") + "not really a JPEG");
    MakeFolder(root_ + "/Trips");
    // As the user does it: the folder is chosen in the tree.
    withTree_ = true;
    app::TLayoutBrowseFrame& page = Page();
    common::MessageBus().Send(app::TShellTreePath{root_});
    ASSERT_TRUE(WaitFor([&] { return page.LastFolder() == root_ + "/"; }));
    ASSERT_TRUE(WaitFor([&] { return AllPicturesArrived(); }, 60000));
    // The information arrives on its own task; the captions then carry it and the groups are days.
    ASSERT_TRUE(WaitFor([&] {
        const app::TxViewInfo* info = app::TxView::InfoOf(Item("red.png"));
        return info && info->Caption.contains(u'\r') && page.View->GroupCount() >= 2;
    }, 30000)) << app::TxView::InfoOf(Item("red.png"))->Caption.toStdString() << " " << page.View->GroupCount();
    QCoreApplication::processEvents();

    app::TxView* view = page.View;
    QImage shot = page.grab().toImage();
    const QString file = QCoreApplication::applicationDirPath() + "/browsepage.png";
    EXPECT_TRUE(shot.save(file));
    std::printf("screenshot: %s\n", qPrintable(file));
    // Each item is looked at once it is in sight.
    const auto shotOf = [&](app::TEasyItem* item) {
        view->ScrollIntoView(item, app::emvAuto);
        QCoreApplication::processEvents();
        return page.grab().toImage();
    };
    const auto toPage = [&](const QRect& content) {
        return QRect(view->viewport()->mapTo(&page, view->ContentToViewport(content.topLeft())), content.size());
    };
    struct Expect {
        const char* name;
        QColor colour;
    };
    for (const Expect& e : {Expect{"red.png", QColor(220, 30, 30)}, Expect{"green.png", QColor(30, 200, 40)},
                            Expect{"blue.jpg", QColor(30, 40, 210)}}) {
        SCOPED_TRACE(e.name);
        app::TEasyItem* item = Item(e.name);
        ASSERT_NE(item, nullptr);
        shot = shotOf(item);
        const app::TEasyRectArrayObject rects = view->ItemRects(item);
        const QRect icon = toPage(rects.IconRect);
        // The picture fills the middle of the item's picture area in its own colour.
        EXPECT_TRUE(Near(QColor(shot.pixel(icon.center())), e.colour));
        EXPECT_GT(CountPixels(shot, icon, [&](QColor c) { return Near(c, e.colour); }), icon.width() * icon.height() / 5);
        // The caption below it is drawn in light text.
        EXPECT_GT(CountPixels(shot, toPage(rects.TextRect), [](QColor c) { return c.lightness() > 180; }), 10);
        EXPECT_TRUE(item->Checked() == false);
    }
    // The broken file says so, in red, in its picture area.
    shot = shotOf(Item("broken.jpg"));
    const QRect brokenIcon = toPage(view->ItemRects(Item("broken.jpg")).IconRect);
    EXPECT_GT(CountPixels(shot, brokenIcon, [](QColor c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; }),
              20);
    // The folder stands in the first group, "Folders", whose band carries its caption.
    app::TEasyGroup* first = view->Groups(0);
    view->verticalScrollBar()->setValue(0);
    QCoreApplication::processEvents();
    shot = page.grab().toImage();
    ASSERT_NE(dynamic_cast<app::TxViewDateGroup*>(first), nullptr);
    EXPECT_EQ(first->Caption(), "Folders");
    EXPECT_EQ(app::TxView::InfoOf(Item("Trips/"))->Item()->OwnerGroup(), first);
    const QRect band = toPage(QRect(first->DisplayRect().topLeft(),
                                    QPoint(first->DisplayRect().right(), first->ItemsRect().top() - 1)));
    EXPECT_GT(CountPixels(shot, band, [](QColor c) { return c.lightness() > 200; }), 30);
    // The files written just now are new.
    EXPECT_TRUE(app::TxView::InfoOf(Item("red.png"))->State.New);
    EXPECT_FALSE(app::TxView::InfoOf(Item("Trips/"))->State.New);
}

TEST_F(BrowsePageTest, TheSameFolderReloadsOnlyWhenModified) {
    for (const char* name : {"a.png", "c.png", "d.png"}) MakePicture(name, Qt::red);
    ShowFolder(root_);
    app::TEasyItem* before = Item("a.png");
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(Page().LastFolder(), root_ + "/");
    Page().btnSortNameClick();
    Page().btnSortNameClick();  // names descending
    ShowFolder(root_);
    EXPECT_EQ(Item("a.png"), before);  // not rebuilt
    // The project's list, loaded again by the tree, is in the order shown once more.
    EXPECT_EQ(apptest::ListedPaths(Project().Files()),
              (QStringList{root_ + "/d.png", root_ + "/c.png", root_ + "/a.png"}));

    MakePicture("b.png", Qt::blue);
    common::MessageBus().Send(app::TFileModifiedNotify{root_ + "/a.png"});
    EXPECT_TRUE(Page().Modified());
    ShowFolder(root_);
    EXPECT_FALSE(Page().Modified());
    EXPECT_NE(Item("b.png"), nullptr);
    EXPECT_EQ(apptest::ListedPaths(Project().Files()).size(), 4);
}

TEST_F(BrowsePageTest, ACommandLineFolderIsShownAtOnce) {
    MakePicture("a.png", Qt::red);
    Page();
    common::MessageBus().Send(app::TShellTreePathDelay{root_ + "/./"});
    EXPECT_EQ(Page().LastFolder(), root_ + "/");
    EXPECT_NE(Item("a.png"), nullptr);
    // A path that names nothing leaves the page as it was.
    common::MessageBus().Send(app::TShellTreePathDelay{root_ + "/missing"});
    EXPECT_EQ(Page().LastFolder(), root_ + "/");
}

TEST(BrowsePageRules, NewEntriesAndCaptions) {
    const platform::TDateTime today = 46000;  // a midnight
    struct Case {
        platform::TDateTime written;
        bool isNew;
    } cases[] = {
        {today - 3 + 1.0 / 24, true},  // 2 days 23 hours before
        {today - 3, false},            // exactly 3 days before
        {today - 10, false},
        {today + 0.5, true},  // later today
        {0, false},           // a folder, or no date at all
    };
    for (const Case& c : cases)
        EXPECT_EQ(app::TLayoutBrowseFrame::IsNewEntry(today, c.written), c.isNew) << c.written;

    EXPECT_EQ(app::TLayoutBrowseFrame::EntryCaption("/photos/2024/IMG 1.jpg"), "IMG 1.jpg");
    EXPECT_EQ(app::TLayoutBrowseFrame::EntryCaption("/photos/2024/"), "2024/");
}

TEST_F(BrowsePageTest, OnlyFilesOlderThanThreeDaysAreNotNew) {
    MakePicture("old.png", Qt::gray);
    MakePicture("fresh.png", Qt::gray);
    QFile old(root_ + "/old.png");
    ASSERT_TRUE(old.open(QIODevice::ReadWrite));
    ASSERT_TRUE(old.setFileTime(QDateTime::currentDateTime().addDays(-5), QFileDevice::FileModificationTime));
    old.close();
    ShowFolder(root_);
    EXPECT_FALSE(app::TxView::InfoOf(Item("old.png"))->State.New);
    EXPECT_TRUE(app::TxView::InfoOf(Item("fresh.png"))->State.New);
}

TEST_F(BrowsePageTest, FindItemAndChecksCompareNamesExactly) {
    MakePicture("a.png", Qt::red);
    MakePicture("A.png", Qt::blue);
    ShowFolder(root_);
    app::TEasyItem* lower = Item("a.png");
    app::TEasyItem* upper = Item("A.png");
    ASSERT_NE(lower, nullptr);
    ASSERT_NE(upper, nullptr);
    EXPECT_NE(lower, upper);
    EXPECT_EQ(app::TLayoutBrowseFrame::ItemFileName(upper), root_ + "/A.png");
    EXPECT_EQ(Item("b.png"), nullptr);

    using app::TSelectFileMode;
    common::MessageBus().Send(app::TSelectFileNotify::Create(root_ + "/A.png", TSelectFileMode::sfmSelect));
    EXPECT_TRUE(upper->Checked());
    EXPECT_FALSE(lower->Checked());
    common::MessageBus().Send(app::TSelectFileNotify::Create(root_ + "/a.png", TSelectFileMode::sfmInvert));
    EXPECT_TRUE(lower->Checked());
    common::MessageBus().Send(app::TSelectFileNotify::Create(root_ + "/A.png", TSelectFileMode::sfmUnselect));
    EXPECT_FALSE(upper->Checked());
    // Not listed: ignored.
    auto& page = static_cast<TPageWithoutTree&>(Page());
    const int updates = page.InfoUpdates;
    common::MessageBus().Send(app::TSelectFileNotify::Create(root_ + "/B.png", TSelectFileMode::sfmSelect));
    EXPECT_EQ(Page().SelectedFiles(), QStringList{root_ + "/a.png"});
    EXPECT_EQ(page.InfoUpdates, updates);
    // The status text follows every check, and the selection.
    upper->SetChecked(true);
    EXPECT_EQ(page.InfoUpdates, updates + 1);
    upper->SetSelected(true);
    EXPECT_EQ(page.InfoUpdates, updates + 2);
    QStringList marked = Page().SelectedFiles();
    marked.sort();
    EXPECT_EQ(marked, (QStringList{root_ + "/A.png", root_ + "/a.png"}));
}

TEST_F(BrowsePageTest, SliderChangesTheSizeOnceItRestsAndKeepsTheChecks) {
    for (const char* name : {"a.png", "b.png", "c.png", "d.png"}) MakePicture(name, Qt::darkCyan);
    ShowFolder(root_);
    app::TLayoutBrowseFrame& page = Page();
    Item("a.png")->SetChecked(true);
    Item("c.png")->SetChecked(true);
    Item("d.png")->SetChecked(true);
    ASSERT_TRUE(WaitFor([&] { return AllPicturesArrived(); }, 60000));
    EXPECT_EQ(ImagesRows(256), 4);

    // Positions give 64 to 272 px; a size notice moves the slider.
    EXPECT_EQ(app::TLayoutBrowseFrame::PositionToSize(0), 64);
    EXPECT_EQ(app::TLayoutBrowseFrame::PositionToSize(13), 272);
    EXPECT_EQ(page.trackThumb->value(), 12);
    TBusRecorder<app::TThumbnailSizeNotify> sizes;
    common::MessageBus().Send(app::TThumbnailSizeNotify{96});
    EXPECT_EQ(page.trackThumb->value(), 2);
    page.trackThumb->setValue(3);
    page.trackThumb->setValue(4);  // a drag: one reload, 200 ms after the last move
    clock_->Advance(199);
    EXPECT_EQ(page.View->ThumbnailSize().height(), 256);
    EXPECT_EQ(page.LastFolder(), root_ + "/");
    QFile::remove(root_ + "/d.png");  // a checked file goes meanwhile
    Project().LoadItem(root_ + "/");
    clock_->Advance(1);
    EXPECT_EQ(page.View->ThumbnailSize().height(), 128);
    EXPECT_EQ(page.Thumbnails().Options().Height, 128);
    EXPECT_EQ(page.View->ThumbnailSize().width(), 192);
    EXPECT_TRUE(page.LastFolder().isEmpty());  // the next notice of the folder reloads it
    ASSERT_EQ(sizes.Received.size(), 2u);      // the notice sent here, then the page's own
    EXPECT_EQ(sizes.Received.back().Value, 128);
    EXPECT_TRUE(Item("a.png")->Checked());
    EXPECT_FALSE(Item("b.png")->Checked());
    EXPECT_TRUE(Item("c.png")->Checked());
    EXPECT_EQ(Item("d.png"), nullptr);

    // The new height's cache table fills, and only pictures of that height are shown.
    ASSERT_TRUE(WaitFor([&] { return AllPicturesArrived() && ImagesRows(128) == 3; }, 60000));
    for (int i = 0; i < page.Thumbnails().Count(); ++i) {
        imaging::TIEBitmap* picture = page.Thumbnails().GetImage(i)->Image();
        ASSERT_NE(picture, nullptr);
        EXPECT_LE(picture->GetHeight(), 128);
        EXPECT_LE(picture->GetWidth(), 192);
    }
}

TEST_F(BrowsePageTest, CheckingKeepsThePictureAtItsThumbnailSize) {
    // Wider than tall, as most photos: its thumbnail is wider than the slider's height.
    MakePicture("wide.png", Qt::darkCyan, 600, 300);
    ShowFolder(root_);
    app::TLayoutBrowseFrame& page = Page();
    ASSERT_TRUE(WaitFor([&] { return AllPicturesArrived(); }, 60000));
    app::TEasyItem* item = Item("wide.png");
    imaging::TIEBitmap* thumbnail = page.Thumbnails().GetImage(0)->Image();
    ASSERT_GT(thumbnail->GetWidth(), 256);
    item->SetSelected(true);
    page.btnCheck->click();
    ASSERT_TRUE(WaitFor([&] { return page.Checked().Get(item) != nullptr; }, 60000));
    EXPECT_EQ(page.Checked().Get(item)->GetWidth(), thumbnail->GetWidth());
    EXPECT_EQ(page.Checked().Get(item)->GetHeight(), thumbnail->GetHeight());
}

// A file new to the cache (a renamed photo) first shows a quick picture: a small preview enlarged
// without smoothing. Checked meanwhile, it gets its checked picture again from the final picture
// (scripted here: the quick picture is 2 x 1, the final one 4 x 3).
TEST_F(BrowsePageTest, ACheckedPictureIsMadeAgainFromTheFinalThumbnail) {
    class TScriptedPage : public app::TLayoutBrowseFrame {
    public:
        TScriptedPage() : TLayoutBrowseFrame(nullptr, {}, &apptest::TScriptedThumbnail::Make) {}
        void UpdateInfo() override {}
    };
    apptest::TGate gate;
    apptest::gGate = &gate;
    const auto ungate = qScopeGuard([&] {
        gate.Open();
        page_.reset();
        apptest::gGate = nullptr;
    });
    MakeFile(root_ + "/renamed-twopass-block.jpg");  // never read: its loader follows its name
    page_ = std::make_unique<TScriptedPage>();
    page_->resize(1100, 700);
    page_->show();
    ShowFolder(root_);
    app::TLayoutBrowseFrame& page = Page();
    app::TEasyItem* item = Item("renamed-twopass-block.jpg");
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(WaitFor([&] { return gate.Waiting() >= 1; }));
    item->SetChecked(true);  // no picture yet: none to mark
    gate.Open();
    app::TxThumbnail* thumb = page.Thumbnails().GetImage(0);
    ASSERT_TRUE(WaitFor([&] { return thumb->State() == app::TThumbnailState::tsLoaded && !page.Thumbnails().Task(); }));
    EXPECT_TRUE(WaitFor([&] {
        imaging::TIEBitmap* checked = page.Checked().Get(item);
        return checked && checked->GetWidth() == 4 && checked->GetHeight() == 3;
    })) << "the checked picture is still the quick one";
}

TEST_F(BrowsePageTest, SortButtonsAndGrouping) {
    MakePicture("b.png", Qt::red);
    MakePicture("a.png", Qt::red);
    MakePicture("c.png", Qt::red);
    MakeFolder(root_ + "/zeta");
    QFile older(root_ + "/c.png");
    ASSERT_TRUE(older.open(QIODevice::ReadWrite));
    ASSERT_TRUE(older.setFileTime(QDateTime::currentDateTime().addDays(-40), QFileDevice::FileModificationTime));
    older.close();
    ShowFolder(root_);
    app::TLayoutBrowseFrame& page = Page();
    // By date, grouped by day once the information is in: folders first, then the days, newest first.
    ASSERT_TRUE(WaitFor([&] { return page.View->GroupCount() == 3; }, 60000));
    EXPECT_EQ(page.SortDateImage(), 5);
    EXPECT_EQ(Names().first(), "zeta");
    EXPECT_EQ(Names().last(), "c.png");

    // "Date" steps grouped, ascending, descending and back to grouped.
    struct Step {
        int image;
        bool regroup;
        app::TEasySortDirection direction;
    } steps[] = {{2, false, app::esdAscending}, {3, false, app::esdDescending}, {5, true, app::esdDescending}};
    for (const Step& s : steps) {
        page.btnSortDateClick();
        EXPECT_EQ(page.SortDateImage(), s.image);
        EXPECT_EQ(page.View->Sort().AutoRegroup(), s.regroup);
        EXPECT_EQ(page.View->SortDirection(), s.direction);
    }
    EXPECT_EQ(page.View->GroupCount(), 3);

    // "Name": one group, names ascending (folders first), then descending on the next press.
    page.btnSortNameClick();
    EXPECT_TRUE(page.btnSortName->isChecked());
    EXPECT_FALSE(page.btnSortDate->isChecked());
    EXPECT_EQ(page.View->GroupCount(), 1);
    EXPECT_EQ(Names(), (QStringList{"zeta", "a.png", "b.png", "c.png"}));
    page.btnSortNameClick();
    EXPECT_EQ(Names(), (QStringList{"zeta", "c.png", "b.png", "a.png"}));
    // The viewer's list follows the new order.
    EXPECT_EQ(apptest::ListedPaths(Project().Files()).last(), root_ + "/a.png");
    // A reload under name sorting keeps one group in name order.
    common::MessageBus().Send(app::TFileModifiedNotify{});
    ShowFolder(root_);
    EXPECT_EQ(page.View->GroupCount(), 1);
    EXPECT_EQ(Names(), (QStringList{"zeta", "c.png", "b.png", "a.png"}));
}

TEST_F(BrowsePageTest, SettingsRoundTrip) {
    withTree_ = true;
    MakePicture("a.png", Qt::red);
    ShowFolder(root_);
    {
        app::TLayoutBrowseFrame& page = Page();
        common::MessageBus().Send(app::TShellTreePath{root_});  // the tree shows the folder too
        EXPECT_EQ(page.ShellTreeFrame->width(), app::TLayoutBrowseFrame::DefaultTreeWidth);
        page.sp1->setSizes({310, 790});
        ASSERT_EQ(page.ShellTreeFrame->width(), 310);
        page.btnSortNameClick();
        page.btnSortNameClick();  // descending
        common::MessageBus().Send(app::TThumbnailSizeNotify{128});
        clock_->Advance(200);
        page.Save(Project().DesktopIni());
    }
    common::IXMLIni& ini = Project().DesktopIni();
    ASSERT_TRUE(ini.OpenKey("desktop\\browse", false));
    EXPECT_EQ(ini.ReadInteger("ThumbnailSize", 0), 128);
    EXPECT_EQ(ini.ReadInteger("SortStyle", -1), 1);
    EXPECT_EQ(ini.ReadInteger("SortDirection", -1), 2);
    EXPECT_FALSE(ini.ReadBool("SortGroup", true));
    EXPECT_EQ(ini.ReadInteger("ShellTreeWidth", 0), 310);

    // The program's window loads the settings before it is shown.
    page_ = std::make_unique<app::TImageBrowseFrame>();
    page_->resize(1100, 700);
    TBusRecorder<app::TThumbnailSizeNotify> sizes;
    app::TLayoutBrowseFrame& page = *page_;
    page.Load(Project().DesktopIni());
    page.show();
    EXPECT_EQ(page.ShellTreeFrame->width(), 310);
    EXPECT_EQ(page.trackThumb->value(), 4);
    EXPECT_EQ(page.View->ThumbnailSize().height(), 128);
    EXPECT_EQ(page.View->SortStyle(), app::TxViewSortStyle::vssName);
    EXPECT_EQ(page.View->SortDirection(), app::esdDescending);
    EXPECT_TRUE(page.btnSortName->isChecked());
    EXPECT_EQ(page.SortNameImage(), 3);
    // Loading moved the slider without a delayed second reload.
    clock_->Advance(1000);
    EXPECT_EQ(sizes.Received.size(), 2u);
}

// The list view shows the store's columns, which the store reads in the background after the rows
// are drawn: what it reads is drawn as it arrives, not when something else repaints the list.
TEST_F(BrowsePageTest, TheListViewDrawsTheColumnsAsTheStoreReadsThem) {
    MakePicture("a.jpg", Qt::red);
    MakePicture("b.jpg", Qt::blue);
    app::FileStoreClass = &app::TImageFileStore::Make;
    const auto noStore = qScopeGuard([] { app::FileStoreClass = nullptr; });
    ShowFolder(root_);
    app::TLayoutBrowseFrame& page = Page();
    page.btnList->click();
    app::TFileStore& store = *page.Store();
    const auto allRead = [&] {
        for (int r = 1; r <= store.Data().RecordCount(); ++r)
            if (!store.Data().Value(r, store.fieldIsLoaded()).toBool()) return false;
        return store.Data().RecordCount() == 2;
    };
    ASSERT_TRUE(WaitFor([&] { return AllPicturesArrived() && !page.Thumbnails().Task() && allRead(); }, 60000));

    // Paints of the list, each with the number of store records filled when it was drawn.
    TBusRecorder<app::TFileUpdateNotify> filled;
    TPaintCounter paints(page.View->viewport(), [&] { return static_cast<int>(filled.Received.size()); });
    store.LoadFileList(Project().Files());  // read again: the columns are empty until they arrive
    EXPECT_TRUE(WaitFor([&] { return filled.Received.size() == 2 && paints.LastSeen == 2; }))
        << filled.Received.size() << " filled, last paint saw " << paints.LastSeen;
}

TEST_F(BrowsePageTest, DoubleClickOpensAFolderOrAsksForTheViewer) {
    MakePicture("a.png", Qt::red);
    MakePicture("b.png", Qt::red);
    const QString trips = MakeFolder(root_ + "/Trips");
    ShowFolder(root_);
    app::TLayoutBrowseFrame& page = Page();
    TBusRecorder<app::TShellTreePath> paths;
    TBusRecorder<app::TFileNotify> files;

    Item("b.png")->SetChecked(true);
    page.View->Selection().SetFocusedItem(Item("a.png"));
    common::MessageBus().Send(app::TFullScreenNotify{});
    ASSERT_EQ(files.Received.size(), 1u);
    EXPECT_EQ(files.Received[0].ViewFile, root_ + "/a.png");
    EXPECT_EQ(app::CheckedFileLines(files.Received[0].CheckedFiles), QStringList{root_ + "/b.png"});
    // Reading goes on.
    EXPECT_NE(page.Thumbnails().Task(), nullptr);

    // A folder goes to the tree, which then announces it.
    page.View->Selection().SetFocusedItem(Item("Trips/"));
    common::MessageBus().Send(app::TFullScreenNotify{});
    ASSERT_EQ(paths.Received.size(), 1u);
    EXPECT_EQ(paths.Received[0].Value, trips);
    EXPECT_EQ(files.Received.size(), 1u);

}

// A double-click opens the viewer on the photo (the notice returns once it has closed); afterwards a
// refresh (F5) reads the pictures of files that appeared meanwhile at once, as before the viewer.
TEST_F(BrowsePageTest, AfterTheViewerOfADoubleClickHasClosedARefreshReadsNewPictures) {
    MakePicture("a.png", Qt::red);
    ShowFolder(root_);
    app::TLayoutBrowseFrame& page = Page();
    ASSERT_TRUE(WaitFor([&] { return AllPicturesArrived() && !page.Thumbnails().Task(); }, 60000));
    {
        TBusRecorder<app::TFileNotify> viewer;
        // As the system delivers a double click: a click, then the second press as the double click.
        const QPoint at = page.View->ItemRectInViewport(Item("a.png")).center();
        QTest::mouseClick(page.View->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(page.View->viewport(), Qt::LeftButton, {}, at);
        ASSERT_EQ(viewer.Received.size(), 1u);
        EXPECT_EQ(viewer.Received[0].ViewFile, root_ + "/a.png");
    }
    ASSERT_TRUE(WaitFor([&] { return AllPicturesArrived() && !page.Thumbnails().Task(); }, 60000));

    MakePicture("b.png", Qt::blue);
    // Refresh, as the main window sends it; without a tree the folder is announced here.
    common::MessageBus().Send(app::TFileModifiedNotify{});
    ShowFolder(root_);
    ASSERT_NE(Item("b.png"), nullptr);
    ASSERT_NE(page.Thumbnails().Task(), nullptr) << "the new entry waits for a viewer that has closed";
    EXPECT_TRUE(WaitFor([&] { return AllPicturesArrived(); }, 60000));
}

// While the viewer the page asked for is open, a reload of the folder lists its files but leaves
// the processor to the viewer; the page reads them once the viewer has closed.
TEST_F(BrowsePageTest, AReloadWhileTheViewerIsOpenReadsOnceItCloses) {
    MakePicture("a.png", Qt::red);
    ShowFolder(root_);
    app::TLayoutBrowseFrame& page = Page();
    page.View->Selection().SetFocusedItem(Item("a.png"));
    MakePicture("b.png", Qt::red);
    struct TViewer {
        TViewer() { common::MessageBus().Subscribe<app::TFileNotify>(this, &TViewer::Open); }
        ~TViewer() { common::MessageBus().Unsubscribe(this); }
        void Open(common::TMessageBus2*, app::TFileNotify&) {
            // A file appeared meanwhile: the tree announces the folder again.
            common::MessageBus().Send(app::TFileModifiedNotify{});
            Show();
            Listed = Page->View->ItemCount();
            ReadWhileOpen = Page->Thumbnails().Task() != nullptr;
        }
        std::function<void()> Show;
        app::TLayoutBrowseFrame* Page = nullptr;
        int Listed = 0;
        bool ReadWhileOpen = true;
    } viewer;
    viewer.Show = [&] { ShowFolder(root_); };
    viewer.Page = &page;
    common::MessageBus().Send(app::TFullScreenNotify{});
    EXPECT_EQ(viewer.Listed, 2);
    EXPECT_FALSE(viewer.ReadWhileOpen);
    EXPECT_NE(page.Thumbnails().Task(), nullptr);
    EXPECT_TRUE(WaitFor([&] { return AllPicturesArrived(); }, 60000));
}

TEST(BrowsePicture, DrawnCentredWithItsAlpha) {
    auto picture = apptest::SolidBitmap(40, 20, 255, 0, 0, 128);
    QImage canvas(100, 60, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    {
        QPainter p(&canvas);
        app::DrawPictureCentred(p, QRect(0, 0, 101, 60), *picture);
    }
    // (0 + 101 - 40) div 2 = 30; (0 + 60 - 20) div 2 = 20; half-transparent red over black.
    EXPECT_EQ(QColor(canvas.pixel(29, 30)), QColor(Qt::black));
    EXPECT_NEAR(QColor(canvas.pixel(30, 20)).red(), 128, 2);
    EXPECT_NEAR(QColor(canvas.pixel(69, 39)).red(), 128, 2);
    EXPECT_EQ(QColor(canvas.pixel(70, 39)), QColor(Qt::black));
    EXPECT_EQ(QColor(canvas.pixel(69, 40)), QColor(Qt::black));
}

// A thumbnail whose file could not be decoded says so in the user's language.
TEST(BrowsePicture, AFailedPictureSaysSoInTheUsersLanguage) {
    platform::TGnuGettext gettext(QStringLiteral(GLIMMER_LOCALE_DIR));
    const platform::TTranslationOverride translated(gettext);
    const std::pair<const char*, const char*> cases[] = {{"en", "Error"}, {"de", "Fehler"}, {"fr", "Erreur"}};
    for (const auto& [language, word] : cases) {
        gettext.UseLanguage(QString::fromLatin1(language));
        EXPECT_EQ(app::PictureStateText(app::TThumbnailState::tsError).toStdString(), word) << language;
    }
}

} // namespace
