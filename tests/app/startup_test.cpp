// The start-up's choice of window by the first argument, and what the running program does with
// the argument of a later start.
#include "app/startup.h"

#include "app/browse/filetree.h"
#include "app/browse/frfoldertree.h"
#include "app/browse/frimagebrowse.h"
#include "app/cmdline.h"
#include "app/fmmain.h"
#include "app/framework/cmforms.h"
#include "app/framework/filenotify.h"
#include "app/framework/shelltreenotify.h"
#include "app/project/viewercommandkeys.h"
#include "app/thumbnails/folderthumbnail.h"
#include "app/thumbnails/imagethumbnail.h"
#include "app/thumbnails/thumbnailtask.h"
#include "app/viewer/fmimageview.h"
#include "app/viewer/frimageview.h"
#include "apptestutil.h"
#include "thumbfixture.h"
#include "common/qtprinters.h"
#include "imaging/container/ielibrary.h"
#include "imaging/io/ieformats.h"
#include "platform/rtl/filenamecodec.h"
#include "windowfixture.h"

#include <QApplication>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using apptest::ListedPaths;
using apptest::MakeFile;
using apptest::MakeFolder;
using apptest::TBusRecorder;

// A viewer window that only records what it was asked to show.
class TRecordingViewer : public app::TViewForm {
public:
    static inline int made = 0;
    TRecordingViewer() { ++made; }
    void ViewFile(const QString& FileName) override { shown << FileName; }
    QString CurrentFile() const override { return shown.isEmpty() ? QString() : shown.last(); }
    QStringList shown;
};

class StartupTest : public apptest::TWindowTest {
protected:
    // The folder window reads its folder's pictures on the thumbnail engine's workers: they must
    // have ended before the test does (a worker left running meets the process's end).
    void SetUp() override {
        TWindowTest::SetUp();
        app::InitThumbnails();
        Project().FFolderView = [](QWidget* Owner) { return new app::TImageMainForm(Owner); };
        photos_ = MakeFolder(root_ + "/photos");
        MakeFolder(photos_ + "/sub");
        MakeFile(photos_ + "/a.jpg");
        MakeFile(photos_ + "/b.png");
        MakeFile(photos_ + "/notes.txt");
        TRecordingViewer::made = 0;
    }
    void TearDown() override {
        delete app::ApplicationMainForm();
        app::FinalizeThumbnails();
        TWindowTest::TearDown();
    }

    // What the program's start-up does with these arguments.
    bool Start(const QStringList& arguments) {
        app::SetStartArguments(arguments);
        return app::ProcessViewerCommandLine(arguments);
    }
    app::TFileTree* MainTree() const {
        auto* form = dynamic_cast<app::TMainForm*>(app::ApplicationMainForm());
        auto* page = form ? dynamic_cast<app::TImageBrowseFrame*>(form->CurrentFrame()) : nullptr;
        return page ? page->ShellTreeFrame->View : nullptr;
    }
    QStringList Listed() { return ListedPaths(Project().Files()); }

    QString photos_;
};

TEST_F(StartupTest, WithoutArgumentTheCallerMakesTheMainWindow) {
    EXPECT_FALSE(Start({}));
    EXPECT_EQ(app::ApplicationMainForm(), nullptr);
}

TEST_F(StartupTest, FolderArgumentOpensTheFolderWindowThereAfterTheDelay) {
    TBusRecorder<app::TShellTreePathDelay> requests;
    // A stored folder is not used when an argument names one.
    ASSERT_TRUE(Project().DesktopIni().OpenKey("Desktop\\ShellTree", true));
    Project().DesktopIni().WriteString("Path", root_);

    ASSERT_TRUE(Start({photos_, root_ + "/ignored"}));
    ASSERT_NE(app::ApplicationMainForm(), nullptr);
    EXPECT_EQ(app::ApplicationMainForm()->objectName(), "ImageMainForm");
    ASSERT_EQ(requests.Received.size(), 1u);
    EXPECT_EQ(requests.Received[0].Value, photos_);
    ASSERT_NE(MainTree(), nullptr);
    EXPECT_TRUE(MainTree()->SelectedPath().isEmpty());
    clock_->Advance(100);
    EXPECT_EQ(MainTree()->SelectedPath(), photos_);
}

// The message box the start-up shows about its argument, once the event loop has run.
QString ShownProblem() {
    QString text;
    apptest::WaitFor([&] { return !(text = apptest::ShownMessage("StartArgumentProblem")).isEmpty(); });
    return text;
}

