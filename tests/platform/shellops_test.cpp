#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "platform/ui/shellops.h"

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

    const TShellResult copied = ShellCopy({Path("album")}, Path("target"));
    EXPECT_TRUE(copied.Ok()) << copied.Error.toStdString();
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
        EXPECT_FALSE(step(Path("one"), folder + "taken", error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(Read("one"), "first");
        QFile kept(folder + "taken");
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), "kept");
        kept.close();

        error.clear();
        EXPECT_TRUE(step(Path("one"), folder + "new name", error)) << error.toStdString();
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
