#include "sharing/twitter/cloudtwitter.h"

#include "sharing/authform.h"
#include "sharing/cloudencoding.h"
#include "sharing/cloudjson.h"
#include "sharing/formdata.h"
#include "sharing/httptransport.h"
#include "sharing/oauth1.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QUrl>
#include <QUrlQuery>

namespace sharing {

namespace {

const QString kService = QStringLiteral("Twitter");

// The first message of an error reply ({"errors": [{"message": ...}]}); empty for other replies.
QString ErrorMessage(const QJsonObject& O) {
    const QJsonValue errors = O.value(QStringLiteral("errors"));
    if (errors.isUndefined())
        return {};
    const QString message = errors.toArray().first().toObject().value(QStringLiteral("message")).toString();
    return message.isEmpty() ? QStringLiteral("error") : message;
}

} // namespace

void TTwitterProfile::FromJSON(const QJsonObject& O) {
    ScreenName = GetJSONProp(O, QStringLiteral("screen_name"));
    Name = GetJSONProp(O, QStringLiteral("name"));
    Location = GetJSONProp(O, QStringLiteral("location"));
    Description = GetJSONProp(O, QStringLiteral("description"));
    ImageUrl = GetJSONProp(O, QStringLiteral("profile_image_url"));
    ListedCount = StrToIntT(GetJSONProp(O, QStringLiteral("listed_count")));
    FollowersCount = StrToIntT(GetJSONProp(O, QStringLiteral("followers_count")));
    FriendsCount = StrToIntT(GetJSONProp(O, QStringLiteral("friends_count")));
    StatusCount = StrToIntT(GetJSONProp(O, QStringLiteral("statuses_count")));
    URL = GetJSONProp(O, QStringLiteral("url"));
    GeoEnabled = O.value(QStringLiteral("geo_enabled")) == QJsonValue(true);
    IsProtected = O.value(QStringLiteral("protected")) == QJsonValue(true);
    TimeZone = GetJSONProp(O, QStringLiteral("time_zone"));
    if (O.contains(QStringLiteral("created_at")))
        CreatedAt = LongDateStrToDateTime(GetJSONProp(O, QStringLiteral("created_at")));
}

TAdvTwitter::TAdvTwitter() { LogFileName = QStringLiteral("TAdvTwitter.LOG"); }

TServiceEndpoint TAdvTwitter::ApiEndpoint() {
    return ServiceEndpoint(kService, {QStringLiteral("https"), QStringLiteral("api.twitter.com"), 443});
}

TCloudApp TAdvTwitter::DefaultApp() {
    return ServiceApp(kService, {kService, QStringLiteral("Qm7tR2xVb9KpL4sWn8Hd3"),
                                 QStringLiteral("Zr4Kx9Tb2Wq7Ln5Vd8Hs3Fj6Pc1Mg0Ya4Ue7Io2Bt9")});
}

uint32_t TAdvTwitter::GetVersionNr() const { return (1u << 24) | (0u << 16) | (1u << 8) | 1u; }

TCoreCloudHeaders TAdvTwitter::SignedHeaders(const QString& Method, const QString& Url) {
    QString ts, nonce;
    AddOAuthRequestParams(App.Key, Token_Access, ts, nonce);
    const QString signature =
        GetSignature(RequestSignatureBase(Method, Url, RequestParams()), App.Secret, Token_Access_Secret);
    TCoreCloudHeaders headers;
    AddHeader(headers, QStringLiteral("Authorization"), GetOAuthHeader(App.Key, Token_Access, ts, nonce, signature));
    return headers;
}

QString TAdvTwitter::SignedQueryUrl(const QString& Url, const QString& Token, const QString& TokenSecret) {
    AddOAuthRequestParams(App.Key, Token);
    const QString signature = GetSignature(GetOAuthSigBase(Url, App.Key, QStringLiteral("GET")), App.Secret, TokenSecret);
    SetRequestParam(QStringLiteral("oauth_signature"), URLEncodeRFC3986(signature));
    return SignURL(Url);
}

void TAdvTwitter::DoAuth() {
    TCloudBase::DoAuth();
    const TServiceEndpoint api = ApiEndpoint();
    // A new sign-in asks for a request token as the application alone: tokens kept from an earlier
    // sign-in (expired or withdrawn) play no part in it.
    OAuth_Verifier.clear();
    const QByteArray reply = HttpsGet(SignedQueryUrl(api.Url(QStringLiteral("/oauth/request_token")), {}, {}));
    if (!ParseTokens(reply, Token_Auth, Token_Auth_Secret)) {
        Log(QStringLiteral("No request token"));
        DoAccessDenied();
        return;
    }
    const int port = CallbackPort(kService, 80);
    CallBackURL = port == 80 ? QStringLiteral("http://127.0.0.1") : QStringLiteral("http://127.0.0.1:%1").arg(port);
    const QString url = api.Url(QStringLiteral("/oauth/authorize?oauth_token=")) + URLEncode(Token_Auth) +
                        QStringLiteral("&oauth_callback=") + URLEncode(CallBackURL);
    FCallbackSeen = false;
    ShowAuthForm(url, nullptr, [this](const QUrl& Url) { BeforeNavigate(Url); });
    // The exchange runs once the window is closed, outside the browser's navigation handling.
    if (FCallbackSeen)
        GetAccessToken();
}

void TAdvTwitter::BeforeNavigate(const QUrl& Url) {
    if (!IsCallbackUrl(Url, CallBackURL))
        return;
    OAuth_Verifier = QUrlQuery(Url).queryItemValue(QStringLiteral("oauth_verifier"), QUrl::FullyDecoded);
    FCallbackSeen = true;
    CloseAuthForm();
}

void TAdvTwitter::GetAccessToken() {
    const QString url =
        SignedQueryUrl(ApiEndpoint().Url(QStringLiteral("/oauth/access_token")), Token_Auth, Token_Auth_Secret);
    OAuth_Verifier.clear();  // signed calls for the user never carry it
    QString token, secret;
    if (ParseTokens(HttpsGet(url), token, secret)) {
        Token_Access = token;
        Token_Access_Secret = secret;
        Log(QStringLiteral("GOT ACCESS TOKENS"));  // never the tokens themselves
        DoReceivedAccessToken();
    } else {
        DoAccessDenied();
    }
}

bool TAdvTwitter::TestTokens() { return GetAccountInfo(); }

bool TAdvTwitter::GetAccountInfo() {
    const QString url = ApiEndpoint().Url(QStringLiteral("/1.1/account/verify_credentials.json"));
    const std::optional<QJsonObject> o = ParseJSONObject(HttpsGet(url, SignedHeaders(QStringLiteral("GET"), url)));
    if (!o || o->contains(QStringLiteral("errors")))
        return false;
    Profile.FromJSON(*o);
    return !Profile.ScreenName.isEmpty();
}

QString TAdvTwitter::TweetWithMedia(const QString& Msg, const QString& FileName) {
    FLastReplyError.clear();
    const TServiceEndpoint api = ApiEndpoint();
    Scheme = api.Scheme;
    Port = api.Port;
    const QString url = api.Url(QStringLiteral("/1.1/statuses/update_with_media.json"));
    const TCoreCloudHeaders headers = SignedHeaders(QStringLiteral("POST"), url);
    TFormData form(Boundary());
    form.Field("status", Msg).FileHead("media[]", FileName);
    const QFileInfo file(FileName);
    const std::optional<QJsonObject> o = ParseJSONObject(
        HttpsPut(url, file.path(), file.fileName(), headers, form.Data(), THTTPCommand::hcPostMultiPart));
    const QString id = o ? GetJSONProp(*o, QStringLiteral("id_str")) : QString();
    if (id.isEmpty()) {
        FLastReplyError = o ? ErrorMessage(*o) : QString();
        if (FLastReplyError.isEmpty())
            FLastReplyError = LastError() ? HttpError(LastError()) : QStringLiteral("no reply");
    }
    return id;
}

} // namespace sharing
