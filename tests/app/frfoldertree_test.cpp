// The folder tree frame: what a chosen folder sets off, navigation by message, the stored folder,
// refreshing, and files dropped on a folder.
#include "app/browse/frfoldertree.h"

#include "Common/xmlini.h"
#include "app/browse/filedropcopy.h"
#include "app/browse/filetree.h"
#include "app/cmdline.h"
#include "app/framework/shelltreenotify.h"
#include "app/listview/viewstylecolors.h"
#include "apptestutil.h"
#include "listview/pixelcount.h"
#include "common/qtprinters.h"
#include "guiapp.h"
#include "platform/rtl/filenamecodec.h"
#include "treedrop.h"
#include "windowfixture.h"

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QDir>
#include <QFile>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <initializer_list>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace {

using apptest::MakeFile;
using apptest::MakeFolder;
using apptest::TBusRecorder;
using app::TShellTreeNotify;

class ShellTreeFrameTest : public apptest::TWindowTest {
protected:
    void SetUp() override {
        TWindowTest::SetUp();
        frame_ = std::make_unique<app::TShellTreeFrame>();
        frame_->resize(300, 500);
    }
    void TearDown() override {
        frame_.reset();
        TWindowTest::TearDown();
    }

    void Navigate(const QString& path) { common::MessageBus().Send(app::TShellTreePath{path}); }
    QString Selected() const { return frame_->View->SelectedPath(); }

    std::unique_ptr<app::TShellTreeFrame> frame_;
};

// The tree takes the colours read from the style at start-up and by the main window (its
// background the panel fill, its folder names the text colour).
TEST_F(ShellTreeFrameTest, TheTreeTakesTheViewStyleColours) {
    const app::TViewStyleColors saved = app::ViewStyleColors;
    app::ViewStyleColors = {0x00204060, 0x0000C0FF};  // 0x00BBGGRR
    app::TShellTreeFrame frame;
    app::ViewStyleColors = saved;
    const QString sheet = frame.View->styleSheet();
    EXPECT_TRUE(sheet.contains("background-color: #604020")) << sheet.toStdString();
    EXPECT_TRUE(sheet.contains("color: #ffc000")) << sheet.toStdString();
}

TEST_F(ShellTreeFrameTest, ChosenFolderIsLoadedThenAnnounced) {
    MakeFolder(root_ + "/photos/sub");
    MakeFile(root_ + "/photos/a.jpg");
    MakeFile(root_ + "/photos/notes.txt");
    TBusRecorder<TShellTreeNotify> notices;
    QStringList listedWhenAnnounced;
    struct TWatcher {
        QStringList* listed;
        void Handle(common::TMessageBus2*, const TShellTreeNotify&) {
            *listed = apptest::ListedPaths(app::ProjectData()->Files());
        }
    } watcher{&listedWhenAnnounced};
    common::MessageBus().Subscribe<TShellTreeNotify>(&watcher, &TWatcher::Handle);

    Navigate(root_ + "/photos");
    common::MessageBus().Unsubscribe(&watcher);

    ASSERT_EQ(notices.Received.size(), 1u);
    EXPECT_EQ(notices.Received[0].FPath, root_ + "/photos/");
    // The project holds the folder's images and (shown by default) its sub-folders by then.
    listedWhenAnnounced.sort();
    EXPECT_EQ(listedWhenAnnounced, QStringList({root_ + "/photos/a.jpg", root_ + "/photos/sub/"}));
}

TEST_F(ShellTreeFrameTest, NavigationByMessage) {
    MakeFolder(root_ + "/a/b");
    struct Case {
        const char* what;
        QString path;
        QString selected;
    };
    const Case cases[] = {
        {"a missing path while none is focused: the first node", root_ + "/none", app::TFolderModel::DefaultRoots().first()},
        {"a nested folder", root_ + "/a/b", root_ + "/a/b"},
        {"a missing path: the tree stays", root_ + "/a/none", root_ + "/a/b"},
        {"a file: the tree stays", root_ + "/a/b/none.jpg", root_ + "/a/b"},
        {"a parent folder", root_ + "/a", root_ + "/a"},
    };
    for (const Case& c : cases) {
        Navigate(c.path);
        EXPECT_EQ(Selected(), c.selected) << c.what;
    }
}

