#pragma once
// A small HTTP listener on the loopback address for the redirect that ends a sign-in in the
// browser. It binds 127.0.0.1 only, serves on the main thread's event loop (so a handler may touch
// the client and its windows), answers every GET with a short page and hands the request's path
// and query to OnRequest. It reads at most a request head of 16 KiB; anything else is dropped.
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class QTcpServer;
class QTcpSocket;

namespace sharing {

class TLoopbackListener : public QObject {
public:
    explicit TLoopbackListener(QObject* Owner = nullptr);
    ~TLoopbackListener() override;

    // Starts listening on 127.0.0.1:Port (stopping first when active). Raises platform::Exception
    // with the system's reason when the port cannot be bound (in use by another listener, say).
    void Activate(int Port);
    void Deactivate();
    bool Active() const;
    int Port() const;

    // Called on the main thread for each GET with the request's URL (path and query, the host of
    // the listener). Returns the page text for the browser; may be left unset (a default page).
    std::function<QString(const QUrl& Url)> OnRequest;

private:
    void Accept();
    void Read(QTcpSocket* Socket);

    QTcpServer* FServer;
};

} // namespace sharing
