// The browse page's commands on the marked files (clipboard, copy and move into a folder, delete into
// the trash, checks, view style, folders shown) and the drag of those files out of the list, with
// its picture.
#include "browsepagefixture.h"

#include "app/browse/dragimage.h"
#include "app/browse/frfoldertree.h"
#include "app/treedrop.h"
#include "app/framework/shelltreenotify.h"
#include "platform/rtl/filenamecodec.h"
#include "platform/ui/fileclipboard.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDrag>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include <sys/stat.h>

namespace {

using namespace browsetest;
using app::TShellFolderRefresh;
using app::TShellTreeRefresh;

QStringList LocalFiles(const QMimeData* Data) {
    QStringList files;
    if (Data)
        for (const QUrl& url : Data->urls()) files << url.toLocalFile();
    return files;
}

class BrowseCommandsTest : public BrowsePageTest {
protected:
    // The page with its window active, so that the popup's shortcuts reach the list.
    app::TLayoutBrowseFrame& ActivePage() {
        app::TLayoutBrowseFrame& page = Page();
        QApplication::setActiveWindow(&page);
        page.View->setFocus();
        EXPECT_TRUE(WaitFor([&] { return page.isActiveWindow() && page.View->hasFocus(); }));
        return page;
    }
    void Select(std::initializer_list<const char*> Names) {
        app::TEasyListview& view = *Page().View;
        view.Selection().ClearAll();
        for (const char* name : Names) {
            app::TEasyItem* item = Item(name);
            ASSERT_NE(item, nullptr) << name;
            item->SetSelected(true);
        }
    }
    // Answers the shown delete question.
    bool AnswerDelete(QMessageBox::StandardButton Answer) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w);
                box && box->objectName() == "DeleteConfirm" && box->isVisible()) {
                box->button(Answer)->click();
                return true;
            }
        return false;
    }
    QString Trash() const { return home_.path() + "/Trash"; }
};

TEST_F(BrowseCommandsTest, CopyAndCutPutTheMarkedFilesOnTheClipboard) {
    for (const char* name : {"a b.png", "c.png", "d.png"}) MakePicture(name, Qt::red);
    ShowFolder(root_);
    app::TLayoutBrowseFrame& page = ActivePage();
    Select({"a b.png"});
    Item("d.png")->SetChecked(true);
    const QStringList marked = page.SelectedFiles();  // in the list's order
    ASSERT_EQ(marked.size(), 2);
    EXPECT_TRUE(marked.contains(root_ + "/a b.png") && marked.contains(root_ + "/d.png"));

    page.btnCopy->click();
    QClipboard* clipboard = QGuiApplication::clipboard();
    platform::TClipboardFiles held = platform::ReadFileList(*clipboard->mimeData());
    EXPECT_EQ(held.Files, marked);
    EXPECT_FALSE(held.Cut);
    EXPECT_TRUE(clipboard->mimeData()->data("x-special/gnome-copied-files").startsWith("copy\n"));

    // Ctrl+X on the list cuts.
    QTest::keyClick(page.View, Qt::Key_X, Qt::ControlModifier);
    held = platform::ReadFileList(*clipboard->mimeData());
    EXPECT_EQ(held.Files, marked);
    EXPECT_TRUE(held.Cut);
    EXPECT_EQ(clipboard->mimeData()->data("application/x-kde-cutselection"), "1");
    // Nothing on the page changed.
    EXPECT_FALSE(page.Modified());
    EXPECT_TRUE(QFileInfo::exists(root_ + "/a b.png"));
}