TEST_F(ShellTreeFrameTest, DelayedNavigationGoesToTheLatestPath) {
    const QString first = MakeFolder(root_ + "/first");
    const QString second = MakeFolder(root_ + "/second");
    TBusRecorder<TShellTreeNotify> notices;

    common::MessageBus().Send(app::TShellTreePathDelay{first});
    clock_->Advance(50);
    common::MessageBus().Send(app::TShellTreePathDelay{second});
    EXPECT_TRUE(Selected().isEmpty());
    clock_->Advance(50);  // the first request's timer: already to the second path
    EXPECT_EQ(Selected(), second);
    clock_->Advance(50);  // the second request's timer
    EXPECT_EQ(Selected(), second);
    ASSERT_EQ(notices.Received.size(), 1u);
    EXPECT_EQ(notices.Received[0].FPath, second + "/");

    // A frame that goes before its timer fires leaves nothing behind.
    common::MessageBus().Send(app::TShellTreePathDelay{first});
    frame_.reset();
    clock_->Advance(200);
    EXPECT_EQ(notices.Received.size(), 1u);
}

// A program that ends before the tree has followed a request remembers the folder it was sent to.
TEST_F(ShellTreeFrameTest, AFolderNotYetReachedIsTheOneStored) {
    const QString first = MakeFolder(root_ + "/first");
    const QString second = MakeFolder(root_ + "/second");
    Navigate(first);
    common::MessageBus().Send(app::TShellTreePathDelay{second + "/"});
    common::IXMLIni& ini = Project().DesktopIni();
    frame_->Save(ini);
    ASSERT_TRUE(ini.OpenKey("Desktop\\ShellTree", false));
    EXPECT_EQ(ini.ReadString("Path", QString()), second);

    clock_->Advance(100);
    EXPECT_EQ(Selected(), second);
    Navigate(first);  // once reached, the tree's own folder counts again
    frame_->Save(ini);
    ASSERT_TRUE(ini.OpenKey("Desktop\\ShellTree", false));
    EXPECT_EQ(ini.ReadString("Path", QString()), first);
}

TEST_F(ShellTreeFrameTest, AnnouncementsDoNotNest) {
    const QString first = MakeFolder(root_ + "/first");
    const QString second = MakeFolder(root_ + "/second");
    // A listener that moves the tree on while the first folder is being announced.
    struct TListener {
        QString next;
        int depth = 0;
        int deepest = 0;
        QStringList seen;
        void Handle(common::TMessageBus2* bus, const TShellTreeNotify& msg) {
            ++depth;
            deepest = std::max(deepest, depth);
            seen << msg.FPath;
            if (!next.isEmpty()) {
                const QString path = next;
                next.clear();
                bus->Send(app::TShellTreePath{path});
            }
            --depth;
        }
    } listener{second, 0, 0, {}};
    common::MessageBus().Subscribe<TShellTreeNotify>(&listener, &TListener::Handle);
    Navigate(first);
    common::MessageBus().Unsubscribe(&listener);

    EXPECT_EQ(listener.seen, QStringList({first + "/", second + "/"}));
    EXPECT_EQ(listener.deepest, 1);
    EXPECT_EQ(Selected(), second);
    EXPECT_EQ(apptest::ListedPaths(app::ProjectData()->Files()).size(), 0);  // both folders are empty
}

