#pragma once
// Sending one message through an SMTP server with libcurl: without encryption, with STARTTLS, or
// over TLS from the first byte (on the SMTPS port of the settings, 465). Certificates are always
// checked. A password is never sent over a connection without encryption, except to this machine.
#include "sharing/localhost.h"
#include "sharing/sharingsettings.h"
#include "platform/rtl/exception.h"

#include <QByteArray>
#include <QString>

namespace sharing {

struct TSmtpAccount {
    QString Server;
    int Port = 25;
    bool UseTLS = false;
    QString UserName;
    QString Password;  // no authentication when both are empty
};

enum class TSmtpFailure {
    sfInsecureLogin,   // a password would have gone out without encryption; nothing was sent
    sfConnect,         // no connection, or the name did not resolve, or it timed out
    sfTls,             // TLS could not be set up, or the certificate was not accepted
    sfLogin,           // the server refused the user name or password
    sfRecipient,       // the server refused the recipient
    sfRefused,         // the server refused the message, before it or once it had it (its reply says why)
    sfConnectionLost,  // the connection broke off, or the server answered nonsense
    sfOther,
};

// Why sending failed, with what the server said last (its reply line, control characters removed),
// libcurl's text for the error and the server's host. The message is for logs; the dialog shows a
// translated text made from these.
class ESmtpError : public platform::Exception {
public:
    ESmtpError(TSmtpFailure Failure, const QString& Detail, const QString& ServerReply, const QString& Server);
    TSmtpFailure Failure() const { return FFailure; }
    const QString& Detail() const { return FDetail; }
    const QString& ServerReply() const { return FServerReply; }
    const QString& Server() const { return FServer; }

private:
    TSmtpFailure FFailure;
    QString FDetail, FServerReply, FServer;
};

// Raises sfInsecureLogin when the account would send a password without encryption to another
// machine.
void CheckLoginIsSafe(const TSmtpAccount& Account);

// Sends Message (CR LF lines) from Sender to Recipient; blocks until done. Raises ESmtpError.
void SendSmtp(const TSmtpAccount& Account, const QString& Sender, const QString& Recipient,
              const QByteArray& Message, const TConnectionSettings& Settings);

} // namespace sharing