TEST_F(BrowseCommandsTest, CopyToAndMoveToAFolderChosenByTheUser) {
    for (const char* name : {"sun set.png", "other.png", "stays.png"}) MakePicture(name, Qt::blue);
    const QString target = MakeFolder(root_ + "/my target");
    ShowFolder(root_);
    app::TLayoutBrowseFrame& page = Page();
    QStringList captions;
    QStringList starts;  // where the chooser opened
    QString chosen = target;
    page.ChooseFolder = [&](QWidget*, const QString& Caption, const QString& Start) {
        captions << Caption;
        starts << Start;
        return chosen;
    };
    TBusRecorder<TShellTreeRefresh> refreshes;
    Select({"sun set.png", "other.png"});

    // Copy: the files arrive, the originals stay, the page is not touched.
    QPointer<QObject> run = page.CopyOrMoveTo(false);
    ASSERT_TRUE(run);
    ASSERT_TRUE(WaitFor([&] { return run.isNull(); }));
    EXPECT_EQ(captions, QStringList{"Destination folder"});
    EXPECT_TRUE(QFileInfo::exists(target + "/sun set.png"));
    EXPECT_TRUE(QFileInfo::exists(root_ + "/sun set.png"));
    EXPECT_FALSE(page.Modified());
    EXPECT_TRUE(refreshes.Received.empty());

    // Cancelled: nothing runs.
    chosen.clear();
    page.btnMoveTo->click();
    EXPECT_TRUE(QFileInfo::exists(root_ + "/sun set.png"));

    // Move (the copies there are replaced after the question): the originals go, the folder reloads.
    chosen = target;
    QDir(target).removeRecursively();
    MakeFolder(target);
    run = page.CopyOrMoveTo(true);
    ASSERT_TRUE(run);
    ASSERT_TRUE(WaitFor([&] { return run.isNull(); }));
    EXPECT_TRUE(QFileInfo::exists(target + "/sun set.png"));
    EXPECT_TRUE(QFileInfo::exists(target + "/other.png"));
    EXPECT_FALSE(QFileInfo::exists(root_ + "/sun set.png"));
    EXPECT_TRUE(QFileInfo::exists(root_ + "/stays.png"));
    EXPECT_TRUE(page.Modified());
    EXPECT_EQ(refreshes.Received.size(), 1u);

    // The chooser opens in the folder shown, then in the last destination chosen while it exists.
    ASSERT_TRUE(QDir(target).removeRecursively());
    chosen.clear();
    page.btnCopyTo->click();
    EXPECT_EQ(starts, QStringList({root_, target, target, root_}));
}

// "Move" of the folder tree's drop menu takes the moved photo out of the list, as "Move to..." does.
TEST_F(BrowseCommandsTest, TheDropMenusMoveTakesTheMovedPhotoOutOfTheList) {
    for (const char* name : {"moved.png", "stays.png"}) MakePicture(name, Qt::blue);
    const QString target = MakeFolder(root_ + "/target");
    withTree_ = true;
    app::TLayoutBrowseFrame& page = Page();
    app::TShellTreeFrame& tree = *page.ShellTreeFrame;
    ASSERT_TRUE(apptest::DropOnTree(tree, {root_ + "/moved.png"}, target));
    tree.pmTreeDrop->hide();
    common::MessageBus().Send(app::TShellTreePath{root_});
    ASSERT_TRUE(WaitFor([&] { return page.LastFolder() == root_ + "/" && Item("moved.png") && Item("stays.png"); }));
    QPointer<QObject> run = tree.DropMove();
    ASSERT_TRUE(WaitFor([&] { return run.isNull(); }));
    EXPECT_TRUE(QFileInfo::exists(target + "/moved.png"));
    EXPECT_TRUE(WaitFor([&] { return !Item("moved.png") && Item("stays.png"); }));
    EXPECT_EQ(page.LastFolder(), root_ + "/");
}