// The announcement of a folder runs the event loop, where the tree's folders may be read again
// and their rows move: the tree must not hold on to rows across it.
TEST_F(ShellTreeFrameTest, TheModelChangingWhileAFolderIsAnnouncedIsSafe) {
    const QString a = MakeFolder(root_ + "/a");
    const QString b = MakeFolder(a + "/b");
    const QString c = MakeFolder(a + "/c");
    struct TReshaper {
        app::TFileTree* tree;
        QString folder;
        int made = 0;
        // A new folder sorted before the others, read at once.
        void Handle(common::TMessageBus2*, const TShellTreeNotify&) {
            ASSERT_TRUE(QDir().mkpath(folder + "/0" + QString::number(made++)));
            tree->Model()->Refresh(tree->IndexOf(folder));
        }
    } reshaper{frame_->View, a};
    common::MessageBus().Subscribe<TShellTreeNotify>(&reshaper, &TReshaper::Handle);
    frame_->show();
    for (const QString& path : {b, c, a, b}) {
        Navigate(path);
        EXPECT_EQ(Selected(), path);
    }
    common::MessageBus().Unsubscribe(&reshaper);
}

TEST_F(ShellTreeFrameTest, StoredFolderRoundTrip) {
    const QString folder = MakeFolder(root_ + "/Fotos Sommer \u00e9t\u00e9 \u65e5\u672c");
    Navigate(folder);
    common::IXMLIni& ini = Project().DesktopIni();
    frame_->Save(ini);
    ASSERT_TRUE(ini.OpenKey("Desktop\\ShellTree", false));
    EXPECT_EQ(ini.ReadString("Path", QString()), folder);

    // A new tree without a start argument opens on it.
    frame_ = std::make_unique<app::TShellTreeFrame>();
    frame_->Load(ini);
    EXPECT_EQ(Selected(), folder);

    // With an argument the stored folder is not used.
    app::SetStartArguments({root_});
    frame_ = std::make_unique<app::TShellTreeFrame>();
    frame_->Load(ini);
    EXPECT_TRUE(Selected().isEmpty());
}

TEST_F(ShellTreeFrameTest, MissingStoredFolderFocusesTheFirstNode) {
    common::IXMLIni& ini = Project().DesktopIni();
    ASSERT_TRUE(ini.OpenKey("Desktop\\ShellTree", true));
    ini.WriteString("Path", root_ + "/gone");
    frame_->Load(ini);
    EXPECT_EQ(Selected(), app::TFolderModel::DefaultRoots().first());
}

