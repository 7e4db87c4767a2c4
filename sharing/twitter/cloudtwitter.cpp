/*
 * Talks to the Twitter REST API with OAuth 1.0a signed requests. DoAuth fetches a request token
 * and shows the authorisation page, BeforeNavigate takes the verifier from the callback address,
 * and GetAccessToken trades both for the user's tokens. From then on, reads go through SignedGet
 * and form posts through SignedPost; both sign with Token_Access and leave the reason for a
 * failure in FLastReplyError. GetIDs, GetTimeline and Search also need Profile.ScreenName, which
 * GetAccountInfo fills, and return at once without it.
 */
#include "sharing/twitter/cloudtwitter.h"

#include "sharing/authform.h"
#include "sharing/cloudencoding.h"
#include "sharing/cloudjson.h"
#include "sharing/formdata.h"
#include "sharing/httptransport.h"
#include "sharing/oauth1.h"
#include "sharing/signintokens.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QUrl>
#include <QUrlQuery>

namespace sharing {

namespace {

// Also the name of the settings key: endpoint, credentials and callback port are looked up under
// it, so changing it loses what is stored there.
const QString kService = QStringLiteral("Twitter");

// The first message of an error reply ({"errors": [{"message": ...}]}); empty for other replies.
QString ErrorMessage(const QJsonObject& O) {
    const QJsonValue errors = O.value(QStringLiteral("errors"));
    if (errors.isUndefined())
        return {};
    const QString message = errors.toArray().at(0).toObject().value(QStringLiteral("message")).toString();
    // An "errors" member without a message, even an empty array, must still give some text,
    // because SignedGet takes an empty result as success.
    return message.isEmpty() ? QStringLiteral("error") : message;
}

// name=value pairs joined with "&", the values encoded, in the order given.
QString ParamText(const QList<std::pair<QString, QString>>& Params) {
    QStringList pairs;
    // Names go in as they are, so they must be ones that need no encoding.
    for (const auto& [name, value] : Params)
        pairs << name + QLatin1Char('=') + URLEncode(value);
    return pairs.join(QLatin1Char('&'));
}

// The service gives at most 100 statuses a request.
int StatusCount(int Count) { return Count > 100 || Count < 0 ? 100 : Count; }

const QString kFormType = QStringLiteral("application/x-www-form-urlencoded\r\n");

} // namespace

TAdvTwitter::TAdvTwitter() { LogFileName = QStringLiteral("TAdvTwitter.LOG"); }

TServiceEndpoint TAdvTwitter::ApiEndpoint() {
    return ServiceEndpoint(kService, {QStringLiteral("https"), QStringLiteral("api.twitter.com"), 443});
}

TCloudApp TAdvTwitter::DefaultApp() {
    return ServiceApp(kService, {kService, QStringLiteral("Qm7tR2xVb9KpL4sWn8Hd3"),
                                 QStringLiteral("Zr4Kx9Tb2Wq7Ln5Vd8Hs3Fj6Pc1Mg0Ya4Ue7Io2Bt9")});
}

uint32_t TAdvTwitter::GetVersionNr() const { return (1u << 24) | (0u << 16) | (1u << 8) | 1u; }

// Signs a call for the signed-in user. Params must be exactly the query or form parameters that
// are sent, unencoded, and Url must come without its query, or the service computes another
// signature. The time stamp and nonce in the header have to be the signed ones, hence one pair for
// both.
TCoreCloudHeaders TAdvTwitter::SignedHeaders(const QString& Method, const QString& Url, const TParams& Params) {
    QString ts, nonce;
    AddOAuthRequestParams(App.Key, Token_Access, ts, nonce);
    for (const auto& [name, value] : Params)
        RequestParams() << name + QLatin1Char('=') + value;
    const QString signature =
        GetSignature(RequestSignatureBase(Method, Url, RequestParams()), App.Secret, Token_Access_Secret);
    TCoreCloudHeaders headers;
    AddHeader(headers, QStringLiteral("Authorization"), GetOAuthHeader(App.Key, Token_Access, ts, nonce, signature));
    return headers;
}

// Each value goes into the address encoded, as it was signed: a value can never add parameters.
QString TAdvTwitter::SignedQueryUrl(const QString& Url, const QString& Token, const QString& TokenSecret) {
    AddOAuthRequestParams(App.Key, Token);
    const QString signature = GetSignature(GetOAuthSigBase(Url, App.Key, QStringLiteral("GET")), App.Secret, TokenSecret);
    TParams params;
    // The lines are split at the first "=" only, so a value may contain that character: "a=b=c"
    // becomes a and "b=c".
    for (const QString& line : RequestParams()) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        params.append({line.left(eq), line.mid(eq + 1)});
    }
    // Added last, since the signature covers the other parameters and not itself.
    params.append({QStringLiteral("oauth_signature"), signature});
    return Url + QLatin1Char('?') + ParamText(params);
}