// Folders marked in the list (named there with a "/" at their end) arrive as themselves, not as
// their photos spread loose in the destination. What failed is counted among the entries of the
// run, a folder's files each one.
TEST_F(BrowseCommandsTest, CopyToOfFoldersKeepsEachFolderAndCountsTheirFiles) {
    const QString trips = MakeFolder(root_ + "/Trips");
    const QString home = MakeFolder(root_ + "/Home");
    apptest::MakeFile(trips + "/a.jpg", "trip");
    apptest::MakeFile(trips + "/b.jpg", "trip b");
    apptest::MakeFile(home + "/c.jpg", "home");
    ASSERT_EQ(::chmod(platform::EncodeFileName(trips).constData(), 0700), 0);
    ASSERT_EQ(::mkfifo(platform::EncodeFileName(trips + "/pipe.jpg").constData(), 0644), 0);
    const QString target = MakeFolder(root_ + "/Target");
    withTree_ = true;
    app::TLayoutBrowseFrame& page = Page();
    common::MessageBus().Send(app::TShellTreePath{root_});
    ASSERT_TRUE(WaitFor([&] { return Item("Trips/") && Item("Home/"); }));
    page.ChooseFolder = [&](QWidget*, const QString&, const QString&) { return target; };
    Select({"Trips/", "Home/"});
    ASSERT_EQ(page.SelectedFiles().size(), 2);
    ASSERT_TRUE(page.SelectedFiles()[0].endsWith(u'/'));

    QPointer<QObject> run = page.CopyOrMoveTo(false);
    ASSERT_TRUE(run);
    ASSERT_TRUE(WaitFor([&] { return run.isNull(); }));
    EXPECT_EQ(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name), QStringList({"Home", "Trips"}));
    EXPECT_EQ(apptest::ReadAll(target + "/Trips/a.jpg"), "trip");
    EXPECT_EQ(apptest::ReadAll(target + "/Trips/b.jpg"), "trip b");
    EXPECT_EQ(apptest::ReadAll(target + "/Home/c.jpg"), "home");
    EXPECT_EQ(QFileInfo(target + "/Trips").permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    EXPECT_EQ(apptest::ShownMessage("FileDropFailed"),
              QStringLiteral("1 file of 4 could not be copied.\n%1: Not a regular file (a pipe, socket or device): skipped")
                  .arg(trips + "/pipe.jpg"));
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "FileDropFailed") delete w;
}

// A file of a long name (248 bytes) that could not be copied is named by its start and its end, in a
// box that fits a small screen.
TEST_F(BrowseCommandsTest, ACopyThatFailedNamesALongFileInABoxThatFitsTheScreen) {
    const QString folder = MakeFolder(root_ + "/Long");
    const QString name = QString(200, u'x') + QString(44, u'y') + ".jpg";
    ASSERT_EQ(::mkfifo(platform::EncodeFileName(folder + "/" + name).constData(), 0644), 0);
    const QString target = MakeFolder(root_ + "/Target");
    withTree_ = true;
    app::TLayoutBrowseFrame& page = Page();
    common::MessageBus().Send(app::TShellTreePath{root_});
    ASSERT_TRUE(WaitFor([&] { return Item("Long/"); }));
    page.ChooseFolder = [&](QWidget*, const QString&, const QString&) { return target; };
    Select({"Long/"});
    QPointer<QObject> run = page.CopyOrMoveTo(false);
    ASSERT_TRUE(run);
    ASSERT_TRUE(WaitFor([&] { return run.isNull(); }));
    const QString text = apptest::ShownMessage("FileDropFailed");
    EXPECT_TRUE(text.startsWith("1 file of 1 could not be copied.\n" + folder.left(20))) << text.toStdString();
    EXPECT_TRUE(text.endsWith("yyyyyyyyyy.jpg: Not a regular file (a pipe, socket or device): skipped")) << text.toStdString();
    QMessageBox* box = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "FileDropFailed") box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    EXPECT_LE(box->sizeHint().width(), 1024) << box->sizeHint().width();
    delete box;
}

// The list names a folder with a "/" at its end; the question names the folder itself.
TEST_F(BrowseCommandsTest, DeletingOneFolderAsksAboutItByName) {
    apptest::MakeFile(MakeFolder(root_ + "/Summer trip") + "/a.jpg", "trip");
    withTree_ = true;
    app::TLayoutBrowseFrame& page = ActivePage();
    common::MessageBus().Send(app::TShellTreePath{root_});
    ASSERT_TRUE(WaitFor([&] { return Item("Summer trip/"); }));
    Select({"Summer trip/"});
    page.btnDelete->click();
    EXPECT_EQ(apptest::ShownMessage("DeleteConfirm"), "Move \"Summer trip\" to the trash?");
    ASSERT_TRUE(AnswerDelete(QMessageBox::No));
    EXPECT_TRUE(QFileInfo::exists(root_ + "/Summer trip/a.jpg"));
}

