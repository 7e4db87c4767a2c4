/*
 * Watches a browser view that belongs to someone else. Start() connects to the page and the view
 * and then loads the start address; from then on a main-frame navigation is either refused and
 * noted or handed to OnBeforeNavigate, and a finished load goes to OnNavigateComplete. The
 * connections have to be made before setUrl(), or the first address could be missed. An exception
 * in a handler stops the watch before OnError hears of it.
 */
#include "sharing/authbrowser.h"

#include "sharing/authform.h"

#include <QWebEngineNavigationRequest>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace sharing {

TAuthBrowserSignIn::TAuthBrowserSignIn(QWebEngineView* Browser, const QUrl& Url, const QString& CallBackURL)
    : FBrowser(Browser), FStart(Url), FCallBackURL(CallBackURL) {}

TAuthBrowserSignIn::~TAuthBrowserSignIn() { Stop(); }

void TAuthBrowserSignIn::Start() {
    if (!FBrowser)
        return;
    FWatching = true;
    FConnections << connect(FBrowser->page(), &QWebEnginePage::navigationRequested, this,
                            [this](QWebEngineNavigationRequest& Request) {
                                if (!FWatching || !Request.isMainFrame())
                                    return;
                                const QUrl url = Request.url();
                                if (!IsSignInAddress(url, FStart) && !IsCallbackUrl(url, FCallBackURL)) {
                                    FRefused << url;
                                    Request.reject();
                                    return;
                                }
                                HandlerCall(OnBeforeNavigate, url);
                            });
    FConnections << connect(FBrowser.data(), &QWebEngineView::loadFinished, this, [this](bool) {
        if (FWatching && FBrowser)
            HandlerCall(OnNavigateComplete, FBrowser->url());
    });
    FBrowser->setUrl(FStart);
}

void TAuthBrowserSignIn::Stop() {
    FWatching = false;
    // The list is emptied before the disconnecting, so a second Stop(), such as the destructor's
    // after an earlier one, finds nothing left to do.
    for (const QMetaObject::Connection& c : std::exchange(FConnections, {}))
        disconnect(c);
}

void TAuthBrowserSignIn::HandlerCall(const std::function<void(const QUrl&)>& Handler, const QUrl& Url) {
    if (!Handler)
        return;
    try {
        Handler(Url);
    } catch (...) {
        Stop();
        if (OnError)
            OnError(std::current_exception());
    }
}

} // namespace sharing
