#pragma once
// The sign-in window: a service's sign-in and consent pages in an embedded browser inside a plain
// modal window, with the page's address shown above it (scheme, host and path: the query and the
// fragment may carry tokens). The client watches the addresses the browser goes to and closes the
// window once it reaches the client's callback address (IsCallbackUrl), taking the token or
// verifier out of it. The window stays on the service's own hosts (IsSignInAddress): any other
// page, reached by a link or a redirect, is not opened.
#include "sharing/cloudtypes.h"

#include <QDialog>
#include <QUrl>

#include <exception>
#include <functional>

class QLineEdit;
class QWebEngineView;

namespace sharing {

class TAuthForm : public QDialog {
public:
    explicit TAuthForm(const TAuthFormSettings& Settings);
    ~TAuthForm() override;

    // Called for every main-frame address the browser is about to load (links, redirects, the first
    // address) and for every address it finished loading. Either may close the window.
    std::function<void(const QUrl&)> OnBeforeNavigate;
    std::function<void(const QUrl&)> OnNavigateComplete;
    // Called once when the window closes, whoever closes it.
    std::function<void()> OnClose;

    // Navigates to Url, shows the window modally and returns once it is closed. An exception of a
    // handler closes the window and is raised again here. The window opens only Url's hosts (see
    // IsSignInAddress) and the callback address.
    void Run(const QUrl& Url, const QString& CallBackURL = QString());

    QWebEngineView* Browser() const { return FBrowser; }
    QLineEdit* AddressField() const { return FAddress; }
    // The main-frame addresses the window did not open, in order.
    const QList<QUrl>& Refused() const { return FRefused; }

private:
    class TPage;
    void HandlerCall(const std::function<void(const QUrl&)>& Handler, const QUrl& Url);
    bool Allowed(const QUrl& Url) const;
    void ShowAddress(const QUrl& Url);

    QLineEdit* FAddress;
    QWebEngineView* FBrowser;
    QUrl FStart;
    QString FCallBackURL;
    QList<QUrl> FRefused;
    std::exception_ptr FHandlerError;
};

// True when the sign-in window that started at Start may open Url: over TLS (plain HTTP only on
// this machine), on Start's host or, for a name of three or more labels, on the domain above it
// and its hosts ("www.service.example" lets "login.service.example" in, not "service.example.net").
// The callback address is checked apart (IsCallbackUrl).
bool IsSignInAddress(const QUrl& Url, const QUrl& Start);

// True when Url is the callback address or below it: the same scheme, host and port, and a path
// that equals the callback's path or continues it after a "/". A foreign page whose address merely
// contains the callback text is not the callback.
bool IsCallbackUrl(const QUrl& Url, const QString& CallBackURL);

} // namespace sharing
