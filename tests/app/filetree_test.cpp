// The folder tree control: what it lists, in which order, where it browses, how it marks folders.
#include "app/browse/filetree.h"
#include "app/browse/naturalcompare.h"

#include "common/qtprinters.h"
#include "guiapp.h"
#include "openwatch.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QScrollBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/time.h>
#include <unistd.h>

namespace {

using apptest::WaitFor;

// Creates missing parents as well. A failed ASSERT leaves only this helper, not the test that
// called it; the same holds for the helpers below.
void MakeFolder(const QString& path) {
    ASSERT_TRUE(QDir().mkpath(path)) << path.toStdString();
}

void MakeFile(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

// Sets access and write time alike, in whole seconds. Call it after the folder has its content,
// because adding an entry renews the folder's write time.
void SetWriteTime(const QString& path, const QDateTime& when) {
    const timeval times[2] = {{static_cast<time_t>(when.toSecsSinceEpoch()), 0},
                              {static_cast<time_t>(when.toSecsSinceEpoch()), 0}};
    ASSERT_EQ(::utimes(QFile::encodeName(path).constData(), times), 0);
}

// The names under Folder as the tree shows them, once the model has read the folder.
QStringList ShownChildren(app::TFileTree& tree, const QString& folder) {
    QAbstractItemModel* model = tree.model();
    // Rows move while the folder is read and sorted: the index has to follow them.
    const QPersistentModelIndex parent = tree.IndexOf(folder);
    EXPECT_TRUE(parent.isValid());
    tree.expand(parent);
    model->fetchMore(parent);
    // Waits for at least one row, so an empty folder, or one with files only, runs into the time
    // limit and gives an empty list.
    WaitFor([&] { return !model->canFetchMore(parent) && model->rowCount(parent) > 0; });
    QStringList names;
    for (int row = 0; row < model->rowCount(parent); ++row)
        names << model->index(row, 0, parent).data().toString();
    return names;
}

class FileTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // The temporary folder may lie behind a link. The tree reports resolved paths, so
        // comparisons with SelectedPath need the resolved root.
        root_ = QFileInfo(dir_.path()).canonicalFilePath();
    }
    QTemporaryDir dir_;
    QString root_;
};

TEST_F(FileTreeTest, ListsFoldersOnlyInNaturalOrder) {
    // Created out of order on purpose. Sorting by character codes would put "B1" before "a" and
    // "b10" before "b2".
    for (const char* name : {"b10", "b2", "B1", "a", ".hidden", "img 20", "img 3"})
        MakeFolder(root_ + "/" + name);
    MakeFile(root_ + "/photo.jpg");
    MakeFile(root_ + "/notes.txt");

    app::TFileTree tree;
    EXPECT_EQ(ShownChildren(tree, root_), QStringList({"a", "B1", "b2", "b10", "img 3", "img 20"}));
}

