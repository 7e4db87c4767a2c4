#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "platform/rtl/filenamecodec.h"
#include "platform/ui/shellops.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <iterator>
#include <thread>

using namespace platform;

namespace {

class ShellOps : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(root.isValid()); }

    QString Path(const QString& relative) const { return root.filePath(relative); }

    void Write(const QString& relative, const QByteArray& data) const {
        QDir().mkpath(QFileInfo(Path(relative)).absolutePath());
        QFile file(Path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }
    QByteArray Read(const QString& relative) const {
        QFile file(Path(relative));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // Nothing but the expected names: no temporary copy left behind.
    QStringList Names(const QString& relative) const {
        return QDir(Path(relative)).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }

    QTemporaryDir root;
};

TShellResult Copy(const QStringList& s, const QString& d, TConfirmReplace c) { return ShellCopy(s, d, std::move(c)); }

// The permission bits of the entry itself (a link's own, not its target's).
mode_t ModeOf(const QString& path) {
    struct stat st {};
    return ::lstat(EncodeFileName(path).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
}
TShellResult Move(const QStringList& s, const QString& d, TConfirmReplace c) { return ShellMove(s, d, std::move(c)); }

} // namespace

TEST_F(ShellOps, CopyAndMoveFilesIntoAFolderAskingBeforeReplacing) {
    struct Case {
        const char* name;
        TShellResult (*operation)(const QStringList&, const QString&, TConfirmReplace);
        bool replace;        // the answer to the question
        bool sourceRemains;  // after a completed operation
    };
    const Case cases[] = {
        {"copy, replace", Copy, true, true},
        {"copy, keep", Copy, false, true},
        {"move, replace", Move, true, false},
        {"move, keep", Move, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(Path("src")).removeRecursively();
        QDir(Path("dst")).removeRecursively();
        Write("src/a.jpg", "new picture");
        Write("src/b.jpg", "second");
        Write("dst/a.jpg", "old picture");
        const QDateTime stamp = QDateTime::fromSecsSinceEpoch(1600000000);
        {
            QFile file(Path("src/b.jpg"));
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            file.setFileTime(stamp, QFileDevice::FileModificationTime);
        }
        QStringList asked;
        const TShellResult result = c.operation({Path("src/a.jpg"), Path("src/b.jpg")}, Path("dst"),
                                                [&](const QString&, const QString& target) {
                                                    asked << QFileInfo(target).fileName();
                                                    return c.replace;
                                                });
        EXPECT_EQ(asked, QStringList{"a.jpg"});
        EXPECT_EQ(Read("dst/a.jpg"), c.replace ? "new picture" : "old picture");
        EXPECT_EQ(Read("dst/b.jpg"), "second");
        EXPECT_EQ(QFileInfo(Path("dst/b.jpg")).lastModified(), stamp);
        EXPECT_EQ(Names("dst"), (QStringList{"a.jpg", "b.jpg"}));
        EXPECT_EQ(QFileInfo::exists(Path("src/b.jpg")), c.operation == Copy);
        EXPECT_EQ(QFileInfo::exists(Path("src/a.jpg")), c.sourceRemains);
        EXPECT_EQ(result.Failed, c.replace ? QStringList() : QStringList{Path("src/a.jpg")});
    }
}

TEST_F(ShellOps, RefusesToCopyOntoItselfOrIntoItself) {
    Write("photos/a.jpg", "picture");
    Write("photos/inner/b.jpg", "inner");
    auto yes = [](const QString&, const QString&) { return true; };

    TShellResult sameFile = ShellCopy({Path("photos/a.jpg")}, Path("photos"), yes);
    EXPECT_EQ(sameFile.Failed, QStringList{Path("photos/a.jpg")});
    EXPECT_FALSE(sameFile.Error.isEmpty());
    EXPECT_EQ(Read("photos/a.jpg"), "picture"); // a careless copy would have emptied it

    for (const QString& into : {Path("photos/inner"), Path("photos")}) {
        SCOPED_TRACE(into.toStdString());
        for (auto operation : {Copy, Move}) {
            const TShellResult result = operation({Path("photos")}, into, yes);
            EXPECT_EQ(result.Failed, QStringList{Path("photos")});
        }
    }
    EXPECT_EQ(Names("photos/inner"), QStringList{"b.jpg"});
    EXPECT_EQ(Read("photos/inner/b.jpg"), "inner");
}

TEST_F(ShellOps, FoldersTravelWithTheirContentsAndMergeIntoAnExistingOne) {
    Write("album/one.jpg", "1");
    Write("album/sub/two.jpg", "2");
    Write("album/.hidden", "h");
    ASSERT_TRUE(QFile::link("one.jpg", Path("album/link.jpg")));
    Write("target/album/three.jpg", "3");
    // The folder merged into keeps its own mode; the one made inside it takes its source's.
    ASSERT_EQ(::chmod(EncodeFileName(Path("album")).constData(), 0700), 0);
    ASSERT_EQ(::chmod(EncodeFileName(Path("album/sub")).constData(), 0750), 0);
    ASSERT_EQ(::chmod(EncodeFileName(Path("target/album")).constData(), 0755), 0);

    const TShellResult copied = ShellCopy({Path("album")}, Path("target"));
    EXPECT_TRUE(copied.Ok()) << copied.Error.toStdString();
    EXPECT_EQ(ModeOf(Path("target/album")), mode_t(0755));
    EXPECT_EQ(ModeOf(Path("target/album/sub")), mode_t(0750));
    EXPECT_EQ(copied.Entries, 4);  // the files and the link: the folders gone through are none
    EXPECT_EQ(Names("target/album"), (QStringList{".hidden", "link.jpg", "one.jpg", "sub", "three.jpg"}));
    EXPECT_EQ(Read("target/album/sub/two.jpg"), "2");
    EXPECT_TRUE(QFileInfo(Path("target/album/link.jpg")).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(Path("album/one.jpg")));

    const TShellResult moved = ShellMove({Path("album")}, Path("moved"));
    EXPECT_FALSE(moved.Ok()); // no such destination folder
    QDir().mkpath(Path("moved"));
    const TShellResult moved2 = ShellMove({Path("album")}, Path("moved"));
    EXPECT_TRUE(moved2.Ok()) << moved2.Error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(Path("album")));
    EXPECT_EQ(Read("moved/album/sub/two.jpg"), "2");
}

// The list names a folder with a "/" at its end. Such a folder is put into the destination as
// itself, as it is without the "/": its photos are not spread loose there, where two folders'
// photos of one name would meet, and it keeps its mode. Moves also to another file system (the
// shared-memory folder, where it is one).
TEST_F(ShellOps, AFolderNamedWithASlashAtItsEndTravelsAsItself) {
    QTemporaryDir other(QStringLiteral("/dev/shm/shellops-XXXXXX"));
    struct Case {
        const char* name;
        TShellResult (*operation)(const QStringList&, const QString&, TConfirmReplace);
        bool otherFileSystem;
        int entries;  // a move within one file system renames each folder whole
    };
    for (const Case& c : {Case{"copy", Copy, false, 3}, Case{"move", Move, false, 2}, Case{"move elsewhere", Move, true, 3}}) {
        if (c.otherFileSystem && !other.isValid()) continue;
        for (const char* end : {"/", "", "//"}) {
            SCOPED_TRACE(std::string(c.name) + " with \"" + end + "\"");
            QDir(Path("src")).removeRecursively();
            Write("src/album/a.jpg", "album a");
            Write("src/album/b.jpg", "album b");
            Write("src/trip/a.jpg", "trip a");
            ASSERT_EQ(::chmod(EncodeFileName(Path("src/album")).constData(), 0700), 0);
            const QString dst = (c.otherFileSystem ? other.path() : Path("dst")) + QStringLiteral("/into");
            QDir(dst).removeRecursively();
            QDir().mkpath(dst);
            const QStringList sources{Path("src/album") + end, Path("src/trip") + end};
            // Nothing is to be replaced: the two folders' photos of one name never meet.
            const TShellResult result = c.operation(sources, dst, [](const QString&, const QString& target) {
                ADD_FAILURE() << "asked to replace " << target.toStdString();
                return false;
            });
            EXPECT_TRUE(result.Ok()) << result.Error.toStdString();
            EXPECT_EQ(result.Done, sources);
            EXPECT_EQ(result.Entries, c.entries);
            EXPECT_EQ(QDir(dst).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
                      (QStringList{"album", "trip"}));
            for (const auto& [file, data] : {std::pair{"/album/a.jpg", "album a"}, std::pair{"/album/b.jpg", "album b"},
                                             std::pair{"/trip/a.jpg", "trip a"}}) {
                QFile copy(dst + file);
                EXPECT_TRUE(copy.open(QIODevice::ReadOnly)) << file;
                EXPECT_EQ(copy.readAll(), QByteArray(data)) << file;
            }
            EXPECT_EQ(ModeOf(dst + "/album"), mode_t(0700));
            EXPECT_EQ(QFileInfo::exists(Path("src/album")), c.operation == Copy);
        }
    }
}

TEST_F(ShellOps, DeleteMovesIntoTheUsersTrash) {
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", Path("data").toLocal8Bit());
    QDir().mkpath(Path("data"));
    Write("pics/gone.jpg", "bye");

    const TShellResult result = ShellDelete({Path("pics/gone.jpg"), Path("pics/never-there.jpg")});
    EXPECT_EQ(result.Done, QStringList{Path("pics/gone.jpg")});
    EXPECT_EQ(result.Failed, QStringList{Path("pics/never-there.jpg")});
    EXPECT_FALSE(QFileInfo::exists(Path("pics/gone.jpg")));
    EXPECT_EQ(Read("data/Trash/files/gone.jpg"), "bye");

    if (oldData.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", oldData);
}

TEST(ShellOpen, RefusesSchemesThatCouldStartOtherPrograms) {
    for (const char* url : {"smb://server/share", "javascript:alert(1)", "steam://run/1", "ssh://host"}) {
        SCOPED_TRACE(url);
        EXPECT_FALSE(ShellOpen(url));
    }
}

namespace {

// One file to a named target: never over an existing one, the source untouched then; a move
// between two file systems (the shared-memory folder, where it is one) copies and removes.
TEST_F(ShellOps, OneFileToANamedTargetNeverReplaces) {
    QTemporaryDir other(QStringLiteral("/dev/shm/shellops-XXXXXX"));
    struct Case {
        bool Move;
        bool OtherFileSystem;
    } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    int n = 0;
    for (const Case& c : cases) {
        if (c.OtherFileSystem && !other.isValid()) continue;
        SCOPED_TRACE(n);
        const QString folder = c.OtherFileSystem ? other.path() + QStringLiteral("/%1/").arg(n) : Path(QStringLiteral("t%1/").arg(n));
        ++n;
        QDir().mkpath(folder);
        Write("one", "first");
        QFile::remove(folder + "taken");
        QFile taken(folder + "taken");
        ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
        taken.write("kept");
        taken.close();
        const auto step = c.Move ? ShellMoveFileTo : ShellCopyFileTo;
        QString error;
        EXPECT_FALSE(step(Path("one"), folder + "taken", error, {}));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(Read("one"), "first");
        QFile kept(folder + "taken");
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), "kept");
        kept.close();

        error.clear();
        EXPECT_TRUE(step(Path("one"), folder + "new name", error, {})) << error.toStdString();
        QFile placed(folder + "new name");
        ASSERT_TRUE(placed.open(QIODevice::ReadOnly));
        EXPECT_EQ(placed.readAll(), "first");
        EXPECT_EQ(QFileInfo::exists(Path("one")), !c.Move);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name), (QStringList{"new name", "taken"}));
    }
    QString error;
    EXPECT_FALSE(ShellMoveFileTo(Path("missing"), Path("x"), error));
    EXPECT_FALSE(ShellCopyFileTo(Path("t0"), Path("x"), error));  // a folder is no file
}

} // namespace

