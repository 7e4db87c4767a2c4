// Sending photos by e-mail through the dialog, end to end: the message a local SMTP server receives
// without encryption, with STARTTLS and over TLS from the first byte (headers, the subject with
// the photos' date, the text, each photo a JPEG of the chosen size), the failures the user sees,
// the account kept in the settings, and the copies of the photos gone afterwards in every case.
#include "sharing/email/emailsettingsdlg.h"

#include "app/browse/thumbnailframe.h"
#include "app/viewer/preparedphotos.h"
#include "imaging/container/iebitmap.h"
#include "sharing/sendprogressdlg.h"
#include "sharing/sharingsettings.h"

#include "fakeprocess.h"
#include "fakesmtp.h"
#include "sharingtestenv.h"
#include "tests/app/thumbfixture.h"
#include "tests/imaging/j2kfixture.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QImageReader>
#include <QKeyEvent>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <memory>

using namespace sharing;
using sharingtest::TFakeSmtp;

namespace {

// The first visible message box of that name, or nullptr.
QMessageBox* ShownBox(const QString& Name) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->objectName() == Name && box->isVisible()) return box;
    return nullptr;
}

// Runs Script from inside the dialog's modal loop once the dialog is shown; a dialog still open
// after it is cancelled, so a failed step never leaves the test waiting.
std::shared_ptr<bool> WhenDialogShown(std::function<void(TEMailSettingsDialog&)> Script) {
    auto ran = std::make_shared<bool>(false);
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [=] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dialog = dynamic_cast<TEMailSettingsDialog*>(w); dialog && dialog->isVisible()) {
                *ran = true;
                Script(*dialog);
                if (dialog->isVisible()) dialog->SetModalResult(app::mrCancel);
                *poll = nullptr;  // ends the cycle through the captured pointer
                return;
            }
        QTimer::singleShot(5, *poll);
    };
    QTimer::singleShot(0, *poll);
    return ran;
}

// Types Text into the widget as key presses.
void Type(QWidget* Widget, const QString& Text) {
    for (QChar ch : Text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QCoreApplication::sendEvent(Widget, &press);
    }
}