void TAdvTwitter::DoAuth() {
    TCloudBase::DoAuth();
    const TServiceEndpoint api = ApiEndpoint();
    // A new sign-in asks for a request token as the application alone: tokens kept from an earlier
    // sign-in (expired or withdrawn) play no part in it.
    OAuth_Verifier.clear();
    const QByteArray reply = HttpsGet(SignedQueryUrl(api.Url(QStringLiteral("/oauth/request_token")), {}, {}));
    // The request token goes into the address of the sign-in page and is compared with the
    // callback later, so a reply with other characters ends the sign-in here.
    if (!ParseTokens(reply, Token_Auth, Token_Auth_Secret) || !IsTokenText(Token_Auth) ||
        !IsTokenText(Token_Auth_Secret)) {
        Log(QStringLiteral("No request token"));
        DoAccessDenied();
        return;
    }
    const int port = CallbackPort(kService, 80);
    CallBackURL = port == 80 ? QStringLiteral("http://127.0.0.1") : QStringLiteral("http://127.0.0.1:%1").arg(port);
    const QString url = api.Url(QStringLiteral("/oauth/authorize?oauth_token=")) + URLEncode(Token_Auth) +
                        QStringLiteral("&oauth_callback=") + URLEncode(CallBackURL);
    // Both flags are members and may still hold the outcome of an earlier sign-in.
    FCallbackSeen = FCallbackRefused = false;
    // The exchange runs once the sign-in is over, outside the browser's navigation handling.
    ShowAuthForm(url, nullptr, [this](const QUrl& Url) { BeforeNavigate(Url); }, CallBackURL, [this] {
        // With neither flag set the form ended without a callback, and neither the exchange nor
        // DoAccessDenied runs.
        if (FCallbackSeen)
            GetAccessToken();
        else if (FCallbackRefused)
            DoAccessDenied();
    });
}

// A callback with a verifier counts only for the request token of this sign-in, and the verifier
// is made of token characters; one without (the user said no) goes on to the exchange, which the
// service refuses.
void TAdvTwitter::BeforeNavigate(const QUrl& Url) {
    // Called for each address the form is about to open; pages of the service itself pass through
    // here untouched.
    if (!IsCallbackUrl(Url, CallBackURL))
        return;
    CloseAuthForm();
    const QUrlQuery query(Url);
    // Both values are decoded in full, because Token_Auth is held decoded and the comparison below
    // needs the same form.
    const QString verifier = query.queryItemValue(QStringLiteral("oauth_verifier"), QUrl::FullyDecoded);
    const QString token = query.queryItemValue(QStringLiteral("oauth_token"), QUrl::FullyDecoded);
    if (!verifier.isEmpty() && (!IsTokenText(verifier) || Token_Auth.isEmpty() || !SameSecret(token, Token_Auth))) {
        Log(QStringLiteral("Sign-in callback for another request token ignored"));
        FCallbackRefused = true;
        return;
    }
    OAuth_Verifier = verifier;
    FCallbackSeen = true;
}

