// The SMTP client's own rules: certificates are checked on both kinds of TLS, a password never
// leaves this machine without encryption, a server name is only ever a host name, a recipient only
// an address, and the time limit counts only while nothing moves.
#include "sharing/email/smtpclient.h"

#include "platform/ui/gettext.h"
#include "sharing/email/emailsettingsdlg.h"

#include "fakeservice.h"
#include "fakesmtp.h"

#include <QJsonArray>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace sharing;
using sharingtest::TFakeSmtp;

namespace {

// Sends a tiny message between two valid addresses, so that a failure comes from the account or
// the settings, and returns its kind. ADD_FAILURE does not leave the function, hence the value
// after it: sfOther is a kind no caller expects, so a send that goes through by mistake also fails
// the caller's comparison. Exceptions of other types pass through to the test.
TSmtpFailure FailureOf(const TSmtpAccount& Account, const TConnectionSettings& Settings) {
    try {
        SendSmtp(Account, QStringLiteral("a@example.test"), QStringLiteral("b@example.test"),
                 "Subject: x\r\n\r\nx\r\n", Settings);
    } catch (const ESmtpError& E) {
        return E.Failure();
    }
    ADD_FAILURE() << "sent";
    return TSmtpFailure::sfOther;
}

} // namespace

TEST(SmtpClient, LocalHostNames) {
    for (const char* host : {"localhost", "LocalHost", "127.0.0.1", "127.1.2.3", "::1", "[::1]", " 127.0.0.1 "})
        EXPECT_TRUE(IsLocalHost(QString::fromLatin1(host))) << host;
    for (const char* host : {"192.0.2.1", "mail.example.test", "localhost.example.test", "", "128.0.0.1", "::2"})
        EXPECT_FALSE(IsLocalHost(QString::fromLatin1(host))) << host;
}

// A login is refused when three things meet: a server elsewhere, TLS off and a user name. The
// second row has an empty password and is refused all the same, while the row with neither name
// nor password passes, as there is no login to protect. CheckLoginIsSafe is called directly, so no
// server is needed.
TEST(SmtpClient, PasswordsTravelEncryptedOrStayOnThisMachine) {
    const struct {
        const char* server;
        bool tls;
        const char* user;
        const char* password;
        bool refused;
    } cases[] = {{"mail.example.test", false, "u", "p", true},  {"mail.example.test", false, "u", "", true},
                 {"mail.example.test", true, "u", "p", false},  {"mail.example.test", false, "", "", false},
                 {"127.0.0.1", false, "u", "p", false},        {"localhost", false, "u", "p", false}};
    for (const auto& c : cases) {
        // The port is 587 in every row, so the outcome depends on the TLS flag and the server's
        // name, not on the port number.
        const TSmtpAccount account{QString::fromLatin1(c.server), 587, c.tls, QString::fromLatin1(c.user),
                                   QString::fromLatin1(c.password)};
        // Caught by hand instead of with EXPECT_THROW, because the kind of failure matters too: it
        // must be sfInsecureLogin.
        if (c.refused) {
            try {
                CheckLoginIsSafe(account);
                ADD_FAILURE() << c.server << " " << c.user;
            } catch (const ESmtpError& E) {
                EXPECT_EQ(E.Failure(), TSmtpFailure::sfInsecureLogin);
            }
        } else {
            EXPECT_NO_THROW(CheckLoginIsSafe(account)) << c.server << " " << c.user;
        }
    }
}

