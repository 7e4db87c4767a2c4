// The SMTP client's own rules: certificates are checked on both kinds of TLS, a password never
// leaves this machine without encryption, a server name is only ever a host name, a recipient only
// an address, and the time limit counts only while nothing moves.
#include "sharing/email/smtpclient.h"

#include "fakesmtp.h"

#include <QJsonArray>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace sharing;
using sharingtest::TFakeSmtp;

namespace {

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
        const TSmtpAccount account{QString::fromLatin1(c.server), 587, c.tls, QString::fromLatin1(c.user),
                                   QString::fromLatin1(c.password)};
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

TEST(SmtpClient, CertificatesAreChecked) {
    TFakeSmtp& smtp = TFakeSmtp::Shared();
    TConnectionSettings trusted;
    trusted.CAFile = smtp.CAFile();
    trusted.SmtpsPort = smtp.Port(TFakeSmtp::Smtps);
    TConnectionSettings untrusted = trusted;
    untrusted.CAFile.clear();
    const QString user = QString::fromUtf8(TFakeSmtp::kUser), password = QString::fromUtf8(TFakeSmtp::kPassword);
    for (TFakeSmtp::TMode mode : {TFakeSmtp::StartTls, TFakeSmtp::Smtps}) {
        const TSmtpAccount account{QStringLiteral("127.0.0.1"), smtp.Port(mode), true, user, password};
        EXPECT_EQ(FailureOf(account, untrusted), TSmtpFailure::sfTls) << mode;
        // Issued for 127.0.0.1, not for this name.
        TSmtpAccount byName = account;
        byName.Server = QStringLiteral("localhost");
        EXPECT_EQ(FailureOf(byName, trusted), TSmtpFailure::sfTls) << mode;
    }
    // The STARTTLS side takes nothing before TLS: a client that does not ask for it is refused,
    // and the refusal is not taken for a broken connection.
    const TSmtpAccount plainToStartTls{QStringLiteral("127.0.0.1"), smtp.Port(TFakeSmtp::StartTls), false, {}, {}};
    EXPECT_EQ(FailureOf(plainToStartTls, trusted), TSmtpFailure::sfOther);
}

TEST(SmtpClient, AServerNameIsOnlyAHost) {
    TConnectionSettings settings;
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
    settings.CAFile = smtp.CAFile();
    const QStringList attempts = smtp.AuthAttempts();
    const int mark = smtp.Mark();
    const TSmtpAccount account{QStringLiteral("127.0.0.1"), smtp.Port(TFakeSmtp::Plain), true,
                               QString::fromUtf8(TFakeSmtp::kUser), QString::fromUtf8(TFakeSmtp::kPassword)};
    EXPECT_EQ(FailureOf(account, settings), TSmtpFailure::sfTls);
    EXPECT_EQ(smtp.AuthAttempts(), attempts) << "no login was tried";
    EXPECT_TRUE(smtp.EnvelopesSince(mark).isEmpty());
}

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
            EXPECT_TRUE(E.ServerReply().isEmpty()) << recipient << ": refused before the server was asked";
        }
    }
    EXPECT_TRUE(smtp.EnvelopesSince(mark).isEmpty());
    SendSmtp(account, QStringLiteral("a@example.test"), QStringLiteral("b.c+d@example.test"), "Subject: x\r\n\r\nx\r\n",
             TConnectionSettings());
    const QList<QJsonObject> sent = smtp.EnvelopesSince(mark);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0][QStringLiteral("to")].toArray(), QJsonArray{QStringLiteral("b.c+d@example.test")});
}

// The time limit counts only while nothing moves: a long send that flows goes through, a server
// that took the message is not reported as a failure, and a silent server is given up.
TEST(SmtpClient, TheTimeoutIsAnIdleLimit) {
    TFakeSmtp& smtp = TFakeSmtp::Shared();
    TConnectionSettings settings;
    settings.TimeoutSeconds = 6;
    // 24 MiB at the slow side's pace take nearly ten seconds. The limit leaves room for the last
    // part: the socket buffers hold megabytes the server still reads at its pace, with no progress
    // seen here, before its answer.
    QByteArray message = "Subject: large\r\n\r\n";
    const QByteArray line = QByteArray(76, 'x') + "\r\n";
    while (message.size() < 24 * 1024 * 1024)
        message += line;
    int mark = smtp.Mark();
    const TSmtpAccount slow{QStringLiteral("127.0.0.1"), smtp.Port(TFakeSmtp::Slow), false, {}, {}};
    EXPECT_NO_THROW(SendSmtp(slow, QStringLiteral("a@example.test"), QStringLiteral("b@example.test"), message, settings));
    ASSERT_EQ(smtp.EnvelopesSince(mark).size(), 1);
    EXPECT_EQ(smtp.EnvelopesSince(mark)[0][QStringLiteral("mode")].toString(), QStringLiteral("slow"));

    // Accepted with 250, then the goodbye goes unanswered: sent, once, without waiting long.
    settings.TimeoutSeconds = 1;
    mark = smtp.Mark();
    const TSmtpAccount plain{QStringLiteral("127.0.0.1"), smtp.Port(TFakeSmtp::Plain), false, {}, {}};
    EXPECT_NO_THROW(SendSmtp(plain, QStringLiteral("a@example.test"), QStringLiteral("mute@example.test"),
                             "Subject: x\r\n\r\nx\r\n", settings));
    EXPECT_EQ(smtp.EnvelopesSince(mark).size(), 1);

    // A server that never says a word.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    const TSmtpAccount mute{QStringLiteral("127.0.0.1"), int(silent.serverPort()), false, {}, {}};
    EXPECT_EQ(FailureOf(mute, settings), TSmtpFailure::sfConnect);
}
