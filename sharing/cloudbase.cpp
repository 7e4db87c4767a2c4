/*
 * Gives a cloud service client its common ground: tokens, request parameters, HTTP transfers, the
 * sign-in and a log. A transfer builds a THttpRequest, runs PerformHttpRequest through
 * RunInBackground and turns the reply into a status, a body, a stream or a file, with progress
 * posted back to the events. Request parameters gather in FRequestParams, which both SignURL and
 * the signature base read, so they have to be set first. A sign-in runs in a modal TAuthForm or,
 * through TAuthBrowserSignIn, in the host's browser, and a new one replaces the one before.
 */
#include "sharing/cloudbase.h"

#include "Common/xmlini.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/filenamecodec.h"
#include "platform/rtl/streams.h"
#include "sharing/authbrowser.h"
#include "sharing/authform.h"
#include "sharing/clouddates.h"
#include "sharing/cloudencoding.h"
#include "sharing/cloudjson.h"
#include "sharing/httptransport.h"
#include "sharing/requestrunner.h"
#include "sharing/tokenstring.h"

#include <openssl/rand.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sharing {

namespace {

// The names go by position with the token arrays in SaveTokens and LoadTokens. All three orders
// have to change together, or a stored token comes back as another one.
const QString kTokenNames[] = {QStringLiteral("ACCESS_TOKEN"), QStringLiteral("AUTH_TOKEN"),
                               QStringLiteral("ACCESS_TOKEN_SECRET"), QStringLiteral("AUTH_TOKEN_SECRET"),
                               QStringLiteral("REFRESH_TOKEN")};

// Draws one character for each of six random bytes; the remainder of 62 indexes the letters and
// digits and leaves out the string's closing null. A byte of 200 gives 200 % 62 = 14, the letter
// O. A failure throws, and with it the constructor.
QString RandomBoundary() {
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[6];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        throw std::runtime_error("No random bytes for the upload boundary");
    QString boundary;
    for (unsigned char b : bytes)
        boundary += QLatin1Char(kChars[b % 62]);
    return boundary;
}

QString HeaderText(const TCoreCloudHeaders& Headers) {
    QString text;
    for (const TCoreCloudHeader& h : Headers)
        text += h.header + QStringLiteral(": ") + h.value;
    return text;
}

// A URL as it may be logged: without the query and fragment, which carry tokens, and without a
// user and password written before the host.
QString LoggableUrl(const QString& Url) {
    qsizetype end = Url.size();
    for (const QChar c : {QLatin1Char('?'), QLatin1Char('#')})
        if (const qsizetype i = Url.indexOf(c); i >= 0 && i < end)
            end = i;
    QString url = Url.left(end);
    const qsizetype scheme = url.indexOf(QStringLiteral("://"));
    if (scheme >= 0) {
        const qsizetype start = scheme + 3;
        const qsizetype slash = url.indexOf(QLatin1Char('/'), start);
        const qsizetype at = url.lastIndexOf(QLatin1Char('@'), slash < 0 ? -1 : slash - 1);
        if (at >= start)
            url.remove(start, at + 1 - start);
    }
    return url;
}

QString StepError(const char* Step, const ETransportError& e) {
    return QStringLiteral("%1 Error %2 Description %3").arg(QLatin1String(Step)).arg(e.Code()).arg(e.Description());
}

} // namespace

TCloudBase::TCloudBase() : LogFileName(QStringLiteral("TCloudBase.LOG")), FBoundary(RandomBoundary()) {}

TCloudBase::~TCloudBase() {
    // Deleting the sign-in also drops a Finished step still queued on it, which would otherwise
    // run with a pointer to a client that is gone.
    delete FBrowserSignIn.data();
    delete FOAuthForm.data();
}

// --- tokens -------------------------------------------------------------------------------------

QString TCloudBase::TokensAsString() const {
    const QString joined = QStringList{Token_Access, Token_Auth, Token_Access_Secret, Token_Auth_Secret, Token_Refresh}
                               .join(QLatin1Char('&'));
    return ScrambleToken(joined, ScramblerKeys().TokenStart);
}

