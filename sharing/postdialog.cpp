/*
 * Carries a posting dialog from its first show to the end of the upload. showEvent queues Connect,
 * which runs the derived WMConnect behind the progress popup; that calls SignIn, whose success
 * sets FConnected and so turns OK from "connect again" into "upload". btnOKClick is expected to
 * hand its files to UploadEach, which closes the dialog or lists what failed. Exceptions derived
 * from std::exception end in WithProgress as a message.
 */
#include "sharing/postdialog.h"

#include "app/application.h"
#include "app/viewer/preparedphotos.h"
#include "platform/ui/gettext.h"
#include "sharing/cloudbase.h"
#include "sharing/dialogmessage.h"
#include "sharing/leftoutphotos.h"
#include "sharing/sendprogressdlg.h"
#include "sharing/sharingerrors.h"
#include "sharing/sharingsettings.h"

#include <QDir>
#include <QPushButton>
#include <QTimer>

#include <memory>

namespace sharing {

namespace {

// Hides the popup on every way out of a handler.
struct TProgressScope {
    TProgressScope(const QString& Msg, QWidget* Sender) { ShowSendProgress(Msg, Sender); }
    ~TProgressScope() { HideSendProgress(); }
};

} // namespace

TPostDialog::TPostDialog(const QString& Service, QWidget* Owner) : app::TCommonDialog(Owner), FService(Service) {
    // OK uploads first; the dialog closes itself when that went well. Not connected (the service
    // could not be reached), OK tries again.
    QObject::disconnect(btnOK, &QPushButton::clicked, this, nullptr);
    QObject::connect(btnOK, &QPushButton::clicked, this, [this] {
        if (FConnected)
            btnOKClick();
        else
            Connect();
    });
    btnOK->setEnabled(false);
}

void TPostDialog::Connect() {
    btnOK->setEnabled(false);
    WithProgress(platform::GetText(QStringLiteral("Connecting")), [this] { WMConnect(); });
    // A failed sign-in closes the dialog with Cancel, so OK stays disabled then. After an
    // exception the result is not Cancel, and OK becomes the way to retry.
    if (ModalResult() != app::mrCancel)
        btnOK->setEnabled(true);
}

void TPostDialog::showEvent(QShowEvent* Event) {
    app::TCommonDialog::showEvent(Event);
    // A window can get several show events, for instance when hidden and shown again; the flag
    // lets just the first one connect.
    if (FConnectPosted)
        return;
    FConnectPosted = true;
    // The zero timer lets the show event finish before the blocking work begins, and with this as
    // its context it is dropped if the dialog is destroyed first.
    QTimer::singleShot(0, this, [this] { Connect(); });
}

bool TPostDialog::SignIn(TCloudBase& Client, const QString& Service, const QString& FailText) {
    // Set before any token work so that tokens handed out during DoAuth are stored too. Service is
    // captured by copy because the handler stays on Client after this method returns.
    Client.OnReceivedAccessToken = [Service](TCloudBase* Sender) {
        StoreTokens(Service, Sender->TokensAsString());
    };
    const QString stored = StoredTokens(Service);
    if (!stored.isEmpty())
        Client.SetTokensAsString(stored);
    if (!Client.TestTokens()) {
        // A refresh counts only when the new tokens also pass the test; otherwise the sign-in
        // window is the last resort.
        if (Client.RefreshAccess() && Client.TestTokens()) {
            StoreTokens(Service, Client.TokensAsString());
        } else {
            Client.DoAuth();
            if (!Client.TestTokens()) {
                CancelWithMessage(*this, QStringLiteral("ConnectFailed"), WithAppKeyNote(Service, FailText));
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
        // The scope ends before the handler below runs, so the popup is gone and the dialog
        // enabled again when the message box opens.
        TProgressScope progress(Msg, this);
        Work();
    } catch (const std::exception& e) {
        qWarning("%s: %s", qUtf8Printable(FService), e.what());
        Message(QStringLiteral("ServiceFailed"), ServiceFailureText(FService, e));
    }
}

// One failed photo does not stop the others, but an exception from Upload ends the loop and goes
// to WithProgress. Failures are gathered in two lists: with 5 photos, 2 refused by the service and
// 1 that could not be prepared, failed is 3 and the text says 3 of 5.
void TPostDialog::UploadEach(const QStringList& Photos, int Size,
                             const std::function<bool(const QString& File)>& Upload) {
    QStringList notTaken;  // the user's files whose upload failed
    app::TPreparedPhotos leftOut;
    for (const QString& photo : Photos) {
        // Preparing one photo per pass means each pass's prepared files are released before the
        // next begins, instead of all being held until the end.
        const std::unique_ptr<app::TPreparedPhotos> prepared = app::PreparePhotos({photo}, Size);
        for (const app::TPreparedPhotos::TLeftOut& left : prepared->LeftOut())
            leftOut.AddLeftOut(left.Photo, left.Reason);
        for (int i = 0; i < prepared->Count(); ++i)
            if (!Upload(prepared->Strings(i))) notTaken << QDir::toNativeSeparators(photo);
    }
    const int failed = int(notTaken.size() + leftOut.LeftOut().size());
    if (failed == 0) {
        SetModalResult(app::mrOk);
        return;
    }
    QString text = platform::NGetText(QStringLiteral("%1 photo of %2 could not be uploaded."),
                                      QStringLiteral("%1 photos of %2 could not be uploaded."), uint64_t(failed))
                       .arg(failed)
                       .arg(Photos.size());
    if (!notTaken.isEmpty())
        text += QStringLiteral("\n\n") +
                platform::GetText(QStringLiteral("%1 did not take these photos:")).arg(FService) + QLatin1Char('\n') +
                notTaken.join(QLatin1Char('\n'));
    if (const QString left = LeftOutPhotosText(leftOut); !left.isEmpty()) text += QStringLiteral("\n\n") + left;
    Message(QStringLiteral("UploadFailed"), text);
}

void TPostDialog::Message(const QString& ObjectName, const QString& Text) {
    // Plain text: file names and the services' words are shown as they are.
    app::OpenMessageBox(QMessageBox::Warning, ObjectName, Text, this)->setTextFormat(Qt::PlainText);
}

} // namespace sharing
