#include "platform/ui/singleinstance.h"

#include "platform/rtl/filenamecodec.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QWidget>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// A connection that has not delivered its argument within this time is dropped.
constexpr int ConnectionTimeout_ms = 5000;
constexpr int HeaderBytes = 4;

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
                socket->disconnectFromServer();
                if (path.contains('\0')) return;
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

TAppInstances::~TAppInstances() { delete d->server; }

QString TAppInstances::ServerName() const { return d->folder.isEmpty() ? QString() : d->folder + QLatin1Char('/') + d->appID + QStringLiteral(".instance"); }

QString TAppInstances::ErrorString() const { return d->error; }

TAppInstances::TCheck TAppInstances::Check(const QStringList& arguments) {
    if (d->server) return TCheck::First;
    if (!d->MakeFolder()) return TCheck::Failed;

    // Two starts at the same moment: the lock lets one of them decide at a time, so the second
    // finds the first listening rather than both removing each other's socket.
    QLockFile lock(d->folder + QLatin1Char('/') + d->appID + QStringLiteral(".lock"));
    if (!lock.tryLock(ConnectionTimeout_ms)) {
        d->error = QStringLiteral("Another start holds the instance lock");
        return TCheck::Failed;
    }

    QLocalSocket socket;
    socket.connectToServer(ServerName());
    if (socket.waitForConnected(ConnectionTimeout_ms)) {
        socket.write(EncodePayload(arguments));
        const bool sent = socket.waitForBytesWritten(ConnectionTimeout_ms) || socket.bytesToWrite() == 0;
        socket.disconnectFromServer();
        if (!sent) d->error = socket.errorString();
        return TCheck::HandedOver; // either way another instance runs: this one ends
    }

    QLocalServer::removeServer(ServerName()); // a socket left by an instance that crashed
    d->server = new QLocalServer;
    d->server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!d->server->listen(ServerName())) {
        d->error = d->server->errorString();
        delete d->server;
        d->server = nullptr;
        return TCheck::Failed;
    }
    QObject::connect(d->server, &QLocalServer::newConnection, d->server, [this] { d->Accept(); });
    return TCheck::First;
}

} // namespace platform