void TCloudBase::SetTokensAsString(const QString& Value) {
    QString s = UnscrambleToken(Value, ScramblerKeys().TokenStart);
    // Cuts the next field off the front of s, in the order in which TokensAsString joined them.
    // From "a&b&&d&e" the four calls take "a", "b", an empty string and "d". The rest, "e", is the
    // refresh token, which may thus contain an ampersand itself; the four before it may not.
    auto next = [&s]() {
        const qsizetype amp = s.indexOf(QLatin1Char('&'));
        if (amp < 0)
            return QString();
        QString field = s.left(amp);
        s.remove(0, amp + 1);
        return field;
    };
    Token_Access = next();
    Token_Auth = next();
    Token_Access_Secret = next();
    Token_Auth_Secret = next();
    Token_Refresh = s;
}

void TCloudBase::SaveTokens() {
    if (PersistTokens.Key.isEmpty() || PersistTokens.Section.isEmpty())
        return;
    common::TXMLIni ini(PersistTokens.Key);
    ini.OpenKey(PersistTokens.Section, true);
    const QString* tokens[] = {&Token_Access, &Token_Auth, &Token_Access_Secret, &Token_Auth_Secret, &Token_Refresh};
    const int32_t start = ScramblerKeys().PersistStart;
    for (int i = 0; i < 5; ++i)
        ini.WriteString(kTokenNames[i], ScrambleToken(*tokens[i], start));
    ini.Flush();
}

void TCloudBase::LoadTokens() {
    if (PersistTokens.Key.isEmpty() || PersistTokens.Section.isEmpty())
        return;
    common::TXMLIni ini(PersistTokens.Key);
    const bool found = ini.OpenKey(PersistTokens.Section, false);
    QString* tokens[] = {&Token_Access, &Token_Auth, &Token_Access_Secret, &Token_Auth_Secret, &Token_Refresh};
    const int32_t start = ScramblerKeys().PersistStart;
    // A missing section clears the five tokens, so none of an earlier sign-in remains; without a
    // key or section the method has already returned and left them as they were.
    for (int i = 0; i < 5; ++i)
        *tokens[i] = found ? UnscrambleToken(ini.ReadString(kTokenNames[i], QString()), start) : QString();
}

void TCloudBase::ClearTokens() {
    Token_Access.clear();
    Token_Auth.clear();
    Token_Access_Secret.clear();
    Token_Auth_Secret.clear();
    Token_Refresh.clear();
    SaveTokens();
}

// --- events and virtual operations --------------------------------------------------------------

void TCloudBase::DoReceivedAccessToken() {
    if (OnReceivedAccessToken)
        OnReceivedAccessToken(this);
}

void TCloudBase::DoAccessDenied() {
    if (OnAccessDenied)
        OnAccessDenied(this);
}

// The verbs deliver progress through the event loop the caller waits in, so there is nothing more
// to process here.
void TCloudBase::DoDownloadProgress(const QString& FileName, int64_t Position, int64_t Total) {
    if (OnDownloadProgress)
        OnDownloadProgress(this, FileName, Position, Total);
}

void TCloudBase::DoUploadProgress(const QString& FileName, int64_t Position, int64_t Total) {
    if (OnUploadProgress)
        OnUploadProgress(this, FileName, Position, Total);
}

uint32_t TCloudBase::GetVersionNr() const { return (1u << 24) | (0u << 16) | (0u << 8) | 3u; }

bool TCloudBase::TestTokens() { return false; }

bool TCloudBase::RefreshAccess() { return false; }

void TCloudBase::DoAuth() {
    if (App.Key.isEmpty())
        throw platform::Exception("Missing application key");
}

QString TCloudBase::Version() const {
    const uint32_t v = GetVersionNr();
    return QStringLiteral("%1.%2.%3.%4").arg(v >> 24).arg((v >> 16) & 255).arg((v >> 8) & 255).arg(v & 255);
}

// --- request parameters -------------------------------------------------------------------------