void TAdvTwitter::GetAccessToken() {
    // The address is built, and the verifier used, before the verifier is cleared. This request is
    // signed with the request token and its secret, not with Token_Access.
    const QString url =
        SignedQueryUrl(ApiEndpoint().Url(QStringLiteral("/oauth/access_token")), Token_Auth, Token_Auth_Secret);
    OAuth_Verifier.clear();  // signed calls for the user never carry it
    // The reply is read into locals first, so a failed or malformed exchange leaves the previous
    // access tokens as they were.
    QString token, secret;
    if (ParseTokens(HttpsGet(url), token, secret) && IsTokenText(token) && IsTokenText(secret)) {
        Token_Access = token;
        Token_Access_Secret = secret;
        Log(QStringLiteral("GOT ACCESS TOKENS"));  // never the tokens themselves
        DoReceivedAccessToken();
    } else {
        DoAccessDenied();
    }
}

// Tokens count as valid when the service returns the account they belong to; a successful test
// also refreshes Profile.
bool TAdvTwitter::TestTokens() { return GetAccountInfo(); }

bool TAdvTwitter::GetAccountInfo() {
    const std::optional<QJsonDocument> reply = SignedGet(QStringLiteral("/1.1/account/verify_credentials.json"), {});
    if (!reply || !reply->isObject())
        return false;
    // Profile changes only when a JSON object arrived without an error; a failed request leaves
    // the earlier one.
    Profile.FromJSON(reply->object());
    return !Profile.ScreenName.isEmpty();
}

QString TAdvTwitter::TweetWithMedia(const QString& Msg, const QString& FileName) {
    // HttpsPut receives a full address, but Scheme and Port are set to the endpoint's as well, as
    // in SignedPost.
    const TServiceEndpoint api = ApiEndpoint();
    Scheme = api.Scheme;
    Port = api.Port;
    const QString url = api.Url(QStringLiteral("/1.1/statuses/update_with_media.json"));
    // No parameters are passed for signing: OAuth 1.0a covers form-encoded bodies, not multipart
    // ones, so Msg stays out of the signature.
    const TCoreCloudHeaders headers = SignedHeaders(QStringLiteral("POST"), url);
    TFormData form(Boundary());
    form.Field("status", Msg).FileHead("media[]", FileName);
    const QFileInfo file(FileName);
    const QByteArray reply =
        HttpsPut(url, file.path(), file.fileName(), headers, form.Data(), THTTPCommand::hcPostMultiPart);
    // LastError is read after the upload, so it describes this request; its text is used only when
    // the reply names no error.
    return ReplyId(reply, LastError() ? HttpError(LastError()) : QStringLiteral("no reply"));
}

// A post succeeded when the reply has a non-empty "id_str". Otherwise the result is empty and
// FLastReplyError holds the service's message or, for a reply that is no JSON object or names no
// error, Failure. Success clears the error of the previous call.
QString TAdvTwitter::ReplyId(const QByteArray& Reply, const QString& Failure) {
    const std::optional<QJsonObject> o = ParseJSONObject(Reply);
    const QString id = o ? GetJSONProp(*o, QStringLiteral("id_str")) : QString();
    FLastReplyError.clear();
    if (id.isEmpty()) {
        FLastReplyError = o ? ErrorMessage(*o) : QString();
        if (FLastReplyError.isEmpty())
            FLastReplyError = Failure;
    }
    return id;
}

// --- signed calls ---------------------------------------------------------------------------------

std::optional<QJsonDocument> TAdvTwitter::SignedGet(const QString& Path, const TParams& Params) {
    // The address is signed without its query; the parameters enter the signature through Params
    // and the request through ParamText, so both must come from the same list.
    const QString url = ApiEndpoint().Url(Path);
    const QString query = ParamText(Params);
    const QJsonDocument reply =
        QJsonDocument::fromJson(HttpsGet(query.isEmpty() ? url : url + QLatin1Char('?') + query,
                                         SignedHeaders(QStringLiteral("GET"), url, Params)));
    // Text that is not JSON gives a null document. For an array, object() is empty, so no error is
    // found and the array is returned; callers check the shape they need.
    FLastReplyError = reply.isNull() ? QStringLiteral("no reply") : ErrorMessage(reply.object());
    if (!FLastReplyError.isEmpty())
        return std::nullopt;
    return reply;
}

