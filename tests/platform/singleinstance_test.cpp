#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/ui/singleinstance.h"
#include "eventloop.h"

using namespace platform;

namespace {

// Each test talks over a runtime folder of its own, so it never meets a running program.
class SingleInstance : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(runtime.isValid());
        QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        oldRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
        appID = QStringLiteral("GlimmerTest%1").arg(QCoreApplication::applicationPid());
    }
    void TearDown() override {
        if (oldRuntime.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", oldRuntime);
    }

    // Starts the first instance and records what it is handed.
    void StartFirst(TAppInstances& first) {
        ASSERT_EQ(first.Check({}), TAppInstances::TCheck::First) << first.ErrorString().toStdString();
        first.OnCmdLineReceived = [this](const QStringList& cmdLine) { received = cmdLine; };
    }

    QTemporaryDir runtime;
    QByteArray oldRuntime;
    QString appID;
    std::optional<QStringList> received;
};

} // namespace

TEST_F(SingleInstance, ALaterStartHandsOverItsFirstArgumentAsOneAbsolutePath) {
    TAppInstances first(appID);
    StartFirst(first);
    EXPECT_TRUE(first.ServerName().startsWith(runtime.path() + "/"));
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(first.ServerName()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u) << "the socket is this user's only";

    const QString cwd = QDir::currentPath();
    const struct {
        const char* name;
        QStringList arguments;
        QStringList expected;
    } cases[] = {
        {"no argument", {}, {}},
        {"absolute file", {"/home/u/Pictures/a b.jpg"}, {"/home/u/Pictures/a b.jpg"}},
        {"relative, later arguments ignored", {"holiday/x.jpg", "--second", "third"}, {cwd + "/holiday/x.jpg"}},
        {"looks like an option, still a path", {"-Debug"}, {cwd + "/-Debug"}},
        {"non-ASCII", {QString::fromUtf8("/tmp/\xC3\xA9t\xC3\xA9")}, {QString::fromUtf8("/tmp/\xC3\xA9t\xC3\xA9")}},
        {"too long to be a path", {"/" + QString(TAppInstances::MaxPayload, 'x')}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        received.reset();
        TAppInstances second(appID);
        EXPECT_EQ(second.Check(c.arguments), TAppInstances::TCheck::HandedOver);
        ASSERT_TRUE(ProcessEventsUntil([&] { return received.has_value(); }));
        EXPECT_EQ(*received, c.expected);
    }
}

TEST_F(SingleInstance, MalformedMessagesAreDroppedAndTheServerKeepsWorking) {
    TAppInstances first(appID);
    StartFirst(first);
    auto header = [](quint32 n) {
        return QByteArray().append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
    };
    const std::pair<const char*, QByteArray> cases[] = {
        {"length above the cap", header(TAppInstances::MaxPayload + 1) + QByteArray(TAppInstances::MaxPayload + 1, 'a')},
        {"NUL inside", header(9) + QByteArray("/tmp/a\0-x", 9)},
        {"more than announced", header(2) + "/tmp/abc"},
        {"huge length", header(0xFFFFFFFF) + "/x"},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        received.reset();
        QLocalSocket raw;
        raw.connectToServer(first.ServerName());
        ASSERT_TRUE(raw.waitForConnected(5000));
        raw.write(bytes);
        raw.waitForBytesWritten(5000);
        // the server closes the connection without delivering anything
        ASSERT_TRUE(ProcessEventsUntil([&] { return raw.state() == QLocalSocket::UnconnectedState; }));
        DrainEvents();
        EXPECT_FALSE(received.has_value());
    }
    TAppInstances second(appID);
    EXPECT_EQ(second.Check({"/tmp/after"}), TAppInstances::TCheck::HandedOver);
    ASSERT_TRUE(ProcessEventsUntil([&] { return received.has_value(); }));
    EXPECT_EQ(*received, QStringList{"/tmp/after"});
}

TEST_F(SingleInstance, ASocketLeftByACrashedInstanceDoesNotBlockTheNextStart) {
    auto probe = std::make_unique<TAppInstances>(appID);
    StartFirst(*probe);
    const QByteArray path = QFile::encodeName(probe->ServerName());
    probe.reset(); // stop listening ...

    // ... and leave a socket file nobody listens on, as a killed process does.
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(size_t(path.size()), sizeof address.sun_path);
    memcpy(address.sun_path, path.constData(), size_t(path.size()));
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(fd);
    ASSERT_TRUE(QFile::exists(QFile::decodeName(path)));

    TAppInstances next(appID);
    EXPECT_EQ(next.Check({}), TAppInstances::TCheck::First) << next.ErrorString().toStdString();
}

TEST_F(SingleInstance, ARuntimeFolderOthersCanEnterIsNotUsed) {
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                                              QFile::ExeOther);
    auto first = std::make_unique<TAppInstances>(appID);
    ASSERT_EQ(first->Check({}), TAppInstances::TCheck::First) << first->ErrorString().toStdString();
    EXPECT_FALSE(first->ServerName().startsWith(runtime.path() + "/"));
    const QString ownFolder = QFileInfo(first->ServerName()).absolutePath();
    struct stat st {};
    ASSERT_EQ(lstat(QFile::encodeName(ownFolder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
    EXPECT_EQ(st.st_uid, getuid());
    first.reset();
    QDir(ownFolder).removeRecursively();
}

namespace {

// An instance that is ending, as the next start meets it: alive, holding the life lock, listening
// (or not) but never answering. It reads what a start sends and, when asked, then goes.
class TEndingInstance {
public:
    TEndingInstance(const QString& serverName, const QString& lifeLockName, bool listening, bool endOnArgument) {
        lock_ = ::open(QFile::encodeName(lifeLockName).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        EXPECT_GE(lock_, 0);
        EXPECT_EQ(::flock(lock_, LOCK_EX | LOCK_NB), 0);
        if (!listening) return;
        QLocalServer::removeServer(serverName);
        server_ = std::make_unique<QLocalServer>();
        EXPECT_TRUE(server_->listen(serverName));
        QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this, endOnArgument] {
            while (QLocalSocket* socket = server_->nextPendingConnection()) {
                QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket, endOnArgument] {
                    read_ += socket->readAll();
                    if (endOnArgument && read_.size() >= 4 && read_.size() >= 4 + qsizetype(uchar(read_[3]))) End();
                });
            }
        });
    }
    ~TEndingInstance() { End(); }
    // Goes as a process ends: its connections and its lock with it.
    void End() {
        if (server_) {
            server_->close();
            for (QLocalSocket* socket : server_->findChildren<QLocalSocket*>()) socket->abort();
        }
        if (lock_ >= 0) ::close(lock_);
        lock_ = -1;
    }
    bool Gone() const { return lock_ < 0; }
    const QByteArray& Read() const { return read_; }

private:
    int lock_ = -1;
    std::unique_ptr<QLocalServer> server_;
    QByteArray read_;
};

} // namespace

