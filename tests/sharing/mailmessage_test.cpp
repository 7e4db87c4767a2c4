// The message as written for the wire: what a user types into the header fields can never start a
// header of its own, texts beyond ASCII arrive as typed, and the date reads the same in any locale.
#include "sharing/email/mailmessage.h"

#include "fakesmtp.h"

#include <QFile>
#include <QJsonArray>
#include <QLocale>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace sharing;

TEST(MailMessage, TypedHeaderTextsStayInTheirHeader) {
    QTemporaryDir dir;
    const QString photo = dir.filePath(QStringLiteral("Été à la mer.jpg"));
    {
        QFile f(photo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The first bytes are not valid UTF-8, so the attachment survives only if it is treated as
        // binary. The block closes the file, which flushes it before the message builder reads it.
        f.write("\xFF\xD8\xFF\xE0 not really a JPEG");
    }
    TMailMessage m;
    m.FromName = QStringLiteral("Eve\r\nBcc: victim@example.test");
    m.FromAddress = QStringLiteral("eve@example.test");
    m.To = QStringLiteral("\"Bob \\\"B\\\" Smith\" <bob@example.test>\nX-Injected: 1");
    // Long enough to need several encoded words.
    m.Subject = QStringLiteral("Ünïcödé ") + QString(40, QChar(0x4E2D)) + QStringLiteral("\r\nX-Injected: 2 😀");
    // The body mixes both kinds of line end and has a line with a lone dot, which would end the
    // data in an SMTP session but must stay a single dot in the message.
    m.Body = QStringLiteral("line one\nline two\r\n.\nlast");
    m.Attachments = {photo};
    const QByteArray text = BuildMailMessage(m, QDateTime::currentDateTime(), NewMailBoundary());
    const QString file = dir.filePath(QStringLiteral("m.eml"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    const QJsonObject mail = sharingtest::ParseMail(file);
    EXPECT_EQ(mail[QStringLiteral("defects")].toArray(), QJsonArray());
    for (const QJsonValue& line : mail[QStringLiteral("header_lines")].toArray()) {
        EXPECT_FALSE(line.toString().startsWith(QStringLiteral("Bcc"))) << line.toString().toStdString();
        EXPECT_FALSE(line.toString().startsWith(QStringLiteral("X-Injected"))) << line.toString().toStdString();
        // Mail allows 998 characters in a line, not counting its CRLF.
        EXPECT_LE(line.toString().size(), 998);
    }
    EXPECT_EQ(mail[QStringLiteral("from_name")].toString(), QStringLiteral("EveBcc: victim@example.test"));
    EXPECT_EQ(mail[QStringLiteral("from_address")].toString(), QStringLiteral("eve@example.test"));
    EXPECT_EQ(mail[QStringLiteral("to_address")].toString(), QStringLiteral("bob@example.test"));
    EXPECT_EQ(mail[QStringLiteral("headers")].toObject()[QStringLiteral("Subject")].toString(),
              QStringLiteral("Ünïcödé ") + QString(40, QChar(0x4E2D)) + QStringLiteral("X-Injected: 2 😀"));
    QString body = mail[QStringLiteral("body")].toString();
    EXPECT_EQ(body.replace(QStringLiteral("\r\n"), QStringLiteral("\n")), QStringLiteral("line one\nline two\n.\nlast"));
    const QJsonArray attachments = mail[QStringLiteral("attachments")].toArray();
    ASSERT_EQ(attachments.size(), 1);
    EXPECT_EQ(attachments[0].toObject()[QStringLiteral("name")].toString(), QStringLiteral("Été à la mer.jpg"));
    EXPECT_EQ(QByteArray::fromBase64(attachments[0].toObject()[QStringLiteral("data")].toString().toLatin1()),
              QByteArray("\xFF\xD8\xFF\xE0 not really a JPEG"));

    EXPECT_EQ(MailboxOf(QStringLiteral(" Name <a@b.test> ")), QStringLiteral("a@b.test"));
    EXPECT_EQ(MailboxOf(QStringLiteral(" a@b.test\r\n")), QStringLiteral("a@b.test"));
}

// A boundary and a message id are 128 random bits: no byte of them is the same in every one made.
TEST(MailMessage, BoundariesAreRandomThroughout) {
    // Each boundary is ORed into this buffer, so a byte still zero at the end was zero in all 64
    // of them. For a random byte the chance of that is 1 in 256 to the power of 64.
    QByteArray seen(16, 0);
    for (int i = 0; i < 64; ++i) {
        const QByteArray boundary = NewMailBoundary();
        // The sequence "=_" cannot occur in quoted-printable or base64 text, so a boundary that
        // begins with it cannot be mistaken for encoded content. The 32 hex digits after it make
        // up the 16 bytes.
        ASSERT_TRUE(boundary.startsWith("=_"));
        const QByteArray bytes = QByteArray::fromHex(boundary.mid(2));
        ASSERT_EQ(bytes.size(), 16);
        for (int b = 0; b < 16; ++b) seen[b] = char(seen[b] | bytes[b]);
    }
    EXPECT_EQ(seen.count(char(0)), 0) << seen.toHex().constData();
}

TEST(MailMessage, LongHeadersAreFoldedAndArriveWhole) {
    // The words from word0 to word299 come to 2289 characters once trimmed, more than twice what
    // one line may hold, with blanks to fold at.
    QString words;
    for (int i = 0; i < 300; ++i)
        words += QStringLiteral("word%1 ").arg(i);
    // Here there is no blank to fold at, so the word itself has to be divided for the wire and
    // joined again without a gap.
    const QString oneWord = QString(1500, QLatin1Char('x'));
    const struct {
        const char* what;
        QString fromName, subject;
    } cases[] = {
        {"many words", QStringLiteral("Jane"), words.trimmed()},
        {"one long word", QStringLiteral("Jane"), oneWord},
        {"long name", words.trimmed(), QStringLiteral("short")},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TMailMessage m;
        m.FromName = c.fromName;
        m.FromAddress = QStringLiteral("jane@example.test");
        m.To = QStringLiteral("bob@example.test");
        m.Subject = c.subject;
        const QString file = dir.filePath(QStringLiteral("long.eml"));
        {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(BuildMailMessage(m, QDateTime::currentDateTime(), NewMailBoundary()));
        }
        const QJsonObject mail = sharingtest::ParseMail(file);
        EXPECT_EQ(mail[QStringLiteral("defects")].toArray(), QJsonArray());
        for (const QJsonValue& line : mail[QStringLiteral("header_lines")].toArray())
            EXPECT_LE(line.toString().size(), 998) << line.toString().left(40).toStdString();
        // The comparison is exact: a blank lost or added at a fold would fail it.
        EXPECT_EQ(mail[QStringLiteral("headers")].toObject()[QStringLiteral("Subject")].toString(), c.subject);
        EXPECT_EQ(mail[QStringLiteral("from_name")].toString(), c.fromName);
        EXPECT_EQ(mail[QStringLiteral("from_address")].toString(), QStringLiteral("jane@example.test"));
    }
}

TEST(MailMessage, DateInEveryLocale) {
    // The offset is minus 12600 seconds, written -0330. The day takes no leading zero, while
    // hours, minutes and seconds do.
    const QDateTime date(QDate(2026, 3, 1), QTime(7, 5, 9), QTimeZone(-(3 * 3600 + 30 * 60)));
    // The default locale belongs to the whole process, so it is saved here and put back at the end
    // for the tests that follow. The checks in the loop do not abort the test, so the restoring
    // line is reached even when one fails.
    const QLocale before;
    for (const char* name : {"C", "de_DE", "fr_FR", "ar_EG"}) {
        QLocale::setDefault(QLocale(QString::fromLatin1(name)));
        EXPECT_EQ(MailDate(date), QByteArray("Sun, 1 Mar 2026 07:05:09 -0330")) << name;
    }
    QLocale::setDefault(before);
}
