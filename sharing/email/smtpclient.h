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
    sfTlsRequired,     // the server takes nothing before STARTTLS, and the account does not use TLS
    sfLogin,           // the server refused the user name or password
    sfLoginRequired,   // the server takes mail only after a login: it refused the sender or recipient for want of one
    sfUnavailable,     // the server is closing (421), at the greeting or to any command
    sfSender,          // the server refused the sender's address (MAIL FROM)
    sfRecipient,       // the server refused the recipient
    sfRefused,         // the server refused the message, before it or once it had it (its reply says why)
    sfUnconfirmed,     // the whole message went, and then no answer came: it may have been delivered
    sfConnectionLost,  // the connection broke off, or the server answered nonsense
    sfOther,
};

// How far the conversation had come: the command last sent, or the message itself. The goodbye
// (QUIT) leaves it where it was.
enum class TSmtpStage {
    ssConnect,      // connecting, and the server's greeting
    ssHello,        // EHLO or HELO
    ssStartTls,     // STARTTLS and the TLS set-up after it
    ssLogin,        // AUTH and its exchange
    ssSender,       // MAIL FROM
    ssRecipient,    // RCPT TO
    ssData,         // DATA, answered before the message goes
    ssMessage,      // the message going out
    ssMessageSent,  // the whole message went; its answer is awaited
};

// Why sending failed: the kind of failure, where in the conversation it came and the code of the
// server's reply there (0 when none came there), libcurl's code, what the server said last (its reply line,
// control characters removed), libcurl's text for the error and the server's host. The message is
// for logs; the dialog shows a translated text made from these (SmtpFailureText).
class ESmtpError : public platform::Exception {
public:
    ESmtpError(TSmtpFailure Failure, const QString& Detail, const QString& ServerReply, const QString& Server,
               TSmtpStage Stage = TSmtpStage::ssConnect, int ReplyCode = 0, int TransportCode = 0);
    TSmtpFailure Failure() const { return FFailure; }
    const QString& Detail() const { return FDetail; }
    const QString& ServerReply() const { return FServerReply; }
    const QString& Server() const { return FServer; }
    TSmtpStage Stage() const { return FStage; }
    int ReplyCode() const { return FReplyCode; }
    // libcurl's code for the failure (CURLcode); 0 when the client refused before any transfer.
    int TransportCode() const { return FTransportCode; }

private:
    TSmtpFailure FFailure;
    QString FDetail, FServerReply, FServer;
    TSmtpStage FStage;
    int FReplyCode;
    int FTransportCode;
};

// Raises sfInsecureLogin when the account would send a password without encryption to another
// machine.
void CheckLoginIsSafe(const TSmtpAccount& Account);

// Sends Message (CR LF lines) from Sender to Recipient; blocks until done. Raises ESmtpError.
void SendSmtp(const TSmtpAccount& Account, const QString& Sender, const QString& Recipient,
              const QByteArray& Message, const TConnectionSettings& Settings);

} // namespace sharing