// Sets environment variables for as long as it lives.
class TEnvironment {
public:
    TEnvironment(std::initializer_list<std::pair<const char*, QString>> values) {
        for (const auto& [name, value] : values) {
            saved_.push_back({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
            qputenv(name, QFile::encodeName(value));
        }
    }
    ~TEnvironment() {
        for (const TSaved& s : saved_) {
            if (s.was) qputenv(s.name, s.value);
            else qunsetenv(s.name);
        }
    }

private:
    struct TSaved {
        const char* name;
        QByteArray value;
        bool was;
    };
    std::vector<TSaved> saved_;
};

// A first start has no stored folder: the tree opens the user's pictures folder, with the home
// folder at the top.
TEST_F(ShellTreeFrameTest, FirstStartOpensThePicturesFolder) {
    struct Case {
        const char* what;
        QString userDirs;  // the desktop's "user-dirs.dirs"
        QString made;      // a folder made under home
        QString shown;     // under home
    };
    const Case cases[] = {
        {"no pictures folder", "", "", ""},
        {"the usual one", "", "Pictures", "/Pictures"},
        {"the desktop's own", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", "Bilder", "/Bilder"},
        {"the desktop's own, missing", "XDG_PICTURES_DIR=\"$HOME/Fotos\"\n", "Pictures", ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString home = MakeFolder(root_ + "/home" + QString::number(n++));
        for (int i = 0; i < 40; ++i) MakeFolder(home + QStringLiteral("/folder%1").arg(i));
        if (!c.made.isEmpty()) MakeFolder(home + "/" + c.made);
        if (!c.userDirs.isEmpty()) {
            MakeFolder(home + "/.config");
            QFile dirs(home + "/.config/user-dirs.dirs");
            ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
            dirs.write(c.userDirs.toUtf8());
        }
        TEnvironment env{{"HOME", home}, {"XDG_CONFIG_HOME", home + "/.config"}};
        frame_ = std::make_unique<app::TShellTreeFrame>();
        frame_->resize(300, 300);
        frame_->show();
        frame_->Load(Project().DesktopIni());
        EXPECT_EQ(Selected(), home + c.shown) << c.what;
        app::TFileTree& tree = *frame_->View;
        EXPECT_EQ(tree.PathOf(tree.model()->index(0, 0)), home) << c.what;
        EXPECT_TRUE(apptest::WaitFor(
            [&] { return tree.viewport()->rect().contains(tree.visualRect(tree.currentIndex())); }))
            << c.what;
        frame_.reset();
    }
}

TEST(ShellTreePathCut, KeepsWholeCharactersWithinTheLimit) {
    const QString e = QStringLiteral("\u00e9");       // 2 bytes
    const QString kanji = QStringLiteral("\u65e5");   // 3 bytes
    const QString clef = QStringLiteral("\U0001D11E");  // 4 bytes, a surrogate pair
    struct Case {
        QString path;
        int max;
        QString cut;
    };
    const Case cases[] = {
        {"/short", 1024, "/short"},
        {QString(1024, u'a'), 1024, QString(1024, u'a')},
        {QString(1025, u'a'), 1024, QString(1024, u'a')},
        {"/ab" + e, 4, "/ab"},             // é would end at byte 5
        {"/ab" + e, 5, "/ab" + e},
        {"/" + kanji + kanji, 6, "/" + kanji},
        {"/" + clef, 4, "/"},
        {"/" + clef, 5, "/" + clef},
    };
    for (const Case& c : cases) {
        const QString cut = app::TShellTreeFrame::CutToUtf8Bytes(c.path, c.max);
        EXPECT_EQ(cut, c.cut) << c.path.left(20).toStdString() << " max " << c.max;
        EXPECT_LE(cut.toUtf8().size(), c.max);
    }
}

TEST_F(ShellTreeFrameTest, LongPathIsStoredCut) {
    QString deep = root_;
    while (deep.toUtf8().size() <= 1100)
        deep += QStringLiteral("/\u00e9t\u00e9-%1").arg(deep.size());
    deep = MakeFolder(deep);
    Navigate(deep);
    ASSERT_EQ(Selected(), deep);
    common::IXMLIni& ini = Project().DesktopIni();
    frame_->Save(ini);
    ASSERT_TRUE(ini.OpenKey("Desktop\\ShellTree", false));
    const QString stored = ini.ReadString("Path", QString());
    EXPECT_EQ(stored, app::TShellTreeFrame::CutToUtf8Bytes(deep, 1024));
    EXPECT_TRUE(deep.startsWith(stored));
    EXPECT_LE(stored.toUtf8().size(), 1024);
}

TEST_F(ShellTreeFrameTest, RefreshKeepsTheSelectionAndSeesChanges) {
    const QString kept = MakeFolder(root_ + "/kept");
    const QString doomed = MakeFolder(root_ + "/doomed/inner");
    Navigate(kept);
    TBusRecorder<TShellTreeNotify> notices;

    MakeFolder(root_ + "/added");
    common::MessageBus().Send(app::TShellTreeRefresh{});
    EXPECT_EQ(Selected(), kept);
    EXPECT_TRUE(notices.Received.empty());  // the same folder: nothing to announce
    EXPECT_TRUE(frame_->View->IndexOf(root_ + "/added").isValid());
    EXPECT_TRUE(frame_->View->isExpanded(frame_->View->IndexOf(root_)));

    // The selected folder disappears: the tree announces where it went.
    Navigate(doomed);
    notices.Received.clear();
    ASSERT_TRUE(QDir(root_ + "/doomed").removeRecursively());
    common::MessageBus().Send(app::TShellTreeRefresh{});
    EXPECT_NE(Selected(), doomed);
    if (!Selected().isEmpty()) {
        ASSERT_EQ(notices.Received.size(), 1u);
        EXPECT_EQ(notices.Received[0].FPath, Selected() + "/");
    }

    // A folder refresh announces the selected folder again.
    Navigate(kept);
    notices.Received.clear();
    common::MessageBus().Send(app::TShellFolderRefresh{});
    ASSERT_EQ(notices.Received.size(), 1u);
    EXPECT_EQ(notices.Received[0].FPath, kept + "/");
}

class ShellTreeDropTest : public ShellTreeFrameTest {
protected:
    // Drops the files on the row of Folder; returns whether the drop was taken.
    bool Drop(const QStringList& files, const QString& folder, Qt::DropAction* action = nullptr) {
        return apptest::DropOnTree(*frame_, files, folder, action);
    }
};

TEST_F(ShellTreeDropTest, OnlyImageFilesOpenTheMenu) {
    const QString source = MakeFolder(root_ + "/source");
    const QString target = MakeFolder(root_ + "/target");
    MakeFile(source + "/notes.txt");
    MakeFile(source + "/photo.jpg");
    MakeFolder(source + "/album");

    EXPECT_FALSE(Drop({source + "/notes.txt", source + "/album"}, target));
    EXPECT_FALSE(frame_->pmTreeDrop->isVisible());
    EXPECT_TRUE(frame_->DroppedFiles().isEmpty());

    Qt::DropAction action = Qt::MoveAction;
    EXPECT_TRUE(Drop({source + "/notes.txt", source + "/photo.jpg", source + "/album"}, target, &action));
    // The source is told nothing happened: it must not delete what it offered.
    EXPECT_EQ(action, Qt::IgnoreAction);
    EXPECT_TRUE(frame_->pmTreeDrop->isVisible());
    EXPECT_EQ(frame_->DroppedFiles(), QStringList({source + "/photo.jpg"}));
    EXPECT_EQ(frame_->DroppedPath(), target + "/");
    frame_->pmTreeDrop->hide();
}

TEST_F(ShellTreeDropTest, CopyAndMoveFromTheMenu) {
    const QString source = MakeFolder(root_ + "/source");
    const QString target = MakeFolder(root_ + "/target");
    MakeFile(source + "/one.jpg", "one");
    MakeFile(source + "/two.png", "two");

    ASSERT_TRUE(Drop({source + "/one.jpg"}, target));
    frame_->miDropCopy->trigger();
    ASSERT_TRUE(apptest::WaitFor([&] { return QFile::exists(target + "/one.jpg"); }));
    EXPECT_TRUE(QFile::exists(source + "/one.jpg"));

    ASSERT_TRUE(Drop({source + "/two.png"}, target));
    frame_->miDropMove->trigger();
    ASSERT_TRUE(apptest::WaitFor([&] { return QFile::exists(target + "/two.png"); }));
    EXPECT_FALSE(QFile::exists(source + "/two.png"));
    frame_->pmTreeDrop->hide();
}

// The failure box of the drop's copy or move, once shown; empty when there is none.
QString FailureShown() {
    return apptest::ShownMessage("FileDropFailed");
}

TEST_F(ShellTreeDropTest, AFailedCopyOrMoveIsShownAndTheRestIsDone) {
    const QString source = MakeFolder(root_ + "/source");
    const QString target = MakeFolder(root_ + "/target");
    MakeFile(source + "/kept.jpg", "kept");
    MakeFile(source + "/gone.jpg", "gone");
    MakeFile(source + "/last.jpg", "last");
    for (const bool move : {false, true}) {
        SCOPED_TRACE(move ? "move" : "copy");
        ASSERT_TRUE(Drop({source + "/kept.jpg", source + "/gone.jpg", source + "/last.jpg"}, target));
        frame_->pmTreeDrop->hide();
        ASSERT_TRUE(QFile::rename(source + "/gone.jpg", root_ + "/gone.jpg"));  // gone before the menu is used
        QPointer<QObject> run = move ? frame_->DropMove() : frame_->DropCopy();
        ASSERT_TRUE(apptest::WaitFor([&] { return run.isNull(); }));
        EXPECT_TRUE(QFile::exists(target + "/kept.jpg"));
        EXPECT_TRUE(QFile::exists(target + "/last.jpg"));
        EXPECT_EQ(QFile::exists(source + "/last.jpg"), !move);
        EXPECT_EQ(FailureShown(), QStringLiteral("1 file of 3 could not be %1.\n%2: No such file or folder")
                                      .arg(move ? "moved" : "copied", source + "/gone.jpg"));
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "FileDropFailed")
                delete w;
        // Put back for the next round.
        ASSERT_TRUE(QFile::rename(root_ + "/gone.jpg", source + "/gone.jpg"));
        if (move) break;
        for (const char* name : {"/kept.jpg", "/last.jpg"})
            ASSERT_TRUE(QFile::remove(target + name));
    }
    // A run that goes well says nothing.
    ASSERT_TRUE(Drop({source + "/gone.jpg"}, target));
    frame_->pmTreeDrop->hide();
    QPointer<QObject> run = frame_->DropCopy();
    ASSERT_TRUE(apptest::WaitFor([&] { return run.isNull(); }));
    EXPECT_TRUE(QFile::exists(target + "/gone.jpg"));
    EXPECT_TRUE(FailureShown().isEmpty());
}

// A pipe named like a photo among those dropped is skipped and named in the failure box; the run
// neither waits on it nor stops there.
TEST_F(ShellTreeDropTest, APipeAmongThePhotosIsSkippedAndNamed) {
    const QString source = MakeFolder(root_ + "/source");
    const QString target = MakeFolder(root_ + "/target");
    MakeFile(source + "/a.jpg", "a");
    const QByteArray pipe = platform::EncodeFileName(source + "/pipe.jpg");
    ASSERT_EQ(::mkfifo(pipe.constData(), 0644), 0);
    // Should the copy open the pipe after all, a writer opens and closes it, and the copy ends.
    std::thread writer([&] { ::close(::open(pipe.constData(), O_WRONLY)); });
    QPointer<QObject> run = app::StartFileDropOperation(app::TFileDropOp::Copy, {source + "/pipe.jpg", source + "/a.jpg"},
                                                        target + "/", frame_.get());
    const bool ended = apptest::WaitFor([&] { return run.isNull(); });
    // A reader held open until the writer has ended lets it go, waiting already or yet to start.
    const int reader = ::open(pipe.constData(), O_RDONLY | O_NONBLOCK);
    writer.join();
    ::close(reader);
    ASSERT_TRUE(ended);
    EXPECT_EQ(apptest::ReadAll(target + "/a.jpg"), "a");
    EXPECT_FALSE(QFile::exists(target + "/pipe.jpg"));
    EXPECT_EQ(FailureShown(), QStringLiteral("1 file of 2 could not be copied.\n%1: Not a regular file (a pipe, socket or device): skipped")
                                  .arg(source + "/pipe.jpg"));
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "FileDropFailed") delete w;
}

TEST_F(ShellTreeDropTest, TheUserIsAskedBeforeAReplaceAndMayCancel) {
    const QString source = MakeFolder(root_ + "/source");
    const QString target = MakeFolder(root_ + "/target");
    MakeFile(source + "/a.jpg", "new");
    MakeFile(source + "/b.jpg", "b");
    MakeFile(target + "/a.jpg", "old");
    frame_->show();
    // Answers the question when it comes: "No", after cancelling the run from its progress window.
    QString asked;
    QString progressLabel;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        asked = box->text();
        if (auto* progress = frame_->findChild<QProgressDialog*>()) {
            progressLabel = progress->labelText();
            if (auto* cancel = progress->findChild<QPushButton*>())
                cancel->click();
        }
        box->button(QMessageBox::No)->click();
    });
    answer.start(5);
    QPointer<QObject> run = app::StartFileDropOperation(app::TFileDropOp::Copy, {source + "/a.jpg", source + "/b.jpg"},
                                                        target + "/", frame_.get());
    ASSERT_TRUE(apptest::WaitFor([&] { return run.isNull(); }));
    EXPECT_EQ(asked, "This folder already contains \"a.jpg\". Replace it?");
    EXPECT_EQ(progressLabel, "Copying \"a.jpg\"");
    EXPECT_EQ(apptest::ReadAll(target + "/a.jpg"), "old");
    EXPECT_FALSE(QFile::exists(target + "/b.jpg"));  // cancelled before it
    EXPECT_TRUE(FailureShown().isEmpty());           // the user's own choices
}

} // namespace