namespace {

// A pipe, a socket or a device (also behind a link) is never opened as a picture: a pipe would
// block the copy for ever, a link to a device would fill the target disk. It is skipped and named
// among the errors; the rest of its folder is copied, and a move keeps the skipped one in place.
TEST_F(ShellOps, CopiesRegularFilesOnlyAndNamesWhatItSkips) {
    // Should the pipe be opened after all, a writer opens and closes it at once, so the copy sees an
    // empty file (and fails the test) instead of waiting for ever.
    struct TPipe {
        explicit TPipe(const QByteArray& name) : Name(name) {
            Made = ::mkfifo(name.constData(), 0644) == 0;
            if (Made) Writer = std::thread([this] { ::close(::open(Name.constData(), O_WRONLY)); });
        }
        ~TPipe() {
            if (!Made) return;
            // A reader held open until the writer has ended lets it go, whether it is waiting already
            // or has yet to start.
            const int reader = ::open(Name.constData(), O_RDONLY | O_NONBLOCK);
            Writer.join();
            ::close(reader);
            ::unlink(Name.constData());
        }
        QByteArray Name;
        bool Made = false;
        std::thread Writer;
    };
    QDir().mkpath(Path("src/album"));
    Write("src/album/a.jpg", "picture");
    ASSERT_TRUE(QFile::link("/dev/null", Path("src/device.jpg")));
    const int socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray socketName = EncodeFileName(Path("src/album/socket.jpg"));
    ASSERT_LT(size_t(socketName.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketName.constData(), size_t(socketName.size()));
    ASSERT_EQ(::bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    // The move goes to another file system (the shared-memory folder, where it is one): within one,
    // a folder is renamed whole, and nothing in it is opened.
    QTemporaryDir other(QStringLiteral("/dev/shm/shellops-XXXXXX"));
    struct Case {
        const char* name;
        TShellResult (*operation)(const QStringList&, const QString&, TConfirmReplace);
        bool otherFileSystem;
    };
    for (const Case& c : {Case{"copy", Copy, false}, Case{"move", Move, true}}) {
        if (c.otherFileSystem && !other.isValid()) continue;
        SCOPED_TRACE(c.name);
        const QString dst = c.otherFileSystem ? other.path() : Path("dst");
        QDir(dst).removeRecursively();
        QDir().mkpath(dst);
        const auto names = [](const QString& folder) {
            return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        };
        const TPipe topPipe(EncodeFileName(Path("src/photo.jpg")));
        const TPipe innerPipe(EncodeFileName(Path("src/album/pipe.jpg")));
        ASSERT_TRUE(topPipe.Made && innerPipe.Made);
        const QStringList sources{Path("src/photo.jpg"), Path("src/device.jpg"), Path("src/album")};
        const TShellResult result = c.operation(sources, dst, {});
        EXPECT_EQ(result.Failed, sources);
        EXPECT_TRUE(result.Done.isEmpty());
        const QStringList skipped{Path("src/photo.jpg"), Path("src/device.jpg"), Path("src/album/pipe.jpg"),
                                  Path("src/album/socket.jpg")};
        for (const QString& path : skipped)
            EXPECT_EQ(result.Errors.filter(path + QStringLiteral(": Not a regular file")).size(), 1)
                << path.toStdString() << " among " << result.Errors.join(u'\n').toStdString();
        EXPECT_EQ(result.Errors.size(), 4);
        EXPECT_EQ(result.Entries, 5);  // of which the four above failed
        EXPECT_EQ(result.Error, result.Errors.value(0));
        EXPECT_EQ(names(dst), QStringList{"album"});
        EXPECT_EQ(names(dst + "/album"), QStringList{"a.jpg"});
        EXPECT_EQ(Names("src/album"), c.operation == Copy ? (QStringList{"a.jpg", "pipe.jpg", "socket.jpg"})
                                                          : (QStringList{"pipe.jpg", "socket.jpg"}));
        Write("src/album/a.jpg", "picture");

        for (const auto step : {ShellCopyFileTo, ShellMoveFileTo}) {
            QString error;
            EXPECT_FALSE(step(Path("src/photo.jpg"), dst + "/one.jpg", error, {}));
            EXPECT_FALSE(step(Path("src/device.jpg"), dst + "/one.jpg", error, {}));
            EXPECT_TRUE(error.startsWith(QStringLiteral("Not a regular file"))) << error.toStdString();
        }
        EXPECT_EQ(names(dst), QStringList{"album"});
    }
    ::close(socketFd);
}

// Copied and moved folders and files keep their permissions whatever the umask: a private folder
// stays private, a read-only one read-only (with its contents in). Moves also to another file
// system (the shared-memory folder, where it is one).
TEST_F(ShellOps, CopiesKeepThePermissionsOfFoldersAndFiles) {
    QTemporaryDir other(QStringLiteral("/dev/shm/shellops-XXXXXX"));
    const mode_t oldMask = ::umask(022);
    // A move cannot take files out of a read-only folder (unless run by root): those stay for copies.
    const struct {
        const char* path;
        mode_t mode;
        bool moved;
    } entries[] = {{"private", 0700, true},          {"private/shared", 0777, true},
                   {"private/shared/a.jpg", 0666, true}, {"private/b.jpg", 0600, true},
                   {"private/readonly", 0500, false},  {"private/readonly/c.jpg", 0400, false}};
    struct Case {
        const char* name;
        TShellResult (*operation)(const QStringList&, const QString&, TConfirmReplace);
        bool otherFileSystem;
    };
    for (const Case& c : {Case{"copy", Copy, false}, Case{"copy elsewhere", Copy, true}, Case{"move elsewhere", Move, true}}) {
        if (c.otherFileSystem && !other.isValid()) continue;
        SCOPED_TRACE(c.name);
        for (const auto& e : entries) {
            if (c.operation == Move && !e.moved) continue;
            if (QString::fromLatin1(e.path).endsWith(QLatin1String(".jpg")))
                Write(QStringLiteral("src/") + e.path, "picture");
            else
                QDir().mkpath(Path(QStringLiteral("src/") + e.path));
        }
        for (auto e = std::rbegin(entries); e != std::rend(entries); ++e) {
            if (c.operation == Copy || e->moved) {
                ASSERT_EQ(::chmod(EncodeFileName(Path(QStringLiteral("src/") + e->path)).constData(), e->mode), 0);
            }
        }
        const QString dest = c.otherFileSystem ? other.path() + QStringLiteral("/") + c.name : Path(c.name);
        QDir().mkpath(dest);
        const TShellResult result = c.operation({Path("src/private")}, dest, {});
        EXPECT_TRUE(result.Ok()) << result.Error.toStdString();
        for (const auto& e : entries) {
            if (c.operation == Copy || e.moved) {
                EXPECT_EQ(ModeOf(dest + QStringLiteral("/") + e.path), e.mode) << e.path;
            }
        }
        EXPECT_EQ(QFileInfo::exists(Path("src/private")), c.operation == Copy);
        // Opened up again so that the folders can be emptied.
        for (const QString& folder : {Path("src/private"), dest + QStringLiteral("/private")})
            for (const char* inner : {"", "/readonly"}) ::chmod(EncodeFileName(folder + inner).constData(), 0700);
        QDir(Path("src")).removeRecursively();
    }
    ::umask(oldMask);
}

// Cancel stops a copy in the middle of a large file: nothing of it is left at the destination and
// a move (to another file system, where it copies) keeps its source.
TEST_F(ShellOps, CancelStopsInTheMiddleOfAFile) {
    QTemporaryDir other(QStringLiteral("/dev/shm/shellops-XXXXXX"));
    const QByteArray large(4 << 20, 'x');
    const QString source = Path("src/large.tif");
    const auto entries = [](const QString& folder) {
        return QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    };
    struct Case {
        const char* name;
        bool otherFileSystem;
        std::function<bool(const QString& dest, const TShellCancel&)> run;
    };
    const Case cases[] = {
        {"copy", false, [&](const QString& dest, const TShellCancel& cancel) {
             const TShellResult r = ShellCopy({source}, dest, {}, cancel);
             EXPECT_TRUE(r.Cancelled);
             EXPECT_TRUE(r.Errors.isEmpty()) << r.Errors.join(u'\n').toStdString();
             return r.Ok();
         }},
        {"move", true, [&](const QString& dest, const TShellCancel& cancel) {
             const TShellResult r = ShellMove({source}, dest, {}, cancel);
             EXPECT_TRUE(r.Cancelled);
             return r.Ok();
         }},
        {"one file", false, [&](const QString& dest, const TShellCancel& cancel) {
             QString error;
             return ShellCopyFileTo(source, dest + QStringLiteral("/large.tif"), error, cancel);
         }},
        {"one file moved", true, [&](const QString& dest, const TShellCancel& cancel) {
             QString error;
             return ShellMoveFileTo(source, dest + QStringLiteral("/large.tif"), error, cancel);
         }},
    };
    for (const Case& c : cases) {
        if (c.otherFileSystem && !other.isValid()) continue;
        SCOPED_TRACE(c.name);
        const QString dest = (c.otherFileSystem ? other.path() : root.path()) + QStringLiteral("/") + c.name;
        QDir().mkpath(dest);
        Write("src/large.tif", large);
        // True once part of the file has been written under its temporary name.
        const auto halfway = [&] {
            for (const QFileInfo& entry : entries(dest))
                if (entry.size() > 0) return true;
            return false;
        };
        EXPECT_FALSE(c.run(dest, halfway));
        EXPECT_TRUE(entries(dest).isEmpty());
        EXPECT_EQ(Read("src/large.tif").size(), large.size());
    }
}

} // namespace

namespace {

// A destination that takes no files (the kernel's /proc/sys, whatever the user's rights) fails the
// copy with the name of what could not be written there: the source is not to blame and is
// left as it was.
TEST_F(ShellOps, AFailureAtTheDestinationNamesTheDestination) {
    const QString dest = QStringLiteral("/proc/sys");
    if (!QFileInfo(dest).isDir()) GTEST_SKIP() << "no /proc/sys";
    Write("src/photo.jpg", "pixels");
    Write("src/album/inside.jpg", "more");
    const struct {
        const char* name;
        std::function<QString()> run;  // the reason given
        QString source, target;
    } cases[] = {
        {"copy", [&] { return ShellCopy({Path("src/photo.jpg")}, dest).Errors.join(u'\n'); }, Path("src/photo.jpg"),
         dest + "/photo.jpg"},
        {"move", [&] { return ShellMove({Path("src/photo.jpg")}, dest).Errors.join(u'\n'); }, Path("src/photo.jpg"),
         dest + "/photo.jpg"},
        {"folder", [&] { return ShellCopy({Path("src/album")}, dest).Errors.join(u'\n'); }, Path("src/album"),
         dest + "/album"},
        {"one file",
         [&] {
             QString error;
             EXPECT_FALSE(ShellCopyFileTo(Path("src/photo.jpg"), dest + "/renamed.jpg", error));
             return Path("src/photo.jpg") + ": " + error;
         },
         Path("src/photo.jpg"), dest + "/renamed.jpg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString reason = c.run();
        EXPECT_TRUE(reason.startsWith(c.source + ": Cannot write \"" + c.target + "\": ")) << reason.toStdString();
        EXPECT_EQ(reason.count(u'\n'), 0) << reason.toStdString();
        EXPECT_EQ(Read("src/photo.jpg"), "pixels");
        EXPECT_EQ(Read("src/album/inside.jpg"), "more");
    }
}

} // namespace