// A name of 248 bytes is asked about by its start and its end, in a box that fits a small screen.
TEST_F(BrowseCommandsTest, DeletingAPhotoOfALongNameAsksInABoxThatFitsTheScreen) {
    const std::string name = std::string(200, 'x') + std::string(44, 'y') + ".png";
    MakePicture(name.c_str(), Qt::green);
    ShowFolder(root_);
    app::TLayoutBrowseFrame& page = ActivePage();
    Select({name.c_str()});
    page.btnDelete->click();
    const QString question = apptest::ShownMessage("DeleteConfirm");
    EXPECT_TRUE(question.startsWith("Move \"xxxxxxxxxx")) << question.toStdString();
    EXPECT_TRUE(question.endsWith("yyyyyyyyyy.png\" to the trash?")) << question.toStdString();
    QMessageBox* box = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "DeleteConfirm" && w->isVisible()) box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    EXPECT_LE(box->sizeHint().width(), 1024) << box->sizeHint().width();
    EXPECT_LE(box->sizeHint().height(), 768) << box->sizeHint().height();
    ASSERT_TRUE(AnswerDelete(QMessageBox::No));
    EXPECT_TRUE(QFileInfo::exists(root_ + "/" + QString::fromStdString(name)));
}

TEST_F(BrowseCommandsTest, DeleteAsksThenMovesToTheTrashAndTheListReloads) {
    for (const char* name : {"my photo.png", "keep.png"}) MakePicture(name, Qt::green);
    withTree_ = true;  // the real tree announces the folder again
    app::TLayoutBrowseFrame& page = ActivePage();
    common::MessageBus().Send(app::TShellTreePath{root_});
    ASSERT_TRUE(WaitFor([&] { return page.LastFolder() == root_ + "/" && Item("keep.png"); }));
    TBusRecorder<TShellTreeRefresh> refreshes;
    Select({"my photo.png"});

    // "No" keeps the file.
    QTest::keyClick(page.View, Qt::Key_Delete);
    EXPECT_EQ(apptest::ShownMessage("DeleteConfirm"), "Move \"my photo.png\" to the trash?");
    ASSERT_TRUE(AnswerDelete(QMessageBox::No));
    EXPECT_TRUE(QFileInfo::exists(root_ + "/my photo.png"));
    EXPECT_TRUE(refreshes.Received.empty());

    // The files marked when asked are deleted, even if the selection changes meanwhile.
    page.btnDelete->click();
    ASSERT_FALSE(apptest::ShownMessage("DeleteConfirm").isEmpty());
    Select({"keep.png"});
    ASSERT_TRUE(AnswerDelete(QMessageBox::Yes));
    EXPECT_FALSE(QFileInfo::exists(root_ + "/my photo.png"));
    EXPECT_TRUE(QFileInfo::exists(root_ + "/keep.png"));
    // Restorable: the file and where it came from.
    EXPECT_TRUE(QFileInfo::exists(Trash() + "/files/my photo.png"));
    const QByteArray info = apptest::ReadAll(Trash() + "/info/my photo.png.trashinfo");
    EXPECT_TRUE(info.startsWith("[Trash Info]\n")) << info.constData();
    const QByteArray path = info.mid(info.indexOf("Path=") + 5).split('\n').value(0);
    EXPECT_EQ(QUrl::fromPercentEncoding(path), root_ + "/my photo.png") << info.constData();
    EXPECT_TRUE(info.contains("DeletionDate=")) << info.constData();
    EXPECT_EQ(refreshes.Received.size(), 1u);
    // The tree announced the folder again and the list shows what is left.
    ASSERT_TRUE(WaitFor([&] { return !Item("my photo.png") && Item("keep.png"); }));
    EXPECT_EQ(page.View->ItemCount(), 1);
    EXPECT_FALSE(page.Modified());
}

TEST_F(BrowseCommandsTest, ChecksFollowTheSelection) {
    for (const char* name : {"a.png", "b.png", "c.png", "d.png"}) MakePicture(name, Qt::red);
    ShowFolder(root_);
    app::TLayoutBrowseFrame& page = ActivePage();
    auto checked = [&] {
        QStringList names;
        for (app::TEasyItem* item : page.View->CheckManager().CheckedToArray())
            names << QFileInfo(page.ItemFileName(item)).fileName();
        names.sort();
        return names;
    };
    Select({"a.png", "b.png", "c.png"});
    Item("a.png")->SetChecked(true);
    Item("d.png")->SetChecked(true);  // not selected: never touched

    // Space: the opposite of the first selected item's state, for the whole selection.
    QTest::keyClick(page.View, Qt::Key_Space);
    EXPECT_EQ(checked(), QStringList{"d.png"});
    page.miViewCheck->trigger();
    EXPECT_EQ(checked(), (QStringList{"a.png", "b.png", "c.png", "d.png"}));
    page.btnUncheck->click();
    EXPECT_EQ(checked(), QStringList{"d.png"});
    page.btnCheck->click();
    EXPECT_EQ(checked(), (QStringList{"a.png", "b.png", "c.png", "d.png"}));

    page.View->Selection().ClearAll();
    page.btnSelectAll->click();
    EXPECT_EQ(page.View->Selection().Count(), 4);
}