// Runs both ways into TLS, STARTTLS after a plain greeting and TLS from the first byte, through
// the same two checks: the issuer must be known and the certificate must be made out for the name
// that was asked for.
TEST(SmtpClient, CertificatesAreChecked) {
    TFakeSmtp& smtp = TFakeSmtp::Shared();
    TConnectionSettings trusted;
    trusted.CAFile = smtp.CAFile();
    // The account has a single TLS flag for both ways, so the settings name the port on which TLS
    // starts at once; the fake's port is not a fixed one.
    trusted.SmtpsPort = smtp.Port(TFakeSmtp::Smtps);
    // Copied after the port is set, so the two settings differ in the CA file alone and a failure
    // below can be put down to it.
    TConnectionSettings untrusted = trusted;
    untrusted.CAFile.clear();
    const QString user = QString::fromUtf8(TFakeSmtp::kUser), password = QString::fromUtf8(TFakeSmtp::kPassword);
    for (TFakeSmtp::TMode mode : {TFakeSmtp::StartTls, TFakeSmtp::Smtps}) {
        const TSmtpAccount account{QStringLiteral("127.0.0.1"), smtp.Port(mode), true, user, password};
        EXPECT_EQ(FailureOf(account, untrusted), TSmtpFailure::sfTls) << mode;
        // Issued for 127.0.0.1, not for this name.
        TSmtpAccount byName = account;
        // This time the CA file is given, so the issuer is known and the name alone makes the
        // connection fail.
        byName.Server = QStringLiteral("localhost");
        EXPECT_EQ(FailureOf(byName, trusted), TSmtpFailure::sfTls) << mode;
    }
    // The STARTTLS side takes nothing before TLS: a client that does not ask for it is refused,
    // and the refusal is not taken for a broken connection.
    const TSmtpAccount plainToStartTls{QStringLiteral("127.0.0.1"), smtp.Port(TFakeSmtp::StartTls), false, {}, {}};
    // Without TLS and without a login the client gets as far as naming the sender, and the 530 it
    // receives there has to become sfTlsRequired, not sfConnect.
    EXPECT_EQ(FailureOf(plainToStartTls, trusted), TSmtpFailure::sfTlsRequired);
}

TEST(SmtpClient, AServerNameIsOnlyAHost) {
    TConnectionSettings settings;
    // Keeps the test short should one of the names be tried on the network after all.
    settings.ConnectTimeoutSeconds = 5;
    for (const char* server : {"127.0.0.1/evil", "127.0.0.1:25", "a b", "mail.example.test?x", ""}) {
        const TSmtpAccount account{QString::fromLatin1(server), TFakeSmtp::Shared().Port(TFakeSmtp::Plain), false, {}, {}};
        EXPECT_EQ(FailureOf(account, settings), TSmtpFailure::sfConnect) << server;
    }
}

TEST(SmtpClient, TlsTurnedOnIsRequiredBeforeAnyPassword) {
    // The plain side offers no STARTTLS: an account with TLS on must not go on without it.
    TFakeSmtp& smtp = TFakeSmtp::Shared();
    TConnectionSettings settings;
    // With the CA file set, a missing issuer cannot be the reason for the sfTls below.
    settings.CAFile = smtp.CAFile();
    // The fake is shared, so it may already hold login attempts from other tests. The list is kept
    // to be compared afterwards, not expected to be empty.
    const QStringList attempts = smtp.AuthAttempts();
    const int mark = smtp.Mark();
    const TSmtpAccount account{QStringLiteral("127.0.0.1"), smtp.Port(TFakeSmtp::Plain), true,
                               QString::fromUtf8(TFakeSmtp::kUser), QString::fromUtf8(TFakeSmtp::kPassword)};
    EXPECT_EQ(FailureOf(account, settings), TSmtpFailure::sfTls);
    // The error alone would not show when the client stopped. An unchanged list of logins and no
    // new envelope show that it gave up before the password or the message went out.
    EXPECT_EQ(smtp.AuthAttempts(), attempts) << "no login was tried";
    EXPECT_TRUE(smtp.EnvelopesSince(mark).isEmpty());
}

