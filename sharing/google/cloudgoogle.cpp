/*
 * Signs in to Google through a browser redirect caught on a loopback port, then trades the code
 * for tokens. DoAuth draws a state value, starts the listener and opens the window;
 * HttpServerCommandGet checks the redirect and queues ExchangeCode, which posts the code and lets
 * TakeTokens read the reply. FState marks the running sign-in: it is empty before DoAuth, after
 * the exchange starts and after an unfinished window. RefreshAccess shares TakeTokens but leaves
 * the refresh token alone.
 */
#include "sharing/google/cloudgoogle.h"

#include "sharing/cloudencoding.h"
#include "sharing/cloudjson.h"
#include "sharing/loopbacklistener.h"
#include "sharing/signintokens.h"

#include <QJsonDocument>
#include <QUrl>
#include <QUrlQuery>

namespace sharing {

namespace {

const TServiceEndpoint kAccountHost{QStringLiteral("https"), QStringLiteral("accounts.google.com"), 443};
const TServiceEndpoint kApiHost{QStringLiteral("https"), QStringLiteral("www.googleapis.com"), 443};

const QString kFormType = QStringLiteral("application/x-www-form-urlencoded");

} // namespace

TCoreCloudHeaders HeaderEntries(std::initializer_list<std::pair<QString, QString>> Lines) {
    TCoreCloudHeaders headers;
    for (const auto& [name, value] : Lines)
        AddHeader(headers, name, value);
    // Writing the bound as i + 1 < size keeps an empty list out of the loop, where size - 1 would
    // wrap round. Two entries "A: 1" and "B: 2" become "1\r\n" and "2", so the joined text has no
    // trailing break.
    for (size_t i = 0; i + 1 < headers.size(); ++i)
        headers[i].value += QStringLiteral("\r\n");
    return headers;
}

TCloudGoogle::TCloudGoogle()
    : AccountHost(ServiceEndpoint(QStringLiteral("Google"), kAccountHost)),
      ApiHost(ServiceEndpoint(QStringLiteral("GoogleAPI"), kApiHost)) {
    CallBackPort = CallbackPort(QStringLiteral("Google"), 8887);
    CallBackURL = QStringLiteral("http://127.0.0.1:%1/").arg(CallBackPort);
    Scopes.clear();
}

TCloudGoogle::~TCloudGoogle() = default;

TLoopbackListener* TCloudGoogle::Listener() const { return FHttpServer.data(); }

uint32_t TCloudGoogle::GetVersionNr() const { return (1u << 24) | (0u << 16) | (1u << 8) | 1u; }

QString TCloudGoogle::LocaleParamText() const {
    static const char* const kCodes[] = {"",   "en", "nl", "de", "fr", "es", "it", "pt",
                                         "el", "da", "ru", "ro", "sv", "fi", "tr", "ja"};
    const int i = static_cast<int>(Locale);
    // The table is indexed by the enum's value, so its order must follow the enum. Value 2 yields
    // "&hl=nl"; 0 and values past the table yield no parameter.
    if (i <= 0 || i >= int(std::size(kCodes)))
        return {};
    return QStringLiteral("&hl=") + QLatin1String(kCodes[i]);
}

QString TCloudGoogle::AuthURL(const QString& State) const {
    // Offline access asks for a refresh token besides the access token, and the forced prompt
    // makes Google issue one again for a user who has already consented.
    return AccountHost.Url(QStringLiteral("/o/oauth2/auth")) + QStringLiteral("?scope=") +
           ScopeParamText(QStringLiteral("+"), true) + QStringLiteral("&state=") + URLEncode(State) +
           QStringLiteral("&redirect_uri=") + URLEncode(CallBackURL) + QStringLiteral("&response_type=code") +
           QStringLiteral("&client_id=") + App.Key + QStringLiteral("&approval_prompt=force") +
           QStringLiteral("&access_type=offline") + LocaleParamText();
}

void TCloudGoogle::DoAuth() {
    TCloudBase::DoAuth();
    // A new value for each sign-in makes redirects left over from an earlier one fail the
    // comparison.
    FState = RandomState();
    const QString url = AuthURL(FState);
    // The listener is kept between sign-ins. The QPointer turns null if it is destroyed elsewhere,
    // and then a new one is made here.
    if (!FHttpServer) {
        FHttpServer = new TLoopbackListener(&FContext);
        FHttpServer->OnRequest = [this](const QUrl& Url) { return HttpServerCommandGet(Url); };
    }
    // The port is bound before the page opens, so the redirect has somewhere to arrive.
    FHttpServer->Activate(CallBackPort);
    FExchangeError = nullptr;
    // A sign-in that did not finish leaves nobody listening for it.
    const bool over = ShowAuthForm(url, nullptr, nullptr, CallBackURL, [this] {
        // Clearing the state also disarms an exchange that is already queued but has not run.
        FHttpServer->Deactivate();
        FState.clear();
    });
    // std::exchange empties the member before raising, so the same error cannot be raised a second
    // time by a later sign-in.
    if (over && FExchangeError)
        std::rethrow_exception(std::exchange(FExchangeError, nullptr));
}

// On the main thread, for each request the browser makes to the listener. Only the redirect of
// this sign-in counts: its two parameters, one of them the state this client sent.
QString TCloudGoogle::HttpServerCommandGet(const QUrl& Url) {
    const QUrlQuery query(Url);
    const auto items = query.queryItems(QUrl::FullyDecoded);
    // Other requests a browser makes by itself, such as one for an icon, get an empty answer and
    // leave the sign-in untouched.
    if (items.size() != 2 || !query.hasQueryItem(QStringLiteral("state")))
        return {};
    // The empty test comes first: with no sign-in running, a redirect with an empty state would
    // otherwise equal the empty FState.
    if (FState.isEmpty() || !SameSecret(query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded), FState)) {
        Log(QStringLiteral("Sign-in redirect with a foreign state ignored"));
        return QStringLiteral("This sign-in was not started here and is ignored.");
    }
    const QString code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    // A refusal by the user arrives with the right state but no code; it stops here, and FState
    // stays set, so a later valid redirect still counts.
    if (!IsTokenText(code)) {
        Log(QStringLiteral("Sign-in redirect without a usable code ignored"));
        return QStringLiteral("This sign-in was not started here and is ignored.");
    }
    // The browser gets its page first; the exchange follows from the event loop, once, and only
    // while this sign-in still runs.
    QMetaObject::invokeMethod(
        &FContext,
        [this, code, state = FState] {
            // Between queueing and running, the window may have been given up (FState empty) or
            // another sign-in begun (FState different); in both cases the code is dropped.
            if (!FState.isEmpty() && FState == state)
                ExchangeCode(code);
        },
        Qt::QueuedConnection);
    return QStringLiteral("Signing in. You may close this window.");
}