// Shift+click and Shift+arrow select the run of items from the anchor in the order shown, row by
// row, in the thumbnail and the report style alike; never the rectangle of cells between them.
TEST_F(BrowseCommandsTest, ShiftSelectsTheRunOfItemsBetweenAnchorAndClick) {
    QStringList names;
    for (int i = 0; i < 24; ++i) {
        names << QStringLiteral("p%1.png").arg(i, 2, 10, QLatin1Char('0'));
        MakePicture(names.last(), Qt::red, 30, 20);
    }
    ShowFolder(root_);
    app::TLayoutBrowseFrame& page = ActivePage();
    page.trackThumb->setValue(0);  // the smallest pictures: several rows of many cells
    clock_->Advance(app::TLayoutBrowseFrame::ZoomDelayMs);
    ShowFolder(root_);
    page.btnSortNameClick();
    ASSERT_EQ(Names(), names);
    app::TxView& view = *page.View;
    auto click = [&](int index, Qt::KeyboardModifiers mods = {}) {
        app::TEasyItem* item = Item(names[index]);
        QTest::mouseClick(view.viewport(), Qt::LeftButton, mods, view.ItemRectInViewport(item).center());
    };
    auto selected = [&] {
        QStringList shown;
        for (app::TEasyItem* item : view.Selection().SelectedToArray())
            shown << QFileInfo(page.ItemFileName(item)).fileName();
        return shown;
    };
    // Cells in a row: the items until the first one that starts a new row.
    int columns = 1;
    const int firstRow = view.ItemRectInViewport(Item(names[0])).top();
    while (columns < names.size() && view.ItemRectInViewport(Item(names[columns])).top() == firstRow) ++columns;
    ASSERT_GE(columns, 3);
    ASSERT_LT(2 * columns, names.size());

    struct Case {
        const char* what;
        int anchor;
        std::function<void()> act;
        int first, last, lastInReport;  // the run expected; a report row holds one item
    };
    const Case cases[] = {
        {"click one row down, one column left", 2, [&] { click(columns + 1, Qt::ShiftModifier); }, 2, columns + 1,
         columns + 1},
        {"click back above the anchor", columns + 1, [&] { click(1, Qt::ShiftModifier); }, 1, columns + 1, columns + 1},
        {"arrow down", 2, [&] { QTest::keyClick(&view, Qt::Key_Down, Qt::ShiftModifier); }, 2, columns + 2, 3},
    };
    for (const bool report : {false, true}) {
        page.btnViewStyleClick(report);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (report ? " (report)" : " (thumbnails)"));
            click(c.anchor);
            ASSERT_EQ(selected(), QStringList{names[c.anchor]});
            c.act();
            const int last = report ? c.lastInReport : c.last;
            EXPECT_EQ(selected().join(", ").toStdString(), names.mid(c.first, last - c.first + 1).join(", ").toStdString());
        }
    }
}