// A start while an earlier instance is still ending (its window closed, a worker still being
// waited for) is not lost: it waits until that instance has gone and then is the first itself.
// Its argument is never counted as taken by an instance that only read it.
TEST_F(SingleInstance, ALaterStartTakesThePlaceOfAnInstanceThatIsEnding) {
    QString serverName, lifeLockName;
    {
        TAppInstances probe(appID);
        StartFirst(probe);
        serverName = probe.ServerName();
        lifeLockName = probe.LifeLockName();
    }
    {
        SCOPED_TRACE("still listening, reads the argument, answers nothing, then goes");
        TEndingInstance ending(serverName, lifeLockName, /*listening=*/true, /*endOnArgument=*/true);
        TAppInstances next(appID);
        EXPECT_EQ(next.Check({"/tmp/a.jpg"}), TAppInstances::TCheck::First) << next.ErrorString().toStdString();
        EXPECT_TRUE(ending.Gone());
        EXPECT_EQ(ending.Read().mid(4), QByteArray("/tmp/a.jpg"));

        // The new instance answers the start after it.
        received.reset();
        next.OnCmdLineReceived = [this](const QStringList& cmdLine) { received = cmdLine; };
        TAppInstances third(appID);
        EXPECT_EQ(third.Check({"/tmp/b.jpg"}), TAppInstances::TCheck::HandedOver);
        ASSERT_TRUE(ProcessEventsUntil([&] { return received.has_value(); }));
        EXPECT_EQ(*received, QStringList{"/tmp/b.jpg"});
    }
    {
        SCOPED_TRACE("a real instance whose event loop has ended, gone a moment later");
        auto first = std::make_unique<TAppInstances>(appID);
        StartFirst(*first);
        first->StopAnswering();
        bool gone = false;
        // Runs only once the next start waits: it must not take over while the first still lives.
        QTimer::singleShot(0, [&] {
            first.reset();
            gone = true;
        });
        TAppInstances next(appID);
        EXPECT_EQ(next.Check({"/tmp/c.jpg"}), TAppInstances::TCheck::First) << next.ErrorString().toStdString();
        EXPECT_TRUE(gone);
    }
}

// An instance that neither answers nor ends within the wait is reported, not taken for one that
// took the argument.
TEST_F(SingleInstance, AnInstanceThatNeitherAnswersNorEndsIsReported) {
    QString serverName, lifeLockName;
    {
        TAppInstances probe(appID);
        StartFirst(probe);
        serverName = probe.ServerName();
        lifeLockName = probe.LifeLockName();
    }
    for (const bool listening : {true, false}) {
        SCOPED_TRACE(listening ? "listening" : "not listening");
        TEndingInstance hung(serverName, lifeLockName, listening, /*endOnArgument=*/false);
        TAppInstances next(appID);
        EXPECT_EQ(next.Check({"/tmp/a.jpg"}, /*endingWait_ms=*/200), TAppInstances::TCheck::NotAnswering);
        EXPECT_FALSE(next.ErrorString().isEmpty());
        EXPECT_FALSE(hung.Gone());
    }
}
