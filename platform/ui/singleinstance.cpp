#include "platform/ui/singleinstance.h"

#include "platform/rtl/filenamecodec.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// A connection that has not delivered its argument within this time is dropped.
constexpr int ConnectionTimeout_ms = 5000;
constexpr int HeaderBytes = 4;
// What the running instance answers once it has taken an argument.
constexpr char Answer = '\x06';
// A later start that finds the running instance not listening looks again after this time.
constexpr int RetryInterval_ms = 100;

// A folder only this user can enter: a real folder (not a link), owned by us, no rights for others.
bool IsPrivateFolder(const QByteArray& path) {
    struct stat st {};
    return lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

QByteArray EncodePayload(const QStringList& arguments) {
    QByteArray path;
    if (!arguments.isEmpty() && !arguments.first().isEmpty()) {
        // Made absolute here: the running instance has another working folder.
        path = EncodeFileName(QFileInfo(arguments.first()).absoluteFilePath());  // the name's own bytes
        if (path.size() > TAppInstances::MaxPayload || path.contains('\0')) path.clear();
    }
    const quint32 n = quint32(path.size());
    QByteArray message;
    message.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
    return message + path;
}

void BringToFront() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    QWidget* window = QApplication::activeModalWidget();
    if (!window) window = QApplication::activeWindow();
    if (!window)
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowType() == Qt::Window) {
                window = w;
                break;
            }
    if (!window) return;
    if (window->isMinimized()) window->showNormal();
    window->raise();
    window->activateWindow();
}

} // namespace

struct TAppInstances::Private {
    TAppInstances* q;
    QString appID;
    QString folder;
    QString error;
    QLocalServer* server = nullptr;
    int lifeLock = -1; // the open lock file; locked while this is the running instance
    bool ending = false;

    ~Private() {
        delete server;
        if (lifeLock >= 0) ::close(lifeLock); // lets go of the lock
    }

    // Takes the life lock unless another instance holds it. False with error set when the lock
    // file cannot be opened.
    bool OpenLifeLock() {
        if (lifeLock >= 0) return true;
        lifeLock = ::open(QFile::encodeName(q->LifeLockName()).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                          S_IRUSR | S_IWUSR);
        if (lifeLock < 0) error = QStringLiteral("Cannot open the lock file %1").arg(q->LifeLockName());
        return lifeLock >= 0;
    }
    bool TakeLifeLock() { return ::flock(lifeLock, LOCK_EX | LOCK_NB) == 0; }
    void ReleaseLifeLock() { ::flock(lifeLock, LOCK_UN); }

    enum class TWait { Answered, Retry, TimedOut };

    // Runs the events until one of the socket's signals (when given) or the time is up.
    static void RunEvents(QLocalSocket* socket, qint64 wait_ms) {
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        if (socket) {
            QObject::connect(socket, &QLocalSocket::readyRead, &loop, &QEventLoop::quit);
            QObject::connect(socket, &QLocalSocket::disconnected, &loop, &QEventLoop::quit);
            QObject::connect(socket, &QLocalSocket::errorOccurred, &loop, &QEventLoop::quit);
        }
        timer.start(int(std::clamp<qint64>(wait_ms, 0, INT_MAX)));
        loop.exec();
    }

    // Waits, running the events meanwhile, for the instance the socket reached to answer. When
    // there is no socket, or the connection ends unanswered, it waits one retry interval before
    // the caller looks again. TimedOut once the deadline has passed.
    static TWait WaitForAnswer(QLocalSocket* socket, const QDeadlineTimer& deadline) {
        auto answered = [socket] { return socket && socket->peek(1) == QByteArray(1, Answer); };
        while (socket && !answered() && socket->state() == QLocalSocket::ConnectedState && !deadline.hasExpired())
            RunEvents(socket, deadline.remainingTime());
        if (answered()) return TWait::Answered;
        if (deadline.hasExpired()) return TWait::TimedOut;
        RunEvents(nullptr, std::min<qint64>(RetryInterval_ms, deadline.remainingTime()));
        return deadline.hasExpired() ? TWait::TimedOut : TWait::Retry;
    }

    bool MakeFolder() {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        if (!runtime.isEmpty() && IsPrivateFolder(runtime)) {
            folder = QFile::decodeName(runtime);
            return true;
        }
        const QString own = QDir::tempPath() + QLatin1Char('/') + appID + QLatin1Char('-') + QString::number(getuid());
        const QByteArray encoded = QFile::encodeName(own);
        if (mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST) {
            error = QStringLiteral("Cannot create the folder %1").arg(own);
            return false;
        }
        if (!IsPrivateFolder(encoded)) {
            // Someone else's folder, a link, or open to others: never talk through it.
            error = QStringLiteral("The folder %1 is not private to this user").arg(own);
            return false;
        }
        folder = own;
        return true;
    }

