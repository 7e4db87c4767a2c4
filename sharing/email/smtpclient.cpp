#include "sharing/email/smtpclient.h"

#include "sharing/curlsession.h"
#include "sharing/email/mailmessage.h"
#include "sharing/httptransport.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

namespace sharing {

namespace {

// What the conversation shows of itself: the server's last reply line, its last refusal, the
// stage reached and the code of the reply there. Only command names are kept: the lines after AUTH
// carry the credentials.
struct TConversation {
    QString LastReply;
    QString Refusal;  // the last reply of code 4xx or 5xx
    bool Refused = false;  // the last reply was a refusal
    TSmtpStage Stage = TSmtpStage::ssConnect;
    int StageCode = 0;  // the code of the last reply in Stage; 0 while none came
    bool OffersStartTls = false;  // the server's EHLO listed STARTTLS
    bool Encrypted = false;  // TLS from the first byte, or STARTTLS accepted
    // The conversation is over: the goodbye went (libcurl sends it after a refusal too), or the
    // server said it is closing (421). What follows tells nothing of the failure.
    bool Over = false;

    QString Reply() const { return Refusal.isEmpty() ? LastReply : Refusal; }

    // The message is being read by libcurl: all of it once Done.
    void MessageRead(bool Done) {
        const TSmtpStage stage = Done ? TSmtpStage::ssMessageSent : TSmtpStage::ssMessage;
        if (Stage != stage) StageCode = 0;
        Stage = stage;
    }

    static int Trace(CURL*, curl_infotype Type, char* Data, size_t Size, void* User) {
        auto* self = static_cast<TConversation*>(User);
        const QByteArray text = QByteArray(Data, qsizetype(Size)).trimmed();
        if (self->Over) return 0;
        if (Type == CURLINFO_HEADER_IN && !text.isEmpty()) {
            for (const QByteArray& raw : text.split('\n')) {
                const QByteArray line = raw.trimmed();
                if (line.isEmpty()) continue;
                if (self->Stage == TSmtpStage::ssHello && line.mid(4).trimmed().toUpper() == "STARTTLS")
                    self->OffersStartTls = true;
                QString reply;
                for (QChar c : QString::fromUtf8(line))
                    if (c.unicode() >= 0x20 && c.unicode() != 0x7F) reply += c;
                self->LastReply = reply.left(300);
                bool number = false;
                const int code = line.left(3).toInt(&number);
                self->StageCode = number && line.left(3).size() == 3 ? code : 0;
                self->Refused = code >= 400 && code < 600;
                if (self->Refused) self->Refusal = self->LastReply;
                if (self->Stage == TSmtpStage::ssStartTls && code == 220) self->Encrypted = true;
                // libcurl may still try another command (HELO after EHLO): the server has gone.
                if (self->StageCode == 421) {
                    self->Over = true;
                    break;
                }
            }
        } else if (Type == CURLINFO_HEADER_OUT) {
            static const struct {
                const char* verb;
                TSmtpStage stage;
            } known[] = {{"EHLO", TSmtpStage::ssHello},       {"HELO", TSmtpStage::ssHello},
                         {"STARTTLS", TSmtpStage::ssStartTls}, {"AUTH", TSmtpStage::ssLogin},
                         {"MAIL", TSmtpStage::ssSender},       {"RCPT", TSmtpStage::ssRecipient},
                         {"DATA", TSmtpStage::ssData}};
            // A command without an argument (DATA, QUIT) is its word alone.
            const qsizetype space = text.indexOf(' ');
            const QByteArray verb = (space < 0 ? text : text.left(space)).toUpper();
            if (verb == "QUIT") self->Over = true;
            for (const auto& k : known)
                if (verb == k.verb) {
                    self->Stage = k.stage;
                    self->StageCode = 0;
                }
        }
        return 0;
    }
};

struct TMessageSource {
    const QByteArray* Data = nullptr;
    qsizetype Pos = 0;
    TConversation* Talk = nullptr;

