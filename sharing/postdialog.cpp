#include "sharing/postdialog.h"

#include "app/application.h"
#include "platform/ui/gettext.h"
#include "sharing/cloudbase.h"
#include "sharing/sendprogressdlg.h"
#include "sharing/sharingsettings.h"

#include <QPushButton>
#include <QTimer>

namespace sharing {

namespace {

// Hides the popup on every way out of a handler.
struct TProgressScope {
    explicit TProgressScope(const QString& Msg) { ShowSendProgress(Msg); }
    ~TProgressScope() { HideSendProgress(); }
};

} // namespace

TPostDialog::TPostDialog(QWidget* Owner) : app::TCommonDialog(Owner) {
    // OK uploads first; the dialog closes itself when that went well.
    QObject::disconnect(btnOK, &QPushButton::clicked, this, nullptr);
    QObject::connect(btnOK, &QPushButton::clicked, this, [this] {
        if (FConnected)
            btnOKClick();
    });
    btnOK->setEnabled(false);
}

void TPostDialog::showEvent(QShowEvent* Event) {
    app::TCommonDialog::showEvent(Event);
    if (FConnectPosted)
        return;
    FConnectPosted = true;
    QTimer::singleShot(0, this, [this] {
        WithProgress(platform::GetText(QStringLiteral("Connecting")), [this] { WMConnect(); });
    });
}

bool TPostDialog::SignIn(TCloudBase& Client, const QString& Service, const QString& FailText) {
    Client.OnReceivedAccessToken = [Service](TCloudBase* Sender) {
        StoreTokens(Service, Sender->TokensAsString());
    };
    const QString stored = StoredTokens(Service);
    if (!stored.isEmpty())
        Client.SetTokensAsString(stored);
    if (!Client.TestTokens()) {
        if (Client.RefreshAccess() && Client.TestTokens()) {
            StoreTokens(Service, Client.TokensAsString());
        } else {
            Client.DoAuth();
            if (!Client.TestTokens()) {
                app::OpenMessageBox(QMessageBox::Warning, QStringLiteral("ConnectFailed"), FailText);
                SetModalResult(app::mrCancel);
                return false;
            }
        }
    }
    FConnected = true;
    btnOK->setEnabled(true);
    return true;
}

void TPostDialog::WithProgress(const QString& Msg, const std::function<void()>& Work) {
    try {
        TProgressScope progress(Msg);
        Work();
    } catch (const std::exception& e) {
        app::ShowException(e);
    }
}

void TPostDialog::FinishUploads(int Failed, int Total) {
    if (Failed == 0) {
        SetModalResult(app::mrOk);
        return;
    }
    Message(QStringLiteral("UploadFailed"),
            platform::GetText(QStringLiteral("%1 of %2 photos could not be uploaded.")).arg(Failed).arg(Total));
}

void TPostDialog::Message(const QString& ObjectName, const QString& Text) {
    app::OpenMessageBox(QMessageBox::Warning, ObjectName, Text, this);
}

} // namespace sharing