// The first rows would add something to the RCPT TO command: parameters after a closing bracket or
// a space, or a whole second command after a line break. The others are no complete address, as
// they lack the part before or after the @, or contain a space.
TEST(SmtpClient, ARecipientMustBeAnAddress) {
    TFakeSmtp& smtp = TFakeSmtp::Shared();
    const TSmtpAccount account{QStringLiteral("127.0.0.1"), smtp.Port(TFakeSmtp::Plain), false, {}, {}};
    const int mark = smtp.Mark();
    for (const char* recipient : {"b@example.test> NOTIFY=SUCCESS,FAILURE ORCPT=rfc822;c@example.test",
                                  "b@example.test SIZE=1", "<b@example.test>", "b@example.test\r\nRCPT TO:<c@example.test>",
                                  "", "nobody", "@example.test", "b@", "b c@example.test"}) {
        try {
            SendSmtp(account, QStringLiteral("a@example.test"), QString::fromLatin1(recipient), "Subject: x\r\n\r\nx\r\n",
                     TConnectionSettings());
            ADD_FAILURE() << "sent to " << recipient;
        } catch (const ESmtpError& E) {
            EXPECT_EQ(E.Failure(), TSmtpFailure::sfRecipient) << recipient;
            // An empty reply tells the client's own check from a refusal by the server, which
            // would also be sfRecipient but carry the server's words.
            EXPECT_TRUE(E.ServerReply().isEmpty()) << recipient << ": refused before the server was asked";
        }
    }
    // After the refusals one ordinary address goes through the same account. This shows that the
    // server was reachable and that the rows above failed because of their recipients.
    EXPECT_TRUE(smtp.EnvelopesSince(mark).isEmpty());
    SendSmtp(account, QStringLiteral("a@example.test"), QStringLiteral("b.c+d@example.test"), "Subject: x\r\n\r\nx\r\n",
             TConnectionSettings());
    const QList<QJsonObject> sent = smtp.EnvelopesSince(mark);
    // An assert, since the next line reads the first element.
    ASSERT_EQ(sent.size(), 1);
    // Dot and plus sign are valid in the local part and must arrive unchanged, so the check may
    // not be narrower than real addresses are.
    EXPECT_EQ(sent[0][QStringLiteral("to")].toArray(), QJsonArray{QStringLiteral("b.c+d@example.test")});
}

// The time limit counts only while nothing moves: a long send that flows goes through, a server
// that took the message is not reported as a failure, and a silent server is given up.
TEST(SmtpClient, TheTimeoutIsAnIdleLimit) {
    TFakeSmtp& smtp = TFakeSmtp::Shared();
    TConnectionSettings settings;
    // Six seconds is less than the whole send takes, so a limit on the total time would break it
    // off, while a limit on standstill lets it finish.
    settings.TimeoutSeconds = 6;
    // 24 MiB at the slow side's pace take nearly ten seconds. The limit leaves room for the last
    // part: the socket buffers hold megabytes the server still reads at its pace, with no progress
    // seen here, before its answer.
    QByteArray message = "Subject: large\r\n\r\n";
    // 76 characters and the line end make 78 bytes, well within the 998 characters SMTP allows in
    // a line. The loop adds 322,639 of them to the 18 bytes of header and stops at 25,165,860
    // bytes, 36 past 24 MiB.
    const QByteArray line = QByteArray(76, 'x') + "\r\n";
    while (message.size() < 24 * 1024 * 1024)
        message += line;
    int mark = smtp.Mark();
    const TSmtpAccount slow{QStringLiteral("127.0.0.1"), smtp.Port(TFakeSmtp::Slow), false, {}, {}};
    EXPECT_NO_THROW(SendSmtp(slow, QStringLiteral("a@example.test"), QStringLiteral("b@example.test"), message, settings));
    // Exactly one envelope: a large message must not be sent a second time because the answer was
    // slow to come. The mode checked next shows that it was the slow side that took it.
    ASSERT_EQ(smtp.EnvelopesSince(mark).size(), 1);
    EXPECT_EQ(smtp.EnvelopesSince(mark)[0][QStringLiteral("mode")].toString(), QStringLiteral("slow"));

    // Accepted with 250, then the goodbye goes unanswered: sent, once, without waiting long.
    settings.TimeoutSeconds = 1;
    // Set again, so that the large message does not count in the check that follows.
    mark = smtp.Mark();
    const TSmtpAccount plain{QStringLiteral("127.0.0.1"), smtp.Port(TFakeSmtp::Plain), false, {}, {}};
    EXPECT_NO_THROW(SendSmtp(plain, QStringLiteral("a@example.test"), QStringLiteral("mute@example.test"),
                             "Subject: x\r\n\r\nx\r\n", settings));
    EXPECT_EQ(smtp.EnvelopesSince(mark).size(), 1);

    // A server that never says a word.
    QTcpServer silent;
    // Listens on a free port chosen by the system. The system completes the connection by itself
    // though the test never accepts it, so the client gets a connection but no greeting.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    const TSmtpAccount mute{QStringLiteral("127.0.0.1"), int(silent.serverPort()), false, {}, {}};
    // Waiting for the greeting still belongs to connecting, hence sfConnect although the TCP
    // connection exists. The limit of one second set above still applies here.
    EXPECT_EQ(FailureOf(mute, settings), TSmtpFailure::sfConnect);
}

