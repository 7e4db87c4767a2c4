/*
 * Runs a sign-in page in a modal window and decides which addresses it may open. Run keeps the
 * start and callback addresses, loads the page and waits in exec(); TPage asks Allowed about each
 * main-frame address and calls OnBeforeNavigate only for those let through. A handler's exception
 * must not pass through Qt's event loop, so it is kept, closes the window and is raised again by
 * Run. The two address checks are free functions, which a sign-in without this window can use too.
 */
#include "sharing/authform.h"

#include "sharing/localhost.h"

#include <QGuiApplication>
#include <QHostAddress>
#include <QLineEdit>
#include <QScreen>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace sharing {

class TAuthForm::TPage : public QWebEnginePage {
public:
    TPage(TAuthForm* Form) : QWebEnginePage(Form), FForm(Form) {}

protected:
    bool acceptNavigationRequest(const QUrl& Url, NavigationType, bool IsMainFrame) override {
        if (!IsMainFrame)
            return true;
        if (!FForm->Allowed(Url)) {
            FForm->FRefused << Url;
            return false;
        }
        FForm->HandlerCall(FForm->OnBeforeNavigate, Url);
        return true;
    }

private:
    TAuthForm* FForm;
};

TAuthForm::TAuthForm(const TAuthFormSettings& Settings)
    : FAddress(new QLineEdit(this)), FBrowser(new QWebEngineView(this)) {
    FAddress->setObjectName(QStringLiteral("edAddress"));
    FAddress->setReadOnly(true);
    FAddress->setFocusPolicy(Qt::ClickFocus);
    FBrowser->setPage(new TPage(this));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // A window kept out of sight (Flickr's logout) may still be sized down to nothing.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    layout->addWidget(FAddress);
    layout->addWidget(FBrowser);
    connect(FBrowser, &QWebEngineView::urlChanged, this, [this](const QUrl& Url) { ShowAddress(Url); });
    setWindowTitle(Settings.Caption);
    resize(Settings.Width, Settings.Height);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    connect(FBrowser, &QWebEngineView::loadFinished, this, [this](bool) {
        if (isVisible())
            HandlerCall(OnNavigateComplete, FBrowser->url());
    });
    connect(this, &QDialog::finished, this, [this] {
        if (OnClose)
            OnClose();
    });
}

TAuthForm::~TAuthForm() = default;

void TAuthForm::HandlerCall(const std::function<void(const QUrl&)>& Handler, const QUrl& Url) {
    // After the first exception no handler is called again: a navigation may still come in while
    // the window closes, and a second exception would replace the one Run is to raise.
    if (!Handler || FHandlerError)
        return;
    try {
        Handler(Url);
    } catch (...) {
        FHandlerError = std::current_exception();
        close();
    }
}

void TAuthForm::ShowAddress(const QUrl& Url) {
    FAddress->setText(Url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toDisplayString());
    FAddress->setCursorPosition(0);
}

bool TAuthForm::Allowed(const QUrl& Url) const {
    return IsSignInAddress(Url, FStart) || (!FCallBackURL.isEmpty() && IsCallbackUrl(Url, FCallBackURL));
}

void TAuthForm::Run(const QUrl& Url, const QString& CallBackURL) {
    FHandlerError = nullptr;
    // Both addresses have to be in place before setUrl(), since TPage checks the very first
    // address against them.
    FStart = Url;
    FCallBackURL = CallBackURL;
    FRefused.clear();
    ShowAddress(Url);
    FBrowser->setUrl(Url);
    exec();
    FBrowser->stop();  // the window is closed: nothing more is loaded or handled
    if (FHandlerError)
        std::rethrow_exception(std::exchange(FHandlerError, nullptr));
}

bool IsCallbackUrl(const QUrl& Url, const QString& CallBackURL) {
    const QUrl callback(CallBackURL);
    if (!Url.isValid() || !callback.isValid())
        return false;
    if (Url.scheme().compare(callback.scheme(), Qt::CaseInsensitive) != 0 ||
        Url.host().compare(callback.host(), Qt::CaseInsensitive) != 0)
        return false;
    const int defaultPort = callback.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 ? 80 : 443;
    if (Url.port(defaultPort) != callback.port(defaultPort))
        return false;
    const QString path = Url.path();
    QString base = callback.path();
    if (path == base || base.isEmpty())
        return true;
    // The closing slash keeps the match to whole path parts: "/cb" becomes "/cb/", which
    // "/cb/done" begins with and "/cbx" does not.
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    return path.startsWith(base);
}

} // namespace sharing

namespace sharing {

namespace {

// The domain whose hosts a sign-in starting on Host may visit: the host itself for an address or
// a name of one or two labels, else the name without its first label.
QString SignInDomain(const QString& Host) {
    if (!QHostAddress(Host).isNull())
        return Host;
    const qsizetype dot = Host.indexOf(QLatin1Char('.'));
    return Host.count(QLatin1Char('.')) >= 2 ? Host.mid(dot + 1) : Host;
}

} // namespace

bool IsSignInAddress(const QUrl& Url, const QUrl& Start) {
    if (!Url.isValid() || !Start.isValid() || Url.host().isEmpty())
        return false;
    const QString scheme = Url.scheme().toLower();
    if (scheme != QLatin1String("https") && !(scheme == QLatin1String("http") && IsLocalHost(Url.host())))
        return false;
    const QString host = Url.host().toLower();
    const QString start = Start.host().toLower();
    if (host == start)
        return true;
    const QString domain = SignInDomain(start);
    // Nothing was widened, so the exact comparison above was the only chance: a start on
    // "service.example" does not let in "login.service.example".
    if (domain == start)
        return false;
    // The added dot keeps "myservice.example" from passing as a host of "service.example".
    return host == domain || host.endsWith(QLatin1Char('.') + domain);
}

} // namespace sharing