QByteArray Checksum(const QString& File) {
    QFile f(File);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

QStringList TemporaryCopies() {
    return QDir(app::PreparedPhotosFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

class EMailDialog : public apptest::TThumbnailFixture {
protected:
    void SetUp() override {
        TThumbnailFixture::SetUp();
        settings_ = std::make_unique<sharingtest::TTestSettings>();
        const QString connection = QStringLiteral("Services\\Connection");
        settings_->Set(connection, QStringLiteral("CAFile"), smtp().CAFile());
        settings_->Set(connection, QStringLiteral("SmtpsPort"), QString::number(smtp().Port(TFakeSmtp::Smtps)));
        const QString exiftool = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
        ASSERT_FALSE(exiftool.isEmpty()) << "needs exiftool to date the photos";
        const QRgb colours[] = {qRgb(200, 30, 30), qRgb(30, 200, 30), qRgb(30, 30, 200)};
        for (int i = 0; i < 3; ++i) {
            const QString photo = Pictures() + QStringLiteral("Ferien %1.jpg").arg(i + 1);
            ASSERT_TRUE(apptest::SaveBitmap(
                *apptest::SolidBitmap(1000 - 100 * i, 700, qRed(colours[i]), qGreen(colours[i]), qBlue(colours[i])), photo));
            photos_ << photo;
        }
        // The second photo is the first with a date taken; the third's is never read.
        sharingtest::RunTool(exiftool, {QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
                                        QStringLiteral("-DateTimeOriginal=2021:07:04 10:20:30"), photos_[1]});
        sharingtest::RunTool(exiftool, {QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
                                        QStringLiteral("-DateTimeOriginal=2019:01:02 03:04:05"), photos_[2]});
        for (const QString& photo : photos_) sums_ << Checksum(photo);
    }
    void TearDown() override {
        for (int i = 0; i < photos_.size(); ++i) EXPECT_EQ(Checksum(photos_[i]), sums_[i]) << "changed: " << photos_[i].toStdString();
        EXPECT_EQ(TemporaryCopies(), QStringList());
        EXPECT_EQ(SendProgressDialog(), nullptr);
        settings_.reset();
        TThumbnailFixture::TearDown();
    }

    static TFakeSmtp& smtp() { return TFakeSmtp::Shared(); }

    // An "Other" account on the fake server in Mode, stored as the dialog stores it.
    void StoreAccount(TFakeSmtp::TMode Mode, const QString& Password = QString::fromUtf8(TFakeSmtp::kPassword),
                      const QString& Host = QStringLiteral("127.0.0.1")) {
        TEMailProperties p;
        p.SetProvider(TEMailProvider::empOther);
        p.FromName = QStringLiteral("Zoë Example");
        p.SetFromAddress(QString::fromUtf8(TFakeSmtp::kUser));
        p.Password = Password;
        p.SMTP = Host;
        p.Port = smtp().Port(Mode);
        p.UseSSL = Mode != TFakeSmtp::Plain;
        settings_->Ini().OpenKey(EMailSettingsKey(), true);
        p.SaveToIni(settings_->Ini());
    }

    common::IXMLIni& AccountKey() {
        EXPECT_TRUE(settings_->Ini().OpenKey(EMailSettingsKey(), false));
        return settings_->Ini();
    }

    std::unique_ptr<sharingtest::TTestSettings> settings_;
    QStringList photos_;
    QList<QByteArray> sums_;
};

} // namespace

TEST_F(EMailDialog, SendsThePhotosResizedInEveryConnectionMode) {
    ASSERT_TRUE(QImageReader::supportedImageFormats().contains("jpeg"));
    const struct {
        TFakeSmtp::TMode mode;
        const char* modeName;
        const char* body;  // nullptr: the text is never touched
        int sizeIndex, side;  // side -1: the photo's own size
    } cases[] = {{TFakeSmtp::Plain, "plain", nullptr, 1, 320},
                 {TFakeSmtp::StartTls, "starttls", "Grüße aus dem Urlaub\nZweite Zeile", 2, 640},
                 {TFakeSmtp::Smtps, "smtps", "Three photos.", 4, -1}};  // "Original": the files as they are
    const QString expectedSubject = QStringLiteral("Photos - ") + QLocale().toString(QDate(2021, 7, 4), QLocale::LongFormat);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.modeName);
        StoreAccount(c.mode);
        const int mark = smtp().Mark();
        QString subject;
        const auto ran = WhenDialogShown([&](TEMailSettingsDialog& d) {
            EXPECT_EQ(d.pg->currentIndex(), 0);  // an account is stored: straight to composing
            EXPECT_EQ(d.pnMailPhoto->width(), 114);
            d.edTo->setText(QStringLiteral("Frère Jacques <friend@example.test>"));
            subject = d.edSubject->text();
            if (c.body) d.mmoBody->setPlainText(QString::fromUtf8(c.body));
            d.cbPhotoQuality->setCurrentIndex(c.sizeIndex);
            d.btnOK->click();
            EXPECT_FALSE(d.isVisible()) << (ShownBox(QStringLiteral("EMailSendFailed"))
                                                ? ShownBox(QStringLiteral("EMailSendFailed"))->text().toStdString()
                                                : std::string());
        });
        SendEMail(photos_);
        ASSERT_TRUE(*ran);
        EXPECT_EQ(subject, expectedSubject);

        const QList<sharingtest::TReceivedMail> mails = smtp().Since(mark);
        ASSERT_EQ(mails.size(), 1);
        const QJsonObject envelope = mails[0].Envelope, mail = mails[0].Parsed;
        EXPECT_EQ(envelope[QStringLiteral("mode")].toString(), QString::fromLatin1(c.modeName));
        EXPECT_EQ(envelope[QStringLiteral("login")].toString(), QString::fromUtf8(TFakeSmtp::kUser));
        EXPECT_EQ(envelope[QStringLiteral("from")].toString(), QString::fromUtf8(TFakeSmtp::kUser));
        EXPECT_EQ(envelope[QStringLiteral("to")].toArray(), QJsonArray{QStringLiteral("friend@example.test")});

        EXPECT_EQ(mail[QStringLiteral("defects")].toArray(), QJsonArray());
        EXPECT_EQ(mail[QStringLiteral("from_name")].toString(), QStringLiteral("Zoë Example"));
        EXPECT_EQ(mail[QStringLiteral("from_address")].toString(), QString::fromUtf8(TFakeSmtp::kUser));
        EXPECT_EQ(mail[QStringLiteral("to_name")].toString(), QStringLiteral("Frère Jacques"));
        EXPECT_EQ(mail[QStringLiteral("to_address")].toString(), QStringLiteral("friend@example.test"));
        const QJsonObject headers = mail[QStringLiteral("headers")].toObject();
        EXPECT_EQ(headers[QStringLiteral("Subject")].toString(), expectedSubject);
        EXPECT_EQ(headers[QStringLiteral("MIME-Version")].toString(), QStringLiteral("1.0"));
        EXPECT_FALSE(headers[QStringLiteral("Date")].toString().isEmpty());
        EXPECT_TRUE(headers[QStringLiteral("Message-ID")].toString().endsWith(QStringLiteral("@example.test>")));
        for (const QJsonValue& line : mail[QStringLiteral("header_lines")].toArray()) {
            EXPECT_LE(line.toString().size(), 998);
            for (QChar ch : line.toString()) EXPECT_LT(ch.unicode(), 128) << line.toString().toStdString();
        }
        QString body = mail[QStringLiteral("body")].toString();
        body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        EXPECT_EQ(body.trimmed(), c.body ? QString::fromUtf8(c.body) : QString());  // never the hint

        const QJsonArray attachments = mail[QStringLiteral("attachments")].toArray();
        ASSERT_EQ(attachments.size(), 3);
        for (int i = 0; i < 3; ++i) {
            const QJsonObject a = attachments[i].toObject();
            EXPECT_EQ(a[QStringLiteral("name")].toString(), QFileInfo(photos_[i]).fileName());
            EXPECT_EQ(a[QStringLiteral("type")].toString(), QStringLiteral("image/jpeg"));
            const QByteArray data = QByteArray::fromBase64(a[QStringLiteral("data")].toString().toLatin1());
            EXPECT_TRUE(data.startsWith("\xFF\xD8\xFF"));
            QImage image;
            ASSERT_TRUE(image.loadFromData(data, "JPEG"));
            const int width = 1000 - 100 * i;
            if (c.side < 0) {
                EXPECT_EQ(QCryptographicHash::hash(data, QCryptographicHash::Sha256), sums_[i]);
                EXPECT_EQ(image.size(), QSize(width, 700));
                continue;
            }
            EXPECT_EQ(image.width(), c.side);
            EXPECT_EQ(image.height(), (700 * c.side + width / 2) / width) << i;
        }
        EXPECT_EQ(TemporaryCopies(), QStringList());
    }
}