void TCloudBase::SetRequestParam(const QString& Name, const QString& Value) {
    // The "=" belongs to the prefix so that "oauth_token" does not match "oauth_token_secret=...".
    // The first match, whatever its letter case, is replaced in its place or, for an empty value,
    // removed: with "a=1" and "b=2", setting "A" to "3" gives "A=3" and "b=2", and setting "a" to
    // nothing leaves "b=2". Values go in as given, without encoding.
    const QString prefix = Name + QLatin1Char('=');
    for (qsizetype i = 0; i < FRequestParams.size(); ++i) {
        if (FRequestParams[i].startsWith(prefix, Qt::CaseInsensitive)) {
            if (Value.isEmpty())
                FRequestParams.removeAt(i);
            else
                FRequestParams[i] = prefix + Value;
            return;
        }
    }
    if (!Value.isEmpty())
        FRequestParams << prefix + Value;
}

QString TCloudBase::ScopeParamText(const QString& Delimiter, bool Encode) const {
    QStringList parts;
    for (const QString& scope : Scopes)
        parts << (Encode ? URLEncode(scope) : scope);
    return parts.join(Delimiter);
}

QString TCloudBase::RequestParamText() const { return FRequestParams.join(QLatin1Char('&')); }

QString TCloudBase::SignURL(const QString& Url) const {
    return FRequestParams.isEmpty() ? Url : Url + QLatin1Char('?') + RequestParamText();
}

void TCloudBase::AddOAuthRequestParams(const QString& AppKey, const QString& AccessToken) {
    QString ts, nonce;
    AddOAuthRequestParams(AppKey, AccessToken, ts, nonce);
}

void TCloudBase::AddOAuthRequestParams(const QString& AppKey, const QString& AccessToken, QString& TS, QString& Nonce) {
    TS = GenerateTimeStamp();
    Nonce = GenerateNonce();
    // Starts from an empty list, so a caller's own parameters have to be added after this call.
    // SetRequestParam leaves out empty values: without an access token or a verifier those
    // parameters are simply missing.
    FRequestParams.clear();
    SetRequestParam(QStringLiteral("oauth_consumer_key"), AppKey);
    SetRequestParam(QStringLiteral("oauth_nonce"), Nonce);
    SetRequestParam(QStringLiteral("oauth_signature_method"), QStringLiteral("HMAC-SHA1"));
    SetRequestParam(QStringLiteral("oauth_timestamp"), TS);
    SetRequestParam(QStringLiteral("oauth_token"), AccessToken);
    SetRequestParam(QStringLiteral("oauth_version"), QStringLiteral("1.0"));
    SetRequestParam(QStringLiteral("oauth_verifier"), OAuth_Verifier);
}

void TCloudBase::RemoveOAuthRequestParams() {
    if (FRequestParams.size() >= 6)
        FRequestParams.remove(0, 6);
}

// The protocol parameters in RFC 5849 order (the verifier sorts before the version), each value
// encoded (they are unreserved characters, so this changes nothing for them).
QString TCloudBase::GetOAuthSigBase(const QString& Url, const QString& /*Key*/, const QString& Method) const {
    return GenerateSignatureBase(Url, Method, BuildParamString(FRequestParams, QStringLiteral("&"), false, false));
}

// --- HTTP verbs ---------------------------------------------------------------------------------

struct TCloudBase::TVerbRun {
    const char* Method;
    const char* LogName;  // "HTTPS POST"...
    bool Tls;
    bool Http10;
    bool SendBody;
    QString ServerName;
    QString Resource;
    // Decides by the status whether the caller gets the reply's body; otherwise Response stays
    // empty and the status alone tells what happened.
    std::function<bool(int)> KeepReply;
};

