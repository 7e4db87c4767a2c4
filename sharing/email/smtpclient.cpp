#include "sharing/email/smtpclient.h"

#include "sharing/curlsession.h"
#include "sharing/email/mailmessage.h"
#include "sharing/httptransport.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace sharing {

namespace {

// What the conversation shows of itself: the server's last reply line, its last refusal and the
// command refused. Only command names are kept: the lines after AUTH carry the credentials.
struct TConversation {
    QString LastReply;
    QString Refusal;  // the last reply of code 4xx or 5xx
    bool Refused = false;  // the last reply was a refusal
    QByteArray LastCommand, RefusedCommand;

    QString Reply() const { return Refusal.isEmpty() ? LastReply : Refusal; }

    static int Trace(CURL*, curl_infotype Type, char* Data, size_t Size, void* User) {
        auto* self = static_cast<TConversation*>(User);
        const QByteArray line = QByteArray(Data, qsizetype(Size)).trimmed();
        if (Type == CURLINFO_HEADER_IN && !line.isEmpty()) {
            QString reply;
            for (QChar c : QString::fromUtf8(line.split('\n').last()))
                if (c.unicode() >= 0x20 && c.unicode() != 0x7F) reply += c;
            self->LastReply = reply.left(300);
            self->Refused = reply.startsWith(QLatin1Char('4')) || reply.startsWith(QLatin1Char('5'));
            if (self->Refused) {
                self->Refusal = self->LastReply;
                self->RefusedCommand = self->LastCommand;
            }
        } else if (Type == CURLINFO_HEADER_OUT) {
            static const QByteArray known[] = {"EHLO", "HELO", "STARTTLS", "AUTH", "MAIL", "RCPT", "DATA", "QUIT"};
            // A command without an argument (DATA, QUIT) is its word alone.
            const qsizetype space = line.indexOf(' ');
            const QByteArray verb = (space < 0 ? line : line.left(space)).toUpper();
            if (std::find(std::begin(known), std::end(known), verb) != std::end(known)) self->LastCommand = verb;
        }
        return 0;
    }
};

struct TMessageSource {
    const QByteArray* Data = nullptr;
    qsizetype Pos = 0;

    static size_t Read(char* Buffer, size_t Size, size_t Count, void* User) {
        auto* self = static_cast<TMessageSource*>(User);
        const size_t n = std::min(Size * Count, size_t(self->Data->size() - self->Pos));
        memcpy(Buffer, self->Data->constData() + self->Pos, n);
        self->Pos += qsizetype(n);
        return n;
    }
};

TSmtpFailure FailureOf(CURLcode Code, const TConversation& Talk) {
    switch (Code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
        return TSmtpFailure::sfConnect;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_USE_SSL_FAILED:
        return TSmtpFailure::sfTls;
    case CURLE_LOGIN_DENIED:
        return TSmtpFailure::sfLogin;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
        // Refused commands are reported as send errors too; without a refusal the connection broke.
        if (Talk.RefusedCommand == "RCPT") return TSmtpFailure::sfRecipient;
        // DATA is answered before the message goes: a refusal there is of the message.
        if (Talk.RefusedCommand == "DATA") return TSmtpFailure::sfRefused;
        return Talk.Refusal.isEmpty() ? TSmtpFailure::sfConnectionLost : TSmtpFailure::sfOther;
    case CURLE_WEIRD_SERVER_REPLY:
        // The answer to the message itself: a refusal there is the server's word, not a break.
        return Talk.Refused ? TSmtpFailure::sfRefused : TSmtpFailure::sfConnectionLost;
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
        return TSmtpFailure::sfConnectionLost;
    default:
        return TSmtpFailure::sfOther;
    }
}

} // namespace

ESmtpError::ESmtpError(TSmtpFailure Failure, const QString& Detail, const QString& ServerReply, const QString& Server)
    : platform::Exception((Detail + (ServerReply.isEmpty() ? QString() : QStringLiteral(" (") + ServerReply + QLatin1Char(')')))
                              .toStdString()),
      FFailure(Failure), FDetail(Detail), FServerReply(ServerReply), FServer(Server) {}