// A damaged 2048 x 1536 PNG (its file cut short) sent at "Medium" arrives as a copy of 640 x 480:
// the rows its file holds, blank below them, at the size of such a copy, not of the whole photo.
TEST_F(EMailDialog, ADamagedPhotoIsSentAtTheChosenSize) {
    imaging::TIEBitmap picture(2048, 1536, imaging::TIEPixelFormat::ie24RGB);
    for (int y = 0; y < 1536; ++y)
        for (int x = 0; x < 2048; ++x) {
            const uint32_t noise = uint32_t(x * 977 + y * 3119) * 2654435761u;  // about as dense as a photo
            picture.SetPixels_ie24RGB(x, y, imaging::TRGB{uint8_t(noise >> 24), uint8_t(noise >> 16), uint8_t(64 | noise >> 8)});
        }
    const QString whole = Pictures() + QStringLiteral("whole.png"), cut = Pictures() + QStringLiteral("Hafen.png");
    ASSERT_TRUE(apptest::SaveBitmap(picture, whole));
    QFile in(whole), out(cut);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    const QByteArray bytes = in.readAll();
    out.write(bytes.left(bytes.size() / 2));
    out.close();
    photos_ << cut;
    sums_ << Checksum(cut);

    StoreAccount(TFakeSmtp::Plain);
    const int mark = smtp().Mark();
    const auto ran = WhenDialogShown([&](TEMailSettingsDialog& d) {
        d.edTo->setText(QStringLiteral("friend@example.test"));
        d.cbPhotoQuality->setCurrentIndex(2);
        EXPECT_EQ(d.cbPhotoQuality->currentText(), QStringLiteral("Medium"));
        d.btnOK->click();
        EXPECT_FALSE(d.isVisible());
    });
    SendEMail({cut});
    ASSERT_TRUE(*ran);
    const QList<sharingtest::TReceivedMail> mails = smtp().Since(mark);
    ASSERT_EQ(mails.size(), 1);
    const QJsonArray attachments = mails[0].Parsed[QStringLiteral("attachments")].toArray();
    ASSERT_EQ(attachments.size(), 1);
    const QJsonObject a = attachments[0].toObject();
    EXPECT_EQ(a[QStringLiteral("name")].toString(), QStringLiteral("Hafen.png"));
    const QByteArray data = QByteArray::fromBase64(a[QStringLiteral("data")].toString().toLatin1());
    QImage image;
    ASSERT_TRUE(image.loadFromData(data, "PNG"));
    EXPECT_EQ(image.size(), QSize(640, 480));
    // No larger than 640 x 480 pixels can be (the photo's own size would be 9.4 MB).
    EXPECT_LE(data.size(), 640 * 480 * 3 + 4096) << data.size();
    std::cout << "attachment of " << data.size() << " bytes for a damaged file of " << QFileInfo(cut).size() << " bytes\n";
    EXPECT_NE(image.pixel(320, 10) & 0xFFFFFF, 0u);         // the rows the file holds
    EXPECT_EQ(image.pixel(320, 470) & 0xFFFFFF, 0u);        // blank below them
}