TEST_F(FileTreeTest, BrowsesOnlyToExistingFolders) {
    MakeFolder(root_ + "/one/two/three");
    MakeFolder(root_ + "/one/.hidden");
    MakeFile(root_ + "/one/file.jpg");
    ASSERT_TRUE(QFile::link(root_ + "/one/two", root_ + "/shortcut"));

    app::TFileTree tree;
    int changes = 0;
    tree.OnSelectionChange = [&] { ++changes; };

    ASSERT_TRUE(tree.BrowseTo(root_ + "/one/two/three"));
    EXPECT_EQ(tree.SelectedPath(), root_ + "/one/two/three");
    // Three levels are opened on the way down, but the selection is reported once.
    EXPECT_EQ(changes, 1);
    // Every folder above it is opened.
    for (QModelIndex up = tree.currentIndex().parent(); up.isValid(); up = up.parent())
        EXPECT_TRUE(tree.isExpanded(up)) << tree.PathOf(up).toStdString();

    struct Case {
        const char* what;
        QString path;
        bool found;
        QString selected;
    };
    // The rows build on each other: a path that is not found must leave the selection of the row
    // before, so their order matters. The link selects the folder it points to, not its own path.
    const Case cases[] = {
        {"a file", root_ + "/one/file.jpg", false, root_ + "/one/two/three"},
        {"a missing folder", root_ + "/one/none", false, root_ + "/one/two/three"},
        {"an empty path", QString(), false, root_ + "/one/two/three"},
        {"a link to a folder", root_ + "/shortcut", true, root_ + "/one/two"},
        {"a path with a trailing slash", root_ + "/one/", true, root_ + "/one"},
        {"a hidden folder, by name", root_ + "/one/.hidden", true, root_ + "/one/.hidden"},
        {"the root", "/", true, "/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tree.BrowseTo(c.path), c.found) << c.what;
        EXPECT_EQ(tree.SelectedPath(), c.selected) << c.what;
    }
}

TEST_F(FileTreeTest, FocusesTheFirstNodeOnlyWhenNoneIsFocused) {
    MakeFolder(root_ + "/a");
    app::TFileTree tree;
    // Nothing is focused in a new tree, so the first root is taken.
    tree.FocusFirstWhenNone();
    EXPECT_EQ(tree.SelectedPath(), app::TFolderModel::DefaultRoots().first());

    ASSERT_TRUE(tree.BrowseTo(root_ + "/a"));
    // With a folder focused the same call must change nothing.
    tree.FocusFirstWhenNone();
    EXPECT_EQ(tree.SelectedPath(), root_ + "/a");
}

// What a row shows: whether some pixel of it is the amber of recent folders, or the silver of
// the expand triangles.
bool RowHasColour(const QImage& image, const QRect& row, QRgb colour) {
    // A row can reach beyond the picture, and pixels outside it must not be read. A row wholly
    // outside gives an empty area and the answer false.
    const QRect area = row.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF))
                return true;
    return false;
}

TEST_F(FileTreeTest, DrawsRecentFoldersInAmberAndButtonsOnlyWhereFoldersAre) {
    MakeFolder(root_ + "/recent/inner");
    MakeFolder(root_ + "/old/inner");
    MakeFolder(root_ + "/empty");
    // Set after the inner folders were made, as creating them renews the write time of their
    // parent.
    SetWriteTime(root_ + "/old", QDateTime::currentDateTime().addDays(-10));
    SetWriteTime(root_ + "/recent", QDateTime::currentDateTime().addDays(-1));

    app::TFileTree tree;
    tree.resize(500, 800);
    // Plain black and white keep amber and silver out of the background and the text colour, so a
    // match comes from what the tree itself paints.
    tree.setStyleSheet("QTreeView { background: black; color: white; }");
    tree.show();
    // Called for its effect, not its result: it opens the root folder and waits until its rows are
    // there.
    ShownChildren(tree, root_);
    QAbstractItemModel* model = tree.model();
    // The empty folder is read, so it loses its button.
    const QPersistentModelIndex empty = tree.IndexOf(root_ + "/empty");
    model->fetchMore(empty);
    // This folder never gets a row, so the end of reading is the only thing to wait for.
    WaitFor([&] { return !model->canFetchMore(empty); });
    for (const char* name : {"recent", "old"}) {
        const QPersistentModelIndex index = tree.IndexOf(root_ + "/" + name);
        model->fetchMore(index);
        WaitFor([&] { return model->rowCount(index) > 0; });
    }
    // The grab below holds only what the viewport shows, so the rows have to be scrolled into it
    // first.
    tree.scrollTo(tree.IndexOf(root_ + "/recent"));
    app::TFolderModel* folders = tree.Model();
    // Checked before the colours: the model must know both write times, so that a missing amber
    // means an old folder and not one whose time is still unread.
    ASSERT_TRUE(folders->IsRecentFolder(folders->IndexOf(root_ + "/recent")));
    ASSERT_TRUE(folders->WriteTime(folders->IndexOf(root_ + "/old")).isValid());

    const QImage shot = tree.viewport()->grab().toImage();
    const QRgb amber = qRgb(250, 186, 37);
    const QRgb silver = qRgb(192, 192, 192);
    auto row = [&](const QString& path) {
        QRect r = tree.visualRect(tree.IndexOf(path));
        // The item's rectangle starts after the indentation; widening it to the left edge takes in
        // the expand button.
        r.setLeft(0);
        return r;
    };
    EXPECT_TRUE(RowHasColour(shot, row(root_ + "/recent"), amber));
    EXPECT_FALSE(RowHasColour(shot, row(root_ + "/old"), amber));
    EXPECT_FALSE(RowHasColour(shot, row(QDir::rootPath()), amber));
    EXPECT_TRUE(RowHasColour(shot, row(root_ + "/old"), silver));
    EXPECT_FALSE(RowHasColour(shot, row(root_ + "/empty"), silver));
}