    static size_t Read(char* Buffer, size_t Size, size_t Count, void* User) {
        auto* self = static_cast<TMessageSource*>(User);
        const size_t n = std::min(Size * Count, size_t(self->Data->size() - self->Pos));
        memcpy(Buffer, self->Data->constData() + self->Pos, n);
        self->Pos += qsizetype(n);
        self->Talk->MessageRead(self->Pos == self->Data->size());
        return n;
    }
};

TSmtpFailure FailureOf(CURLcode Code, const TConversation& Talk) {
    // What the server said where the conversation stopped decides first: the server's own words
    // outrank libcurl's reading of them.
    const int reply = Talk.StageCode;
    if (reply == 421) return TSmtpFailure::sfUnavailable;
    // A server that wants STARTTLS first, asked without it.
    if (reply == 530 && !Talk.Encrypted &&
        (Talk.OffersStartTls || Talk.LastReply.contains(QLatin1String("STARTTLS"), Qt::CaseInsensitive)))
        return TSmtpFailure::sfTlsRequired;
    const bool refused = reply >= 400 && reply < 600;
    // A server that takes mail only from a user who logged in refuses the envelope for want of a
    // login: 530 "Authentication required" (5.7.0; 5.7.1 "Client was not authenticated"), 535
    // (the credentials it has are not valid), or another refusal that says so ("Relaying denied.
    // Proper authentication required").
    const bool envelope = Talk.Stage == TSmtpStage::ssSender || Talk.Stage == TSmtpStage::ssRecipient;
    if (envelope && (reply == 530 || reply == 535 ||
                     (reply >= 500 && reply < 600 &&
                      Talk.LastReply.contains(QLatin1String("authentication required"), Qt::CaseInsensitive))))
        return TSmtpFailure::sfLoginRequired;
    switch (Talk.Stage) {
    case TSmtpStage::ssSender:
        if (refused) return TSmtpFailure::sfSender;
        break;
    case TSmtpStage::ssRecipient:
        if (refused) return TSmtpFailure::sfRecipient;
        break;
    case TSmtpStage::ssData:
        // DATA is answered before the message goes: a refusal there is of the message.
        if (refused) return TSmtpFailure::sfRefused;
        break;
    case TSmtpStage::ssMessageSent:
        // The answer to the message itself: a refusal there is the server's word, not a break;
        // without an answer the message may well have arrived.
        if (refused) return TSmtpFailure::sfRefused;
        if (reply == 0) return TSmtpFailure::sfUnconfirmed;
        break;
    default:
        break;
    }
    switch (Code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
        return Talk.LastReply.isEmpty() ? TSmtpFailure::sfConnect : TSmtpFailure::sfConnectionLost;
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
        return Talk.Refusal.isEmpty() ? TSmtpFailure::sfConnectionLost : TSmtpFailure::sfOther;
    case CURLE_WEIRD_SERVER_REPLY:
        return Talk.Refused ? TSmtpFailure::sfOther : TSmtpFailure::sfConnectionLost;
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
        return TSmtpFailure::sfConnectionLost;
    default:
        return TSmtpFailure::sfOther;
    }
}

} // namespace

ESmtpError::ESmtpError(TSmtpFailure Failure, const QString& Detail, const QString& ServerReply, const QString& Server,
                       TSmtpStage Stage, int ReplyCode, int TransportCode)
    : platform::Exception((Detail + (ServerReply.isEmpty() ? QString() : QStringLiteral(" (") + ServerReply + QLatin1Char(')')))
                              .toStdString()),
      FFailure(Failure), FDetail(Detail), FServerReply(ServerReply), FServer(Server), FStage(Stage),
      FReplyCode(ReplyCode), FTransportCode(TransportCode) {}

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
        throw ESmtpError(TSmtpFailure::sfRecipient, QStringLiteral("not an address: ") + Recipient, {}, server,
                         TSmtpStage::ssRecipient);
    if (!IsMailAddress(Sender))
        throw ESmtpError(TSmtpFailure::sfSender, QStringLiteral("not an address: ") + Sender, {}, server,
                         TSmtpStage::ssSender);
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
    TMessageSource source{&Message, 0, &talk};
    curl_easy_setopt(c, CURLOPT_READFUNCTION, &TMessageSource::Read);
    curl_easy_setopt(c, CURLOPT_READDATA, &source);
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(Message.size()));
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, &TConversation::Trace);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, &talk);
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);

    talk.Encrypted = implicitTls;
    const CURLcode result = curl_easy_perform(c);
    std::optional<ESmtpError> failure;
    if (result != CURLE_OK) {
        if (idle.TimedOut()) {
            // Silence after the whole message is no lost connection: the message may have arrived.
            const bool unanswered = talk.Stage == TSmtpStage::ssMessageSent && talk.StageCode == 0;
            const TSmtpFailure why = unanswered                ? TSmtpFailure::sfUnconfirmed
                                     : talk.LastReply.isEmpty() ? TSmtpFailure::sfConnect
                                                                : TSmtpFailure::sfConnectionLost;
            failure.emplace(why, TimeoutErrorText(idle), talk.Reply(), server, talk.Stage, talk.StageCode,
                            int(CURLE_OPERATION_TIMEDOUT));
        } else {
            failure.emplace(FailureOf(result, talk), CurlErrorText(result, errorText), talk.Reply(), server, talk.Stage,
                            talk.StageCode, int(result));
        }
    }
    // The goodbye goes when the handle goes, and libcurl still writes into the conversation and the
    // error buffer then: the handle goes while they are there.
    curl.reset();
    if (failure) throw *failure;
}

} // namespace sharing