QString TAdvTwitter::SignedPost(const QString& Path, const TParams& Form) {
    const TServiceEndpoint api = ApiEndpoint();
    // HttpsPost gets only host and path, so scheme and port have to be set on the object before
    // the call.
    Scheme = api.Scheme;
    Port = api.Port;
    TCoreCloudHeaders headers = SignedHeaders(QStringLiteral("POST"), api.Url(Path), Form);
    AddHeader(headers, QStringLiteral("Content-Type"), kFormType);
    QByteArray reply;
    // The body is built from the same Form that was signed; a field added to only one of them
    // would invalidate the signature.
    const int status = HttpsPost(api.Host, Path, headers, ParamText(Form).toLatin1(), reply);
    // The status serves as the reason when the reply has neither an id nor an error message, for
    // example "HTTP 500".
    return ReplyId(reply, QStringLiteral("HTTP %1").arg(status));
}

QString TAdvTwitter::Tweet(const QString& Msg) {
    return SignedPost(QStringLiteral("/1.1/statuses/update.json"), {{QStringLiteral("include_entities"), QStringLiteral("true")},
                                                                     {QStringLiteral("status"), Msg},
                                                                     {QStringLiteral("trim_user"), QStringLiteral("true")}});
}

QString TAdvTwitter::Retweet(uint64_t ID) {
    // The form is empty because the ID is part of the path, which is signed with the address.
    return SignedPost(QStringLiteral("/1.1/statuses/retweet/%1.json").arg(ID), {});
}

QString TAdvTwitter::DirectMessage(const QString& Msg, const QString& ScreenName) {
    return SignedPost(QStringLiteral("/1.1/direct_messages/new.json"),
                      {{QStringLiteral("text"), Msg}, {QStringLiteral("screen_name"), ScreenName}});
}

// Replaces Into with profiles that carry only an ID and returns their number, or -1 when no user
// is known or the request failed. GetProfileListInfo can fill in the rest.
int TAdvTwitter::GetIDs(const QString& Path, TProfileList& Into) {
    if (Profile.ScreenName.isEmpty())
        return -1;
    const std::optional<QJsonDocument> reply =
        SignedGet(Path, {{QStringLiteral("cursor"), QStringLiteral("-1")}, {QStringLiteral("screen_name"), Profile.ScreenName}});
    if (!reply || !reply->isObject())
        return -1;
    // Cleared only once a usable reply is there, so a failure keeps the earlier list. A reply
    // without "ids" gives an empty list and 0.
    Into.Clear();
    for (const QJsonValue& id : reply->object().value(QStringLiteral("ids")).toArray())
        Into.Add()->ID = id.toInteger();
    return Into.Count();
}

int TAdvTwitter::GetFriends() { return GetIDs(QStringLiteral("/1.1/friends/ids.json"), Friends); }

int TAdvTwitter::GetFollowers() { return GetIDs(QStringLiteral("/1.1/followers/ids.json"), Followers); }

bool TAdvTwitter::GetProfileInfo(int64_t ID, TTwitterProfile& Into) {
    const std::optional<QJsonDocument> reply =
        SignedGet(QStringLiteral("/1.1/users/lookup.json"), {{QStringLiteral("user_id"), QString::number(ID)}});
    if (!reply)
        return false;
    for (const QJsonValue& user : reply->array())
        Into.FromJSON(user.toObject());
    return !Into.ScreenName.isEmpty();
}

bool TAdvTwitter::GetProfileInfo(const QString& ID, TTwitterProfile& Into) {
    // Surrounding spaces are accepted; text that is no number returns false without a request.
    const std::optional<int64_t> id = platform::ParseInt(ID.trimmed().toStdString());
    return id && GetProfileInfo(*id, Into);
}

bool TAdvTwitter::GetProfileInfo(TTwitterProfile& Into) { return GetProfileInfo(Into.ID, Into); }

