// The program itself, started as a user starts it: its data folder and files, one instance per
// user with the hand-over of a later start's argument, the folder it comes back to, and a start
// over damaged data files. Each run has a private home; the window closes when the process is
// asked to end (SIGTERM), as at the end of a session.
#include "Common/xmlini.h"
#include "common/qtprinters.h"
#include "guiapp.h"
#include "openwatch.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

#include <vector>
#include <unistd.h>

namespace {

using apptest::WaitFor;

constexpr int kStartMs = 60000;  // a sanitizer build starts slowly on a busy machine

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        program_ = QCoreApplication::applicationDirPath() + "/../app/glimmerlook";
        if (!QFileInfo(program_).isExecutable())
            GTEST_SKIP() << "the program is not built: " << program_.toStdString();
        ASSERT_TRUE(home_.isValid());
        home_.setAutoRemove(true);
        const QString home = QFileInfo(home_.path()).canonicalFilePath();
        ASSERT_TRUE(QDir().mkpath(home + "/run"));
        ASSERT_TRUE(QFile::setPermissions(home + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert("HOME", home);
        env_.insert("XDG_DATA_HOME", home + "/data");
        env_.insert("XDG_CONFIG_HOME", home + "/config");
        env_.insert("XDG_CACHE_HOME", home + "/cache");
        env_.insert("XDG_RUNTIME_DIR", home + "/run");
        env_.insert("QT_QPA_PLATFORM", "offscreen");
        // The program speaks English here, whatever the user's language: the tests read what it says.
        env_.remove("LANGUAGE");
        env_.insert("LC_ALL", "C.UTF-8");
        env_.insert("LANG", "C.UTF-8");
        dataFolder_ = home + "/data/Brindleworks/FernquillGlimmerlook/";
        photos_ = home + "/Photos \u00fc";
        ASSERT_TRUE(QDir().mkpath(photos_ + "/2024"));
        QFile photo(photos_ + "/beach.jpg");
        ASSERT_TRUE(photo.open(QIODevice::WriteOnly));
    }

    void Start(QProcess& process, const QStringList& arguments) {
        process.setProcessEnvironment(env_);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(program_, arguments);
        ASSERT_TRUE(process.waitForStarted(kStartMs));
    }
    // Runs a start that is to hand over and end, in Folder; its exit code.
    int RunToEnd(const QStringList& arguments, const QString& folder = {}) {
        QProcess process;
        process.setWorkingDirectory(folder);
        Start(process, arguments);
        EXPECT_TRUE(process.waitForFinished(kStartMs));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        return process.exitCode();
    }
    // Asks the program to end as a session end does; its exit code.
    int End(QProcess& process) {
        process.terminate();
        EXPECT_TRUE(process.waitForFinished(kStartMs));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        return process.exitCode();
    }
    bool WaitForFile(const QString& path) {
        return WaitFor([&] { return QFile::exists(path); }, kStartMs);
    }
    static unsigned Mode(const QString& path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 0777 : 0;
    }
    QString Stored(const QString& key, const QString& name) {
        common::TXMLIni ini(dataFolder_ + "desktop.xml");
        return ini.OpenKey(key, false) ? ini.ReadString(name, "<none>") : "<no key>";
    }

    QString program_;
    QTemporaryDir home_;
    QProcessEnvironment env_;
    QString dataFolder_;
    QString photos_;
};

TEST_F(ProgramTest, OneInstanceHandsOverAndTheNextStartReturns) {
    // A folder the first start has no reason to list: it shows the home folder, whose sub-folders
    // it may look into, but not deeper.
    const QString handed = photos_ + "/2024";
    TOpenWatch handedOpened(handed);
    QProcess first;
    Start(first, {});
    ASSERT_TRUE(WaitForFile(dataFolder_ + "xThumbnails.sqb"));
    EXPECT_EQ(Mode(dataFolder_), 0700u);

    // A second start gives its folder to the first and ends; the first goes there. The path is
    // relative to where the second start runs.
    EXPECT_EQ(RunToEnd({QFileInfo(photos_).fileName() + "/2024", "ignored"}, QFileInfo(photos_).path()), 0);
    // The browse page lists the folder once it has the hand-over (the tree follows shortly; a
    // program ending before that still remembers where it was sent).
    EXPECT_TRUE(WaitFor([&] { return handedOpened.Listings() >= 1; }, kStartMs));
    EXPECT_EQ(first.state(), QProcess::Running);

    EXPECT_EQ(End(first), 0);
    ASSERT_TRUE(QFile::exists(dataFolder_ + "desktop.xml"));
    EXPECT_EQ(Mode(dataFolder_ + "desktop.xml"), 0600u);
    // A first start opens maximised; the tree is where the second start sent it.
    EXPECT_EQ(Stored("Desktop\\MainForm", "Maximize"), "True");
    EXPECT_EQ(Stored("Desktop\\ShellTree", "Path"), handed);

    // The next start without an argument comes back to that folder. Listings by the first instance
    // while it ended are not the new start's.
    const int before = handedOpened.Listings();
    QProcess again;
    Start(again, {});
    EXPECT_TRUE(WaitFor([&] { return handedOpened.Listings() > before; }, kStartMs));
    EXPECT_EQ(End(again), 0);
}

// Whether a start has connected to the socket the process listens on and the process has not
// taken the connection yet: the kernel lists such a connection under the name the listening socket
// was bound to, without the listening flag.
bool SomeoneConnectedTo(qint64 pid) {
    QSet<QByteArray> inodes;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString& fd : fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)) {
        char target[64] = {};
        const ssize_t n = ::readlink(QFile::encodeName(fds.filePath(fd)).constData(), target, sizeof target - 1);
        const QByteArray link(target, n > 0 ? n : 0);
        if (link.startsWith("socket:[")) inodes << link.mid(8).chopped(1);
    }
    QFile table(QStringLiteral("/proc/net/unix"));
    if (!table.open(QIODevice::ReadOnly)) return false;
    std::vector<QList<QByteArray>> lines;
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 8) lines.push_back(fields);
    }
    constexpr const char* kListening = "00010000";
    for (const auto& listener : lines) {
        if (listener[3] != kListening || !inodes.contains(listener[6])) continue;
        for (const auto& other : lines)
            if (other[7] == listener[7] && other[3] != kListening) return true;
    }
    return false;
}