int TCloudBase::SendVerb(const TVerbRun& Run, const TCoreCloudHeaders& Headers, const QByteArray& PostData,
                         QByteArray& Response) {
    Response.clear();
    TServiceEndpoint endpoint;
    endpoint.Scheme = Run.Tls ? Scheme : QStringLiteral("http");
    endpoint.Port = Run.Tls ? Port : HttpPort;
    endpoint.Host = Run.ServerName;
    Log(QStringLiteral("%1: %2%3").arg(QLatin1String(Run.LogName), Run.ServerName, LoggableUrl(Run.Resource)));

    THttpRequest request;
    request.Method = Run.Method;
    request.Url = endpoint.Url(Run.Resource);
    request.Headers = HeaderLines(HeaderText(Headers));
    request.Http10 = Run.Http10;
    request.Agent = Agent;
    if (Run.SendBody) {
        request.HasBody = true;
        request.Body.Prefix = PostData;
    }
    const TConnectionSettings settings = ConnectionSettings();
    THttpReply reply;
    try {
        RunInBackground([&](TBackgroundCall&) { reply = PerformHttpRequest(request, settings); });
    } catch (const ETransportError& e) {
        // Only a transport failure is raised here, with its code and status 0. A reply such as 404
        // or 500 comes back as the return value, so the caller has to check it.
        throw EHttpError(StepError("HttpSendRequest", e).toStdString(), e.Code(), 0);
    }
    Log(QStringLiteral("%1 RES:%2").arg(QLatin1String(Run.LogName)).arg(reply.Status));
    if (Run.KeepReply(reply.Status))
        Response = std::move(reply.Body);
    if (LogLevel == TLogLevel::llDetail)
        LogStream(QStringLiteral("%1 RESULT:").arg(QLatin1String(Run.LogName)), Response);
    return reply.Status;
}

int TCloudBase::HttpsPost(const QString& ServerName, const QString& Resource, const TCoreCloudHeaders& Headers,
                          const QByteArray& PostData, QByteArray& Response) {
    // The body of a 401 is kept like those of 200 and 201, so the caller can read the service's
    // refusal. For a 400 it gets the status and an empty Response.
    return SendVerb({"POST", "HTTPS POST", true, true, true, ServerName, Resource,
                     [](int s) { return s == 200 || s == 201 || s == 401; }},
                    Headers, PostData, Response);
}

int TCloudBase::HttpPost(const QString& ServerName, const QString& Resource, const TCoreCloudHeaders& Headers,
                         const QByteArray& PostData, QByteArray& Response) {
    return SendVerb({"POST", "HTTP POST", false, true, true, ServerName, Resource,
                     [](int s) { return s == 200 || s == 201 || s == 401; }},
                    Headers, PostData, Response);
}

int TCloudBase::HttpsUpdate(const QString& ServerName, const QString& Resource, const TCoreCloudHeaders& Headers,
                            const QByteArray& PostData, QByteArray& Response) {
    return SendVerb({"PUT", "HTTPS POST", true, true, true, ServerName, Resource, [](int) { return true; }},
                    Headers, PostData, Response);
}

int TCloudBase::HttpsDelete(const QString& ServerName, const QString& Resource, const TCoreCloudHeaders& Headers,
                            const QByteArray& /*PostData*/, QByteArray& Response) {
    // PostData is ignored, as the request goes out without a body. A 204 is returned with an empty
    // Response, since only a 200 keeps its body.
    return SendVerb({"DELETE", "HTTPS DELETE", true, false, false, ServerName, Resource,
                     [](int s) { return s == 200; }},
                    Headers, {}, Response);
}