// Every way a server says no, or says nothing, is told for what it means, with what to do, in the
// user's language; the server's own words follow where it refused.
TEST(SmtpClient, EachReplyOfTheServerIsToldForWhatItMeans) {
    // The fake chooses its reply by the port and by the sender's or recipient's address, so each
    // row steers the conversation to one particular answer with nothing but these and a password.
    // To add a case, the fake must know the address used.
    TFakeSmtp& smtp = TFakeSmtp::Shared();
    TConnectionSettings settings;
    settings.CAFile = smtp.CAFile();
    settings.SmtpsPort = smtp.Port(TFakeSmtp::Smtps);
    settings.TimeoutSeconds = 1;  // for the server that never answers the message
    const QString user = QString::fromUtf8(TFakeSmtp::kUser);
    // Stands between the client's explanation and the server's reply. Rows with a reply code
    // append it; those with code 0 have no reply to quote.
    const QString answered = QStringLiteral("\n\nThe mail server answered: ");
    const QString later = QStringLiteral("Versuchen Sie es später noch einmal.");
    // Shared by the five rows that end in sfLoginRequired, whether the demand came after the
    // sender or the recipient, and whether or not a login had been made.
    const QString login = QStringLiteral("The mail server takes mail only after a login. Enter your user name and "
                                         "password in the settings (\"E-Mail:\" and \"Password:\"), or check them.");
    // Left incomplete on purpose, as the German text is compared by its beginning.
    const QString loginGerman = QStringLiteral("Der Mailserver nimmt E-Mails nur nach einer Anmeldung an. Geben Sie in "
                                               "den Einstellungen Ihren Benutzernamen und Ihr Passwort ein");
    const struct {
        const char* name;
        int port;
        const char* password;  // nullptr: no login
        const char* sender;
        const char* recipient;
        // The code alone does not decide the kind. 530 means sfTlsRequired when the reply speaks
        // of STARTTLS and sfLoginRequired when it asks for authentication. 550 to a recipient is
        // sfLoginRequired if the server wants a login first, otherwise sfRecipient. 554 is
        // sfRecipient after RCPT TO but sfRefused after DATA.
        TSmtpFailure failure;
        // How far the conversation had come when it failed. 421 gives sfUnavailable at four
        // different stages, so the kind does not reveal the stage. ssData is the DATA command
        // being refused, ssMessageSent the time after the message has gone out.
        TSmtpStage stage;
        // 0 where no reply came. At ssMessageSent this makes the difference between a clear
        // refusal, such as 500, and sfUnconfirmed, where the mail may have been delivered and the
        // user must not simply be told to send again.
        int code;
        // The full English text, compared as a whole. Replies from 400 to 499 are temporary and
        // lead to "Try again later": 450 and 451 do so, while 550 and 553 at the same stages do
        // not.
        QString text;
        QString german;  // how the German text begins
    } cases[] = {
        {"greeting 421", smtp.Port(TFakeSmtp::Busy), nullptr, "a@example.test", "b@example.test",
         TSmtpFailure::sfUnavailable, TSmtpStage::ssConnect, 421,
         QStringLiteral("The mail server is not available now. Try again later.") + answered +
             QStringLiteral("421 4.3.2 fake.smtp.test Service not available, closing transmission channel"),
         QStringLiteral("Der Mailserver ist zurzeit nicht verfügbar. ") + later},
        {"421 to MAIL FROM", smtp.Port(TFakeSmtp::Plain), nullptr, "closing-sender@example.test", "b@example.test",
         TSmtpFailure::sfUnavailable, TSmtpStage::ssSender, 421,
         QStringLiteral("The mail server is not available now. Try again later.") + answered +
             QStringLiteral("421 4.3.2 Service shutting down, closing channel (closing-sender@example.test)"),
         QStringLiteral("Der Mailserver ist zurzeit nicht verfügbar. ") + later},
        {"421 to RCPT TO", smtp.Port(TFakeSmtp::Plain), nullptr, "a@example.test", "closing@example.test",
         TSmtpFailure::sfUnavailable, TSmtpStage::ssRecipient, 421,
         QStringLiteral("The mail server is not available now. Try again later.") + answered +
             QStringLiteral("421 4.3.2 Service shutting down, closing channel (closing@example.test)"),
         QStringLiteral("Der Mailserver ist zurzeit nicht verfügbar. ") + later},
        {"421 to the message", smtp.Port(TFakeSmtp::Plain), nullptr, "a@example.test", "closing-after@example.test",
         TSmtpFailure::sfUnavailable, TSmtpStage::ssMessageSent, 421,
         QStringLiteral("The mail server is not available now. Try again later.") + answered +
             QStringLiteral("421 4.3.2 Service shutting down, closing channel"),
         QStringLiteral("Der Mailserver ist zurzeit nicht verfügbar. ") + later},
        {"STARTTLS demanded", smtp.Port(TFakeSmtp::StartTls), nullptr, "a@example.test", "b@example.test",
         TSmtpFailure::sfTlsRequired, TSmtpStage::ssSender, 530,
         QStringLiteral("The mail server takes mail only over an encrypted connection. Turn on \"Use SSL\" for this "
                        "server.") +
             answered + QStringLiteral("530 Must issue a STARTTLS command first"),
         QStringLiteral("Der Mailserver nimmt E-Mails nur über eine verschlüsselte Verbindung an. Schalten Sie für diesen "
                        "Server \"SSL verwenden\" ein.")},
        {"STARTTLS demanded before the login", smtp.Port(TFakeSmtp::StartTls), TFakeSmtp::kPassword, "a@example.test",
         "b@example.test", TSmtpFailure::sfTlsRequired, TSmtpStage::ssLogin, 530,
         QStringLiteral("The mail server takes mail only over an encrypted connection. Turn on \"Use SSL\" for this "
                        "server.") +
             answered + QStringLiteral("530 Must issue a STARTTLS command first"),
         QStringLiteral("Der Mailserver nimmt E-Mails nur über eine verschlüsselte Verbindung an.")},
        {"sender refused", smtp.Port(TFakeSmtp::Plain), nullptr, "refused-sender@example.test", "b@example.test",
         TSmtpFailure::sfSender, TSmtpStage::ssSender, 553,
         QStringLiteral("The mail server refused the sender's address. Check \"E-Mail:\" in the settings.") + answered +
             QStringLiteral("553 5.7.1 <refused-sender@example.test>: Sender address rejected: not owned by user"),
         QStringLiteral("Der Mailserver hat die Absenderadresse abgelehnt.")},
        {"sender not taken for now", smtp.Port(TFakeSmtp::Plain), nullptr, "later-sender@example.test", "b@example.test",
         TSmtpFailure::sfSender, TSmtpStage::ssSender, 451,
         QStringLiteral("The mail server does not take mail from the sender's address now. Try again later.") + answered +
             QStringLiteral("451 4.3.0 <later-sender@example.test>: Temporary lookup failure"),
         QStringLiteral("Der Mailserver nimmt von der Absenderadresse zurzeit keine E-Mails an. ") + later},
        {"530 to MAIL FROM", smtp.Port(TFakeSmtp::Plain), nullptr, "login-sender@example.test", "b@example.test",
         TSmtpFailure::sfLoginRequired, TSmtpStage::ssSender, 530,
         login + answered + QStringLiteral("530 5.7.0 Authentication Required (login-sender@example.test)"), loginGerman},
        {"530 to MAIL FROM after a login", smtp.Port(TFakeSmtp::Plain), TFakeSmtp::kPassword,
         "anonymous-sender@example.test", "b@example.test", TSmtpFailure::sfLoginRequired, TSmtpStage::ssSender, 530,
         login + answered + QStringLiteral("530 5.7.1 Client was not authenticated (anonymous-sender@example.test)"),
         loginGerman},
        {"535 to MAIL FROM", smtp.Port(TFakeSmtp::Plain), nullptr, "invalid-sender@example.test", "b@example.test",
         TSmtpFailure::sfLoginRequired, TSmtpStage::ssSender, 535,
         login + answered + QStringLiteral("535 5.7.8 Authentication credentials invalid (invalid-sender@example.test)"),
         loginGerman},
        {"530 to RCPT TO", smtp.Port(TFakeSmtp::Plain), nullptr, "a@example.test", "login@example.test",
         TSmtpFailure::sfLoginRequired, TSmtpStage::ssRecipient, 530,
         login + answered + QStringLiteral("530 5.7.0 Authentication required (login@example.test)"), loginGerman},
        {"relaying denied for want of a login", smtp.Port(TFakeSmtp::Plain), nullptr, "a@example.test",
         "relay@example.test", TSmtpFailure::sfLoginRequired, TSmtpStage::ssRecipient, 550,
         login + answered +
             QStringLiteral("550 5.7.1 <relay@example.test>... Relaying denied. Proper authentication required."),
         loginGerman},
        {"relaying denied", smtp.Port(TFakeSmtp::Plain), nullptr, "a@example.test", "relay-refused@example.test",
         TSmtpFailure::sfRecipient, TSmtpStage::ssRecipient, 554,
         QStringLiteral("The mail server did not accept the recipient.") + answered +
             QStringLiteral("554 5.7.1 <relay-refused@example.test>: Relay access denied"),
         QStringLiteral("Der Mailserver hat den Empfänger nicht angenommen.")},
        {"recipient refused", smtp.Port(TFakeSmtp::Plain), nullptr, "a@example.test", "refused@example.test",
         TSmtpFailure::sfRecipient, TSmtpStage::ssRecipient, 550,
         QStringLiteral("The mail server did not accept the recipient.") + answered +
             QStringLiteral("550 5.1.1 <refused@example.test>: Recipient address rejected"),
         QStringLiteral("Der Mailserver hat den Empfänger nicht angenommen.")},
        {"recipient greylisted", smtp.Port(TFakeSmtp::Plain), nullptr, "a@example.test", "greylisted@example.test",
         TSmtpFailure::sfRecipient, TSmtpStage::ssRecipient, 450,
         QStringLiteral("The mail server cannot take mail for the recipient now. Try again later.") + answered +
             QStringLiteral("450 4.2.0 <greylisted@example.test>: Recipient address rejected: Greylisted, try again later"),
         QStringLiteral("Der Mailserver kann zurzeit keine E-Mails für den Empfänger annehmen. ") + later},
        {"DATA refused", smtp.Port(TFakeSmtp::Plain), nullptr, "a@example.test", "nodata@example.test",
         TSmtpFailure::sfRefused, TSmtpStage::ssData, 554,
         QStringLiteral("The mail server refused the message.") + answered +
             QStringLiteral("554 5.7.1 No message accepted for these recipients"),
         QStringLiteral("Der Mailserver hat die Nachricht abgelehnt.")},
        {"message refused", smtp.Port(TFakeSmtp::Plain), nullptr, "a@example.test", "rejected@example.test",
         TSmtpFailure::sfRefused, TSmtpStage::ssMessageSent, 500,
         QStringLiteral("The mail server refused the message.") + answered +
             QStringLiteral("500 5.7.0 Message refused by policy"),
         QStringLiteral("Der Mailserver hat die Nachricht abgelehnt.")},
        {"message taken, then the connection cut", smtp.Port(TFakeSmtp::Plain), nullptr, "a@example.test",
         "drop@example.test", TSmtpFailure::sfUnconfirmed, TSmtpStage::ssMessageSent, 0,
         QStringLiteral("The mail server took the whole message but did not confirm it. The e-mail may have been "
                        "delivered: ask the recipient before you send it again."),
         QStringLiteral("Der Mailserver hat die ganze Nachricht erhalten, aber nicht bestätigt.")},
        {"message taken, then no answer", smtp.Port(TFakeSmtp::Plain), nullptr, "a@example.test", "silent@example.test",
         TSmtpFailure::sfUnconfirmed, TSmtpStage::ssMessageSent, 0,
         QStringLiteral("The mail server took the whole message but did not confirm it. The e-mail may have been "
                        "delivered: ask the recipient before you send it again."),
         QStringLiteral("Der Mailserver hat die ganze Nachricht erhalten, aber nicht bestätigt.")},
        {"wrong password", smtp.Port(TFakeSmtp::Plain), "wrong", "a@example.test", "b@example.test",
         TSmtpFailure::sfLogin, TSmtpStage::ssLogin, 535,
         QStringLiteral("The mail server did not accept the user name or the password.") + answered +
             QStringLiteral("535 5.7.8 Authentication credentials invalid"),
         QStringLiteral("Der Mailserver hat den Benutzernamen oder das Passwort nicht angenommen.")},
        {"nothing listens", sharingtest::TFakeService::ClosedPort(), nullptr, "a@example.test", "b@example.test",
         TSmtpFailure::sfConnect, TSmtpStage::ssConnect, 0,
         QStringLiteral("Can not connect to 127.0.0.1\n\nThe server did not take the connection. Check the server's name "
                        "and port and the connection to the Internet."),
         QStringLiteral("Keine Verbindung möglich zu 127.0.0.1\n\nDer Server hat die Verbindung nicht angenommen.")},
    };
    platform::TGnuGettext gettext(QStringLiteral(GLIMMER_LOCALE_DIR));
    // From here on SmtpFailureText takes its translations from the object above. It is declared
    // second so that it is destroyed first, while the catalogues it refers to still exist.
    const platform::TTranslationOverride translated(gettext);
    for (const auto& c : cases) {
        // Adds the row's name to the failures reported inside this pass, as the rows share the
        // same checks.
        SCOPED_TRACE(c.name);
        const TSmtpAccount account{QStringLiteral("127.0.0.1"), c.port, false, c.password ? user : QString(),
                                   c.password ? QString::fromUtf8(c.password) : QString()};
        // Taken anew for each row, so an envelope is blamed on the row that caused it.
        const int mark = smtp.Mark();
        try {
            SendSmtp(account, QString::fromLatin1(c.sender), QString::fromLatin1(c.recipient), "Subject: x\r\n\r\nx\r\n",
                     settings);
            ADD_FAILURE() << "sent";
            // The row has already failed, so the check for envelopes at the end would just report
            // the same thing twice.
            continue;
        } catch (const ESmtpError& E) {
            EXPECT_EQ(E.Failure(), c.failure);
            EXPECT_EQ(E.Stage(), c.stage);
            EXPECT_EQ(E.ReplyCode(), c.code);
            // One exception is put into words in several languages: the text is made when it is
            // asked for, not when the error is thrown. The language must therefore be set before
            // each call of SmtpFailureText.
            gettext.UseLanguage(QStringLiteral("en"));
            // Compared as standard strings, so that a mismatch is printed as readable text.
            EXPECT_EQ(SmtpFailureText(E).toStdString(), c.text.toStdString());
            gettext.UseLanguage(QStringLiteral("de"));
            const QString german = SmtpFailureText(E);
            EXPECT_TRUE(german.startsWith(c.german)) << german.toStdString();
            // The second line too: the server's words after a German lead, libcurl's English nowhere.
            if (c.code >= 400) EXPECT_TRUE(german.contains(QStringLiteral("\n\nDer Mailserver antwortete: "))) << german.toStdString();
            // QString finds an empty text in every string, so this also requires that each error
            // carries a detail of its own. The detail stays available to the program but must not
            // get into what the user reads.
            EXPECT_FALSE(german.contains(E.Detail())) << german.toStdString();
            // The login advice is the one text checked in a third language, again by its
            // beginning.
            if (c.failure == TSmtpFailure::sfLoginRequired) {
                gettext.UseLanguage(QStringLiteral("fr"));
                const QString french = SmtpFailureText(E);
                EXPECT_TRUE(french.startsWith(QString::fromUtf8("Le serveur de messagerie n'accepte les messages "
                                                                 "qu'après une connexion. Saisissez votre nom "
                                                                 "d'utilisateur et votre mot de passe")))
                    << french.toStdString();
            }
        }
        // Holds for the two sfUnconfirmed rows as well: the fake received their message but
        // records no envelope without having confirmed it.
        EXPECT_TRUE(smtp.EnvelopesSince(mark).isEmpty());
    }
}