// A photo that could not be read is not in the mail, and once the mail went the user is told which.
TEST_F(EMailDialog, PhotosLeftOutAreNamedOnceTheMailWent) {
    QFile noise(Pictures() + QStringLiteral("Notizen.gif"));
    ASSERT_TRUE(noise.open(QIODevice::WriteOnly));
    noise.write("GIF89a");
    noise.write(QByteArray(64, '\x33'));
    noise.close();
    photos_ << noise.fileName();
    sums_ << Checksum(noise.fileName());

    StoreAccount(TFakeSmtp::Plain);
    const int mark = smtp().Mark();
    QString told;
    const auto ran = WhenDialogShown([&](TEMailSettingsDialog& d) {
        d.edTo->setText(QStringLiteral("friend@example.test"));
        d.cbPhotoQuality->setCurrentIndex(2);
        d.btnOK->click();
        EXPECT_FALSE(d.isVisible());
        if (QMessageBox* box = ShownBox(QStringLiteral("EMailPhotosLeftOut"))) {
            told = box->text();
            box->close();
        }
    });
    SendEMail(photos_);
    ASSERT_TRUE(*ran);
    EXPECT_EQ(told, QStringLiteral("The e-mail was sent, but without some of the photos.\n\nThese photos were left out:\n") +
                        noise.fileName() + QStringLiteral(" could not be read."))
        << told.toStdString();
    const QList<sharingtest::TReceivedMail> mails = smtp().Since(mark);
    ASSERT_EQ(mails.size(), 1);
    EXPECT_EQ(mails[0].Parsed[QStringLiteral("attachments")].toArray().size(), 3);
}