int TCloudBase::Download(const QString& Url, const TCoreCloudHeaders& Headers, int64_t Size, QByteArray& Into,
                         TLogLevel ResultLevel, const TDownloadTarget* Target) {
    // Size has three meanings. A negative one means no progress reports and no check for an abort;
    // 0 reports progress with the total from the reply's own length; a positive one is itself the
    // total. With Size 0 and a reply length of 5000 the total is 5000, and with a negative length
    // it is 0. HTTP error statuses are returned, not raised.
    Log(QStringLiteral("HTTPS GET: ") + LoggableUrl(Url));
    THttpRequest request;
    request.Url = Url;
    request.Headers = HeaderLines(HeaderText(Headers));
    request.Agent = Agent;
    if (Target) {
        request.DivertReply = Target->Accept;
        request.OnReplyData = Target->Write;
    }
    const TConnectionSettings settings = ConnectionSettings();
    const bool progress = Size >= 0;
    const bool logResult = ResultLevel == TLogLevel::llBasic || LogLevel == TLogLevel::llDetail;
    const QString resultPrefix = QStringLiteral("HTTPS GET RESULT:");
    std::atomic<int64_t> arrived{0};
    THttpReply reply;
    try {
        RunInBackground([&](TBackgroundCall& call) {
            std::atomic<bool> abort{false};
            request.Abort = &abort;
            request.OnReplyPiece = [&](int64_t received, int64_t length) {
                arrived = received;
                if (!progress)
                    return;
                if (call.Aborted())
                    abort = true;
                const int64_t total = Size > 0 ? Size : std::max<int64_t>(length, 0);
                call.Post([this, Url, received, total] { DoDownloadProgress(Url, received, total); });
            };
            reply = PerformHttpRequest(request, settings);
            if (progress) {
                const int64_t total = Size > 0 ? Size : std::max<int64_t>(reply.ContentLength, 0);
                const int64_t received = reply.Received;
                call.Post([this, Url, received, total] { DoDownloadProgress(Url, received, total); });
            }
        });
    } catch (const ETransportError& e) {
        // A reply that broke off still has its line, with what came of it.
        if (logResult && arrived > 0)
            LogStream(resultPrefix, arrived.load());
        throw EHttpError(QStringLiteral("Cannot open URL %1\n%2").arg(LoggableUrl(Url), e.Description()).toStdString(),
                         e.Code(), 0);
    }
    Into = std::move(reply.Body);
    if (logResult)
        LogStream(resultPrefix, reply.Received);
    return reply.Status;
}

QByteArray TCloudBase::HttpsGet(const QString& Url, const TCoreCloudHeaders& Headers) {
    QByteArray reply;
    // The status is dropped here, so the body of an error reply is returned like that of a
    // success; -1 turns progress off.
    Download(Url, Headers, -1, reply, TLogLevel::llBasic);
    return reply;
}

// The reply goes to the stream as it arrives, whatever its status.
void TCloudBase::HttpsGet(const QString& Url, platform::TStream& Stream, int64_t Size) {
    QByteArray unused;
    TDownloadTarget target;
    target.Accept = [&Stream](int) {
        // Moves to the end so that the reply is added after what the stream already holds.
        // Returning true for each status sends error pages there as well.
        Stream.Seek(0, platform::TSeekOrigin::soEnd);
        return true;
    };
    target.Write = [&Stream](const char* Data, size_t Count) {
        Stream.WriteBuffer(Data, int64_t(Count));
        return true;
    };
    Download(Url, {}, std::max<int64_t>(Size, 0), unused, TLogLevel::llDetail, &target);
}

void TCloudBase::HttpsGet(const QString& Url, const QString& FileName, int64_t Size) { HttpsGet(Url, {}, FileName, Size); }

// A success reply goes to the file as it arrives; the file appears whole or not at all (an
// unfinished one is dropped with its temporary file). Other replies stay in memory, bounded.
void TCloudBase::HttpsGet(const QString& Url, const TCoreCloudHeaders& Headers, const QString& FileName, int64_t Size) {
    QSaveFile file(FileName);
    bool opened = false;
    TDownloadTarget target;
    target.Accept = [&](int Status) {
        // 404 / 100 is 4, so that body stays in memory and no file is opened; 200 to 299 give 2
        // and go to the file.
        if (Status / 100 != 2)
            return false;
        if (!file.open(QIODevice::WriteOnly))
            throw platform::EFCreateError(FileName.toStdString(), file.errorString().toStdString());
        opened = true;
        return true;
    };
    target.Write = [&file](const char* Data, size_t Count) { return file.write(Data, qint64(Count)) == qint64(Count); };
    QByteArray reply;
    int status = 0;
    try {
        status = Download(Url, Headers, std::max<int64_t>(Size, 0), reply, TLogLevel::llBasic, &target);
    } catch (const EHttpError&) {
        // A failed write makes Write return false and reaches this point as a transport error. The
        // file's own error tells the caller more, such as a full disk, so it goes first. Either
        // way the file is left uncommitted, and QSaveFile then keeps an earlier FileName as it
        // was.
        if (opened && file.error() != QFileDevice::NoError)
            throw platform::EFCreateError(FileName.toStdString(), file.errorString().toStdString());
        throw;
    }
    if (status / 100 != 2)
        throw EHttpError(QStringLiteral("Cannot open URL %1\nHTTP status %2").arg(LoggableUrl(Url)).arg(status).toStdString(),
                         0, status);
    // An empty success reply makes an empty file.
    if (!opened && !file.open(QIODevice::WriteOnly))
        throw platform::EFCreateError(FileName.toStdString(), file.errorString().toStdString());
    if (!file.commit())
        throw platform::EFCreateError(FileName.toStdString(), file.errorString().toStdString());
}