void TCloudGoogle::ExchangeCode(const QString& Code) {
    // The state is spent: a second redirect, even one arriving while this exchange waits for its
    // reply, is not exchanged, and a refused code ends the sign-in without tokens.
    FState.clear();
    Token_Auth = Code;
    // OAuth requires redirect_uri to match the one sent in AuthURL, so both are taken from
    // CallBackURL.
    const QByteArray body = (QStringLiteral("code=") + URLEncode(Code) + QStringLiteral("&client_id=") +
                             URLEncode(App.Key) + QStringLiteral("&client_secret=") + URLEncode(App.Secret) +
                             QStringLiteral("&redirect_uri=") + URLEncode(CallBackURL) +
                             QStringLiteral("&grant_type=authorization_code"))
                                .toUtf8();
    QByteArray reply;
    try {
        PostTo(AccountHost, QStringLiteral("/o/oauth2/token"), HeaderEntries({{QStringLiteral("Content-Type"), kFormType}}),
               body, reply);
    } catch (...) {
        // Raised again from DoAuth, after the window: nothing crosses the event loop.
        FExchangeError = std::current_exception();
        CloseAuthForm();
        return;
    }
    // An unusable reply fires no event and keeps the earlier access and refresh tokens; the window
    // closes either way.
    if (TakeTokens(reply, true))
        DoReceivedAccessToken();
    CloseAuthForm();
    if (FHttpServer)
        FHttpServer->Deactivate();
}

