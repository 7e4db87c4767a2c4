#include "sharing/authform.h"

#include <QGuiApplication>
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
        if (IsMainFrame)
            FForm->HandlerCall(FForm->OnBeforeNavigate, Url);
        return true;
    }

private:
    TAuthForm* FForm;
};

TAuthForm::TAuthForm(const TAuthFormSettings& Settings) : FBrowser(new QWebEngineView(this)) {
    FBrowser->setPage(new TPage(this));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FBrowser);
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
    if (!Handler || FHandlerError)
        return;
    try {
        Handler(Url);
    } catch (...) {
        FHandlerError = std::current_exception();
        close();
    }
}

void TAuthForm::Run(const QUrl& Url) {
    FHandlerError = nullptr;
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
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    return path.startsWith(base);
}

} // namespace sharing
