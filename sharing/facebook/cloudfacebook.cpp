/*
 * Talks to Facebook's Graph API for one signed-in user: it obtains an access token, turns requests
 * into HTTPS calls and fills the record types from the JSON replies. Sign-in runs from DoAuth
 * through the browser window to NavigateComplete, which puts the token into Token_Auth;
 * AuthHeaders then adds it to the requests. Reads go through GraphGet, list reads through ReadData
 * on top of it, form posts through GraphPost and photo uploads through HttpsPut. The requests
 * share FLastReplyError for the reason of a failure, so it has to be read before the next request
 * replaces it.
 */
#include "sharing/facebook/cloudfacebook.h"

#include "platform/rtl/datetime.h"
#include "sharing/authform.h"
#include "sharing/cloudencoding.h"
#include "sharing/cloudjson.h"
#include "sharing/formdata.h"
#include "sharing/httptransport.h"
#include "sharing/signintokens.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QUrl>
#include <QUrlQuery>

namespace sharing {

namespace {

const QString kService = QStringLiteral("Facebook");

// The service's text for an error reply ({"error": {"message": ...}}); empty for other replies.
QString ErrorMessage(const QJsonObject& O) {
    const QJsonValue error = O.value(QStringLiteral("error"));
    if (error.isUndefined())
        return {};
    // Callers take an empty text as success, so an error without a usable message still has to
    // give some text: {"error": null} gives "error".
    const QString message = error.toObject().value(QStringLiteral("message")).toString();
    return message.isEmpty() ? QStringLiteral("error") : message;
}

// An identifier as one segment of a path: "/" + the encoded ID.
QString Segment(const QString& ID) { return QLatin1Char('/') + URLEncode(ID); }

// GetFeed, GetAlbums and the profile form of GetLikes start their path here, so they work on a
// default-constructed profile before GetUserInfo has filled in an ID.
QString ProfileSegment(const TFacebookProfile& Profile) {
    return Segment(Profile.ID.isEmpty() ? QStringLiteral("me") : Profile.ID);
}

// The date of a feed's "since": yyyy-mm-dd, followed by Thh:nn:ss unless it is midnight.
QString SinceText(TDateTime Since) {
    const platform::DateParts d = platform::DecodeDate(Since);
    const platform::TimeParts t = platform::DecodeTime(Since);
    QString text = QStringLiteral("%1-%2-%3")
                       .arg(d.year, 4, 10, QLatin1Char('0'))
                       .arg(d.month, 2, 10, QLatin1Char('0'))
                       .arg(d.day, 2, 10, QLatin1Char('0'));
    // 7 March 2013 09:05:00 gives "2013-03-07T09:05:00", and midnight of that day gives
    // "2013-03-07". Parts smaller than a second are not written.
    if (t.hour || t.minute || t.second)
        text += QStringLiteral("T%1:%2:%3")
                    .arg(t.hour, 2, 10, QLatin1Char('0'))
                    .arg(t.minute, 2, 10, QLatin1Char('0'))
                    .arg(t.second, 2, 10, QLatin1Char('0'));
    return text;
}

} // namespace

// --- client -------------------------------------------------------------------------------------

TAdvFacebook::TAdvFacebook() {
    LogFileName = QStringLiteral("TAdvFacebook.LOG");
    Scopes = {QStringLiteral("publish_stream"),     QStringLiteral("publish_actions"),
              QStringLiteral("read_stream"),        QStringLiteral("user_photos"),
              QStringLiteral("user_about_me"),      QStringLiteral("read_friendlists"),
              QStringLiteral("user_hometown"),      QStringLiteral("friends_hometown"),
              QStringLiteral("user_location"),      QStringLiteral("friends_location"),
              QStringLiteral("user_likes"),         QStringLiteral("friends_likes"),
              QStringLiteral("user_website"),       QStringLiteral("friends_website"),
              QStringLiteral("user_relationships"), QStringLiteral("friends_relationships"),
              QStringLiteral("user_photos"),        QStringLiteral("friends_photos"),
              QStringLiteral("user_birthday"),      QStringLiteral("friends_birthday")};
}

TServiceEndpoint TAdvFacebook::GraphEndpoint() {
    return ServiceEndpoint(kService, {QStringLiteral("https"), QStringLiteral("graph.facebook.com"), 443});
}

TServiceEndpoint TAdvFacebook::WebEndpoint() {
    return ServiceEndpoint(kService + QStringLiteral("\\SignIn"),
                           {QStringLiteral("https"), QStringLiteral("www.facebook.com"), 443});
}

TCloudApp TAdvFacebook::DefaultApp() {
    return ServiceApp(kService, {kService, QStringLiteral("482916305718264"), QStringLiteral("3f9c2a7d5e1b8046c2d9f7a1e5b3c804")});
}

uint32_t TAdvFacebook::GetVersionNr() const { return (1u << 24) | (1u << 16); }

// The token is not checked here. GraphGet sends the header even when Token_Auth is empty and lets
// the service's reply decide, while GraphPost stops before it gets this far.
TCoreCloudHeaders TAdvFacebook::AuthHeaders() const {
    TCoreCloudHeaders headers;
    // Header values end their own line (the verbs join the headers as they are).
    AddHeader(headers, QStringLiteral("Authorization"), QStringLiteral("Bearer ") + Token_Auth + QStringLiteral("\r\n"));
    return headers;
}

std::optional<QJsonObject> TAdvFacebook::GraphGet(const QString& Resource) {
    std::optional<QJsonObject> reply = ParseJSONObject(HttpsGet(GraphEndpoint().Url(Resource), AuthHeaders()));
    // Set on every call, so a good reply also clears the text of an earlier failure. A body that
    // does not parse as an object counts as "no reply".
    FLastReplyError = reply ? ErrorMessage(*reply) : QStringLiteral("no reply");
    if (!FLastReplyError.isEmpty())
        return std::nullopt;
    return reply;
}

// Read runs only once the array is known to be there. Callers therefore clear their list inside
// Read and not before the call; clearing earlier would lose the old records when the request
// fails.
template <typename F>
bool TAdvFacebook::ReadData(const QString& Path, F Read) {
    const std::optional<QJsonObject> reply = GraphGet(Path);
    if (!reply)
        return false;
    const QJsonValue data = reply->value(QStringLiteral("data"));
    // {"data": []} passes and empties the caller's list, while an object without the pair, such as
    // {"id": "1"}, fails and leaves the list alone.
    if (!data.isArray()) {
        FLastReplyError = QStringLiteral("no data");
        return false;
    }
    Read(data.toArray());
    return true;
}

QByteArray TAdvFacebook::GraphPost(const QString& Resource, const QByteArray& Form) {
    FLastReplyError.clear();
    if (Token_Auth.isEmpty()) {
        FLastReplyError = QStringLiteral("not signed in");
        return {};
    }
    const TServiceEndpoint graph = GraphEndpoint();
    // HttpsPost is given the host and the resource separately, so scheme and port have to be set
    // on the client first. GraphGet needs no such step because it passes a complete address.
    Scheme = graph.Scheme;
    Port = graph.Port;
    TCoreCloudHeaders headers = AuthHeaders();
    AddHeader(headers, QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded\r\n"));
    QByteArray reply;
    const int status = HttpsPost(graph.Host, Resource, headers, Form, reply);
    // A refusal comes back as an error object, or (for most statuses) as nothing at all.
    const QString error = ErrorMessage(ParseJSONObject(reply).value_or(QJsonObject()));
    // The service's own text goes before the status: a 400 with an error object gives its message,
    // a 500 with an empty body gives "HTTP 500".
    if (!error.isEmpty())
        FLastReplyError = error;
    else if (status < 200 || status > 299)
        FLastReplyError = QStringLiteral("HTTP %1").arg(status);
    return FLastReplyError.isEmpty() ? reply : QByteArray();
}

void TAdvFacebook::DoAuth() {
    TCloudBase::DoAuth();
    CallBackURL = WebEndpoint().Url(QStringLiteral("/connect/login_success.html"));
    // The state has to exist before the address is built, because FState is part of it.
    NewSignInState();
    const QString url = WebEndpoint().Url(QStringLiteral("/dialog/oauth?client_id=")) + URLEncode(App.Key) +
                        QStringLiteral("&redirect_uri=") + URLEncode(CallBackURL) + QStringLiteral("&state=") + FState +
                        QStringLiteral("&response_type=token&scope=") + ScopeParamText(QStringLiteral(","), true);
    // The last argument clears FState. Once it has run, NavigateComplete finds no expected state
    // and turns down any redirect.
    ShowAuthForm(url, [this](const QUrl& Url) { NavigateComplete(Url); }, nullptr, CallBackURL, [this] { FState.clear(); });
}

// Replaces the previous state, so a redirect that belongs to an earlier dialog no longer matches.
const QString& TAdvFacebook::NewSignInState() {
    FState = RandomState();
    return FState;
}

void TAdvFacebook::NavigateComplete(const QUrl& Url) {
    // Other pages visited during the sign-in end here and leave both the window and the state
    // untouched.
    if (!IsCallbackUrl(Url, CallBackURL))
        return;
    CloseAuthForm();
    // The fragment is "access_token=...&expires_in=...&state=..."; a refusal comes back with an
    // error query and no fragment. Only the redirect of this sign-in counts, once: its state is
    // the one sent, and the token is made of token characters only (it goes into a header line).
    const QUrlQuery fragment(Url.fragment(QUrl::FullyEncoded));
    const QString token = fragment.queryItemValue(QStringLiteral("access_token"), QUrl::FullyDecoded);
    const QString state = fragment.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    // Taken out before any of the checks, so a refusal or a mismatch uses up the state too, and
    // another attempt needs a new one.
    const QString expected = std::exchange(FState, QString());
    if (token.isEmpty())
        return;
    // The test for an empty expected state is needed by itself: with no sign-in under way, a
    // redirect without a state would otherwise compare equal, empty against empty.
    if (expected.isEmpty() || !SameSecret(state, expected) || !IsTokenText(token)) {
        Log(QStringLiteral("Sign-in redirect with a foreign state or a malformed token ignored"));
        return;
    }
    // The token has to be in place before the event fires, because the dialog's handler stores
    // TokensAsString() from within it.
    Token_Auth = token;
    DoReceivedAccessToken();
}

// An unreadable reply gives false just as a refused token does; LastReplyError tells them apart.
bool TAdvFacebook::TestTokens() {
    const std::optional<QJsonObject> me = GraphGet(QStringLiteral("/me"));
    return me && !me->contains(QStringLiteral("error"));
}

bool TAdvFacebook::GetProfileInfo(const QString& ID, TFacebookProfile& Into) {
    const std::optional<QJsonObject> reply = GraphGet(Segment(ID));
    if (!reply)
        return false;
    // Into is untouched when the request fails, but FromJSON can raise on a malformed "timezone"
    // after it has filled some of the fields, so callers have to expect an exception as well as
    // false.
    Into.FromJSON(*reply, GraphEndpoint().Host);
    return true;
}

// The reply also brings the user's real ID into Profile, so later calls with Profile use that ID
// in their path instead of "me".
bool TAdvFacebook::GetUserInfo() { return GetProfileInfo(QStringLiteral("me"), Profile); }

bool TAdvFacebook::GetFriends() {
    return ReadData(QStringLiteral("/me/friends"), [this](const QJsonArray& Data) {
        FriendList.Clear();
        // Just these two fields are taken; the others keep their defaults, for example TimeZone
        // -1.
        AppendEach(FriendList, Data, [](TFacebookProfile& Friend, const QJsonObject& O) {
            Friend.FullName = GetJSONProp(O, QStringLiteral("name"));
            Friend.ID = GetJSONProp(O, QStringLiteral("id"));
        });
    });
}

bool TAdvFacebook::GetFeed(TFacebookProfile& Into, int Count, int Offset, TDateTime Since) {
    QStringList query;
    // Added in 64 bits, so that a large Count and Offset cannot overflow an int.
    if (Count > 0)
        query << QStringLiteral("limit=%1").arg(int64_t(Count) + Offset);
    if (Since > 0)
        query << QStringLiteral("since=") + URLEncode(SinceText(Since));
    if (Offset > 0)
        query << QStringLiteral("offset=%1").arg(Offset);
    QString path = ProfileSegment(Into) + QStringLiteral("/feed");
    if (!query.isEmpty())
        path += QLatin1Char('?') + query.join(QLatin1Char('&'));
    const QString host = GraphEndpoint().Host;
    return ReadData(path, [&](const QJsonArray& Data) {
        // Later pages are appended without a check for duplicates, so reading the same Offset
        // twice adds its items twice. Offset must be zero or more: a negative one would be left
        // out of the query and still not clear the feed.
        if (Offset == 0)
            Into.Feed.Clear();
        AppendEach(Into.Feed, Data, [&host](TFacebookFeedItem& Item, const QJsonObject& O) { Item.FromJSON(O, host); });
    });
}

bool TAdvFacebook::GetComments(TFacebookFeedItem& FeedItem) {
    // The host is handed down to the profile records, which build their picture address from it.
    const QString host = GraphEndpoint().Host;
    return ReadData(Segment(FeedItem.ID) + QStringLiteral("/comments"), [&](const QJsonArray& Data) {
        // Drops the comments that came nested in the feed reply as well. The list owns its
        // records, so pointers to the old ones end here.
        FeedItem.Comments.Clear();
        AppendEach(FeedItem.Comments, Data,
                   [&host](TFacebookComment& Comment, const QJsonObject& O) { Comment.FromJSON(O, host); });
    });
}

bool TAdvFacebook::GetLikes(TFacebookProfile& Into) {
    return ReadData(ProfileSegment(Into) + QStringLiteral("/likes"), [&](const QJsonArray& Data) {
        Into.Likes.Clear();
        AppendEach(Into.Likes, Data, [](TFacebookObject& Page, const QJsonObject& O) { Page.FromJSON(O); });
    });
}

// Feed items and comments share this because both answer with people, read as full profiles; the
// likes of a profile are pages and are read as plain objects.
bool TAdvFacebook::ReadLikers(const QString& ID, TFacebookProfileList& Likes) {
    const QString host = GraphEndpoint().Host;
    return ReadData(Segment(ID) + QStringLiteral("/likes"), [&](const QJsonArray& Data) {
        Likes.Clear();
        AppendEach(Likes, Data, [&host](TFacebookProfile& P, const QJsonObject& O) { P.FromJSON(O, host); });
    });
}

bool TAdvFacebook::GetLikes(TFacebookFeedItem& FeedItem) { return ReadLikers(FeedItem.ID, FeedItem.Likes); }

bool TAdvFacebook::GetLikes(TFacebookComment& Comment) { return ReadLikers(Comment.ID, Comment.Likes); }

bool TAdvFacebook::GetAlbums(TFacebookProfile& Into) {
    return ReadData(ProfileSegment(Into) + QStringLiteral("/albums"), [&](const QJsonArray& Data) {
        // This frees the previous album records. The dialog's album box holds pointers to them and
        // has to be refilled after each call.
        Into.Albums.Clear();
        AppendEach(Into.Albums, Data, [](TFacebookAlbum& Album, const QJsonObject& O) { Album.FromJSON(O); });
    });
}

// Album needs an ID: unlike a profile, an album without one does not stand for the signed-in user.
bool TAdvFacebook::GetPictures(TFacebookAlbum& Album) {
    return ReadData(Segment(Album.ID) + QStringLiteral("/photos"), [&](const QJsonArray& Data) {
        Album.Pictures.Clear();
        AppendEach(Album.Pictures, Data, [](TFacebookPicture& Picture, const QJsonObject& O) { Picture.FromJSON(O); });
    });
}

QString TAdvFacebook::GetImageURL(const QString& ImageID) {
    // The query is added after Segment has encoded the ID; inside it, the "?" would be encoded as
    // part of the name.
    const std::optional<QJsonObject> reply = GraphGet(Segment(ImageID) + QStringLiteral("?fields=id,source"));
    return reply ? GetJSONProp(*reply, QStringLiteral("source")) : QString();
}

QString TAdvFacebook::PostImage(const QString& Msg, const QString& FileName, const TFacebookAlbum* Album) {
    FLastReplyError.clear();
    const TServiceEndpoint graph = GraphEndpoint();
    Scheme = graph.Scheme;
    Port = graph.Port;
    const QString url = graph.Url(Segment(Album ? Album->ID : QStringLiteral("me")) + QStringLiteral("/photos"));
    TFormData form(Boundary());
    // The head of the file part comes last because its content, the file itself, is supplied by
    // HttpsPut and not by the form.
    form.Field("message", Msg).FileHead("source", FileName);
    // HttpsPut takes folder and name apart: "C:/pics/a.jpg" is passed as "C:/pics" and "a.jpg".
    const QFileInfo file(FileName);
    const QByteArray reply =
        HttpsPut(url, file.path(), file.fileName(), AuthHeaders(), form.Data(), THTTPCommand::hcPostMultiPart);
    const std::optional<QJsonObject> o = ParseJSONObject(reply);
    const QString id = o ? GetJSONProp(*o, QStringLiteral("id")) : QString();
    // The new photo's id is the one sign of success. Without it the reason is looked for in this
    // order: the service's message, the transport error, then "no reply", which is also what an
    // empty object without a transport error gives.
    if (id.isEmpty()) {
        FLastReplyError = o ? ErrorMessage(*o) : QString();
        if (FLastReplyError.isEmpty())
            FLastReplyError = LastError() ? HttpError(LastError()) : QStringLiteral("no reply");
    }
    return id;
}

namespace {

// A form body of the pairs whose value is not empty.
QByteArray FormBody(std::initializer_list<std::pair<const char*, QString>> Pairs) {
    // Values are encoded before they are joined, so an "&" in a message cannot start a new pair. A
    // message "Hi" with no link and no picture gives "message=Hi".
    QStringList pairs;
    for (const auto& [name, value] : Pairs)
        if (!value.isEmpty())
            pairs << QLatin1String(name) + QLatin1Char('=') + URLEncode(value);
    return pairs.join(QLatin1Char('&')).toLatin1();
}

} // namespace

QString TAdvFacebook::Post(const QString& Msg, const QString& Link, const QString& Image) {
    const QByteArray reply =
        GraphPost(QStringLiteral("/me/feed"), FormBody({{"message", Msg}, {"link", Link}, {"picture", Image}}));
    // An empty reply from GraphPost does not parse and so ends as an empty id.
    const std::optional<QJsonObject> o = ParseJSONObject(reply);
    return o ? GetJSONProp(*o, QStringLiteral("id")) : QString();
}

// Gives the body unparsed, unlike Post, which takes the id out of it; an empty result marks the
// failure.
QString TAdvFacebook::PostComment(const QString& ID, const QString& Msg) {
    return QString::fromUtf8(GraphPost(Segment(ID) + QStringLiteral("/comments"), FormBody({{"message", Msg}})));
}

QString TAdvFacebook::Like(const QString& ID) {
    // The POST itself is the like, so the form stays empty.
    return QString::fromUtf8(GraphPost(Segment(ID) + QStringLiteral("/likes"), {}));
}

QString TAdvFacebook::UnLike(const QString& ID) {
    // Same address as Like; the Graph API treats a POST with method=delete as a DELETE.
    return QString::fromUtf8(GraphPost(Segment(ID) + QStringLiteral("/likes"), "method=delete"));
}

} // namespace sharing