    void Accept() {
        while (QLocalSocket* socket = server->nextPendingConnection()) {
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            QTimer::singleShot(ConnectionTimeout_ms, socket, [socket] { socket->abort(); });
            auto read = [this, socket, buffer] {
                buffer->append(socket->read(HeaderBytes + MaxPayload + 1 - buffer->size()));
                if (buffer->size() < HeaderBytes) return;
                const auto* b = reinterpret_cast<const unsigned char*>(buffer->constData());
                const quint32 n = quint32(b[0]) << 24 | quint32(b[1]) << 16 | quint32(b[2]) << 8 | b[3];
                if (n > quint32(MaxPayload) || buffer->size() > HeaderBytes + qsizetype(n)) {
                    socket->abort(); // not what a second start sends
                    return;
                }
                if (buffer->size() < HeaderBytes + qsizetype(n)) return;
                const QByteArray path = buffer->mid(HeaderBytes);
                buffer->clear();
                if (path.contains('\0') || ending) {
                    socket->abort(); // taken by nobody: the later start goes on by itself
                    return;
                }
                // Answered before the argument is shown: showing it may run a dialog of its own.
                socket->write(QByteArray(1, Answer));
                socket->flush();
                socket->disconnectFromServer();
                Deliver(path.isEmpty() ? QStringList() : QStringList{DecodeFileName(path)});
            };
            QObject::connect(socket, &QLocalSocket::readyRead, socket, read);
            if (socket->bytesAvailable() > 0) read();
        }
    }

    void Deliver(const QStringList& cmdLine) {
        BringToFront();
        if (q->OnCmdLineReceived) q->OnCmdLineReceived(cmdLine);
    }
};

TAppInstances::TAppInstances(const QString& appID) : d(std::make_unique<Private>()) {
    d->q = this;
    d->appID = appID;
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_.-]"));
    d->appID.replace(unsafe, QStringLiteral("_"));
}

TAppInstances::~TAppInstances() = default;

QString TAppInstances::ServerName() const { return d->folder.isEmpty() ? QString() : d->folder + QLatin1Char('/') + d->appID + QStringLiteral(".instance"); }

QString TAppInstances::LifeLockName() const {
    return d->folder.isEmpty() ? QString() : d->folder + QLatin1Char('/') + d->appID + QStringLiteral(".running");
}

void TAppInstances::StopAnswering() {
    d->ending = true;
    if (d->server) d->server->close();
}

QString TAppInstances::ErrorString() const { return d->error; }

TAppInstances::TCheck TAppInstances::Check(const QStringList& arguments, int endingWait_ms) {
    if (d->server) return TCheck::First;
    if (!d->MakeFolder()) return TCheck::Failed;
    if (!d->OpenLifeLock()) return TCheck::Failed;
    const QDeadlineTimer deadline(endingWait_ms);

    for (;;) {
        std::unique_ptr<QLocalSocket> socket;
        {
            // Two starts at the same moment: the lock lets one of them decide at a time, so the
            // second finds the first listening rather than both removing each other's socket.
            QLockFile lock(d->folder + QLatin1Char('/') + d->appID + QStringLiteral(".lock"));
            if (!lock.tryLock(ConnectionTimeout_ms)) {
                d->error = QStringLiteral("Another start holds the instance lock");
                return TCheck::Failed;
            }
            const bool alone = d->TakeLifeLock();
            socket = std::make_unique<QLocalSocket>();
            socket->connectToServer(ServerName());
            if (socket->waitForConnected(ConnectionTimeout_ms)) {
                socket->write(EncodePayload(arguments));
                socket->flush();
                if (alone) {
                    // A listener that holds no life lock: an earlier version, which answers
                    // nothing and takes what it reads.
                    d->ReleaseLifeLock();
                    const bool sent = socket->waitForBytesWritten(ConnectionTimeout_ms) || socket->bytesToWrite() == 0;
                    socket->disconnectFromServer();
                    if (!sent) d->error = socket->errorString();
                    return TCheck::HandedOver;
                }
            } else {
                socket.reset();
                if (alone) {
                    QLocalServer::removeServer(ServerName()); // a socket left by an instance that crashed
                    d->server = new QLocalServer;
                    d->server->setSocketOptions(QLocalServer::UserAccessOption);
                    if (!d->server->listen(ServerName())) {
                        d->error = d->server->errorString();
                        delete d->server;
                        d->server = nullptr;
                        d->ReleaseLifeLock();
                        return TCheck::Failed;
                    }
                    QObject::connect(d->server, &QLocalServer::newConnection, d->server, [this] { d->Accept(); });
                    if (QCoreApplication* app = QCoreApplication::instance())
                        QObject::connect(app, &QCoreApplication::aboutToQuit, d->server, [this] { StopAnswering(); });
                    return TCheck::First;
                }
            }
        }
        // Another instance lives: it answers, or it is ending (not listening any more, or no
        // longer reading), and then this start takes its place once it has gone.
        switch (d->WaitForAnswer(socket.get(), deadline)) {
        case Private::TWait::Answered:
            return TCheck::HandedOver;
        case Private::TWait::Retry:
            continue;
        case Private::TWait::TimedOut:
            d->error = QStringLiteral("The running instance neither answers nor ends");
            return TCheck::NotAnswering;
        }
    }
}

} // namespace platform