QByteArray TCloudBase::HttpsPut(const QString& Url, const QString& tgtdir, const QString& tgtfn,
                                const TCoreCloudHeaders& customheaders, const QByteArray& customdata,
                                THTTPCommand HttpCommand) {
    Log(QStringLiteral("HTTPS PUT: ") + LoggableUrl(Url));
    const QString name = tgtfn.isEmpty() ? StripPath(Url) : tgtfn;
    // Paths are "/"-separated here; JoinPath's "\" stays for the settings keys.
    const QString fileName = tgtdir.isEmpty() ? name : QDir(tgtdir).filePath(name);
    if (!QFileInfo(fileName).isFile())
        return {};

    const bool multipart = HttpCommand == THTTPCommand::hcPostMultiPart ||
                           HttpCommand == THTTPCommand::hcPostMultiPartRelated ||
                           HttpCommand == THTTPCommand::hcPutMultiPart;
    const bool post = HttpCommand == THTTPCommand::hcPost || HttpCommand == THTTPCommand::hcPostMultiPart ||
                      HttpCommand == THTTPCommand::hcPostMultiPartRelated;
    THttpRequest request;
    request.Method = post ? "POST" : "PUT";
    // The URL's host, over this client's scheme and port unless the URL names a port itself.
    TServiceEndpoint endpoint;
    endpoint.Scheme = Scheme;
    endpoint.Port = Port;
    endpoint.Host = ExtractServer(Url);
    request.Url = Scheme + QStringLiteral("://") +
                  (endpoint.Host.contains(QLatin1Char(':')) ? endpoint.Host : endpoint.Authority()) + RemoveServer(Url);
    request.Agent = Agent;
    request.HasBody = true;
    request.Body.FileName = fileName;
    if (HttpCommand != THTTPCommand::hcPutNoHeader)
        request.Headers = HeaderLines(HeaderText(customheaders));
    const QByteArray boundary = FBoundary.toLatin1();
    switch (HttpCommand) {
    case THTTPCommand::hcPost:
    case THTTPCommand::hcPut:
        request.Headers << "Content-Type: application/octet-stream" << "Content-Transfer-Encoding: binary";
        break;
    case THTTPCommand::hcPostMultiPart:
    case THTTPCommand::hcPutMultiPart:
        request.Headers << "Content-Type: multipart/form-data; boundary=" + boundary;
        // customdata follows the opening boundary and the file's bytes follow customdata, so it
        // must hold the part headers up to and including the blank line. With the boundary
        // "Ab12Cd" the body is "--Ab12Cd", customdata, the file and "--Ab12Cd--".
        request.Body.Prefix = "--" + boundary + "\r\n" + customdata;
        break;
    case THTTPCommand::hcPostMultiPartRelated:
        request.Headers << "Content-Type: multipart/related; boundary=" + boundary;
        // No boundary is written here: customdata has to bring its own "--" lines with FBoundary,
        // for its own parts as well as for the file's.
        request.Body.Prefix = "\r\n" + customdata;
        break;
    case THTTPCommand::hcPutNoHeader:
        break;
    }
    if (multipart)
        request.Body.Suffix = "\r\n--" + boundary + "--\r\n";

    const TConnectionSettings settings = ConnectionSettings();
    THttpReply reply;
    FLastError = 0;
    try {
        RunInBackground([&](TBackgroundCall& call) {
            std::atomic<bool> abort{false};
            request.Abort = &abort;
            request.OnFileBlock = [&](int64_t size, int64_t sent) {
                if (call.Aborted())
                    abort = true;
                call.Post([this, fileName, size, sent] { DoUploadProgress(fileName, size, sent); });
            };
            reply = PerformHttpRequest(request, settings);
        });
    } catch (const ETransportError& e) {
        // Unlike the other verbs, an upload does not raise a transport failure: the code goes to
        // FLastError and the result is empty. An HTTP error status is not passed on either, so the
        // caller has to judge by the reply's text.
        FLastError = e.Code();
        Log(QStringLiteral("HTTPS PUT failed: ") + e.Description());
        return {};
    }
    if (LogLevel == TLogLevel::llDetail)
        LogStream(QStringLiteral("HTTPS PUT RESULT:"), reply.Body);
    return reply.Body;
}

