#pragma once
// The e-mail as it goes over the wire (RFC 5322 with MIME): a plain-text body and the photos as
// attachments. Header texts typed by the user are made safe first: line breaks and other control
// characters are dropped, and text beyond ASCII goes as RFC 2047 encoded words, so nothing a user
// types can start a header of its own.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace sharing {

struct TMailMessage {
    QString FromName;
    QString FromAddress;
    QString To;  // an address, or "Name <address>"
    QString Subject;
    QString Body;
    QStringList Attachments;  // files; each named by its file name
};

// The whole message with CR LF line ends. Raises platform::Exception when an attachment cannot be
// read. Boundary separates the parts and must not occur in them (a random token does not).
QByteArray BuildMailMessage(const TMailMessage& Message, const QDateTime& Date, const QByteArray& Boundary);

// A random boundary for BuildMailMessage.
QByteArray NewMailBoundary();

// The address of a recipient text: what is inside "<...>", else the text itself; without blanks
// at the ends and without control characters.
QString MailboxOf(const QString& Text);

// Whether Address is one as the envelope takes it: local part "@" domain, printable ASCII or
// beyond, without blanks, angle brackets, quotes or anything else that would end the address or
// add parameters. The dialog asks before sending, the SMTP client again before it connects.
bool IsMailAddress(const QString& Address);

// A header text: ASCII as it is, anything else (and a word too long for one header line) as
// encoded words of at most 75 characters, folded; control characters (CR and LF among them) are
// dropped. BuildMailMessage folds the headers' lines at blanks (RFC 5322).
QByteArray EncodeHeaderText(const QString& Text);

// The date as RFC 5322 writes it ("Sun, 13 Dec 2026 09:34:19 +0100"), whatever the user's locale.
QByteArray MailDate(const QDateTime& Date);

} // namespace sharing