TEST_F(StartupTest, AnyOtherArgumentIsHandedOnUnchanged) {
    TBusRecorder<app::TShellTreePathDelay> requests;
    ASSERT_TRUE(Start({"not a path"}));
    ASSERT_EQ(requests.Received.size(), 1u);
    EXPECT_EQ(requests.Received[0].Value, "not a path");
    const QString opened = MainTree()->SelectedPath();  // as after a start without argument
    EXPECT_FALSE(opened.isEmpty());
    clock_->Advance(100);
    EXPECT_EQ(MainTree()->SelectedPath(), opened);  // nothing to browse to
    EXPECT_EQ(ShownProblem(), "\"not a path\" cannot be opened: there is no such file or folder.");
}

// A first start on a path that names nothing: the message is shown in front of the window, which
// shows the pictures folder with every picture and folder picture made.
TEST_F(StartupTest, AMissingArgumentOnAFirstStartShowsThePicturesFolderWithItsPictures) {
    // A first start: a home without settings of the program.
    const QString home = MakeFolder(root_ + "/home");
    const QString pictures = MakeFolder(home + "/Pictures");
    struct THome {
        QByteArray home = qgetenv("HOME");
        QByteArray config = qgetenv("XDG_CONFIG_HOME");
        explicit THome(const QString& Home) {
            qputenv("HOME", QFile::encodeName(Home));
            qputenv("XDG_CONFIG_HOME", QFile::encodeName(Home + "/.config"));
        }
        ~THome() {
            qputenv("HOME", home);
            if (config.isEmpty()) qunsetenv("XDG_CONFIG_HOME");
            else qputenv("XDG_CONFIG_HOME", config);
        }
    } env(home);
    struct TFolderPictures {
        TFolderPictures() { app::FolderThumbnailClass = &app::TImageFolderThumbnail::Make; }
        ~TFolderPictures() {
            delete app::ApplicationMainForm();
            app::FolderThumbnailClass = nullptr;
        }
    } folderPictures;
    for (const QString& name : {pictures + "/a.png", pictures + "/trip/b.png"}) {
        MakeFolder(QFileInfo(name).path());
        ASSERT_TRUE(apptest::SaveBitmap(*apptest::SolidBitmap(60, 40, 200, 30, 30), name));
    }

    ASSERT_TRUE(Start({root_ + "/gone"}));
    EXPECT_EQ(ShownProblem(), "\"" + root_ + "/gone\" cannot be opened: there is no such file or folder.");
    clock_->Advance(100);
    EXPECT_EQ(MainTree()->SelectedPath(), pictures);
    auto* page = dynamic_cast<app::TImageBrowseFrame*>(
        dynamic_cast<app::TMainForm*>(app::ApplicationMainForm())->CurrentFrame());
    ASSERT_NE(page, nullptr);
    app::TxThumbnails& thumbs = page->Thumbnails();
    ASSERT_EQ(thumbs.Count(), 2);
    // The folder's collage decodes its photos first: on a loaded machine that takes its time.
    EXPECT_TRUE(apptest::WaitFor(
        [&] {
            for (int i = 0; i < thumbs.Count(); ++i)
                if (thumbs.GetImage(i)->State() != app::TThumbnailState::tsLoaded) return false;
            return true;
        },
        60000));
}

// A start with an argument that names nothing must not cost the user the folder shown last.
TEST_F(StartupTest, AnArgumentThatCannotBeOpenedKeepsTheStoredFolder) {
    struct Case {
        const char* what;
        QString argument;
        QString problem;
    };
    const QString missingBytes = photos_ + platform::DecodeFileName("/caf\xe9");
    const Case cases[] = {
        {"a missing path", root_ + "/gone", "\"" + root_ + "/gone\" cannot be opened: there is no such file or folder."},
        {"an option", "--help", "\"--help\" cannot be opened: there is no such file or folder."},
        {"a missing name that is not UTF-8", missingBytes,
         "\"" + missingBytes + "\" cannot be opened: there is no such file or folder."},
    };
    for (const Case& c : cases) {
        common::IXMLIni& ini = Project().DesktopIni();
        ASSERT_TRUE(ini.OpenKey("Desktop\\ShellTree", true));
        ini.WriteString("Path", photos_);
        app::SetStartArguments({c.argument});
        ASSERT_TRUE(app::ProcessViewerCommandLine({c.argument})) << c.what;
        EXPECT_EQ(MainTree()->SelectedPath(), photos_) << c.what;
        clock_->Advance(100);
        EXPECT_EQ(MainTree()->SelectedPath(), photos_) << c.what;
        EXPECT_EQ(ShownProblem(), c.problem) << c.what;
        // Closing saves the layout: the stored folder is the one shown.
        app::ApplicationMainForm()->close();
        delete app::ApplicationMainForm();
        ASSERT_TRUE(ini.OpenKey("Desktop\\ShellTree", false));
        EXPECT_EQ(ini.ReadString("Path", QString()), photos_) << c.what;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(w))
                delete w;
    }
}

