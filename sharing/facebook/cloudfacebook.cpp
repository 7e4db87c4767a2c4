#include "sharing/facebook/cloudfacebook.h"

#include "platform/rtl/rtlerrors.h"
#include "sharing/authform.h"
#include "sharing/cloudencoding.h"
#include "sharing/cloudjson.h"
#include "sharing/formdata.h"
#include "sharing/httptransport.h"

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
    const QString message = error.toObject().value(QStringLiteral("message")).toString();
    return message.isEmpty() ? QStringLiteral("error") : message;
}

void ReadTime(const QJsonObject& O, const char* Name, TDateTime& Into) {
    if (O.contains(QLatin1String(Name)))
        Into = IsoToDateTime(GetJSONProp(O, QLatin1String(Name)));
}

} // namespace

// --- data ---------------------------------------------------------------------------------------

void TFacebookObject::FromJSON(const QJsonObject& O) {
    ID = GetJSONProp(O, QStringLiteral("id"));
    Name = GetJSONProp(O, QStringLiteral("name"));
}

void TFacebookAlbum::FromJSON(const QJsonObject& O) {
    ID = GetJSONProp(O, QStringLiteral("id"));
    Title = GetJSONProp(O, QStringLiteral("name"));
    CoverPhotoID = GetJSONProp(O, QStringLiteral("cover_photo"));
    Link = GetJSONProp(O, QStringLiteral("link"));
    Description = GetJSONProp(O, QStringLiteral("description"));
    ReadTime(O, "created_time", CreatedTime);
    ReadTime(O, "updated_time", UpdatedTime);
}

TFacebookAlbum& TFacebookAlbumList::Add() {
    FItems.push_back(std::make_unique<TFacebookAlbum>());
    return *FItems.back();
}

TFacebookAlbum* TFacebookAlbumList::Find(const QString& ID) const {
    for (const auto& album : FItems)
        if (album->ID == ID)
            return album.get();
    return nullptr;
}

void TFacebookProfile::FromJSON(const QJsonObject& O, const QString& PictureHost) {
    FullName = GetJSONProp(O, QStringLiteral("name"));
    FirstName = GetJSONProp(O, QStringLiteral("first_name"));
    LastName = GetJSONProp(O, QStringLiteral("last_name"));
    MiddleName = GetJSONProp(O, QStringLiteral("middle_name"));
    Link = GetJSONProp(O, QStringLiteral("link"));
    ID = GetJSONProp(O, QStringLiteral("id"));
    Gender = GetJSONProp(O, QStringLiteral("gender")) == QLatin1String("male") ? TFaceBookGender::fbMale
                                                                                : TFaceBookGender::fbFemale;
    UserName = GetJSONProp(O, QStringLiteral("username"));
    if (!UserName.isEmpty())
        ImageURL = QStringLiteral("http://") + PictureHost + QLatin1Char('/') + UserName + QStringLiteral("/picture");
    BirthDay = GetJSONProp(O, QStringLiteral("birthday"));
    Email = GetJSONProp(O, QStringLiteral("email"));
    Website = GetJSONProp(O, QStringLiteral("website"));
    RelationShip = GetJSONProp(O, QStringLiteral("relationship_status"));
    TimeZone = O.contains(QStringLiteral("timezone"))
                   ? platform::StrToInt(GetJSONProp(O, QStringLiteral("timezone")).toStdString())
                   : -1;
    Locale = GetJSONProp(O, QStringLiteral("locale"));
    Verified = GetJSONProp(O, QStringLiteral("verified")) == QLatin1String("true");
    ReadTime(O, "updated_time", UpdatedTime);
    if (O.contains(QStringLiteral("location")))
        Location.FromJSON(O.value(QStringLiteral("location")).toObject());
    if (O.contains(QStringLiteral("hometown")))
        HomeTown.FromJSON(O.value(QStringLiteral("hometown")).toObject());
    if (O.contains(QStringLiteral("significant_other")))
        SignificantOther.FromJSON(O.value(QStringLiteral("significant_other")).toObject());
}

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