// A start while the running instance is ending (alive, its locks held, answering nothing, as while
// it waits for a transfer) is not lost: once that instance has gone, the start opens its own
// window, on its argument.
TEST_F(ProgramTest, AStartWhileTheRunningInstanceIsEndingOpensItsWindowOnceThatHasGone) {
    const QString handed = photos_ + "/2024";
    const QString socketName = env_.value("XDG_RUNTIME_DIR") + "/FernquillGlimmerlook.instance";
    TOpenWatch handedOpened(handed);
    QProcess first;
    Start(first, {});
    ASSERT_TRUE(WaitForFile(dataFolder_ + "xThumbnails.sqb"));
    ASSERT_TRUE(WaitForFile(socketName));
    ASSERT_EQ(::kill(pid_t(first.processId()), SIGSTOP), 0);

    QProcess second;
    Start(second, {handed});
    ASSERT_TRUE(WaitFor([&] { return SomeoneConnectedTo(first.processId()) || second.state() != QProcess::Running; }, kStartMs));
    ASSERT_EQ(::kill(pid_t(first.processId()), SIGKILL), 0);
    ASSERT_TRUE(first.waitForFinished(kStartMs));

    EXPECT_TRUE(WaitFor([&] { return handedOpened.Listings() >= 1 || second.state() != QProcess::Running; }, kStartMs));
    EXPECT_GE(handedOpened.Listings(), 1);
    ASSERT_EQ(second.state(), QProcess::Running);
    EXPECT_EQ(End(second), 0);
    EXPECT_EQ(Stored("Desktop\\ShellTree", "Path"), handed);
}

TEST_F(ProgramTest, StartsOverDamagedDataFiles) {
    ASSERT_TRUE(QDir().mkpath(dataFolder_));
    for (const char* name : {"desktop.xml", "xThumbnails.sqb"}) {
        QFile file(dataFolder_ + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<?xml version=\"1.0\"?>\n<Root><Desktop <<< not a settings file nor a database");
    }
    TOpenWatch photosOpened(photos_);
    QProcess program;
    Start(program, {photos_});
    ASSERT_TRUE(WaitForFile(dataFolder_ + "xThumbnails.sqb.damaged"));
    EXPECT_TRUE(WaitFor([&] { return photosOpened.Listings() >= 2; }, kStartMs));
    EXPECT_EQ(End(program), 0);

    // The damaged files are kept aside, and the program wrote a sound settings file.
    EXPECT_TRUE(QFile::exists(dataFolder_ + "desktop.xml.damaged"));
    EXPECT_EQ(Stored("Desktop\\ImageMainForm", "Maximize"), "True");
    EXPECT_EQ(Stored("Desktop\\ShellTree", "Path"), photos_);
}

TEST_F(ProgramTest, AStartArgumentThatNamesNothingKeepsTheFolderShownLast) {
    {
        common::TXMLIni ini(dataFolder_ + "desktop.xml");
        ASSERT_TRUE(ini.OpenKey("Desktop\\ShellTree", true));
        ini.WriteString("Path", photos_);
        ASSERT_TRUE(ini.Flush());
    }
    struct Case {
        const char* what;
        QStringList shellArgument;  // given through the shell: a name need not be UTF-8
        const char* said;
    };
    const Case cases[] = {
        {"a missing path", {"\"$HOME/gone\""}, "/gone\" cannot be opened: there is no such file or folder."},
        {"a missing name that is not UTF-8", {"\"$HOME/$(printf 'caf\\351')\""}, "cannot be opened: there is no such file or folder."},
    };
    for (const Case& c : cases) {
        TOpenWatch photosOpened(photos_);
        QProcess program;
        program.setProcessEnvironment(env_);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start("/bin/sh", {"-c", "exec \"$0\" " + c.shellArgument.join(u' '), program_});
        ASSERT_TRUE(program.waitForStarted(kStartMs));
        // The tree comes back to the stored folder and reads it.
        EXPECT_TRUE(WaitFor([&] { return photosOpened.AnyOpen(); }, kStartMs)) << c.what;
        EXPECT_EQ(End(program), 0);
        EXPECT_TRUE(QString::fromUtf8(program.readAll()).contains(c.said)) << c.what;
        EXPECT_EQ(Stored("Desktop\\ShellTree", "Path"), photos_) << c.what;
    }
}

} // namespace