TEST_F(StartupTest, FileArgumentLoadsItsFolderAndOpensTheViewer) {
    TBusRecorder<app::TFileNotify> notices;
    Project().FFileView = [](QWidget*) { return new TRecordingViewer; };
    ASSERT_TRUE(Start({photos_ + "/b.png"}));

    EXPECT_EQ(app::ViewerCommandKeys()->ViewFile, photos_ + "/b.png");
    // Files only: the viewer steps through images.
    QStringList listed = Listed();
    listed.sort();
    EXPECT_EQ(listed, QStringList({photos_ + "/a.jpg", photos_ + "/b.png"}));
    EXPECT_EQ(TRecordingViewer::made, 1);
    auto* viewer = dynamic_cast<TRecordingViewer*>(app::ApplicationMainForm());
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->shown, QStringList({photos_ + "/b.png"}));
    ASSERT_EQ(notices.Received.size(), 1u);
    EXPECT_TRUE(notices.Received[0].CheckedFiles.isEmpty());
}

// The argument carries the name's bytes (as the program decodes argv): a name that is not UTF-8 opens.
TEST_F(StartupTest, FileArgumentWhoseNameIsNotUtf8OpensInTheViewer) {
    const QByteArray raw = platform::EncodeFileName(photos_) + "/c\xff\xfe.jpg";
    const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    const QString file = platform::DecodeFileName(raw);
    Project().FFileView = [](QWidget*) { return new TRecordingViewer; };
    ASSERT_TRUE(Start({file}));
    EXPECT_TRUE(app::StartArgumentProblem(file).isEmpty());
    EXPECT_EQ(app::ViewerCommandKeys()->ViewFile, file);
    auto* viewer = dynamic_cast<TRecordingViewer*>(app::ApplicationMainForm());
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->shown, QStringList({file}));
    EXPECT_EQ(platform::EncodeFileName(viewer->shown.value(0)), raw);
    ::unlink(raw.constData());
}

// The folder the program was started in, for the scope of a test.
struct TStartFolder {
    QByteArray before;
    explicit TStartFolder(const QString& Folder) {
        char* cwd = ::getcwd(nullptr, 0);
        before = cwd ? QByteArray(cwd) : QByteArray("/");
        std::free(cwd);
        EXPECT_EQ(::chdir(platform::EncodeFileName(Folder).constData()), 0);
    }
    ~TStartFolder() { EXPECT_EQ(::chdir(before.constData()), 0); }
};

// The arguments as the shell hands them over, in the folder the program was started in: however a
// file is spelt, the viewer lists the folder's names once and stands on the file.
TEST_F(StartupTest, FileArgumentRelativeToTheStartFolderIsListedOnce) {
    TStartFolder startFolder(root_);
    Project().FFileView = [](QWidget* Owner) { return new app::TImageViewForm(Owner); };
    const QString file = photos_ + "/b.png";
    for (const char* spelt : {"photos/b.png", "./photos/b.png", "photos/sub/../b.png", "photos//b.png", "photos/./b.png"}) {
        const char* argv[] = {"glimmerlook", spelt};
        const QStringList arguments = app::CommandLineArguments(2, argv);
        EXPECT_EQ(arguments, QStringList{file}) << spelt;
        ASSERT_TRUE(Start(arguments)) << spelt;
        auto* viewer = dynamic_cast<app::TImageViewForm*>(app::ApplicationMainForm());
        ASSERT_NE(viewer, nullptr) << spelt;
        EXPECT_EQ(viewer->ImageViewFrame->ImageList, QStringList({photos_ + "/a.jpg", file})) << spelt;
        EXPECT_EQ(viewer->CurrentFile(), file) << spelt;
        delete viewer;
    }
    // A folder is made absolute too; what names nothing stays as typed, for the message about it.
    struct Case {
        const char* spelt;
        QString expected;
    };
    const Case cases[] = {
        {"photos/", photos_}, {".", root_}, {"photos/gone.jpg", "photos/gone.jpg"}, {"--help", "--help"}};
    for (const Case& c : cases) {
        const char* argv[] = {"glimmerlook", c.spelt};
        EXPECT_EQ(app::CommandLineArguments(2, argv), QStringList{c.expected}) << c.spelt;
    }
    // A name that is not UTF-8 keeps its bytes.
    const QByteArray raw = "photos/c\xff.jpg";
    const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    const char* argv[] = {"glimmerlook", raw.constData()};
    const QStringList arguments = app::CommandLineArguments(2, argv);
    ASSERT_EQ(arguments.size(), 1);
    EXPECT_EQ(platform::EncodeFileName(arguments[0]), platform::EncodeFileName(root_) + "/" + raw);
    ::unlink(raw.constData());
}