TCoreCloudHeaders TAdvFacebook::AuthHeaders() const {
    TCoreCloudHeaders headers;
    AddHeader(headers, QStringLiteral("Authorization"), QStringLiteral("Bearer ") + Token_Auth);
    return headers;
}

std::optional<QJsonObject> TAdvFacebook::GraphGet(const QString& Resource) {
    return ParseJSONObject(HttpsGet(GraphEndpoint().Url(Resource), AuthHeaders()));
}

void TAdvFacebook::DoAuth() {
    TCloudBase::DoAuth();
    CallBackURL = WebEndpoint().Url(QStringLiteral("/connect/login_success.html"));
    const QString url = WebEndpoint().Url(QStringLiteral("/dialog/oauth?client_id=")) + URLEncode(App.Key) +
                        QStringLiteral("&redirect_uri=") + URLEncode(CallBackURL) +
                        QStringLiteral("&response_type=token&scope=") + ScopeParamText(QStringLiteral(","), true);
    ShowAuthForm(url, [this](const QUrl& Url) { NavigateComplete(Url); }, nullptr);
}

void TAdvFacebook::NavigateComplete(const QUrl& Url) {
    if (!IsCallbackUrl(Url, CallBackURL))
        return;
    CloseAuthForm();
    // The fragment is "access_token=...&expires_in=..."; a refusal comes back with an error query
    // and no fragment.
    const QString token = QUrlQuery(Url.fragment(QUrl::FullyEncoded))
                              .queryItemValue(QStringLiteral("access_token"), QUrl::FullyDecoded);
    if (token.isEmpty())
        return;
    Token_Auth = token;
    DoReceivedAccessToken();
}

bool TAdvFacebook::TestTokens() {
    const std::optional<QJsonObject> me = GraphGet(QStringLiteral("/me"));
    return me && !me->contains(QStringLiteral("error"));
}

bool TAdvFacebook::GetUserInfo() {
    const std::optional<QJsonObject> me = GraphGet(QStringLiteral("/me"));
    if (!me || me->contains(QStringLiteral("error")))
        return false;
    Profile.FromJSON(*me, GraphEndpoint().Host);
    return true;
}

void TAdvFacebook::GetAlbums(TFacebookProfile& Into) {
    const QString id = Into.ID.isEmpty() ? QStringLiteral("me") : Into.ID;
    const std::optional<QJsonObject> reply = GraphGet(QLatin1Char('/') + id + QStringLiteral("/albums"));
    if (!reply || !reply->value(QStringLiteral("data")).isArray())
        return;
    Into.Albums.Clear();
    for (const QJsonValue& entry : reply->value(QStringLiteral("data")).toArray())
        Into.Albums.Add().FromJSON(entry.toObject());
}

QString TAdvFacebook::PostImage(const QString& Msg, const QString& FileName, const TFacebookAlbum* Album) {
    FLastReplyError.clear();
    const TServiceEndpoint graph = GraphEndpoint();
    Scheme = graph.Scheme;
    Port = graph.Port;
    const QString target = Album ? Album->ID : QStringLiteral("me");
    const QString url = graph.Url(QLatin1Char('/') + target + QStringLiteral("/photos"));
    TFormData form(Boundary());
    form.Field("message", Msg).FileHead("source", FileName);
    const QFileInfo file(FileName);
    const QByteArray reply =
        HttpsPut(url, file.path(), file.fileName(), AuthHeaders(), form.Data(), THTTPCommand::hcPostMultiPart);
    const std::optional<QJsonObject> o = ParseJSONObject(reply);
    const QString id = o ? GetJSONProp(*o, QStringLiteral("id")) : QString();
    if (id.isEmpty()) {
        FLastReplyError = o ? ErrorMessage(*o) : QString();
        if (FLastReplyError.isEmpty())
            FLastReplyError = LastError() ? HttpError(LastError()) : QStringLiteral("no reply");
    }
    return id;
}

} // namespace sharing
