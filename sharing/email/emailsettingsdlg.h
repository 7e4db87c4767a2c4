#pragma once
// The "Send E-Mail" dialog: a "Settings" page for the sender's account (provider presets, or the
// server for "Other") and a "Compose E-Mail" page with recipient, subject, text, the photos as a
// strip and the photo size. OK on the compose page prepares copies of the photos at that size,
// sends them as attachments of one message and removes the copies again, whatever happened. The
// account is saved under "Services\EMail" each time the user moves to the compose page.
#include "app/framework/cmforms.h"
#include "sharing/email/emailprop.h"

#include <QStringList>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QWidget;

namespace app {
class TThumbnailFrame;
}

namespace sharing {

class ESmtpError;

// What the dialog tells the user when sending failed: what went wrong and what to do, in the user's
// language, then the mail server's own words where it refused.
QString SmtpFailureText(const ESmtpError& E);

class TEMailSettingsDialog : public app::TCommonDialog {
public:
    explicit TEMailSettingsDialog(QWidget* Owner = nullptr);

    // Runs the dialog modally on the page (0 compose, 1 settings) for the account and photos;
    // true when it closed with OK (a message was sent).
    bool Open(TEMailProperties& Properties, const QStringList& Photos, int PageIndex);

    // Photo sizes of the size list, in pixels; -1 keeps the photo's own size.
    static int PhotoSize(int Index);

    QTabWidget* pg = nullptr;
    QWidget* tsEMail = nullptr;
    QWidget* tsSettings = nullptr;
    QWidget* pnProviders = nullptr;
    QButtonGroup* ProviderButtons = nullptr;  // ids are the providers
    QLineEdit* edName = nullptr;
    QLineEdit* edEMail = nullptr;
    QLineEdit* edPassword = nullptr;
    QCheckBox* chkShowPassword = nullptr;
    QWidget* pnEMailAdd = nullptr;
    QLineEdit* edSMTP = nullptr;
    QLineEdit* edPort = nullptr;
    QCheckBox* chkSSL = nullptr;
    QLineEdit* edTo = nullptr;
    QLineEdit* edSubject = nullptr;
    QPlainTextEdit* mmoBody = nullptr;  // the hint "Enter message text here" is shown, never sent
    QWidget* pnMailPhoto = nullptr;
    app::TThumbnailFrame* Thumbs = nullptr;
    QComboBox* cbPhotoQuality = nullptr;

private:
    TEMailProvider SelectedProvider() const;
    void ButtonClick(TEMailProvider Provider);
    void ChkShowPasswordClick();
    void EdEMailChange(const QString& Text);
    void PgActiveTabChange(int Index);
    void BtnOKClick();
    // Where a failure of sending is shown.
    QWidget* FailureParent();
    // Dialog to account to settings file.
    void SaveSettings();
    // Sends the message; the text naming the photos left out of it (LeftOutPhotosText), empty when
    // every photo went. When photos were chosen and none of them could be prepared, nothing is sent
    // and TNoPhotoPrepared is raised.
    QString SendMail();

    TEMailProperties* FProperties = nullptr;
    QStringList FPhotos;
    bool FSending = false;
};

// The browse page's e-mail command: the stored account (the compose page) or a new one (the
// settings page first), then the dialog over the photos.
void SendEMail(const QStringList& Photos);
bool ExecuteEMailDialog(TEMailProperties& Properties, const QStringList& Photos, int PageIndex);

} // namespace sharing