// "lnk/.." through a link to a folder elsewhere is, for the system, the parent of the link's target,
// not the folder that holds the link: the argument names the file the system opens there (cleaning
// the text would name another file of the same name), and the viewer shows that one among its
// neighbours.
TEST_F(StartupTest, FileArgumentThroughALinkNamesTheFileTheSystemOpens) {
    const QString elsewhere = MakeFolder(root_ + "/elsewhere");
    MakeFolder(elsewhere + "/target");
    MakeFile(elsewhere + "/b.png", "the other b");
    MakeFile(elsewhere + "/c.jpg");
    ASSERT_EQ(::symlink(platform::EncodeFileName(elsewhere + "/target").constData(),
                        platform::EncodeFileName(photos_ + "/lnk").constData()), 0);
    // The file a path names, as the system finds it.
    const auto identity = [](const QString& Path) {
        struct stat st {};
        EXPECT_EQ(::stat(platform::EncodeFileName(Path).constData(), &st), 0) << Path.toStdString();
        return std::pair(st.st_dev, st.st_ino);
    };
    ASSERT_NE(identity(elsewhere + "/b.png"), identity(photos_ + "/b.png"));
    TStartFolder startFolder(root_);
    Project().FFileView = [](QWidget* Owner) { return new app::TImageViewForm(Owner); };
    for (const char* spelt : {"photos/lnk/../b.png", "photos/./lnk/../b.png"}) {
        SCOPED_TRACE(spelt);
        const char* argv[] = {"glimmerlook", spelt};
        const QStringList arguments = app::CommandLineArguments(2, argv);
        ASSERT_EQ(arguments.size(), 1);
        EXPECT_TRUE(arguments[0].startsWith(u'/')) << arguments[0].toStdString();
        EXPECT_EQ(identity(arguments[0]), identity(elsewhere + "/b.png")) << arguments[0].toStdString();
        ASSERT_TRUE(Start(arguments));
        auto* viewer = dynamic_cast<app::TImageViewForm*>(app::ApplicationMainForm());
        ASSERT_NE(viewer, nullptr);
        EXPECT_EQ(identity(viewer->CurrentFile()), identity(elsewhere + "/b.png")) << viewer->CurrentFile().toStdString();
        const QStringList listed = viewer->ImageViewFrame->ImageList;
        ASSERT_EQ(listed.size(), 2) << listed.join(' ').toStdString();
        EXPECT_EQ(identity(listed[0]), identity(elsewhere + "/b.png"));
        EXPECT_EQ(identity(listed[1]), identity(elsewhere + "/c.jpg"));
        delete viewer;
    }
}

TEST_F(StartupTest, FileArgumentWithoutViewerShowsItsFolder) {
    ASSERT_TRUE(Start({photos_ + "/a.jpg"}));
    EXPECT_EQ(app::ViewerCommandKeys()->ViewFile, photos_ + "/a.jpg");
    EXPECT_EQ(app::ApplicationMainForm()->objectName(), "ImageMainForm");
    clock_->Advance(100);
    EXPECT_EQ(MainTree()->SelectedPath(), photos_);
}