// At every size, the original too, a photo deleted after it was chosen or bytes named as a photo
// are left out and named once the mail went with the others; when no photo is left, nothing is
// sent and the dialog says so, staying open. A picture refused for what decoding it would cost is
// named with why it was not opened and what to do.
TEST_F(EMailDialog, PhotosThatCannotGoAreNamedAndWithoutAnyNothingIsSent) {
    const QString gone = Pictures() + QStringLiteral("Strand.jpg");
    const QString noise = Pictures() + QStringLiteral("Notizen.jpg");
    QFile bytes(noise);
    ASSERT_TRUE(bytes.open(QIODevice::WriteOnly));
    for (int i = 0; i < 64; ++i) bytes.putChar(char(i * 73 + 11));
    bytes.close();
    const QString costly = Pictures() + QStringLiteral("Pakete.j2k");
    QFile packets(costly);
    ASSERT_TRUE(packets.open(QIODevice::WriteOnly));
    const std::vector<uint8_t> stream = imaging_test::CostlyPacketsStream();
    packets.write(reinterpret_cast<const char*>(stream.data()), qint64(stream.size()));
    packets.close();
    const QString leftOut = QStringLiteral("These photos were left out:\n");
    const struct {
        const char* name;
        int quality;  // 4: the original size
        bool withOthers;
        QStringList extra;
        const char* box;
        QString told;
    } cases[] = {
        {"deleted after choosing, original size", 4, true, {gone}, "EMailPhotosLeftOut",
         QStringLiteral("The e-mail was sent, but without some of the photos.\n\n") + leftOut + gone + QStringLiteral(" could not be read.")},
        {"not a photo, original size", 4, true, {noise}, "EMailPhotosLeftOut",
         QStringLiteral("The e-mail was sent, but without some of the photos.\n\n") + leftOut + noise + QStringLiteral(" could not be read.")},
        {"too costly to decode, scaled", 2, true, {costly}, "EMailPhotosLeftOut",
         QStringLiteral("The e-mail was sent, but without some of the photos.\n\n") + leftOut + costly +
             QStringLiteral(" was not opened. It would take far more work to decode than a file of its size warrants: the "
                            "file may be damaged, or made to hold up the programs that read it. You may open or convert it "
                            "in another program, which may take a long while.")},
        {"none left, original size", 4, false, {gone, noise}, "EMailNoPhotoPrepared",
         QStringLiteral("None of the photos could be prepared, so the e-mail was not sent.\n\n") + leftOut + gone +
             QStringLiteral(" could not be read.\n") + noise + QStringLiteral(" could not be read.")},
        {"none left, scaled", 2, false, {gone, noise}, "EMailNoPhotoPrepared",
         QStringLiteral("None of the photos could be prepared, so the e-mail was not sent.\n\n") + leftOut + gone +
             QStringLiteral(" could not be read.\n") + noise + QStringLiteral(" could not be read.")},
    };
    StoreAccount(TFakeSmtp::Plain);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(apptest::SaveBitmap(*apptest::SolidBitmap(400, 300, 90, 120, 150), gone));
        const int mark = smtp().Mark();
        QString told;
        bool stayed = false;
        const auto ran = WhenDialogShown([&](TEMailSettingsDialog& d) {
            ASSERT_TRUE(QFile::remove(gone));  // chosen, then deleted
            d.edTo->setText(QStringLiteral("friend@example.test"));
            d.cbPhotoQuality->setCurrentIndex(c.quality);
            d.btnOK->click();
            stayed = d.isVisible();
            if (QMessageBox* box = ShownBox(QString::fromLatin1(c.box))) {
                told = box->text();
                box->close();
            }
            if (d.isVisible()) d.btnCancel->click();
        });
        SendEMail((c.withOthers ? photos_ : QStringList()) + c.extra);
        ASSERT_TRUE(*ran);
        EXPECT_EQ(told, c.told) << told.toStdString();
        const QList<sharingtest::TReceivedMail> mails = smtp().Since(mark);
        EXPECT_EQ(stayed, !c.withOthers);
        if (!c.withOthers) {
            EXPECT_TRUE(mails.isEmpty());
            continue;
        }
        ASSERT_EQ(mails.size(), 1);
        EXPECT_EQ(mails[0].Parsed[QStringLiteral("attachments")].toArray().size(), photos_.size());
    }
}