// The names of the rows under Folder as they stand, without reading anything.
QStringList RowNames(app::TFileTree& tree, const QString& folder) {
    QAbstractItemModel* model = tree.model();
    const QModelIndex parent = tree.IndexOf(folder);
    QStringList names;
    for (int row = 0; row < model->rowCount(parent); ++row)
        names << model->index(row, 0, parent).data().toString();
    return names;
}

// Other programs' files: written elsewhere and moved in (a move opens nothing), with names that do
// not tell what they hold.
void MoveFilesIn(const QString& staging, const QString& folder, const QString& prefix, int count) {
    for (int i = 0; i < count; ++i) {
        const QString name = prefix + QString::number(i);
        QFile file(staging + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("some program's data");
        // Closed before the move, so that the watched folder sees only the arrival and no write or
        // close.
        file.close();
        // A rename keeps the file itself and works only within one file system; staging and target
        // both lie under the test's root.
        ASSERT_EQ(::rename(QFile::encodeName(file.fileName()).constData(),
                           QFile::encodeName(folder + "/" + name).constData()), 0);
    }
}

TEST_F(FileTreeTest, WatchesOnlyTheFoldersItShowsAndReadsThemWithoutOpeningFiles) {
    const QString shown = root_ + "/shown";
    const QString busy = root_ + "/busy";
    const QString staging = root_ + "/staging";
    MakeFolder(shown + "/child");
    MakeFolder(busy + "/inner");
    MakeFolder(staging);
    MoveFilesIn(staging, shown, "tmp", 20);
    MoveFilesIn(staging, busy, "tmp", 20);
    // Created after the first files were moved in and before the tree exists, so each listing or
    // file opening by the tree is counted from its start.
    TOpenWatch shownOpens(shown);
    TOpenWatch busyOpens(busy);

    app::TFileTree tree;
    tree.resize(300, 400);
    tree.show();
    // The content of "shown" is on screen; "busy" is a closed neighbour.
    ASSERT_TRUE(tree.BrowseTo(shown + "/child"));
    // Opening the way to "child" expands the root and "shown", and those two are watched; "child"
    // itself is selected but closed.
    const QStringList watched = tree.Model()->WatchedFolders();
    EXPECT_TRUE(watched.contains(shown) && watched.contains(root_)) << watched.join(", ").toStdString();
    EXPECT_FALSE(watched.contains(busy) || watched.contains(shown + "/child") || watched.contains(staging))
        << watched.join(", ").toStdString();
    shownOpens.Drain();
    // Only the listings of "shown" start again from zero, leaving out its first reading. The other
    // counts run on, so "busy" must not have been listed even once since the tree was made.
    shownOpens.listings = 0;

    // A burst of changes in both, ending with a new folder: the shown folder is read once more.
    MoveFilesIn(staging, shown, "burst", 100);
    MoveFilesIn(staging, busy, "burst", 100);
    for (int i = 0; i < 50; ++i) {
        QFile::remove(shown + "/burst" + QString::number(i));
        QFile::remove(busy + "/burst" + QString::number(i));
    }
    // Made before the new folder in "shown": once that one appears in the tree, all changes in
    // "busy" have already happened.
    MakeFolder(busy + "/new");
    MakeFolder(shown + "/new");
    ASSERT_TRUE(WaitFor([&] { return RowNames(tree, shown) == QStringList({"child", "new"}); }));
    shownOpens.Drain();
    busyOpens.Drain();
    // 100 moves, 50 removals and a new folder, 151 changes in all, must be gathered into a single
    // reading.
    EXPECT_EQ(shownOpens.listings, 1);
    EXPECT_EQ(busyOpens.listings, 0);
    EXPECT_EQ(shownOpens.fileOpens, QStringList());
    EXPECT_EQ(busyOpens.fileOpens, QStringList());

    // Closing a folder stops the watching of it and of the open folders below it; opening it again
    // watches them again, and reads them as they are now.
    tree.collapse(tree.IndexOf(root_));
    EXPECT_FALSE(tree.Model()->WatchedFolders().contains(root_));
    EXPECT_FALSE(tree.Model()->WatchedFolders().contains(shown));
    // Created while nothing watches "shown", so only a fresh reading on expanding can bring it in.
    MakeFolder(shown + "/later");
    tree.expand(tree.IndexOf(root_));
    EXPECT_TRUE(tree.Model()->WatchedFolders().contains(shown));
    // Checked without waiting: the rows have to be up to date when expand returns.
    EXPECT_EQ(RowNames(tree, shown), QStringList({"child", "later", "new"}));
    // A folder that goes away takes its watching with it.
    ASSERT_TRUE(QDir(shown).removeRecursively());
    // The root is open and watched again, which is how the tree learns that "shown" is gone.
    ASSERT_TRUE(WaitFor([&] { return !RowNames(tree, root_).contains("shown"); }));
    EXPECT_FALSE(tree.Model()->WatchedFolders().contains(shown));
}

TEST_F(FileTreeTest, KeepsTheFolderItBrowsedToInViewWhileTheTreeIsRead) {
    // Numbers are padded to three digits, f000 to f199, so the target has 150 folders above it,
    // far more than a window 200 pixels high can show.
    for (int i = 0; i < 200; ++i)
        MakeFolder(root_ + QStringLiteral("/many/f%1").arg(i, 3, 10, QLatin1Char('0')));
    const QString target = root_ + "/many/f150";
    app::TFileTree tree;
    tree.resize(300, 200);
    tree.show();
    ASSERT_TRUE(tree.BrowseTo(target));
    // Its 199 neighbours arrive later and push it down.
    const QPersistentModelIndex parent = tree.IndexOf(root_ + "/many");
    // Only with all 200 rows present has the target reached its final place.
    ASSERT_TRUE(WaitFor([&] { return tree.model()->rowCount(parent) == 200; }));
    auto inView = [&] { return tree.viewport()->rect().contains(tree.visualRect(tree.IndexOf(target))); };
    // The scrolling may follow the arrival of the rows, so the position is awaited rather than
    // checked at once.
    EXPECT_TRUE(WaitFor(inView));
    EXPECT_EQ(tree.SelectedPath(), target);

    // Once the user scrolls, the tree no longer pulls the folder back.
    tree.verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
    // A change of size gives the tree an occasion to scroll back to the folder, which it must not
    // use any more.
    tree.resize(300, 210);
    QCoreApplication::processEvents();
    // A second pass handles what the first one may have queued.
    QCoreApplication::processEvents();
    EXPECT_EQ(tree.verticalScrollBar()->value(), 0);
    EXPECT_FALSE(inView());
}

} // namespace