// Fills in the profiles of List by their IDs, in requests of up to 40: 95 profiles go out as 40,
// 40 and 15. An empty list returns true without a request.
bool TAdvTwitter::GetProfileListInfo(TProfileList& List) {
    bool answered = true;
    for (int first = 0; first < List.Count(); first += 40) {
        QStringList ids;
        for (int i = first; i < std::min(first + 40, List.Count()); ++i)
            ids << QString::number(List.Items(i)->ID);
        const std::optional<QJsonDocument> reply =
            SignedGet(QStringLiteral("/1.1/users/lookup.json"), {{QStringLiteral("user_id"), ids.join(QLatin1Char(','))}});
        if (!reply || !reply->isArray()) {
            // One failed batch makes the result false, but the remaining ones are still asked for,
            // so the list may be partly filled.
            answered = false;
            continue;
        }
        for (const QJsonValue& user : reply->array()) {
            const QJsonObject o = user.toObject();
            // Matching by id makes the order of the reply irrelevant; a profile that the reply
            // leaves out keeps what it had.
            if (TTwitterProfile* profile = List.Find(o.value(QStringLiteral("id")).toInteger()))
                profile->FromJSON(o);
        }
    }
    return answered;
}

// Appends to Into without clearing it, so repeated calls can page through a timeline. A negative
// SinceID or MaxID means no limit on that side. Returns the number appended, or -1 when no user is
// known or the request failed.
int TAdvTwitter::GetTimeline(const QString& Path, TStatusList& Into, int Count, int64_t SinceID, int64_t MaxID) {
    if (Profile.ScreenName.isEmpty())
        return -1;
    // max_id includes that status itself, which the caller has: one more is asked for and it is
    // left out.
    const int count = StatusCount(Count);
    // Count 20 with a MaxID asks for 21 statuses; without one it asks for 20.
    TParams params{{QStringLiteral("count"), QString::number(MaxID >= 0 ? count + 1 : count)}};
    if (SinceID >= 0)
        params.append({QStringLiteral("since_id"), QString::number(SinceID)});
    if (MaxID >= 0)
        params.append({QStringLiteral("max_id"), QString::number(MaxID)});
    const std::optional<QJsonDocument> reply = SignedGet(Path, params);
    if (!reply || !reply->isArray())
        return -1;
    int appended = 0;
    for (const QJsonValue& entry : reply->array()) {
        const QJsonObject o = entry.toObject();
        // The cast keeps the value, as MaxID is not negative here. The skipped status is not
        // counted.
        if (MaxID >= 0 && StrToInt64T(GetJSONProp(o, QStringLiteral("id_str"))) == uint64_t(MaxID))
            continue;
        // Needed when the status MaxID is not in the reply: then all 21 of the example are others,
        // and the last is dropped.
        if (appended == count)
            break;
        Into.Add()->FromJSON(o);
        ++appended;
    }
    return appended;
}

int TAdvTwitter::GetStatuses(int Count, int64_t SinceID, int64_t MaxID) {
    return GetTimeline(QStringLiteral("/1.1/statuses/home_timeline.json"), Statuses, Count, SinceID, MaxID);
}

int TAdvTwitter::GetMentions(int Count, int64_t SinceID, int64_t MaxID) {
    return GetTimeline(QStringLiteral("/1.1/statuses/mentions_timeline.json"), Mentions, Count, SinceID, MaxID);
}

// Returns the object's own SearchList, which the next successful search overwrites, so the caller
// must not delete it. Null means that no user is known or the request failed; a search without
// matches gives an empty list instead.
TStatusList* TAdvTwitter::Search(const QString& Query, int Count, int64_t SinceID) {
    if (Profile.ScreenName.isEmpty())
        return nullptr;
    TParams params{{QStringLiteral("q"), Query}, {QStringLiteral("count"), QString::number(StatusCount(Count))}};
    if (SinceID >= 0)
        params.append({QStringLiteral("since_id"), QString::number(SinceID)});
    const std::optional<QJsonDocument> reply = SignedGet(QStringLiteral("/1.1/search/tweets.json"), params);
    if (!reply)
        return nullptr;
    SearchList.Clear();  // also when nothing matched
    for (const QJsonValue& entry : reply->object().value(QStringLiteral("statuses")).toArray())
        SearchList.Add()->FromJSON(entry.toObject());
    return &SearchList;
}
} // namespace sharing
