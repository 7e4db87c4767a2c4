/*
 * Lets the user write a mail with photos, edit the sending account and send, and turns SMTP
 * failures into advice. SendEMail loads the stored account and opens the dialog on the compose
 * page, or on the settings page when none is stored. Caller and dialog share one account object:
 * switching to the compose page writes the edits into it and the settings store, and SendMail
 * reads that object, not the edits. Photos are prepared and sent on a worker; the outcome returns
 * as a text or an exception, which BtnOKClick shows.
 */
#include "sharing/email/emailsettingsdlg.h"

#include "app/application.h"
#include "app/browse/thumbnailframe.h"
#include "app/viewer/photosummary.h"
#include "app/viewer/preparedphotos.h"
#include "sharing/email/mailmessage.h"
#include "sharing/email/smtpclient.h"
#include "sharing/leftoutphotos.h"
#include "sharing/requestrunner.h"
#include "sharing/sendprogressdlg.h"
#include "sharing/sharingsettings.h"
#include "platform/ui/gettext.h"

#include <curl/curl.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <memory>

namespace sharing {

namespace {

QString Tr(const char* Text) { return platform::GetText(QString::fromUtf8(Text)); }

// Indexed by the entry chosen in cbPhotoQuality, so both lists must keep the same order: Optimized
// 2000, Small 320, Medium 640, Large 1280, Original -1.
constexpr int kPhotoSizes[] = {2000, 320, 640, 1280, -1};

// The dated subject line with its numbers in ASCII digits: it is read by the recipient, whose mail
// program may not show the digits of the sender's locale.
QString DefaultSubject(const QStringList& Photos) {
    QString subject = app::GenerateSubject(Photos);
    // Digits up to 0x7F are ASCII already and stay. An Arabic-Indic three (U+0663) has the digit
    // value 3 and becomes "3".
    for (QChar& c : subject)
        if (c.isDigit() && c.unicode() > 0x7F) c = QLatin1Char(char('0' + c.digitValue()));
    return subject;
}

// Raised by SendMail when no photo could be prepared: nothing was sent. LeftOut names them all.
struct TNoPhotoPrepared {
    QString LeftOut;
};

void ShowFailure(QWidget* Parent, const QString& Text) {
    QMessageBox* box = app::OpenMessageBox(QMessageBox::Critical, QStringLiteral("EMailSendFailed"), Text, Parent);
    box->setTextFormat(Qt::PlainText);  // the server's words are shown as they are
}

// The edit is created without a parent; the form layout hands it to the widget it lays out, which
// then owns it.
QLineEdit* AddEdit(QFormLayout* Form, const char* Label, const char* Name) {
    auto* edit = new QLineEdit;
    edit->setObjectName(QString::fromLatin1(Name));
    Form->addRow(Tr(Label), edit);
    return edit;
}

} // namespace

// Builds the message from two parts: what failed, and below it a detail with the cause or a
// remedy. The same failure reads differently by reply code: a recipient refused with 450 gives
// "try again later", one refused with 550 gives "did not accept".
QString SmtpFailureText(const ESmtpError& E) {
    const int code = E.ReplyCode();
    const bool later = code >= 400 && code < 500;  // the server's refusal is for now only
    QString text, detail;
    switch (E.Failure()) {
    case TSmtpFailure::sfInsecureLogin:
        return Tr("The password is sent only over an encrypted connection. Turn on \"Use SSL\" for this server.");
    case TSmtpFailure::sfConnect:
        text = Tr("Can not connect to") + QLatin1Char(' ') + E.Server();
        switch (E.TransportCode()) {
        // There is no libcurl error to explain here, so the advice is to enter the server's name.
        case 0:
            detail = Tr("Enter the mail server's name under \"SMTP server\" in the settings.");
            break;
        case CURLE_COULDNT_RESOLVE_HOST:
            detail =
                Tr("No server of that name was found. Check the server's name and the connection to the Internet.");
            break;
        case CURLE_COULDNT_CONNECT:
            detail = Tr("The server did not take the connection. Check the server's name and port and the "
                        "connection to the Internet.");
            break;
        default:
            detail = Tr("The server did not answer. Check the connection to the Internet and try again.");
            break;
        }
        break;
    case TSmtpFailure::sfTls:
        text = Tr("No secure connection to the mail server could be made.");
        switch (E.TransportCode()) {
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
            detail = Tr("The server's certificate was not accepted. Nothing was sent.");
            break;
        case CURLE_USE_SSL_FAILED:
            detail = Tr("The server offers no encryption on this port. Nothing was sent.");
            break;
        // Other TLS errors get no detail of their own; the general sentence stands alone unless
        // the server sent a refusal.
        default:
            break;
        }
        break;
    case TSmtpFailure::sfTlsRequired:
        text = Tr("The mail server takes mail only over an encrypted connection. Turn on \"Use SSL\" for this server.");
        break;
    case TSmtpFailure::sfLogin:
        text = Tr("The mail server did not accept the user name or the password.");
        break;
    case TSmtpFailure::sfLoginRequired:
        text = Tr("The mail server takes mail only after a login. Enter your user name and password in the settings "
                  "(\"E-Mail:\" and \"Password:\"), or check them.");
        break;
    case TSmtpFailure::sfUnavailable:
        text = Tr("The mail server is not available now. Try again later.");
        break;
    case TSmtpFailure::sfSender:
        // Code 0 means there is no server reply to go by, so the text blames the form of the
        // address itself and not a refusal.
        text = code == 0 ? Tr("The sender's address (\"E-Mail:\" in the settings) is not an e-mail address.")
               : later   ? Tr("The mail server does not take mail from the sender's address now. Try again later.")
                         : Tr("The mail server refused the sender's address. Check \"E-Mail:\" in the settings.");
        break;
    case TSmtpFailure::sfRecipient:
        text = later ? Tr("The mail server cannot take mail for the recipient now. Try again later.")
                     : Tr("The mail server did not accept the recipient.");
        break;
    case TSmtpFailure::sfRefused:
        text = later ? Tr("The mail server cannot take the message now. Try again later.")
                     : Tr("The mail server refused the message.");
        break;
    case TSmtpFailure::sfUnconfirmed:
        text = Tr("The mail server took the whole message but did not confirm it. The e-mail may have been delivered: "
                  "ask the recipient before you send it again.");
        break;
    case TSmtpFailure::sfConnectionLost:
        text = Tr("The connection to the mail server was lost.");
        break;
    case TSmtpFailure::sfOther:
        text = Tr("The e-mail could not be sent.");
        // No cause is known: libcurl's words are all there is to go by, unless the server refused.
        if (code < 400) detail = E.Detail();
        break;
    }
    // The server's own words where it refused.
    if (code >= 400 && !E.ServerReply().isEmpty()) detail = Tr("The mail server answered: %1").arg(E.ServerReply());
    // The server's words replace a detail chosen above, so at most one detail follows the text,
    // after an empty line.
    return detail.isEmpty() ? text : text + QStringLiteral("\n\n") + detail;
}

// Builds both pages and connects the signals; the account and the photos come later, through Open.
TEMailSettingsDialog::TEMailSettingsDialog(QWidget* Owner) : TCommonDialog(Owner) {
    setObjectName(QStringLiteral("EMailSettingsDialog"));
    setWindowTitle(Tr("Send E-Mail"));
    resize(562, 383 + pnControl->height());
    auto* client = new QVBoxLayout(ClientArea());
    client->setContentsMargins(4, 4, 4, 0);
    pg = new QTabWidget(ClientArea());
    pg->setObjectName(QStringLiteral("pg"));
    client->addWidget(pg);

    // Compose page.
    tsEMail = new QWidget;
    tsEMail->setObjectName(QStringLiteral("tsEMail"));
    auto* compose = new QVBoxLayout(tsEMail);
    auto* header = new QFormLayout;
    edTo = AddEdit(header, "To:", "edTo");
    edSubject = AddEdit(header, "Subject:", "edSubject");
    compose->addLayout(header);
    auto* middle = new QHBoxLayout;
    mmoBody = new QPlainTextEdit;
    mmoBody->setObjectName(QStringLiteral("mmoBody"));
    mmoBody->setPlaceholderText(Tr("Enter message text here"));
    mmoBody->setFrameShape(QFrame::NoFrame);
    middle->addWidget(mmoBody, 1);
    pnMailPhoto = new QWidget;
    pnMailPhoto->setObjectName(QStringLiteral("pnMailPhoto"));
    pnMailPhoto->setFixedWidth(114);
    auto* photoColumn = new QVBoxLayout(pnMailPhoto);
    photoColumn->setContentsMargins(0, 0, 0, 0);
    Thumbs = new app::TThumbnailFrame(pnMailPhoto);
    photoColumn->addWidget(Thumbs);
    middle->addWidget(pnMailPhoto);
    compose->addLayout(middle, 1);
    auto* options = new QHBoxLayout;
    options->addWidget(new QLabel(Tr("Photo size:")));
    cbPhotoQuality = new QComboBox;
    cbPhotoQuality->setObjectName(QStringLiteral("cbPhotoQuality"));
    // The order must match kPhotoSizes, which PhotoSize looks up by the index of the entry.
    for (const char* size : {"Optimized", "Small", "Medium", "Large", "Original"}) cbPhotoQuality->addItem(Tr(size));
    options->addWidget(cbPhotoQuality);
    options->addStretch(1);
    compose->addLayout(options);
    pg->addTab(tsEMail, Tr("Compose E-Mail"));

    // Settings page.
    tsSettings = new QWidget;
    tsSettings->setObjectName(QStringLiteral("tsSettings"));
    auto* settings = new QHBoxLayout(tsSettings);
    pnProviders = new QWidget;
    pnProviders->setObjectName(QStringLiteral("pnProviders"));
    pnProviders->setFixedWidth(213);
    auto* providers = new QVBoxLayout(pnProviders);
    ProviderButtons = new QButtonGroup(this);
    ProviderButtons->setExclusive(true);
    // In the order of TEMailProvider: the loop counter becomes the button's id, and that id is
    // later cast to the enum. A name moved here without its enum value would pick another
    // provider's preset.
    const char* names[] = {"GMail", "Outlook / Hotmail", "Yahoo", "AOL", "Other"};
    for (int i = 0; i < 5; ++i) {
        auto* button = new QPushButton(Tr(names[i]));
        button->setObjectName(i == 4 ? QStringLiteral("btnOther") : QStringLiteral("AdvGlowButton%1").arg(i + 1));
        button->setCheckable(true);
        button->setFixedSize(189, 41);
        // The chosen provider: a grey gradient from A9A9A9 at the top to 808080 at the bottom.
        button->setStyleSheet(QStringLiteral("QPushButton:checked { border: 2px solid #6E6E6E; border-radius: 3px; "
                                             "background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #A9A9A9, "
                                             "stop:1 #808080); }"));
        ProviderButtons->addButton(button, i);
        providers->addWidget(button);
    }
    providers->addStretch(1);
    settings->addWidget(pnProviders);
    auto* detail = new QVBoxLayout;
    auto* account = new QFormLayout;
    edName = AddEdit(account, "Full name:", "edName");
    edEMail = AddEdit(account, "E-Mail:", "edEMail");
    edPassword = AddEdit(account, "Password:", "edPassword");
    chkShowPassword = new QCheckBox(Tr("Show password"));
    chkShowPassword->setObjectName(QStringLiteral("chkShowPassword"));
    account->addRow(QString(), chkShowPassword);
    detail->addLayout(account);
    pnEMailAdd = new QWidget;
    pnEMailAdd->setObjectName(QStringLiteral("pnEMailAdd"));
    auto* server = new QFormLayout(pnEMailAdd);
    edSMTP = AddEdit(server, "SMTP server:", "edSMTP");
    edPort = AddEdit(server, "Port:", "edPort");
    edPort->setAlignment(Qt::AlignRight);
    edPort->setFixedWidth(61);
    chkSSL = new QCheckBox(Tr("Use SSL"));
    chkSSL->setObjectName(QStringLiteral("chkSSL"));
    chkSSL->setLayoutDirection(Qt::RightToLeft);  // the caption on the left
    server->addRow(QString(), chkSSL);
    detail->addWidget(pnEMailAdd);
    detail->addStretch(1);
    settings->addLayout(detail, 1);
    pg->addTab(tsSettings, Tr("Settings"));

    // Done so that one provider is chosen from the start; Open replaces it with the account's own.
    ProviderButtons->button(0)->setChecked(true);
    // idClicked comes from clicks of the user, not from setChecked, so ButtonClick can check a
    // button without being called again.
    QObject::connect(ProviderButtons, &QButtonGroup::idClicked, this,
                     [this](int Id) { ButtonClick(static_cast<TEMailProvider>(Id)); });
    QObject::connect(chkShowPassword, &QCheckBox::toggled, this, [this] { ChkShowPasswordClick(); });
    // textEdited reports typing but not setText. The address filled in by Open and the one
    // completed by EdEMailChange therefore do not come back to this handler.
    QObject::connect(edEMail, &QLineEdit::textEdited, this, [this](const QString& Text) { EdEMailChange(Text); });
    QObject::connect(pg, &QTabWidget::currentChanged, this, [this](int Index) { PgActiveTabChange(Index); });
    // OK decides itself whether the dialog closes.
    QObject::disconnect(btnOK, &QPushButton::clicked, this, nullptr);
    // Has to follow the disconnect, which drops the connections from this signal to the dialog and
    // would take this one along.
    QObject::connect(btnOK, &QPushButton::clicked, this, [this] { BtnOKClick(); });
}

// Index 3 gives 1280. An index outside the table, such as the -1 of a combo box without a
// selection, gives the first size, 2000.
int TEMailSettingsDialog::PhotoSize(int Index) {
    return Index >= 0 && Index < int(std::size(kPhotoSizes)) ? kPhotoSizes[Index] : kPhotoSizes[0];
}

// Keeps a pointer to Properties, so the object must live as long as the dialog may save or send;
// the photo list is kept as a copy. PageIndex 1 is for a user without a stored account: the
// compose page stays locked until OK on the settings page has found an address.
bool TEMailSettingsDialog::Open(TEMailProperties& Properties, const QStringList& Photos, int PageIndex) {
    FProperties = &Properties;
    FPhotos = Photos;
    // setFixedWidth(114) in the constructor also set the maximum width, so one or two photos get a
    // column of 114 - 16 = 98 pixels.
    if (Photos.size() < 3) pnMailPhoto->setFixedWidth(pnMailPhoto->maximumWidth() - 16);
    Thumbs->Open(Photos, 64);
    edSubject->setText(DefaultSubject(Photos));
    ButtonClick(Properties.Provider());
    ChkShowPasswordClick();
    edName->setText(Properties.FromName);
    edEMail->setText(Properties.FromAddress());
    edPassword->setText(Properties.Password);
    edSMTP->setText(Properties.SMTP);
    edPort->setText(QString::number(Properties.Port));
    chkSSL->setChecked(Properties.UseSSL);
    {
        const QSignalBlocker quiet(pg);  // opening on a page saves nothing
        if (PageIndex == 1) {
            // Disabling the current tab can already make the tab widget switch pages, so this step
            // needs the blocked signals as much as setCurrentIndex does.
            tsEMail->setEnabled(false);
            pg->setTabEnabled(0, false);
        }
        pg->setCurrentIndex(PageIndex);
    }
    (PageIndex == 0 ? edTo : edName)->setFocus();
    return ShowModal() == app::mrOk;
}

// checkedId is -1 when no button is checked; that counts as "Other", which has no preset server.
TEMailProvider TEMailSettingsDialog::SelectedProvider() const {
    const int id = ProviderButtons->checkedId();
    return id < 0 ? TEMailProvider::empOther : static_cast<TEMailProvider>(id);
}

// Serves clicks and Open alike: after a click the button is checked already, while Open needs it
// set here. Hiding the server fields does not clear them, but SaveSettings reads them only for
// "Other".
void TEMailSettingsDialog::ButtonClick(TEMailProvider Provider) {
    ProviderButtons->button(static_cast<int>(Provider))->setChecked(true);
    pnEMailAdd->setVisible(Provider == TEMailProvider::empOther);
}

void TEMailSettingsDialog::ChkShowPasswordClick() {
    edPassword->setEchoMode(chkShowPassword->isChecked() ? QLineEdit::Normal : QLineEdit::Password);
}

void TEMailSettingsDialog::EdEMailChange(const QString& Text) {
    if (Text.size() != 1) return;
    // Without a provider's domain there is nothing to complete: a lone "@" would end up behind
    // the whole address the user goes on typing.
    const QString domain = TEMailProperties::DefaultDomen(SelectedProvider());
    if (domain.isEmpty()) return;
    edEMail->setText(Text + QLatin1Char('@') + domain);
    edEMail->setCursorPosition(1);
}

// Going to the compose page is what saves the settings, whether the user clicks the tab or
// BtnOKClick switches to it. SendMail relies on this, since it takes the account from FProperties.
void TEMailSettingsDialog::PgActiveTabChange(int Index) {
    if (Index == 0) {
        SaveSettings();
        edTo->setFocus();
    } else {
        edName->setFocus();
    }
}

// Updates the account object first and the store second, so that without a store the account still
// holds for this dialog.
void TEMailSettingsDialog::SaveSettings() {
    if (!FProperties) return;
    TEMailProperties& p = *FProperties;
    // Must come before the fields for "Other": it sets server, port and TLS from the preset and
    // would overwrite them.
    p.SetProvider(SelectedProvider());
    p.FromName = edName->text();
    // Sets the user name too, by the rule of the provider chosen just above; in the other order an
    // AOL account would get its name by the previous provider's rule.
    p.SetFromAddress(edEMail->text());
    p.Password = edPassword->text();
    if (SelectedProvider() == TEMailProvider::empOther) {
        p.SMTP = edSMTP->text();
        bool ok = false;
        // " 587 " is read as 587; an empty field or "abc" is no number and gives 25, the default
        // LoadFromIni uses as well.
        const int port = edPort->text().trimmed().toInt(&ok, 10);
        p.Port = ok ? port : 25;
        p.UseSSL = chkSSL->isChecked();
    }
    common::IXMLIni* ini = SharingIni();
    if (!ini) return;
    // The store keeps a current key that other code works with too, so the position is remembered
    // here and put back after writing.
    const int32_t bookmark = ini->GetBookmark();
    ini->OpenKey(EMailSettingsKey(), true);
    ini->SectionClear();  // no server values of an earlier "Other" stay behind
    p.SaveToIni(*ini);
    ini->SetBookmark(bookmark);
    ini->Flush();
}

QWidget* TEMailSettingsDialog::FailureParent() {
    // The dialog is disabled while it sends; should it have closed all the same, the failure goes
    // to the window under it rather than with the dialog.
    return isVisible() ? static_cast<QWidget*>(this) : parentWidget();
}

// OK has two meanings. On the settings page it checks that an address is given and moves on to the
// compose page; on the compose page it sends, and closes the dialog only when the mail went out.
// After a failure the dialog stays open with its texts, ready for another try.
void TEMailSettingsDialog::BtnOKClick() {
    if (pg->currentIndex() == 1) {
        if (edEMail->text().isEmpty()) {
            app::OpenMessageBox(QMessageBox::Information, QStringLiteral("EMailAccountMissing"),
                                Tr("Please, fill account info"), this);
            return;
        }
        // The page has to be enabled before the switch, because Open may have locked it.
        tsEMail->setEnabled(true);
        pg->setTabEnabled(0, true);
        // Coming from the settings page, this raises currentChanged, and so PgActiveTabChange
        // stores the account and moves the focus to the recipient.
        pg->setCurrentIndex(0);
        cbPhotoQuality->setCurrentIndex(0);
        return;
    }
    // Without a recipient nothing can be sent; the dialog stays, with what the user wrote.
    const QString recipient = MailboxOf(edTo->text());
    if (!IsMailAddress(recipient)) {
        const QString text = recipient.isEmpty()
                                 ? Tr("Enter the recipient's e-mail address in \"To:\".")
                                 : Tr("\"%1\" is not an e-mail address. Enter the recipient's address in \"To:\".").arg(recipient);
        QMessageBox* box = app::OpenMessageBox(QMessageBox::Information, QStringLiteral("EMailRecipientMissing"), text, this);
        box->setTextFormat(Qt::PlainText);
        edTo->setFocus();
        return;
    }
    if (FSending) return;  // a click that reached the dialog while it waits for the server
    FSending = true;
    // Clears the flag however the function is left: by a return from a handler, at the end, or by
    // an exception not caught here. Were it to stay set, later clicks on OK would do nothing.
    const struct TSending {
        bool& Flag;
        ~TSending() { Flag = false; }
    } sending{FSending};
    QString leftOut;
    try {
        // Returns the text about photos that could not be prepared, empty when there are none.
        // TNoPhotoPrepared does not derive from std::exception and so needs the handler of its own
        // below.
        leftOut = SendMail();
    } catch (const TNoPhotoPrepared& E) {
        // Nothing went: the dialog stays, so that the user may choose again or cancel.
        QMessageBox* box = app::OpenMessageBox(QMessageBox::Warning, QStringLiteral("EMailNoPhotoPrepared"),
                                               Tr("None of the photos could be prepared, so the e-mail was not sent.") +
                                                   QStringLiteral("\n\n") + E.LeftOut,
                                               this);
        box->setTextFormat(Qt::PlainText);
        return;
    } catch (const ESmtpError& E) {
        ShowFailure(FailureParent(), SmtpFailureText(E));
        return;
    } catch (const std::exception& E) {
        // For failures other than SMTP errors there is no advice; their own text is shown, read as
        // UTF-8.
        ShowFailure(FailureParent(), QString::fromUtf8(E.what()));
        return;
    }
    if (!leftOut.isEmpty()) {
        // The mail went: the dialog closes, and the user learns which photos it does not hold.
        QMessageBox* box = app::OpenMessageBox(QMessageBox::Warning, QStringLiteral("EMailPhotosLeftOut"),
                                               Tr("The e-mail was sent, but without some of the photos.") +
                                                   QStringLiteral("\n\n") + leftOut,
                                               parentWidget());
        box->setTextFormat(Qt::PlainText);
    }
    // Reached only after the mail was sent, so Open returns true only in that case.
    SetModalResult(app::mrOk);
}

// Runs on the main thread up to RunInBackground: widgets may be read only there, so the texts, the
// photo size and the connection settings are copied into locals first. The worker uses these
// locals by reference, which holds because the call returns only after the worker has ended.
QString TEMailSettingsDialog::SendMail() {
    const TEMailProperties& p = *FProperties;
    TMailMessage message;
    message.FromName = p.FromName;
    message.FromAddress = p.FromAddress();
    message.To = edTo->text();
    message.Subject = edSubject->text();
    message.Body = mmoBody->toPlainText();
    const TSmtpAccount account{p.SMTP, p.Port, p.UseSSL, p.UserName, p.Password};
    const TConnectionSettings connection = ConnectionSettings();
    const int size = PhotoSize(cbPhotoQuality->currentIndex());
    const QStringList photos = FPhotos;

    ShowSendProgress(QString(), this);
    // Hides the progress window on every way out, exceptions included. Being declared before the
    // prepared photos, it is destroyed after them, so the window goes last.
    struct THide {
        ~THide() { HideSendProgress(); }
    } hide;
    // Freed on every path, which deletes the copies; never before the worker has ended.
    std::unique_ptr<app::TPreparedPhotos> prepared;
    CheckLoginIsSafe(account);  // before any copy is made
    // The slow steps run here in order: prepare the photos, build the message from their paths,
    // send it. An exception from any of them skips the rest.
    RunInBackground([&](TBackgroundCall&) {
        prepared = app::PreparePhotos(photos, size);
        // A mail of photos without any of them is not sent.
        if (!photos.isEmpty() && prepared->Count() == 0) return;
        // The paths belong to the prepared photos, which is why that object is held outside the
        // worker and outlives the sending.
        message.Attachments = prepared->Paths();
        const QByteArray text = BuildMailMessage(message, QDateTime::currentDateTime(), NewMailBoundary());
        // The transfer gets sender and recipient as MailboxOf returns them, while the message was
        // built from the addresses as typed.
        SendSmtp(account, MailboxOf(message.FromAddress), MailboxOf(message.To), text, connection);
    });
    // The early return in the worker leaves no other trace, so its condition is tested again. With
    // three photos of which two were prepared, the mail has gone and the result names the third;
    // with none prepared, nothing was sent and this throws. A mail opened without photos passes
    // both tests and goes out as text.
    if (!photos.isEmpty() && prepared->Count() == 0) throw TNoPhotoPrepared{LeftOutPhotosText(*prepared)};
    return LeftOutPhotosText(*prepared);
}

// SaveSettings writes into Properties when the compose page is entered, so a Cancel afterwards
// does not bring the old account back.
bool ExecuteEMailDialog(TEMailProperties& Properties, const QStringList& Photos, int PageIndex) {
    TEMailSettingsDialog dialog(QApplication::activeWindow());
    return dialog.Open(Properties, Photos, PageIndex);
}

// Opens on the settings page unless a stored account was found and loaded.
void SendEMail(const QStringList& Photos) {
    TEMailProperties properties;
    int page = 1;
    if (common::IXMLIni* ini = SharingIni()) {
        const int32_t bookmark = ini->GetBookmark();
        // When the key cannot be opened, the account keeps its GMail preset and the page stays 1,
        // so the user is asked for the account first.
        if (ini->OpenKey(EMailSettingsKey(), false)) {
            try {
                properties.LoadFromIni(*ini);
            } catch (...) {
                // The current key is put back on this path too, before the exception goes on to
                // the caller.
                ini->SetBookmark(bookmark);
                throw;
            }
            page = 0;
        }
        // Restored before the dialog opens: SaveSettings takes a bookmark of its own and would
        // otherwise start from the account's key.
        ini->SetBookmark(bookmark);
    }
    ExecuteEMailDialog(properties, Photos, page);
}

} // namespace sharing