namespace {

TEST(NaturalCompareTest, OrdersNumbersByValueAndLettersIgnoringCase) {
    // Each row: a before b.
    const std::pair<const char*, const char*> ordered[] = {
        {"img 3", "img 20"},     {"a2", "a10"},         {"a", "B"},       {"B1", "b2"},
        {"x9y", "x10a"},         {"a", "a0"},           {"img 03", "img 3"}, {"B1", "b1"},
        {"99999999999999999999", "100000000000000000000"}, {"file 2.jpg", "file 2a.jpg"},
        {"apple", "Zoo"},        {"Apple", "zoo"},      {"ZEBRA", "zebra"}, {"Zebra 2", "zebra 10"},
    };
    // Each pair is compared both ways, because sorting needs the sign to turn round when the
    // arguments are swapped.
    for (const auto& [a, b] : ordered) {
        EXPECT_LT(app::NaturalCompare(QString::fromUtf8(a), QString::fromUtf8(b)), 0) << a << " < " << b;
        EXPECT_GT(app::NaturalCompare(QString::fromUtf8(b), QString::fromUtf8(a)), 0) << b << " > " << a;
    }
    // Zero is for identical texts; names that differ only in case or leading zeros get an order,
    // as the rows above show.
    EXPECT_EQ(app::NaturalCompare(u"same 1", u"same 1"), 0);
}

} // namespace