// What the running program was sent, in order.
struct TSentLog {
    QStringList entries;
    QStringList listedAtFileNotice;
    void Path(common::TMessageBus2*, const app::TShellTreePath& m) { entries << "path " + m.Value; }
    void Delay(common::TMessageBus2*, const app::TShellTreePathDelay& m) { entries << "delay " + m.Value; }
    void File(common::TMessageBus2*, const app::TFileNotify& m) {
        entries << "file " + m.ViewFile;
        listedAtFileNotice = ListedPaths(app::ProjectData()->Files());
        listedAtFileNotice.sort();
    }
    TSentLog() {
        common::MessageBus().Subscribe<app::TShellTreePath>(this, &TSentLog::Path);
        common::MessageBus().Subscribe<app::TShellTreePathDelay>(this, &TSentLog::Delay);
        common::MessageBus().Subscribe<app::TFileNotify>(this, &TSentLog::File);
    }
    ~TSentLog() { common::MessageBus().Unsubscribe(this); }
};

TEST_F(StartupTest, HandedOverArguments) {
    struct Case {
        const char* what;
        QStringList cmdLine;
        QStringList sent;
    };
    const Case cases[] = {
        {"nothing", {}, {}},
        {"a folder", {photos_, photos_ + "/a.jpg"}, {"delay " + photos_}},
        {"a missing path (reported, still sent)", {root_ + "/gone"}, {"delay " + root_ + "/gone"}},
        {"a file", {photos_ + "/a.jpg"}, {"path " + photos_ + "/", "file " + photos_ + "/a.jpg"}},
    };
    for (const Case& c : cases) {
        TSentLog log;
        app::CmdLineReceived(c.cmdLine);
        EXPECT_EQ(log.entries, c.sent) << c.what;
    }
}

TEST_F(StartupTest, HandedOverFileReachesTheTreeBeforeTheViewer) {
    ASSERT_FALSE(Start({}));
    app::SetApplicationMainForm(new app::TMainForm());
    TSentLog log;
    app::CmdLineReceived({photos_ + "/a.jpg"});
    EXPECT_EQ(MainTree()->SelectedPath(), photos_);
    // The tree loaded the folder as it does for a chosen folder, before the file was sent.
    EXPECT_EQ(log.listedAtFileNotice, QStringList({photos_ + "/a.jpg", photos_ + "/b.png", photos_ + "/sub/"}));
}

TEST_F(StartupTest, HandedOverFileWithoutTreeLoadsItsFolderFirst) {
    // A viewer is the main window: no tree would load the file's folder.
    Project().FFileView = [](QWidget*) { return new TRecordingViewer; };
    ASSERT_TRUE(Start({root_ + "/other.jpg"}));  // a missing file: the folder window...
    delete app::ApplicationMainForm();           // ...which the viewer has replaced
    ASSERT_FALSE(app::TShellTreeFrame::AnyExists());
    Project().Files().Clear();

    TSentLog log;
    app::CmdLineReceived({photos_ + "/b.png"});
    EXPECT_EQ(log.listedAtFileNotice, QStringList({photos_ + "/a.jpg", photos_ + "/b.png"}));
}

TEST_F(StartupTest, UnitsStartTheThumbnailEngineAndEndItsRunsBeforeTheProject) {
    const QStringList arguments{QStringLiteral("glimmerlook")};
    const int users = imaging::IELibraryUsers();
    app::InitUnits(arguments, QCoreApplication::applicationFilePath());
    EXPECT_GT(imaging::IELibraryUsers(), users);
    // The built-in camera-raw row makes room for the plug-in; ".thm" previews read as JPEG.
    EXPECT_EQ(imaging::IEFormatRegistryFind(20), nullptr);
    EXPECT_EQ(imaging::IEFormatRegistryFindByExt("thm"), imaging::IEFormatRegistryFindByExt("jpg"));
    app::FinalizeUnits();
    EXPECT_EQ(imaging::IELibraryUsers(), users);

    // A run still going when the program ends is stopped by the shut-down, and the collection
    // (freed after it, with the project) no longer hears from it.
    app::InitUnits(arguments, QCoreApplication::applicationFilePath());
    {
        app::TxThumbnails thumbs(&app::TImageThumbnail::Make, &Project());
        thumbs.Load(QStringList{photos_ + "/a.jpg", photos_ + "/b.png"});
        thumbs.ReadImages();
        EXPECT_EQ(app::ThumbnailTaskManager().Count(), 1);
        app::FinalizeUnits();
        EXPECT_EQ(app::ThumbnailTaskManager().Count(), 0);
        QCoreApplication::processEvents();
    }
    CloseProject();
}

} // namespace
