/*
 * Runs a one-request HTTP exchange per connection on Qt's event loop. Accept wires a new socket to
 * Read, which may run several times while the request head arrives in pieces; the bytes so far
 * wait in the socket's "head" property. Once the head is complete, Read turns a GET into a URL,
 * passes it to OnRequest, writes the page and closes the connection.
 */
#include "sharing/loopbacklistener.h"

#include "platform/rtl/exception.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace sharing {

namespace {

constexpr qsizetype kMaxHead = 16 * 1024;

QByteArray Page(const QString& Text) {
    // Encoded before it is measured, because Content-Length counts bytes: an "é" is two of them in
    // UTF-8.
    const QByteArray body = "<html><head><meta charset=\"utf-8\"></head><body><p>" +
                            Text.toHtmlEscaped().toUtf8() + "</p></body></html>";
    return "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
           "Connection: close\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

} // namespace

TLoopbackListener::TLoopbackListener(QObject* Owner) : QObject(Owner), FServer(new QTcpServer(this)) {
    connect(FServer, &QTcpServer::newConnection, this, [this] { Accept(); });
}

TLoopbackListener::~TLoopbackListener() = default;

void TLoopbackListener::Activate(int Port) {
    Deactivate();
    // The range is tested before the cast, since 65537 would wrap to port 1 and 0 would let the
    // system choose one. After a failure the listener stays stopped, the old port being given up
    // already.
    if (Port <= 0 || Port > 65535 || !FServer->listen(QHostAddress::LocalHost, quint16(Port)))
        throw platform::Exception(QStringLiteral("Could not bind socket 127.0.0.1:%1. %2")
                                      .arg(Port)
                                      .arg(FServer->errorString())
                                      .toStdString());
}

void TLoopbackListener::Deactivate() {
    if (FServer->isListening())
        FServer->close();
}

bool TLoopbackListener::Active() const { return FServer->isListening(); }

int TLoopbackListener::Port() const { return FServer->isListening() ? FServer->serverPort() : 0; }

void TLoopbackListener::Accept() {
    while (QTcpSocket* socket = FServer->nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Read(socket); });
    }
}

void TLoopbackListener::Read(QTcpSocket* Socket) {
    // The end mark may be split over two reads, so the search runs over the joined bytes.
    QByteArray head = Socket->property("head").toByteArray() + Socket->readAll();
    const qsizetype end = head.indexOf("\r\n\r\n");
    if (end < 0) {
        if (head.size() > kMaxHead)
            Socket->abort();
        else
            Socket->setProperty("head", head);
        return;
    }
    Socket->setProperty("head", QVariant());
    // Bytes that arrive after the head, such as a body, must not start a second answer.
    disconnect(Socket, &QTcpSocket::readyRead, this, nullptr);
    const QList<QByteArray> words = head.left(head.indexOf("\r\n")).split(' ');
    if (words.size() != 3 || words[0] != "GET") {
        Socket->write("HTTP/1.0 405 Method Not Allowed\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
        Socket->disconnectFromHost();
        return;
    }
    const QUrl url(QStringLiteral("http://127.0.0.1:%1").arg(FServer->serverPort()) + QString::fromLatin1(words[1]));
    // The handler may stop this listener or close windows: the socket is answered first and
    // guarded while the handler runs.
    QPointer<QTcpSocket> guard(Socket);
    QString text;
    if (OnRequest)
        text = OnRequest(url);
    if (!guard)
        return;
    Socket->write(Page(text.isEmpty() ? QStringLiteral("You may close this window.") : text));
    Socket->disconnectFromHost();
}

} // namespace sharing