// --- JSON ---------------------------------------------------------------------------------------

std::optional<QJsonObject> TCloudBase::GetJSONObject(const QString& Url) {
    // Size 0 keeps progress reports on. The status is not looked at: an error reply that is a JSON
    // object is returned like any other, while an array, plain text or an empty reply gives
    // nullopt. A transport failure still raises EHttpError.
    QByteArray reply;
    Download(Url, {}, 0, reply, TLogLevel::llDetail);
    const QJsonDocument doc = QJsonDocument::fromJson(reply);
    if (!doc.isObject())
        return std::nullopt;
    return doc.object();
}

QString TCloudBase::GetJSONValue(const QString& Url, const QString& ID) {
    const std::optional<QJsonObject> o = GetJSONObject(Url);
    return o ? GetJSONProp(*o, ID) : QString();
}

// --- sign-in window -----------------------------------------------------------------------------

bool TCloudBase::ShowAuthForm(const QString& Url, const TNavigateHandler& NavigateComplete,
                              const TNavigateHandler& BeforeNavigate, const QString& CallBackURL,
                              const std::function<void()>& Finished) {
    // Returns true once the window has been shown and closed, and false as soon as the host's
    // browser has been set going, while that sign-in is still open. For the window Finished has
    // run by then; for the browser it comes later from the event loop, or not at all when a new
    // sign-in takes over.
    if (FBrowserSignIn) {
        // An earlier sign-in in the host's browser is superseded; it may be the caller. Its Finished
        // step, when already queued, goes with it: run later, it would undo what this sign-in sets
        // up (a client's state, its listener) or reach a client that is gone.
        QCoreApplication::removePostedEvents(FBrowserSignIn.data(), QEvent::MetaCall);
        FBrowserSignIn->Stop();
        // Deleted later, not at once: the call may come from a handler of this very object, whose
        // HandlerCall is still running then.
        FBrowserSignIn->deleteLater();
        FBrowserSignIn = nullptr;
    }
    FSignInFinished = nullptr;
    if (AuthBrowser) {
        auto* signIn = new TAuthBrowserSignIn(AuthBrowser, QUrl(Url), CallBackURL);
        FBrowserSignIn = signIn;
        FSignInFinished = Finished;
        signIn->OnBeforeNavigate = BeforeNavigate;
        signIn->OnNavigateComplete = NavigateComplete;
        // HandlerCall has already stopped the watch when this runs. Finished still follows through
        // FinishBrowserSignIn, so the client can clean up after a failure as after a success.
        signIn->OnError = [this](std::exception_ptr Error) {
            try {
                std::rethrow_exception(Error);
            } catch (const std::exception& e) {
                Log(QStringLiteral("Sign-in failed: ") + QString::fromUtf8(e.what()));
                qWarning("Sign-in failed: %s", e.what());
            } catch (...) {
            }
            FinishBrowserSignIn();
        };
        signIn->Start();
        return false;
    }
    delete FOAuthForm.data();
    FOAuthForm = new TAuthForm(AuthFormSettings);
    FOAuthForm->OnNavigateComplete = NavigateComplete;
    FOAuthForm->OnBeforeNavigate = BeforeNavigate;
    FOAuthForm->OnClose = [this] {
        if (OnAuthFormClose)
            OnAuthFormClose(this);
    };
    // Run raises a handler's exception again once the window is closed. Finished has to run on
    // that way too, before the exception goes on to the caller.
    try {
        FOAuthForm->Run(QUrl(Url), CallBackURL);
    } catch (...) {
        if (Finished)
            Finished();
        throw;
    }
    if (Finished)
        Finished();
    return true;
}