TEST_F(BrowseCommandsTest, TheCountShownIsTheNumberOfFilesActedOn) {
    for (int i = 0; i < 8; ++i) MakePicture(QStringLiteral("p%1.png").arg(i), Qt::red);
    ShowFolder(root_);
    app::TLayoutBrowseFrame& page = Page();
    app::TEasyListview& view = *page.View;
    struct Case {
        const char* what;
        std::vector<int> checked, selected;
        int focused;  // -1: none
    };
    const Case cases[] = {
        {"nothing marked", {}, {}, -1},
        {"five checked, one selected", {0, 1, 2, 3, 4}, {5}, 5},
        {"focused item neither checked nor selected", {1, 2}, {}, 6},
        {"three selected, one focused", {}, {2, 3, 4}, 3},
        {"checked and selected overlap", {1, 2}, {2, 3}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        view.Selection().ClearAll();
        view.CheckManager().CheckAll(false);
        for (int i : c.checked) Item(QStringLiteral("p%1.png").arg(i))->SetChecked(true);
        for (int i : c.selected) Item(QStringLiteral("p%1.png").arg(i))->SetSelected(true);
        view.Selection().SetFocusedItem(c.focused < 0 ? nullptr : Item(QStringLiteral("p%1.png").arg(c.focused)));

        const QStringList files = page.SelectedFiles();
        EXPECT_EQ(page.View->SelectedOrChecked(), files.size());
        std::unique_ptr<QMimeData> drag(page.NewDragMimeData());
        EXPECT_EQ(LocalFiles(drag.get()), files);
    }
}

TEST_F(BrowseCommandsTest, ViewStyleButtonsSwitchBetweenListAndThumbnails) {
    MakePicture("a.png", Qt::red);
    ShowFolder(root_);
    app::TLayoutBrowseFrame& page = Page();
    EXPECT_EQ(page.View->View(), app::elsThumbnail);
    for (int i = 0; i < 2; ++i) {  // a second click leaves it pressed
        page.btnList->click();
        EXPECT_EQ(page.View->View(), app::elsReport);
        EXPECT_TRUE(page.btnList->isChecked());
        EXPECT_FALSE(page.btnThumbnails->isChecked());
    }
    page.btnThumbnails->click();
    EXPECT_EQ(page.View->View(), app::elsThumbnail);
    EXPECT_FALSE(page.btnList->isChecked());
    EXPECT_TRUE(page.btnThumbnails->isChecked());
}

TEST_F(BrowseCommandsTest, ShowFoldersReloadsWithOrWithoutSubFolders) {
    MakePicture("a.png", Qt::red);
    MakeFolder(root_ + "/Trips");
    withTree_ = true;
    app::TLayoutBrowseFrame& page = Page();
    common::MessageBus().Send(app::TShellTreePath{root_});
    ASSERT_TRUE(WaitFor([&] { return Item("a.png") && Item("Trips/"); }));
    TBusRecorder<TShellTreeRefresh> refreshes;

    page.btnShowFolders->click();
    EXPECT_FALSE(page.btnShowFolders->isChecked());
    EXPECT_FALSE(Project().FileOptions().ShowFolders);
    EXPECT_EQ(refreshes.Received.size(), 1u);
    ASSERT_TRUE(WaitFor([&] { return Item("a.png") && !Item("Trips/"); }));

    page.btnShowFolders->click();
    EXPECT_TRUE(Project().FileOptions().ShowFolders);
    ASSERT_TRUE(WaitFor([&] { return Item("a.png") && Item("Trips/"); }));
}

TEST_F(BrowseCommandsTest, DraggingOutCarriesTheMarkedFilesAndReloadsAfterwards) {
    for (const char* name : {"one two.png", "b.png", "c.png"}) MakePicture(name, Qt::red);
    ShowFolder(root_);
    app::TLayoutBrowseFrame& page = Page();
    ASSERT_TRUE(WaitFor([&] { return AllPicturesArrived(); }, 60000));
    Select({"one two.png", "c.png"});
    TBusRecorder<TShellFolderRefresh> refreshes;
    QStringList carried;
    Qt::DropActions allowed;
    QSize picture;
    page.RunDrag = [&](QDrag& Drag, Qt::DropActions Allowed) {
        carried = LocalFiles(Drag.mimeData());
        allowed = Allowed;
        picture = Drag.pixmap().size();
        return Qt::MoveAction;
    };
    // The list raises the drag start on a press on an item and a move beyond the drag distance.
    const QRect cell = page.View->ItemRectInViewport(Item("c.png"));
    QTest::mousePress(page.View->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseMove(page.View->viewport(), cell.center() + QPoint(40, 40));
    QTest::mouseRelease(page.View->viewport(), Qt::LeftButton, {}, cell.center() + QPoint(40, 40));
    // In the order the list shows them (photos of one date by name; their dates may differ).
    QStringList inListOrder;
    for (app::TEasyItem* i = page.View->Items(0); i; i = page.View->NextItem(i))
        if (i->Selected()) inListOrder << app::TLayoutBrowseFrame::ItemFileName(i);
    EXPECT_EQ(inListOrder.size(), 2);
    EXPECT_EQ(carried, inListOrder);
    EXPECT_EQ(allowed, Qt::MoveAction);
    EXPECT_EQ(picture, QSize(app::DragImageSide, app::DragImageSide));
    EXPECT_TRUE(page.Modified());
    EXPECT_EQ(refreshes.Received.size(), 1u);

    struct Case {
        Qt::MouseButton button;
        Qt::KeyboardModifiers modifiers;
        Qt::DropActions expected;
    };
    const Qt::DropActions all = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    for (const Case& c : {Case{Qt::LeftButton, {}, Qt::MoveAction}, Case{Qt::LeftButton, Qt::ControlModifier, all},
                          Case{Qt::RightButton, {}, all}, Case{Qt::LeftButton, Qt::ShiftModifier, Qt::MoveAction}})
        EXPECT_EQ(app::TLayoutBrowseFrame::DragActions(c.button, c.modifiers), c.expected);
}

// ---- The drag's picture ---------------------------------------------------------------------------

QImage Shown(const app::TDragImage& Image) {
    return app::DragPixmap(Image).toImage().convertToFormat(QImage::Format_ARGB32);
}

int Visible(const QImage& Image, const std::function<bool(QRgb)>& Match) {
    int n = 0;
    for (int y = 0; y < Image.height(); ++y)
        for (int x = 0; x < Image.width(); ++x) n += qAlpha(Image.pixel(x, y)) > 200 && Match(Image.pixel(x, y));
    return n;
}

TEST_F(BrowseCommandsTest, DragPictureOfOneAndOfTwelveFiles) {
    for (int i = 0; i < 12; ++i)
        MakePicture(QStringLiteral("p%1.png").arg(i, 2, 10, QLatin1Char('0')), QColor(200, 40, 40));
    ShowFolder(root_);
    app::TLayoutBrowseFrame& page = Page();
    ASSERT_TRUE(WaitFor([&] { return AllPicturesArrived(); }, 60000));
    QRandomGenerator random(7);

    // One: its own picture, 128 px wide at most, keeping its shape (384 x 256 -> 128 x 85).
    Select({"p03.png"});
    const app::TDragImage one = page.DragImage(QPoint(300, 300), random);
    ASSERT_FALSE(one.Bitmap.isNull());
    EXPECT_EQ(one.Bitmap.width(), 128);
    EXPECT_LE(one.Bitmap.height(), 128);
    EXPECT_EQ(one.HotSpot, QPoint(64, one.Bitmap.height() / 2));
    const QImage oneShown = Shown(one);
    const QRgb middle = oneShown.pixel(64, one.Bitmap.height() / 2);
    EXPECT_TRUE(Near(QColor(middle), QColor(200, 40, 40))) << std::hex << middle;
    EXPECT_EQ(qAlpha(middle), 255);

    // Twelve: cards of the pictures and a badge at the bottom right.
    page.btnSelectAll->click();
    ASSERT_EQ(page.View->SelectedOrChecked(), 12);
    const app::TDragImage twelve = page.DragImage(QPoint(10, 20), random);
    EXPECT_EQ(twelve.Bitmap.size(), QSize(128, 128));
    EXPECT_EQ(twelve.HotSpot, QPoint(10, 20));  // the picture does not stand left of or above the list
    const QImage shown = Shown(twelve);
    const auto red = [](QRgb p) { return qRed(p) > 150 && qGreen(p) < 90 && qBlue(p) < 90; };
    const auto blue = [](QRgb p) { return qBlue(p) > 180 && qRed(p) < 120; };
    const auto white = [](QRgb p) { return qRed(p) > 240 && qGreen(p) > 240 && qBlue(p) > 240; };
    EXPECT_GT(Visible(shown, red), 1000);
    const QImage badge = shown.copy(100, 100, 28, 28);
    EXPECT_GT(Visible(badge, blue), 60);
    EXPECT_GT(Visible(badge, white), 5);  // the digits and the rim
    EXPECT_EQ(Visible(shown.copy(0, 100, 28, 28), blue), 0);
    // Where no card lies nothing is shown.
    EXPECT_GT(std::count_if(reinterpret_cast<const QRgb*>(shown.constBits()),
                            reinterpret_cast<const QRgb*>(shown.constBits()) + 128 * 128,
                            [](QRgb p) { return qAlpha(p) == 0; }),
              0);
}

TEST(DragImage, BlackPicturesStayVisibleOverTheTransparentColour) {
    auto black1 = apptest::SolidBitmap(300, 200, 0, 0, 0);
    auto black2 = apptest::SolidBitmap(200, 300, 0, 0, 0);
    QRandomGenerator random(3);
    const auto dark = [](QRgb p) { return qRed(p) < 8 && qGreen(p) < 8 && qBlue(p) < 8; };

    imaging::TIEBitmap* pictures[] = {black1.get(), black2.get()};
    const QImage cards = Shown(app::MakeCardsDragImage(pictures, 2, QPoint(200, 200), random));
    EXPECT_GT(Visible(cards, dark), 2000);  // two cards of about 64 x 43 px

    const QImage single = Shown(app::MakeSingleDragImage(*black1, 128, QPoint(200, 200)));
    EXPECT_EQ(single.size(), QSize(128, 85));
    EXPECT_EQ(Visible(single, dark), 128 * 85);
}

TEST(DragImage, CardsAreTiltedWithAHalfTransparentBorder) {
    auto picture = apptest::SolidBitmap(300, 200, 0, 0, 255);
    QRandomGenerator random(11);
    app::MakeDragCard(*picture, random);
    // 64 x 43 with the 4 px border, turned: larger than that, corners transparent.
    EXPECT_GT(picture->GetWidth(), 72);
    ASSERT_TRUE(picture->HasAlphaChannel());
    EXPECT_EQ(picture->GetAlpha(0, 0), 0);
    const int cx = picture->GetWidth() / 2, cy = picture->GetHeight() / 2;
    EXPECT_EQ(picture->GetAlpha(cx, cy), 255);
    EXPECT_EQ(picture->GetPixels(cx, cy).b, 255);
}

TEST(DragImage, AlphaCopiedWhereTheBitmapHasNone) {
    auto picture = apptest::SolidBitmap(3, 1, 10, 20, 30);
    imaging::TIEBitmap* alpha = picture->GetAlphaChannel();
    alpha->GetScanLine(0)[0] = 0;
    alpha->GetScanLine(0)[1] = 100;
    alpha->GetScanLine(0)[2] = 200;
    QImage b(4, 2, QImage::Format_ARGB32);
    b.fill(qRgba(9, 9, 9, 0));
    b.setPixel(2, 1, qRgba(9, 9, 9, 1));
    b.setPixel(3, 1, qRgba(9, 9, 9, 2));
    // At (1, 1): the first pixel's 0 becomes 1, the second's 100 replaces 1, the third's 200 does not
    // replace 2; the row above and the column left are not under the picture.
    app::CopyAlphaToBitmap(*picture, b, 1, 1);
    EXPECT_EQ(qAlpha(b.pixel(1, 1)), 1);
    EXPECT_EQ(qAlpha(b.pixel(2, 1)), 100);
    EXPECT_EQ(qAlpha(b.pixel(3, 1)), 2);
    EXPECT_EQ(qAlpha(b.pixel(0, 1)), 0);
    EXPECT_EQ(qAlpha(b.pixel(1, 0)), 0);
    EXPECT_EQ(b.pixel(2, 1) & 0xFFFFFF, 0x090909u);  // colours are not touched
    // Off the bitmap's edge only what lies inside is written.
    app::CopyAlphaToBitmap(*picture, b, -2, 0);
    EXPECT_EQ(qAlpha(b.pixel(0, 0)), 200);
}

TEST(DragImage, HotSpotKeepsThePictureInsideTheList) {
    struct Case {
        QSize size;
        QPoint p, expected;
    };
    for (const Case& c : {Case{{128, 128}, {300, 300}, {64, 64}}, Case{{128, 85}, {30, 300}, {30, 42}},
                          Case{{128, 128}, {10, 5}, {10, 5}}, Case{{127, 127}, {63, 63}, {63, 63}}})
        EXPECT_EQ(app::DragHotSpot(c.size, c.p), c.expected) << c.p.x() << "," << c.p.y();
}

} // namespace
