#pragma once
// The sign-in window: a service's sign-in and consent pages in an embedded browser inside a plain
// modal window. The client watches the addresses the browser goes to and closes the window once
// it reaches the client's callback address (IsCallbackUrl), taking the token or verifier out of it.
#include "sharing/cloudtypes.h"

#include <QDialog>
#include <QUrl>

#include <exception>
#include <functional>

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
    // handler closes the window and is raised again here.
    void Run(const QUrl& Url);

    QWebEngineView* Browser() const { return FBrowser; }

private:
    class TPage;
    void HandlerCall(const std::function<void(const QUrl&)>& Handler, const QUrl& Url);

    QWebEngineView* FBrowser;
    std::exception_ptr FHandlerError;
};

// True when Url is the callback address or below it: the same scheme, host and port, and a path
// that equals the callback's path or continues it after a "/". A foreign page whose address merely
// contains the callback text is not the callback.
bool IsCallbackUrl(const QUrl& Url, const QString& CallBackURL);

} // namespace sharing
