// The SMTP client's own rules: certificates are checked on both kinds of TLS, a password never
// leaves this machine without encryption, and a server name is only ever a host name.
#include "sharing/email/smtpclient.h"

#include "fakesmtp.h"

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