void TCloudBase::FinishBrowserSignIn() {
    // FBrowserSignIn must not be null here. Finished is taken out of its field below, so a second
    // call has nothing left to run.
    FBrowserSignIn->Stop();
    // After the browser's navigation handling, as after the window's modal loop: posted to the
    // sign-in, so that superseding or deleting it drops the call.
    QMetaObject::invokeMethod(FBrowserSignIn.data(), [this, finished = std::exchange(FSignInFinished, nullptr)] {
        if (!finished)
            return;
        try {
            finished();
        } catch (const std::exception& e) {
            Log(QStringLiteral("Sign-in failed: ") + QString::fromUtf8(e.what()));
            qWarning("Sign-in failed: %s", e.what());
        }
    }, Qt::QueuedConnection);
}

void TCloudBase::CloseAuthForm() {
    // Watching() keeps a sign-in that has already ended from being finished a second time. Closing
    // the window ends its exec(), and Run then returns to ShowAuthForm.
    if (FBrowserSignIn && FBrowserSignIn->Watching())
        FinishBrowserSignIn();
    if (FOAuthForm)
        FOAuthForm->close();
}

void TCloudBase::EndBrowserSession() {
    // Takes the host browser's profile or else the default one, which the window's page uses. Only
    // session cookies go, but for all sites in that profile, so the host's other pages on it lose
    // theirs too.
    QWebEngineProfile* profile =
        AuthBrowser ? AuthBrowser->page()->profile() : QWebEngineProfile::defaultProfile();
    profile->cookieStore()->deleteSessionCookies();
}

TAuthForm* TCloudBase::AuthForm() const { return FOAuthForm.data(); }

TAuthBrowserSignIn* TCloudBase::BrowserSignIn() const { return FBrowserSignIn.data(); }

QWebEngineView* TCloudBase::Browser() const { return FOAuthForm ? FOAuthForm->Browser() : nullptr; }

// --- logging ------------------------------------------------------------------------------------

void TCloudBase::Log(const QString& Text) const {
    if (!Logging || LogFileName.isEmpty())
        return;
    QString path = LogFileName;
    // A bare name such as "TCloudBase.LOG" goes to the Documents folder. With a slash, backslash
    // or colon in it the name counts as a path and is used as it stands.
    if (!path.contains(QLatin1Char('/')) && !path.contains(QLatin1Char('\\')) && !path.contains(QLatin1Char(':')))
        path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QLatin1Char('/') + path;
    // The log tells which services the user reaches and when: private like the tokens (0600), and
    // never written through a link planted in its place.
    const int fd = ::open(platform::EncodeFileName(path).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    // A log kept from before (or made by another program) is made private too.
    struct stat st {};
    // The mode given to open() holds only for a new file: one found with 0644 is set to 0600 here.
    // A target that is no regular file, such as a device, keeps its mode.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0777) != 0600)
        ::fchmod(fd, 0600);
    const QByteArray line = (DateTimeToIso(platform::Now()) + QLatin1Char(':') + Text + QLatin1Char('\n')).toUtf8();
    // write() may take only part of the line: if 40 of 100 bytes go, the next turn writes the
    // remaining 60 from offset 40. An interrupted call is tried again; after any other failure the
    // rest of the line is dropped.
    for (qsizetype done = 0; done < line.size();) {
        const ssize_t n = ::write(fd, line.constData() + done, size_t(line.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    ::close(fd);
}

// Replies carry tokens: only their size is logged.
void TCloudBase::LogStream(const QString& Prefix, const QByteArray& Contents) const {
    LogStream(Prefix, int64_t(Contents.size()));
}

void TCloudBase::LogStream(const QString& Prefix, int64_t Size) const {
    Log(Prefix + QStringLiteral(" %1 bytes").arg(Size));
}

} // namespace sharing
