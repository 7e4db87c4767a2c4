// The folder tree control: what it lists, in which order, where it browses, how it marks folders.
#include "app/browse/filetree.h"
#include "app/browse/naturalcompare.h"

#include "common/qtprinters.h"
#include "guiapp.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QScrollBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/time.h>

namespace {

using apptest::WaitFor;

void MakeFolder(const QString& path) {
    ASSERT_TRUE(QDir().mkpath(path)) << path.toStdString();
}

void MakeFile(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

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
        root_ = QFileInfo(dir_.path()).canonicalFilePath();
    }
    QTemporaryDir dir_;
    QString root_;
};

TEST_F(FileTreeTest, ListsFoldersOnlyInNaturalOrder) {
    for (const char* name : {"b10", "b2", "B1", "a", ".hidden", "img 20", "img 3"})
        MakeFolder(root_ + "/" + name);
    MakeFile(root_ + "/photo.jpg");
    MakeFile(root_ + "/notes.txt");

    app::TFileTree tree;
    EXPECT_EQ(ShownChildren(tree, root_), QStringList({"a", "B1", "b2", "b10", "img 3", "img 20"}));
}

TEST_F(FileTreeTest, BrowsesOnlyToExistingFolders) {
    MakeFolder(root_ + "/one/two/three");
    MakeFile(root_ + "/one/file.jpg");
    ASSERT_TRUE(QFile::link(root_ + "/one/two", root_ + "/shortcut"));

    app::TFileTree tree;
    int changes = 0;
    tree.OnSelectionChange = [&] { ++changes; };

    ASSERT_TRUE(tree.BrowseTo(root_ + "/one/two/three"));
    EXPECT_EQ(tree.SelectedPath(), root_ + "/one/two/three");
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
    const Case cases[] = {
        {"a file", root_ + "/one/file.jpg", false, root_ + "/one/two/three"},
        {"a missing folder", root_ + "/one/none", false, root_ + "/one/two/three"},
        {"an empty path", QString(), false, root_ + "/one/two/three"},
        {"a link to a folder", root_ + "/shortcut", true, root_ + "/one/two"},
        {"a path with a trailing slash", root_ + "/one/", true, root_ + "/one"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tree.BrowseTo(c.path), c.found) << c.what;
        EXPECT_EQ(tree.SelectedPath(), c.selected) << c.what;
    }
}

TEST_F(FileTreeTest, FocusesTheFirstNodeOnlyWhenNoneIsFocused) {
    MakeFolder(root_ + "/a");
    app::TFileTree tree;
    tree.FocusFirstWhenNone();
    EXPECT_EQ(tree.SelectedPath(), QDir::rootPath());

    ASSERT_TRUE(tree.BrowseTo(root_ + "/a"));
    tree.FocusFirstWhenNone();
    EXPECT_EQ(tree.SelectedPath(), root_ + "/a");
}

// What a row shows: whether some pixel of it is the amber of recent folders, or the silver of
// the expand triangles.
bool RowHasColour(const QImage& image, const QRect& row, QRgb colour) {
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
    SetWriteTime(root_ + "/old", QDateTime::currentDateTime().addDays(-10));
    SetWriteTime(root_ + "/recent", QDateTime::currentDateTime().addDays(-1));

    app::TFileTree tree;
    tree.resize(500, 800);
    tree.setStyleSheet("QTreeView { background: black; color: white; }");
    tree.show();
    ShownChildren(tree, root_);
    QAbstractItemModel* model = tree.model();
    // The empty folder is read, so it loses its button.
    const QPersistentModelIndex empty = tree.IndexOf(root_ + "/empty");
    model->fetchMore(empty);
    WaitFor([&] { return !model->canFetchMore(empty); });
    for (const char* name : {"recent", "old"}) {
        const QPersistentModelIndex index = tree.IndexOf(root_ + "/" + name);
        model->fetchMore(index);
        WaitFor([&] { return model->rowCount(index) > 0; });
    }
    tree.scrollTo(tree.IndexOf(root_ + "/recent"));
    // The folders' dates arrive from a thread.
    app::TFolderModel* folders = tree.Model();
    ASSERT_TRUE(WaitFor([&] {
        return folders->IsRecentFolder(folders->index(root_ + "/recent")) &&
               folders->lastModified(folders->index(root_ + "/old")).isValid();
    }));

    const QImage shot = tree.viewport()->grab().toImage();
    const QRgb amber = qRgb(250, 186, 37);
    const QRgb silver = qRgb(192, 192, 192);
    auto row = [&](const QString& path) {
        QRect r = tree.visualRect(tree.IndexOf(path));
        r.setLeft(0);
        return r;
    };
    EXPECT_TRUE(RowHasColour(shot, row(root_ + "/recent"), amber));
    EXPECT_FALSE(RowHasColour(shot, row(root_ + "/old"), amber));
    EXPECT_FALSE(RowHasColour(shot, row(QDir::rootPath()), amber));
    EXPECT_TRUE(RowHasColour(shot, row(root_ + "/old"), silver));
    EXPECT_FALSE(RowHasColour(shot, row(root_ + "/empty"), silver));
}

TEST_F(FileTreeTest, KeepsTheFolderItBrowsedToInViewWhileTheTreeIsRead) {
    for (int i = 0; i < 200; ++i)
        MakeFolder(root_ + QStringLiteral("/many/f%1").arg(i, 3, 10, QLatin1Char('0')));
    const QString target = root_ + "/many/f150";
    app::TFileTree tree;
    tree.resize(300, 200);
    tree.show();
    ASSERT_TRUE(tree.BrowseTo(target));
    // Its 199 neighbours arrive later and push it down.
    const QPersistentModelIndex parent = tree.IndexOf(root_ + "/many");
    ASSERT_TRUE(WaitFor([&] { return tree.model()->rowCount(parent) == 200; }));
    auto inView = [&] { return tree.viewport()->rect().contains(tree.visualRect(tree.IndexOf(target))); };
    EXPECT_TRUE(WaitFor(inView));
    EXPECT_EQ(tree.SelectedPath(), target);

    // Once the user scrolls, the tree no longer pulls the folder back.
    tree.verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
    tree.resize(300, 210);
    QCoreApplication::processEvents();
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
    for (const auto& [a, b] : ordered) {
        EXPECT_LT(app::NaturalCompare(QString::fromUtf8(a), QString::fromUtf8(b)), 0) << a << " < " << b;
        EXPECT_GT(app::NaturalCompare(QString::fromUtf8(b), QString::fromUtf8(a)), 0) << b << " > " << a;
    }
    EXPECT_EQ(app::NaturalCompare(u"same 1", u"same 1"), 0);
}

} // namespace