TEST_F(EMailDialog, FailuresAreShownAndLeaveNoCopies) {
    const struct {
        const char* name;
        TFakeSmtp::TMode mode;
        const char* password;
        const char* recipient;
        const char* host;
        const char* message;
        const char* reply;  // what the server said, shown as it said it
    } cases[] = {
        {"wrong password", TFakeSmtp::StartTls, "wrong", "friend@example.test", "127.0.0.1",
         "The mail server did not accept the user name or the password.", ""},
        {"refused recipient", TFakeSmtp::Smtps, TFakeSmtp::kPassword, "refused@example.test", "127.0.0.1",
         "The mail server did not accept the recipient.", ""},
        // The server had the whole message: it may have gone, so the user is not invited to send it again.
        {"dropped connection", TFakeSmtp::Plain, TFakeSmtp::kPassword, "drop@example.test", "127.0.0.1",
         "The mail server took the whole message but did not confirm it. The e-mail may have been delivered", ""},
        {"refused message", TFakeSmtp::Plain, TFakeSmtp::kPassword, "rejected@example.test", "127.0.0.1",
         "The mail server refused the message.", "500 5.7.0 Message refused by policy"},
        // Refused at DATA, after the recipient was accepted: the message, not the recipient.
        {"message refused before it went", TFakeSmtp::Plain, TFakeSmtp::kPassword, "nodata@example.test", "127.0.0.1",
         "The mail server refused the message.", "554 5.7.1 No message accepted for these recipients"},
        // Nothing is tried: the password would go to another machine without encryption.
        {"password in the clear", TFakeSmtp::Plain, TFakeSmtp::kPassword, "friend@example.test", "192.0.2.1",
         "The password is sent only over an encrypted connection.", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StoreAccount(c.mode, QString::fromUtf8(c.password), QString::fromLatin1(c.host));
        const int mark = smtp().Mark();
        const auto ran = WhenDialogShown([&](TEMailSettingsDialog& d) {
            d.edTo->setText(QString::fromLatin1(c.recipient));
            d.btnOK->click();
            QMessageBox* box = nullptr;
            ASSERT_TRUE(sharingtest::WaitFor([&] { return (box = ShownBox(QStringLiteral("EMailSendFailed"))) != nullptr; }));
            EXPECT_TRUE(box->text().startsWith(QString::fromLatin1(c.message))) << box->text().toStdString();
            EXPECT_TRUE(box->text().contains(QString::fromLatin1(c.reply))) << box->text().toStdString();
            EXPECT_TRUE(d.isVisible());  // the user may correct and try again
            EXPECT_EQ(d.pg->currentIndex(), 0);
            EXPECT_EQ(TemporaryCopies(), QStringList());
            EXPECT_EQ(SendProgressDialog(), nullptr);
            box->button(QMessageBox::Ok)->click();
            d.btnCancel->click();
        });
        SendEMail(photos_);
        ASSERT_TRUE(*ran);
        EXPECT_TRUE(smtp().Since(mark).isEmpty());
    }
}

// Each send disables the dialog that sends, also right after a message box of it was closed: the
// user cannot close it meanwhile, and the failure is shown over it.
TEST_F(EMailDialog, EachSendDisablesTheDialogAndItsFailureIsShownOverIt) {
    // A server that takes the message and never answers holds the send for the time limit.
    settings_->Set(QStringLiteral("Services\\Connection"), QStringLiteral("Timeout"), QStringLiteral("1"));
    StoreAccount(TFakeSmtp::Plain);
    const auto ran = WhenDialogShown([&](TEMailSettingsDialog& d) {
        for (const char* recipient : {"refused@example.test", "silent@example.test", "silent@example.test"}) {
            SCOPED_TRACE(recipient);
            bool seen = false;
            QTimer watch;
            QObject::connect(&watch, &QTimer::timeout, [&] {
                TSendProgressDialog* popup = SendProgressDialog();
                if (!popup || seen) return;
                seen = true;
                EXPECT_EQ(popup->LastForm(), &d);
                EXPECT_FALSE(d.isEnabled());
                // Escape does not close it while it sends.
                QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(&d, &escape);
            });
            watch.start(5);
            d.edTo->setText(QString::fromLatin1(recipient));
            d.btnOK->click();
            watch.stop();
            EXPECT_TRUE(seen || QString::fromLatin1(recipient).startsWith(QLatin1String("refused")));
            QMessageBox* box = nullptr;
            ASSERT_TRUE(sharingtest::WaitFor([&] { return (box = ShownBox(QStringLiteral("EMailSendFailed"))) != nullptr; }));
            EXPECT_EQ(box->parentWidget(), &d);
            EXPECT_TRUE(d.isVisible());
            EXPECT_TRUE(d.isEnabled());
            box->button(QMessageBox::Ok)->click();
        }
        d.btnCancel->click();
    });
    SendEMail(photos_);
    ASSERT_TRUE(*ran);
}

TEST_F(EMailDialog, AFirstAccountIsEnteredThenKept) {
    const int mark = smtp().Mark();
    const auto ran = WhenDialogShown([&](TEMailSettingsDialog& d) {
        // No account yet: the settings page, composing not reachable.
        EXPECT_EQ(d.pg->currentIndex(), 1);
        EXPECT_FALSE(d.pg->isTabEnabled(0));
        EXPECT_EQ(d.ProviderButtons->checkedId(), int(TEMailProvider::empGMail));
        EXPECT_FALSE(d.pnEMailAdd->isVisible());
        EXPECT_EQ(d.edPassword->echoMode(), QLineEdit::Password);
        EXPECT_EQ(d.pnMailPhoto->width(), 98);  // two photos
        // The chosen provider is drawn grey, the others are not.
        auto faceGrey = [&](int Id) {
            QAbstractButton* button = d.ProviderButtons->button(Id);
            const QColor c = button->grab().toImage().pixelColor(12, button->height() / 2);
            return c.red() == c.green() && c.green() == c.blue() && c.red() >= 0x80 && c.red() <= 0xA9;
        };
        EXPECT_TRUE(faceGrey(int(TEMailProvider::empGMail)));
        EXPECT_FALSE(faceGrey(int(TEMailProvider::empYahoo)));

        d.btnOK->click();
        ASSERT_TRUE(sharingtest::WaitFor([] { return ShownBox(QStringLiteral("EMailAccountMissing")) != nullptr; }));
        ShownBox(QStringLiteral("EMailAccountMissing"))->button(QMessageBox::Ok)->click();
        EXPECT_EQ(d.pg->currentIndex(), 1);

        // The first character typed is completed with the provider's domain.
        Type(d.edEMail, QStringLiteral("j"));
        EXPECT_EQ(d.edEMail->text(), QStringLiteral("j@gmail.com"));
        EXPECT_EQ(d.edEMail->cursorPosition(), 1);
        Type(d.edEMail, QStringLiteral("ane"));
        EXPECT_EQ(d.edEMail->text(), QStringLiteral("jane@gmail.com"));
        d.edName->setText(QStringLiteral("Jane"));
        d.edPassword->setText(QStringLiteral("hunter2"));

        // "Other" shows the server fields; back on GMail the preset replaces them.
        d.ProviderButtons->button(int(TEMailProvider::empOther))->click();
        EXPECT_TRUE(d.pnEMailAdd->isVisible());
        // With no provider's domain, what is typed stays as typed.
        d.edEMail->clear();
        Type(d.edEMail, QStringLiteral("name@example.org"));
        EXPECT_EQ(d.edEMail->text(), QStringLiteral("name@example.org"));
        d.edEMail->setText(QStringLiteral("jane@gmail.com"));
        d.edSMTP->setText(QStringLiteral("mail.example.test"));
        d.edPort->setText(QStringLiteral(" x25 "));
        d.ProviderButtons->button(int(TEMailProvider::empGMail))->click();
        EXPECT_FALSE(d.pnEMailAdd->isVisible());

        d.btnOK->click();
        EXPECT_EQ(d.pg->currentIndex(), 0);
        EXPECT_TRUE(d.pg->isTabEnabled(0));
        common::IXMLIni& key = AccountKey();
        EXPECT_EQ(key.ReadString(QStringLiteral("provider"), {}), QStringLiteral("GMail"));
        EXPECT_EQ(key.ReadString(QStringLiteral("email"), {}), QStringLiteral("jane@gmail.com"));
        EXPECT_EQ(key.ReadString(QStringLiteral("from"), {}), QStringLiteral("Jane"));
        EXPECT_FALSE(key.ReadString(QStringLiteral("password"), {}).contains(QStringLiteral("hunter2")));
        EXPECT_EQ(key.ReadString(QStringLiteral("smtp"), QStringLiteral("<none>")), QStringLiteral("<none>"));

        // Now "Other" with a port that is not a number: stored as 25.
        d.pg->setCurrentIndex(1);
        d.ProviderButtons->button(int(TEMailProvider::empOther))->click();
        d.pg->setCurrentIndex(0);
        EXPECT_EQ(AccountKey().ReadString(QStringLiteral("smtp"), {}), QStringLiteral("mail.example.test"));
        EXPECT_EQ(AccountKey().ReadInteger(QStringLiteral("port"), 0), 25);

        // OK without a recipient, or with one that is no address, says so and keeps the dialog
        // with what the user wrote; nothing is sent.
        d.mmoBody->setPlainText(QStringLiteral("A long letter"));
        for (const char* to : {"", "  ", "friend", "Friend <>", "friend@", "@example.test", "a friend@example.test"}) {
            SCOPED_TRACE(to);
            d.edTo->setText(QString::fromLatin1(to));
            d.btnOK->click();
            QMessageBox* box = nullptr;
            ASSERT_TRUE(sharingtest::WaitFor([&] { return (box = ShownBox(QStringLiteral("EMailRecipientMissing"))) != nullptr; }));
            EXPECT_TRUE(box->text().contains(QStringLiteral("\"To:\""))) << box->text().toStdString();
            box->button(QMessageBox::Ok)->click();
            EXPECT_TRUE(d.isVisible());
            EXPECT_EQ(d.pg->currentIndex(), 0);
            EXPECT_EQ(d.mmoBody->toPlainText(), QStringLiteral("A long letter"));
            EXPECT_EQ(SendProgressDialog(), nullptr);
        }
        d.btnCancel->click();
    });
    SendEMail(photos_.mid(0, 2));
    ASSERT_TRUE(*ran);
    EXPECT_TRUE(smtp().Since(mark).isEmpty());

    // The stored account opens the compose page with its values. The subject's numbers are ASCII
    // digits in any locale.
    const QLocale before;
    QLocale::setDefault(QLocale(QStringLiteral("ar_EG")));
    const auto again = WhenDialogShown([&](TEMailSettingsDialog& d) {
        const QString subject = d.edSubject->text();
        EXPECT_TRUE(subject.contains(QStringLiteral("2021"))) << subject.toStdString();
        for (QChar c : subject) EXPECT_FALSE(c.isDigit() && c.unicode() > 0x7F) << subject.toStdString();
        EXPECT_EQ(d.pg->currentIndex(), 0);
        EXPECT_EQ(d.edEMail->text(), QStringLiteral("jane@gmail.com"));
        EXPECT_EQ(d.edPassword->text(), QStringLiteral("hunter2"));
        EXPECT_EQ(d.ProviderButtons->checkedId(), int(TEMailProvider::empOther));
        d.chkShowPassword->click();
        EXPECT_EQ(d.edPassword->echoMode(), QLineEdit::Normal);
    });
    SendEMail(photos_);
    QLocale::setDefault(before);
    ASSERT_TRUE(*again);
}