// Checks both tokens before storing either, so a reply refused halfway leaves the old pair intact.
bool TCloudGoogle::TakeTokens(const QByteArray& Reply, bool WithRefresh) {
    const QJsonDocument doc = QJsonDocument::fromJson(TrimJSON(Reply));
    if (!doc.isObject())
        return false;
    const QJsonObject o = doc.object();
    // The tokens go into header lines and the stored token string: only token characters.
    const QString access = GetJSONProp(o, QStringLiteral("access_token"));
    if (!IsTokenText(access))
        return false;
    const QString refresh = GetJSONProp(o, QStringLiteral("refresh_token"));
    // A missing refresh token is accepted, but a malformed one refuses the whole reply. On sign-in
    // a missing one then empties Token_Refresh.
    if (WithRefresh && !refresh.isEmpty() && !IsTokenText(refresh))
        return false;
    Token_Access = access;
    if (WithRefresh)
        Token_Refresh = refresh;
    return true;
}

// Returns false when there is no refresh token or the reply is unusable; an exception from the
// request passes to the caller.
bool TCloudGoogle::RefreshAccess() {
    if (Token_Refresh.isEmpty())
        return false;
    const QByteArray body = (QStringLiteral("client_id=") + URLEncode(App.Key) + QStringLiteral("&client_secret=") +
                             URLEncode(App.Secret) + QStringLiteral("&refresh_token=") + URLEncode(Token_Refresh) +
                             QStringLiteral("&grant_type=refresh_token"))
                                .toUtf8();
    QByteArray reply;
    PostTo(AccountHost, QStringLiteral("/o/oauth2/token"), HeaderEntries({{QStringLiteral("Content-Type"), kFormType}}),
           body, reply);
    // Passing false matters: refresh replies usually carry no refresh token, and storing the empty
    // text would make this the last refresh possible.
    return !reply.isEmpty() && TakeTokens(reply, false);
}

// The token goes in the header, never in the address.
bool TCloudGoogle::TestTokens() {
    const QJsonDocument doc =
        QJsonDocument::fromJson(GetFrom(ApiHost, QStringLiteral("/calendar/v3/users/me/settings"), BearerHeaders(false)));
    // The tokens count as working when the settings request yields a JSON object with a non-empty
    // "kind".
    return doc.isObject() && !GetJSONProp(doc.object(), QStringLiteral("kind")).isEmpty();
}

TCoreCloudHeaders TCloudGoogle::BearerHeaders(bool Json) const {
    if (Json)
        return HeaderEntries({{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + Token_Access},
                              {QStringLiteral("Content-Type"), QStringLiteral("application/json")}});
    return HeaderEntries({{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + Token_Access}});
}

int TCloudGoogle::PostTo(const TServiceEndpoint& Host, const QString& Resource, const TCoreCloudHeaders& Headers,
                         const QByteArray& PostData, QByteArray& Response) {
    // HttpsPost is given a bare host name, so scheme and port travel through these members and
    // stay set afterwards. GetFrom needs neither, as its address is complete.
    Scheme = Host.Scheme;
    Port = Host.Port;
    return HttpsPost(Host.Host, Resource, Headers, PostData, Response);
}

QByteArray TCloudGoogle::GetFrom(const TServiceEndpoint& Host, const QString& Resource,
                                 const TCoreCloudHeaders& Headers) {
    return HttpsGet(Host.Url(Resource), Headers);
}

} // namespace sharing
