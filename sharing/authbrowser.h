#pragma once
// A sign-in in a browser of the host application (TCloudBase::AuthBrowser) instead of the sign-in
// window: the browser is sent to the service's page and the caller goes on at once. Until the
// sign-in ends, the client's handlers see the browser's main-frame addresses as they do in the
// window, and the browser keeps to the same addresses (the service's hosts and the callback,
// IsSignInAddress and IsCallbackUrl). The browser stays the host's: ending the sign-in only stops
// the watch.
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <exception>
#include <functional>

class QWebEngineView;

namespace sharing {

class TAuthBrowserSignIn : public QObject {
public:
    TAuthBrowserSignIn(QWebEngineView* Browser, const QUrl& Url, const QString& CallBackURL);
    ~TAuthBrowserSignIn() override;

    std::function<void(const QUrl&)> OnBeforeNavigate;
    std::function<void(const QUrl&)> OnNavigateComplete;
    // Called when a handler raised; the watch has stopped.
    std::function<void(std::exception_ptr)> OnError;

    // Navigates the browser to the sign-in address.
    void Start();
    // Stops watching the browser; its handlers are called no more.
    void Stop();
    bool Watching() const { return FWatching; }
    // The main-frame addresses the browser was kept from, in order.
    const QList<QUrl>& Refused() const { return FRefused; }

private:
    void HandlerCall(const std::function<void(const QUrl&)>& Handler, const QUrl& Url);

    QPointer<QWebEngineView> FBrowser;
    QUrl FStart;
    QString FCallBackURL;
    QList<QUrl> FRefused;
    QList<QMetaObject::Connection> FConnections;
    bool FWatching = false;
};

} // namespace sharing