void CheckLoginIsSafe(const TSmtpAccount& Account) {
    const bool login = !Account.UserName.isEmpty() || !Account.Password.isEmpty();
    if (login && !Account.UseTLS && !IsLocalHost(Account.Server))
        throw ESmtpError(TSmtpFailure::sfInsecureLogin, QStringLiteral("password refused without encryption"), {},
                         Account.Server.trimmed());
}

void SendSmtp(const TSmtpAccount& Account, const QString& Sender, const QString& Recipient,
              const QByteArray& Message, const TConnectionSettings& Settings) {
    CheckLoginIsSafe(Account);
    const QString server = Account.Server.trimmed();
    if (!IsMailAddress(Recipient))
        throw ESmtpError(TSmtpFailure::sfRecipient, QStringLiteral("not an address: ") + Recipient, {}, server);
    if (!IsMailAddress(Sender))
        throw ESmtpError(TSmtpFailure::sfOther, QStringLiteral("not an address: ") + Sender, {}, server);
    const bool login = !Account.UserName.isEmpty() || !Account.Password.isEmpty();

    InitCurlOnce();
    std::unique_ptr<CURL, TCurlDeleter> curl(curl_easy_init());
    std::unique_ptr<CURLU, TCurlUrlDeleter> url(curl_url());
    if (!curl || !url) throw ESmtpError(TSmtpFailure::sfOther, QStringLiteral("out of memory"), {}, server);
    CURL* c = curl.get();

    // The server name goes in as a host part only, so that no text of it becomes a path or an option.
    const bool implicitTls = Account.UseTLS && Account.Port == Settings.SmtpsPort;
    const bool ipv6 = server.contains(QLatin1Char(':')) && !server.startsWith(QLatin1Char('['));
    const QByteArray host = (ipv6 ? QLatin1Char('[') + server + QLatin1Char(']') : server).toUtf8();
    const QByteArray port = QByteArray::number(Account.Port);
    if (server.isEmpty() || curl_url_set(url.get(), CURLUPART_SCHEME, implicitTls ? "smtps" : "smtp", 0) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_HOST, host.constData(), 0) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_PORT, port.constData(), 0) != CURLUE_OK)
        throw ESmtpError(TSmtpFailure::sfConnect, QStringLiteral("not a server name: ") + server, {}, server);

    char errorText[CURL_ERROR_SIZE] = {};
    TConversation talk;
    const QByteArray user = Account.UserName.toUtf8(), password = Account.Password.toUtf8();
    const QByteArray from = '<' + Sender.toUtf8() + '>', to = '<' + Recipient.toUtf8() + '>';
    curl_easy_setopt(c, CURLOPT_CURLU, url.get());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    SetUpTransfer(c, "smtp,smtps", Settings);
    TTransferWatch idle(TransferLimits(Settings));
    idle.Attach(c);
    // The wait for each reply of the server is the same idle limit, the goodbye's among them: it
    // is sent when the handle goes, once the message was taken, where no progress is reported.
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(Settings.TimeoutSeconds));
    curl_easy_setopt(c, CURLOPT_USE_SSL, Account.UseTLS && !implicitTls ? long(CURLUSESSL_ALL) : long(CURLUSESSL_NONE));
    if (login) {
        curl_easy_setopt(c, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(c, CURLOPT_PASSWORD, password.constData());
    }
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.constData());
    std::unique_ptr<curl_slist, TSlistDeleter> recipients(curl_slist_append(nullptr, to.constData()));
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients.get());
    TMessageSource source{&Message, 0};
    curl_easy_setopt(c, CURLOPT_READFUNCTION, &TMessageSource::Read);
    curl_easy_setopt(c, CURLOPT_READDATA, &source);
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(Message.size()));
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, &TConversation::Trace);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, &talk);
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);

    const CURLcode result = curl_easy_perform(c);
    if (result == CURLE_OK)
        return;
    if (idle.TimedOut())
        throw ESmtpError(talk.LastReply.isEmpty() ? TSmtpFailure::sfConnect : TSmtpFailure::sfConnectionLost,
                         TimeoutErrorText(idle),
                         talk.Reply(), server);
    throw ESmtpError(FailureOf(result, talk), CurlErrorText(result, errorText), talk.Reply(), server);
}

} // namespace sharing
