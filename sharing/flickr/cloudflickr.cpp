/*
 * Talks to Flickr for one account and keeps the photos, sets and galleries it has loaded in
 * memory. Sign-in runs from DoAuth through the browser form to AuthNavigateComplete and
 * GetAccessToken, which leaves the token and secret that later requests are signed with. Items
 * send their calls through FOwner to PerformGetURL or PerformPostURL; these complete the
 * parameters in RestParams, sign them in SignedURL and check the answer in ReadReply. A successful
 * reload clears the list it fills, so pointers to its former items must not be kept. The Find
 * methods search loaded items and send no request.
 */
#include "sharing/flickr/cloudflickr.h"

#include "platform/rtl/numformat.h"
#include "sharing/authform.h"
#include "sharing/cloudencoding.h"
#include "sharing/cloudjson.h"
#include "sharing/filemask.h"
#include "sharing/loopbacklistener.h"
#include "sharing/oauth1.h"
#include "sharing/safefilename.h"
#include "sharing/signintokens.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <memory>

namespace sharing {

namespace {

// Sign-in, logout, POST calls and uploads use this host, while PerformGetURL uses the one below.
// Both are handed to ServiceEndpoint by the constructor, and the code after that works with
// WebHost and ApiHost, not with these constants.
const TServiceEndpoint kWebHost{QStringLiteral("https"), QStringLiteral("www.flickr.com"), 443};
const TServiceEndpoint kApiHost{QStringLiteral("https"), QStringLiteral("api.flickr.com"), 443};

// Reads a text that replies give in two shapes: {"title":{"_content":"Sunset"}} and
// {"title":"Sunset"} both yield "Sunset" for the key "title".
QString Content(const QJsonObject& O, const QString& Key) {
    const QJsonValue v = O.value(Key);
    return v.isObject() ? GetJSONProp(v.toObject(), QStringLiteral("_content")) : GetJSONProp(O, Key);
}

// A photo as the lists of a stream or a set give it.
void ReadListedPhoto(const QJsonObject& P, TFlickrPhoto& Photo) {
    Photo.ID = GetJSONProp(P, QStringLiteral("id"));
    Photo.Secret = GetJSONProp(P, QStringLiteral("secret"));
    Photo.Server = GetJSONProp(P, QStringLiteral("server"));
    Photo.Owner = GetJSONProp(P, QStringLiteral("owner"));
    Photo.Title = Content(P, QStringLiteral("title"));
}

// "comments"."comment"[] of a comment list reply.
bool ReadComments(const std::optional<QJsonObject>& Reply, TFlickrComments& Comments) {
    // A failed request leaves the comments loaded earlier in place; the list is cleared only once
    // there is a reply to replace it with.
    if (!Reply)
        return false;
    Comments.Clear();
    for (const QJsonValue& v : Reply->value(QStringLiteral("comments")).toObject().value(QStringLiteral("comment")).toArray()) {
        const QJsonObject c = v.toObject();
        TFlickrComment* comment = Comments.Add();
        comment->ID = GetJSONProp(c, QStringLiteral("id"));
        comment->Author = GetJSONProp(c, QStringLiteral("author"));
        comment->AuthorName = GetJSONProp(c, QStringLiteral("authorname"));
        comment->DateCreate = GetJSONProp(c, QStringLiteral("date_create"));
        comment->Value = GetJSONProp(c, QStringLiteral("_content"));
    }
    return true;
}

// Walks the list and returns the first item whose Field equals Text exactly, letter case included,
// so among items with the same title the earliest one wins. The list keeps ownership: the pointer
// is good only until that item is removed or the list is cleared.
template <typename T>
T* FindBy(const TOwnedList<T>& List, QString T::*Field, const QString& Text) {
    for (const auto& item : List)
        if ((*item).*Field == Text)
            return item.get();
    return nullptr;
}

// A photo of the reply's "photo" object, made in Photos when asked for.
void ReadAddedPhoto(const QJsonObject& Reply, TFlickrPhotos& Photos, TFlickrPhoto** Created) {
    // Without Created the caller does not want an item, so nothing is added to Photos. With it,
    // the pointer is set to null first and stays null when the reply carries no "photo" object.
    if (!Created)
        return;
    *Created = nullptr;
    if (!Reply.value(QStringLiteral("photo")).isObject())
        return;
    const QJsonObject p = Reply.value(QStringLiteral("photo")).toObject();
    TFlickrPhoto* photo = Photos.Add();
    photo->ID = GetJSONProp(p, QStringLiteral("id"));
    photo->Owner = GetJSONProp(p, QStringLiteral("owner"));
    photo->Secret = GetJSONProp(p, QStringLiteral("secret"));
    *Created = photo;
}

} // namespace

// --- items ---------------------------------------------------------------------------------------

void TFlickrSize::Assign(const TFlickrSize& Source) {
    Size = Source.Size;
    Width = Source.Width;
    Height = Source.Height;
    URL = Source.URL;
}

void TFlickrComment::Assign(const TFlickrComment& Source) {
    ID = Source.ID;
    Author = Source.Author;
    AuthorName = Source.AuthorName;
    Value = Source.Value;
    Tag = Source.Tag;
}

void TFlickrPhoto::Assign(const TFlickrPhoto& Source) {
    Sizes.Assign(Source.Sizes);
    ID = Source.ID;
    Owner = Source.Owner;
    Secret = Source.Secret;
    Comments.Assign(Source.Comments);
    Tags.Assign(Source.Tags);
}

// Copies the data only. FOwner and FSets are left alone, so the target keeps sending its requests
// through its own client and stays registered with its own list.
void TFlickrSet::Assign(const TFlickrSet& Source) {
    Title = Source.Title;
    Description = Source.Description;
    ID = Source.ID;
    Server = Source.Server;
    Primary = Source.Primary;
    Secret = Source.Secret;
    Photos.Assign(Source.Photos);
    Comments.Assign(Source.Comments);
}

void TFlickrGallery::Assign(const TFlickrGallery& Source) {
    Title = Source.Title;
    Description = Source.Description;
    ID = Source.ID;
    DateCreate = Source.DateCreate;
    URL = Source.URL;
    Owner = Source.Owner;
}

// --- photos -------------------------------------------------------------------------------------

bool TFlickrPhoto::GetInfo() {
    // Without an ID there is nothing to ask for, so the call ends before a request is sent. The
    // other loading methods of photos, sets and galleries begin with the same test.
    if (ID.isEmpty())
        return false;
    const auto o = FOwner->PerformGetURL(QStringLiteral("flickr.photos.getInfo"), {{QStringLiteral("photo_id"), ID}});
    if (!o)
        return false;
    // Title and Description are both overwritten from the reply, including values set locally and
    // not yet sent. When the request fails they keep what they had.
    const QJsonObject photo = o->value(QStringLiteral("photo")).toObject();
    Title = Content(photo, QStringLiteral("title"));
    Description = Content(photo, QStringLiteral("description"));
    return true;
}

bool TFlickrPhoto::GetSizes() {
    if (ID.isEmpty())
        return false;
    const auto o = FOwner->PerformGetURL(QStringLiteral("flickr.photos.getSizes"), {{QStringLiteral("photo_id"), ID}});
    if (!o)
        return false;
    // Cleared only after a good reply, so a failed call keeps the sizes already known. Pointers
    // obtained from LoadedSize before this point end here.
    Sizes.Clear();
    for (const QJsonValue& v : o->value(QStringLiteral("sizes")).toObject().value(QStringLiteral("size")).toArray()) {
        const QJsonObject s = v.toObject();
        TFlickrSize* size = Sizes.Add();
        size->Width = StrToIntT(GetJSONProp(s, QStringLiteral("width")));
        size->Height = StrToIntT(GetJSONProp(s, QStringLiteral("height")));
        size->URL = GetJSONProp(s, QStringLiteral("url"));
        // The downloads and the URLLargest and URLSmallest methods use this "source" address; the
        // "url" value stored above it is not what they fetch.
        size->DownloadURL = GetJSONProp(s, QStringLiteral("source"));
        // The service's label is the key that Download compares with the size name it is given.
        size->Size = GetJSONProp(s, QStringLiteral("label"));
    }
    return true;
}

bool TFlickrPhoto::GetGeoLocation() {
    if (ID.isEmpty())
        return false;
    const auto o =
        FOwner->PerformGetURL(QStringLiteral("flickr.photos.geo.getLocation"), {{QStringLiteral("photo_id"), ID}});
    if (!o)
        return false;
    const QJsonObject loc = o->value(QStringLiteral("photo")).toObject().value(QStringLiteral("location")).toObject();
    // A coordinate that is missing from the reply or is not a number becomes 0, and the method
    // still returns true because the request itself succeeded.
    Latitude = platform::StrToFloatDef(GetJSONProp(loc, QStringLiteral("latitude")).toStdString(), 0);
    Longitude = platform::StrToFloatDef(GetJSONProp(loc, QStringLiteral("longitude")).toStdString(), 0);
    return true;
}

bool TFlickrPhoto::SetGeoLocation(double Lat, double Lon) {
    return FOwner
        ->PerformPostURL(QStringLiteral("flickr.photos.geo.setLocation"),
                         {{QStringLiteral("photo_id"), ID},
                          {QStringLiteral("lat"), QString::fromStdString(platform::FloatToStr(Lat))},
                          {QStringLiteral("lon"), QString::fromStdString(platform::FloatToStr(Lon))}})
        .has_value();
}

bool TFlickrPhoto::SetMeta() {
    if (Title.isEmpty())
        GetInfo();
    TFlickrParams params{{QStringLiteral("photo_id"), ID}};
    // Empty texts are left out of the request instead of being sent as empty values, here and for
    // the description below.
    if (!Title.isEmpty())
        params.append({QStringLiteral("title"), Title});
    if (!Description.isEmpty())
        params.append({QStringLiteral("description"), Description});
    return FOwner->PerformPostURL(QStringLiteral("flickr.photos.setMeta"), params).has_value();
}

bool TFlickrPhoto::GetTags() {
    if (ID.isEmpty())
        return false;
    // Tags come in the same getInfo reply that GetInfo reads, but the two methods each send their
    // own request: this one fills Tags and leaves Title and Description untouched.
    const auto o = FOwner->PerformGetURL(QStringLiteral("flickr.photos.getInfo"), {{QStringLiteral("photo_id"), ID}});
    if (!o)
        return false;
    Tags.Clear();
    const QJsonObject tags = o->value(QStringLiteral("photo")).toObject().value(QStringLiteral("tags")).toObject();
    for (const QJsonValue& v : tags.value(QStringLiteral("tag")).toArray()) {
        const QJsonObject t = v.toObject();
        TFlickrTag* tag = Tags.Add();
        tag->ID = GetJSONProp(t, QStringLiteral("id"));
        tag->Author = GetJSONProp(t, QStringLiteral("author"));
        // "_content" is the tag as the service keeps it; "raw" would be the text as once typed.
        tag->Value = GetJSONProp(t, QStringLiteral("_content"));
    }
    return true;
}

bool TFlickrPhoto::SetTags() {
    TFlickrParams params{{QStringLiteral("photo_id"), ID}};
    if (Tags.Count() > 0) {
        QStringList values;
        for (const auto& tag : Tags)
            values << tag->Value;
        // The tags travel as one parameter separated by spaces: values "sea" and "summer" are sent
        // as "sea summer".
        params.append({QStringLiteral("tags"), values.join(QLatin1Char(' '))});
    }
    return FOwner->PerformPostURL(QStringLiteral("flickr.photos.setTags"), params).has_value();
}

bool TFlickrPhoto::GetComments() {
    if (ID.isEmpty())
        return false;
    return ReadComments(
        FOwner->PerformGetURL(QStringLiteral("flickr.photos.comments.getList"), {{QStringLiteral("photo_id"), ID}}), Comments);
}

bool TFlickrPhoto::Remove() {
    // The service is asked first and the local item goes only after it agreed, so a refused
    // deletion leaves the photo in its list.
    if (!FOwner->PerformPostURL(QStringLiteral("flickr.photos.delete"), {{QStringLiteral("photo_id"), ID}}))
        return false;
    if (FPhotos)
        FPhotos->Remove(this);  // frees this photo: nothing of it is touched after
    return true;
}

// The last step of Download, wrapped in the client's two events. The handler before it gets target
// and allow by reference, so it can redirect the file or cancel the download; after a cancel the
// second event is not raised. The second event receives the target as the first handler left it.
bool TFlickrPhoto::DoDownload(const QString& URL, const QString& TargetFile) {
    QString target = TargetFile;
    bool allow = true;
    if (FOwner->OnBeforeDownloadPhoto)
        FOwner->OnBeforeDownloadPhoto(FOwner, this, target, allow);
    if (!allow)
        return false;
    const bool done = FOwner->DownloadPhoto(target, URL);
    if (FOwner->OnAfterDownloadPhoto)
        FOwner->OnAfterDownloadPhoto(FOwner, this, target);
    return done;
}

bool TFlickrPhoto::Download(const QString& ASize, const QString& ATargetFile) {
    // Size names are compared without regard to letter case. Only sizes already in the list are
    // searched: Download does not fetch them, so GetSizes must have run, or the call must come
    // through DownloadLargest or DownloadSmallest.
    const auto size = std::find_if(Sizes.begin(), Sizes.end(), [&ASize](const auto& s) {
        return s->Size.compare(ASize, Qt::CaseInsensitive) == 0;
    });
    if (size == Sizes.end())
        return false;
    QString target = ATargetFile;
    if (target.isEmpty()) {
        // The title may not have been loaded yet, so it is fetched when a file name has to be made
        // from it. A photo titled "Sunset" is then saved as "Sunset.jpg", provided SafeFileName
        // leaves that title as it is.
        if (Title.isEmpty())
            GetInfo();
        // The title is the service's text: it names a file in the current folder, nowhere else.
        target = SafeFileName(Title) + QStringLiteral(".jpg");
    }
    return DoDownload((*size)->DownloadURL, target);
}

// Returns the last or the first loaded size, fetching the sizes once if there are none, and null
// when there are still none. Widths and heights are not compared: the choice relies on the service
// listing sizes from smallest to largest. With five sizes, Largest takes index 4. The result
// points into Sizes and ends with the next GetSizes.
const TFlickrSize* TFlickrPhoto::LoadedSize(bool Largest) {
    if (Sizes.Count() == 0)
        GetSizes();
    if (Sizes.Count() == 0)
        return nullptr;
    return Sizes.Items(Largest ? Sizes.Count() - 1 : 0);
}

bool TFlickrPhoto::DownloadLargest(const QString& ATargetFile) {
    const TFlickrSize* size = LoadedSize(true);
    // The size is handed on by its label, which Download looks up again, so the target name rules
    // and the client's events apply here as well.
    return size && Download(size->Size, ATargetFile);
}

bool TFlickrPhoto::DownloadSmallest(const QString& ATargetFile) {
    const TFlickrSize* size = LoadedSize(false);
    return size && Download(size->Size, ATargetFile);
}

// May send a request, since LoadedSize fetches the sizes when none are loaded; the result is empty
// when there are none to be had.
QString TFlickrPhoto::URLLargest() {
    const TFlickrSize* size = LoadedSize(true);
    return size ? size->DownloadURL : QString();
}

QString TFlickrPhoto::URLSmallest() {
    const TFlickrSize* size = LoadedSize(false);
    return size ? size->DownloadURL : QString();
}

TFlickrPhoto* TFlickrPhotos::FindByID(const QString& AID) const { return FindBy(*this, &TFlickrPhoto::ID, AID); }

bool TFlickrPhotos::DownloadToFolder(const QString& AFolder) {
    QDir().mkpath(AFolder);
    // Holds the names taken so far in this run. It knows nothing of files that were already in the
    // folder before.
    QSet<QString> used;
    bool all = true;
    for (int i = 0; i < Count(); ++i) {
        TFlickrPhoto* photo = Items(i);
        if (photo->Title.isEmpty())
            photo->GetInfo();
        const QString title = SafeFileName(photo->Title);
        // A repeated title gets the photo's index. Two photos titled "Sea" at 0 and 1 become "Sea"
        // and "Sea(1)". Since the generated name is recorded too, a photo at 2 whose real title is
        // "Sea(1)" becomes "Sea(1)(2)".
        const QString name = used.contains(title) ? title + QStringLiteral("(%1)").arg(i) : title;
        used.insert(title);
        used.insert(name);
        // The download stands left of && so that it still runs after an earlier photo has failed;
        // with the operands swapped, the first failure would skip all the remaining photos.
        all = photo->DownloadLargest(QDir(AFolder).filePath(name + QStringLiteral(".jpg"))) && all;
    }
    return all;
}

// --- sets and galleries -------------------------------------------------------------------------

bool TFlickrSet::GetPhotos() {
    if (ID.isEmpty())
        return false;
    const auto o = FOwner->PerformGetURL(QStringLiteral("flickr.photosets.getPhotos"), {{QStringLiteral("photoset_id"), ID}});
    if (!o)
        return false;
    // Replaces the set's photos, which also drops the items that AddPhoto had put there; pointers
    // to them are invalid from here on.
    Photos.Clear();
    for (const QJsonValue& v : o->value(QStringLiteral("photoset")).toObject().value(QStringLiteral("photo")).toArray())
        ReadListedPhoto(v.toObject(), *Photos.Add());
    return true;
}

bool TFlickrSet::GetComments() {
    if (ID.isEmpty())
        return false;
    return ReadComments(FOwner->PerformGetURL(QStringLiteral("flickr.photosets.comments.getList"),
                                              {{QStringLiteral("photoset_id"), ID}}),
                        Comments);
}

bool TFlickrSet::Remove() {
    // As with a photo, the local set is dropped only after the service has deleted its own.
    if (!FOwner->PerformPostURL(QStringLiteral("flickr.photosets.delete"), {{QStringLiteral("photoset_id"), ID}}))
        return false;
    if (FSets)
        FSets->Remove(this);  // frees this set: nothing of it is touched after
    return true;
}

bool TFlickrSet::AddPhoto(const QString& APhotoID, TFlickrPhoto** Created) {
    TFlickrParams params;
    if (!ID.isEmpty())
        params.append({QStringLiteral("photoset_id"), ID});
    if (!APhotoID.isEmpty())
        params.append({QStringLiteral("photo_id"), APhotoID});
    const bool added = FOwner->PerformPostURL(QStringLiteral("flickr.photosets.addPhoto"), params).has_value();
    if (Created) {
        *Created = added ? Photos.Add() : nullptr;
        if (*Created)
            (*Created)->ID = APhotoID;
    }
    return added;
}

// Hands back the caller's own photo to signal success, not an item of the set's Photos; a null
// photo or a refusal gives null.
TFlickrPhoto* TFlickrSet::AddPhoto(TFlickrPhoto* APhoto) { return APhoto && AddPhoto(APhoto->ID) ? APhoto : nullptr; }

// Two steps: the file goes into the photo stream, then the set is given the new photo's ID. The
// result is the set's own item, separate from the one in the stream. If the second step fails the
// result is null, yet the uploaded photo remains in the stream.
TFlickrPhoto* TFlickrSet::AddAndUploadPhoto(const QString& AFileName, const QString& ATitle, const QString& ADescription) {
    const TFlickrPhoto* uploaded = FOwner->UploadPhotoToStream(AFileName, ATitle, ADescription);
    TFlickrPhoto* photo = nullptr;
    if (uploaded)
        AddPhoto(uploaded->ID, &photo);
    return photo;
}

int TFlickrSet::AddFolder(const QString& AFolder) {
    int failed = 0;
    // The argument is a mask for FilesMatching, so a bare folder needs its closing slash:
    // "/photos/trip/" takes every file in it, while "/photos/trip" looks in "/photos/" for a file
    // named "trip". The result counts failures, and 0 also covers a mask that matches nothing.
    for (const QString& file : FilesMatching(AFolder))
        if (!AddAndUploadPhoto(file, QString(), QString()))
            ++failed;
    return failed;
}

bool TFlickrGallery::GetPhotos() {
    if (ID.isEmpty())
        return false;
    const auto o = FOwner->PerformGetURL(QStringLiteral("flickr.galleries.getPhotos"), {{QStringLiteral("gallery_id"), ID}});
    if (!o)
        return false;
    Photos.Clear();
    for (const QJsonValue& v : o->value(QStringLiteral("photos")).toObject().value(QStringLiteral("photo")).toArray()) {
        const QJsonObject p = v.toObject();
        TFlickrPhoto* photo = Photos.Add();
        photo->ID = GetJSONProp(p, QStringLiteral("id"));
        photo->Owner = GetJSONProp(p, QStringLiteral("owner"));
        photo->Secret = GetJSONProp(p, QStringLiteral("secret"));
    }
    return true;
}

bool TFlickrGallery::AddPhoto(const QString& APhotoID, TFlickrPhoto** Created) {
    TFlickrParams params{{QStringLiteral("gallery_id"), ID}};
    if (!APhotoID.isEmpty())
        params.append({QStringLiteral("photo_id"), APhotoID});
    const auto o = FOwner->PerformPostURL(QStringLiteral("flickr.galleries.addPhoto"), params);
    // Set to null before the reply is tested, so that the caller finds a defined pointer on the
    // failure path too.
    if (Created)
        *Created = nullptr;
    if (!o)
        return false;
    ReadAddedPhoto(*o, Photos, Created);
    return true;
}

TFlickrPhoto* TFlickrGallery::AddPhoto(TFlickrPhoto* APhoto) { return APhoto && AddPhoto(APhoto->ID) ? APhoto : nullptr; }

// --- client -------------------------------------------------------------------------------------

TAdvFlickr::TAdvFlickr()
    : WebHost(ServiceEndpoint(QStringLiteral("Flickr"), kWebHost)),
      ApiHost(ServiceEndpoint(QStringLiteral("FlickrAPI"), kApiHost)),
      FPhotoStream(this),
      FSets(this),
      FGalleries(this) {
    // DoAuth sends this address to the service, takes the listener's port from it, and
    // AuthNavigateComplete compares navigations with it. All three must see the same value, so it
    // must not change while a sign-in is running.
    CallBackURL = QStringLiteral("http://127.0.0.1:%1").arg(CallbackPort(QStringLiteral("Flickr"), 8888));
}

TAdvFlickr::~TAdvFlickr() = default;

uint32_t TAdvFlickr::GetVersionNr() const { return (1u << 24) | 1u; }

// Signs the parameters and returns the address to request. Without Header everything goes into the
// query, signature included; with it, the "oauth_" parameters are kept out of the address and go
// into the header text instead. For format=json and oauth_nonce=n the query is "format=json" with
// Header, and "format=json&oauth_nonce=n&oauth_signature=..." without.
QString TAdvFlickr::SignedURL(const QString& Method, const QString& Url, const TFlickrParams& Params,
                              const QString& TokenSecret, QString* Header) {
    // Every parameter is signed; RequestParams keeps them as the base's other clients do.
    QStringList lines;
    for (const auto& [name, value] : Params)
        lines << name + QLatin1Char('=') + value;
    RequestParams() = lines;
    // The signature is made from the values before URL encoding; they are encoded separately below
    // for the query. TokenSecret must belong to the token among the parameters: the request
    // token's secret in GetAccessToken, the access token's in later calls, and empty before there
    // is a token.
    const QString sig = GetSignature(RequestSignatureBase(Method, Url, lines), App.Secret, TokenSecret);
    QStringList query;
    for (const auto& [name, value] : Params)
        if (!Header || !name.startsWith(QLatin1String("oauth_")))
            query << name + QLatin1Char('=') + URLEncode(value);
    if (Header) {
        // GetOAuthHeader must receive the very time stamp, nonce and token that were signed. They
        // are therefore picked out of Params, since newly generated ones would not match the
        // signature.
        QString ts, nonce, token;
        for (const auto& [name, value] : Params) {
            if (name == QLatin1String("oauth_timestamp"))
                ts = value;
            else if (name == QLatin1String("oauth_nonce"))
                nonce = value;
            else if (name == QLatin1String("oauth_token"))
                token = value;
        }
        *Header = GetOAuthHeader(App.Key, token, ts, nonce, sig);
    } else {
        query << QStringLiteral("oauth_signature=") + URLEncodeRFC3986(sig);
    }
    return query.isEmpty() ? Url : Url + QLatin1Char('?') + query.join(QLatin1Char('&'));
}

namespace {

// The protocol parameters of one request: a fresh time stamp and nonce.
TFlickrParams OAuthParams(const QString& Key, const std::optional<QString>& Token) {
    // The entries are in alphabetical order with oauth_version last, and GetAccessToken counts on
    // that last place when it inserts the verifier.
    TFlickrParams p{{QStringLiteral("oauth_consumer_key"), Key},
                    {QStringLiteral("oauth_nonce"), GenerateNonce()},
                    {QStringLiteral("oauth_signature_method"), QStringLiteral("HMAC-SHA1")},
                    {QStringLiteral("oauth_timestamp"), GenerateTimeStampDayLightSavingTime()}};
    // Left out only when no token is passed at all, as in the first step of the sign-in. An empty
    // string still adds an empty oauth_token.
    if (Token)
        p.append({QStringLiteral("oauth_token"), *Token});
    p.append({QStringLiteral("oauth_version"), QStringLiteral("1.0")});
    return p;
}

} // namespace

// First half of the sign-in: fetches a request token, starts the local listener and opens the
// service's consent page. The second half runs in AuthNavigateComplete once the browser is sent to
// CallBackURL.
void TAdvFlickr::DoAuth() {
    // A sign-in of another account earlier in this session must not answer for this one.
    EndBrowserSession();
    const QString url = WebHost.Url(QStringLiteral("/services/oauth/request_token"));
    TFlickrParams params{{QStringLiteral("oauth_callback"), CallBackURL}};
    params += OAuthParams(App.Key, std::nullopt);
    // "oauth_callback_confirmed=true&oauth_token=...&oauth_token_secret=...": a service that did not
    // take our callback would send the verifier elsewhere, so the sign-in ends here without it.
    const QUrlQuery reply(QString::fromUtf8(HttpsGet(SignedURL(QStringLiteral("GET"), url, params, QString()))).trimmed());
    const QString token = reply.queryItemValue(QStringLiteral("oauth_token"), QUrl::FullyDecoded);
    const QString secret = reply.queryItemValue(QStringLiteral("oauth_token_secret"), QUrl::FullyDecoded);
    // The confirmation, the token and the secret are all required before anything is stored, so a
    // bad reply leaves the previous Token_Auth and its secret unchanged and ends in
    // DoAccessDenied.
    if (reply.queryItemValue(QStringLiteral("oauth_callback_confirmed")) != QLatin1String("true") ||
        !IsTokenText(token) || !IsTokenText(secret)) {
        Log(QStringLiteral("No request token"));
        DoAccessDenied();
        return;
    }
    // Kept for the rest of the sign-in: AuthNavigateComplete compares the callback with
    // Token_Auth, and GetAccessToken signs with Token_Auth_Secret.
    Token_Auth = token;
    Token_Auth_Secret = secret;
    const QString auth = WebHost.Url(QStringLiteral("/services/oauth/authorize")) + QStringLiteral("?oauth_token=") +
                         URLEncode(Token_Auth) + QStringLiteral("&perms=delete");
    if (!FHttpServer)
        FHttpServer = new TLoopbackListener(&FContext);
    // The listener must be up before the form opens, because the service sends the browser to this
    // port at the end. Port 80 applies when CallBackURL names none.
    FHttpServer->Activate(QUrl(CallBackURL).port(80));
    // A verifier belongs to one request token, so the one from an earlier sign-in is dropped here.
    Verifier.clear();
    ShowAuthForm(auth, [this](const QUrl& Url) { AuthNavigateComplete(Url); }, nullptr, CallBackURL,
                 [this] { FHttpServer->Deactivate(); });
}

void TAdvFlickr::AuthNavigateComplete(const QUrl& Url) {
    // The form reports other pages as well, such as those of the login itself; they pass without
    // effect and the form stays open.
    if (!IsCallbackUrl(Url, CallBackURL))
        return;
    CloseAuthForm();
    // Only the callback of this sign-in's request token, with a verifier of token characters.
    const QUrlQuery query(Url);
    if (!query.hasQueryItem(QStringLiteral("oauth_token")))
        return;
    const QString verifier = query.queryItemValue(QStringLiteral("oauth_verifier"), QUrl::FullyDecoded);
    // The empty test comes first because with no sign-in pending an empty oauth_token in the
    // callback would otherwise equal the empty Token_Auth.
    if (Token_Auth.isEmpty() ||
        !SameSecret(query.queryItemValue(QStringLiteral("oauth_token"), QUrl::FullyDecoded), Token_Auth) ||
        !IsTokenText(verifier)) {
        Log(QStringLiteral("Sign-in callback for another request token ignored"));
        return;
    }
    Verifier = verifier;
    GetAccessToken();
}

// Trades the request token and verifier for the access token. The request is signed with
// Token_Auth_Secret, as the access secret is only in the reply.
void TAdvFlickr::GetAccessToken() {
    const QString url = WebHost.Url(QStringLiteral("/services/oauth/access_token"));
    TFlickrParams params = OAuthParams(App.Key, Token_Auth);
    // Puts the verifier just before oauth_version: OAuthParams returns six entries when given a
    // token, so the insertion is at index 5 and the alphabetical order is kept.
    params.insert(params.size() - 1, {QStringLiteral("oauth_verifier"), Verifier});
    const QString reply =
        QString::fromUtf8(HttpsGet(SignedURL(QStringLiteral("GET"), url, params, Token_Auth_Secret)));
    // "fullname=...&oauth_token=...&oauth_token_secret=...&user_nsid=...&username=..."
    const QUrlQuery fields(reply.trimmed());
    const QString token = fields.queryItemValue(QStringLiteral("oauth_token"), QUrl::FullyDecoded);
    const QString secret = fields.queryItemValue(QStringLiteral("oauth_token_secret"), QUrl::FullyDecoded);
    // Both texts are checked before either is stored, so the access token and its secret change
    // only as a pair. On a bad reply the former pair stays and DoReceivedAccessToken is not
    // called.
    if (!IsTokenText(token) || !IsTokenText(secret))
        return;
    Token_Access = token;
    Token_Access_Secret = secret;
    DoReceivedAccessToken();
}

namespace {

// The value of the page's first input named "magic_cookie" (any letter case), or "".
const QString kLogoutKeyScript = QStringLiteral(
    "(function(){var f=document.getElementsByTagName('input');"
    "for(var i=0;i<f.length;i++){if((f[i].name||'').toLowerCase()=='magic_cookie')return f[i].value||'';}"
    "return '';})()");

} // namespace

// Logs out through the service's own page in a minimized window. The first page loaded is searched
// for the logout key, and the window is then sent to the address carrying that key; a navigation
// containing "logout_ok" closes it. Only when no key is found does the window become visible.
void TAdvFlickr::Logout() {
    TAuthForm form(AuthFormSettings);
    // A script's answer may come while the window is already gone: it is then dropped.
    const auto running = std::make_shared<bool>(true);
    // The script is run for the first page only. Without this flag each later navigation would
    // look for the key again and could restart the logout.
    bool keyAsked = false;
    form.OnNavigateComplete = [&, running](const QUrl& Url) {
        if (Url.toString().contains(QLatin1String("logout_ok"))) {
            form.close();
            return;
        }
        if (std::exchange(keyAsked, true))
            return;
        form.Browser()->page()->runJavaScript(kLogoutKeyScript, [&, running](const QVariant& Key) {
            // The callback holds form by reference, and form is a local of Logout. The shared flag
            // outlives both, so it can be tested before form is touched.
            if (!*running)
                return;
            const QString key = Key.toString();
            if (!key.isEmpty()) {
                form.Browser()->setUrl(
                    QUrl(WebHost.Url(QStringLiteral("/logout.gne")) + QStringLiteral("?magic_cookie=") + URLEncode(key)));
                return;
            }
            // No key on the page: the user logs out by hand.
            form.setWindowState(Qt::WindowNoState);
            form.resize(AuthFormSettings.Width, AuthFormSettings.Height);
            if (const QScreen* screen = QGuiApplication::primaryScreen())
                form.move(screen->availableGeometry().center() - form.rect().center());
            form.showNormal();
        });
    };
    // The window starts empty and minimized, so an automatic logout does not show a page to the
    // user; the branch for a missing key restores its size and place.
    form.resize(0, 0);
    form.setWindowState(Qt::WindowMinimized);
    form.Run(QUrl(WebHost.Url(QStringLiteral("/logout.gne"))));
    *running = false;
}

bool TAdvFlickr::TestTokens() { return GetAccountInfo(); }

// Asks who the stored token belongs to, which doubles as the token test in TestTokens. The UserID
// read here is what GetPhotoStream, GetSets and GetGalleries fall back on for an empty user, so it
// should run before they do.
bool TAdvFlickr::GetAccountInfo() {
    const auto o = PerformGetURL(QStringLiteral("flickr.test.login"));
    if (!o)
        return false;
    const QJsonObject user = o->value(QStringLiteral("user")).toObject();
    UserID = GetJSONProp(user, QStringLiteral("id"));
    // UserName is replaced only when the reply names one; otherwise the earlier name stays.
    if (user.contains(QStringLiteral("username")))
        UserName = Content(user, QStringLiteral("username"));
    return !UserID.isEmpty();
}

// Completes a method's parameters with the reply format, the protocol parameters and the method
// name. Each call makes a new time stamp and nonce, so the result serves one request and should
// not be kept for a second.
TFlickrParams TAdvFlickr::RestParams(const QString& AMethod, const TFlickrParams& AParameters) const {
    TFlickrParams params = AParameters;
    // Replaces an entry of the same name or appends a new one. The fixed parameters thus win over
    // the caller's: a passed format=xml goes out as format=json, and no name set here is added a
    // second time.
    auto set = [&params](const QString& Name, const QString& Value) {
        for (auto& p : params)
            if (p.first == Name) {
                p.second = Value;
                return;
            }
        params.append({Name, Value});
    };
    set(QStringLiteral("nojsoncallback"), QStringLiteral("1"));
    set(QStringLiteral("format"), QStringLiteral("json"));
    for (const auto& [name, value] : OAuthParams(App.Key, Token_Access))
        set(name, value);
    set(QStringLiteral("method"), AMethod);
    return params;
}

std::optional<QJsonObject> TAdvFlickr::ReadReply(const QByteArray& Reply) {
    // Stored before any test, so the raw text of a refused or unreadable reply is still available
    // afterwards.
    FLastRequestData = Reply;
    if (Reply.isEmpty())
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(Reply);
    // An answer counts only if it is a JSON object whose "stat" is "ok" in any letter case. A
    // transfer that worked but carries a service error is reported as a failure like any other.
    if (!doc.isObject() || GetJSONProp(doc.object(), QStringLiteral("stat")).toUpper() != QLatin1String("OK"))
        return std::nullopt;
    return doc.object();
}

std::optional<QJsonObject> TAdvFlickr::PerformGetURL(const QString& AMethod, const TFlickrParams& AParameters) {
    const QString url = ApiHost.Url(QStringLiteral("/services/rest"));
    return ReadReply(HttpsGet(SignedURL(QStringLiteral("GET"), url, RestParams(AMethod, AParameters), Token_Access_Secret)));
}

// The method's parameters in the address, the protocol's in the header; the body stays empty.
std::optional<QJsonObject> TAdvFlickr::PerformPostURL(const QString& AMethod, const TFlickrParams& AParameters) {
    const QString url = WebHost.Url(QStringLiteral("/services/rest"));
    QString header;
    const QString signedUrl =
        SignedURL(QStringLiteral("POST"), url, RestParams(AMethod, AParameters), Token_Access_Secret, &header);
    // HttpsPost is given a host and a path but no scheme or port, so these two members are set
    // from WebHost just before the call. UploadPhotoToStream does the same.
    Scheme = WebHost.Scheme;
    Port = WebHost.Port;
    QByteArray reply;
    HttpsPost(WebHost.Host, RemoveServer(signedUrl), {{QStringLiteral("Authorization"), header}}, {}, reply);
    return ReadReply(reply);
}

// Uploads one file and returns its new item in the photo stream, or null when the handler forbids
// it or the reply holds no photo ID. The list owns the item, which the next successful
// GetPhotoStream clears away.
TFlickrPhoto* TAdvFlickr::UploadPhotoToStream(const QString& AFileName, const QString& ATitle,
                                              const QString& ADescription) {
    bool allow = true;
    if (OnBeforeAddPhoto)
        OnBeforeAddPhoto(this, AFileName, allow);
    if (!allow)
        return nullptr;
    const QString url = WebHost.Url(QStringLiteral("/services/upload/"));
    TFlickrParams params;
    if (!ATitle.isEmpty())
        params.append({QStringLiteral("title"), ATitle});
    if (!ADescription.isEmpty())
        params.append({QStringLiteral("description"), ADescription});
    params += OAuthParams(App.Key, Token_Access);
    QString header;
    // Only the header is wanted, so the returned address is ignored. Title and description are in
    // params because they have to be signed, although they travel as form fields; the photo itself
    // is not among the signed parameters.
    SignedURL(QStringLiteral("POST"), url, params, Token_Access_Secret, &header);

    const QFileInfo info(AFileName);
    const QByteArray separator = "--" + Boundary().toLatin1() + "\r\n";
    QList<QByteArray> parts;
    auto field = [](const char* Name, const QString& Value) {
        return QByteArray("Content-Disposition: form-data; name=\"") + Name + "\"\r\n\r\n" + Value.toUtf8() + "\r\n";
    };
    if (!ATitle.isEmpty())
        parts << field("title", ATitle);
    if (!ADescription.isEmpty())
        parts << field("description", ADescription);
    // The name in quotes: quotes and line breaks of a file name must not end the header early.
    QString name = info.fileName();
    name.replace(QLatin1Char('"'), QLatin1Char('_')).replace(QLatin1Char('\r'), QLatin1Char('_')).replace(QLatin1Char('\n'), QLatin1Char('_'));
    // This part is the header of the file's section and must stay last, since the file's bytes
    // belong directly after its blank line.
    parts << "Content-Disposition: form-data; name=\"photo\"; filename=\"" + name.toUtf8() +
                 "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
    // The join puts the boundary between parts only. With a title and no description the result is
    // the title field, one boundary and the photo header; it neither begins nor ends with a
    // boundary.
    const QByteArray form = parts.join(separator);

    Scheme = WebHost.Scheme;
    Port = WebHost.Port;
    const QString reply = QString::fromUtf8(HttpsPut(url, info.path(), info.fileName(),
                                                     {{QStringLiteral("Authorization"), header}}, form,
                                                     THTTPCommand::hcPostMultiPart));
    TFlickrPhoto* photo = nullptr;
    const qsizetype open = reply.indexOf(QLatin1String("<photoid>"));
    if (open >= 0) {
        // 9 is the length of "<photoid>". For the reply "<photoid>123</photoid>", open is 0, start
        // is 9 and close is 12, which gives the ID "123".
        const qsizetype start = open + 9;
        const qsizetype close = reply.indexOf(QLatin1String("</photoid>"), start);
        const QString id = close >= 0 ? reply.mid(start, close - start).trimmed() : QString();
        if (!id.isEmpty()) {
            photo = FPhotoStream.Add();
            photo->ID = id;
            // An untitled upload is given its file name without the extension as local title:
            // "trip.jpg" becomes "trip". A name without a suffix is taken whole.
            if (ATitle.isEmpty()) {
                QString title = info.fileName();
                const QString ext = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
                if (!ext.isEmpty())
                    title.remove(title.indexOf(ext), ext.size());
                photo->Title = title;
            } else {
                photo->Title = ATitle;
            }
            photo->Description = ADescription;
        }
    }
    // Raised for failed uploads too, in which case photo is null and a handler has to allow for
    // that.
    if (OnAfterAddPhoto)
        OnAfterAddPhoto(this, AFileName, photo);
    return photo;
}

bool TAdvFlickr::GetPhotoStream(const QString& AUserID) {
    const auto o = PerformGetURL(QStringLiteral("flickr.people.getPhotos"),
                                 {{QStringLiteral("user_id"), AUserID.isEmpty() ? UserID : AUserID}});
    if (!o)
        return false;
    // Also drops the items that uploads have added to the stream, so pointers returned by
    // UploadPhotoToStream are invalid from here on.
    FPhotoStream.Clear();
    for (const QJsonValue& v : o->value(QStringLiteral("photos")).toObject().value(QStringLiteral("photo")).toArray()) {
        ReadListedPhoto(v.toObject(), *FPhotoStream.Add());
    }
    return true;
}

bool TAdvFlickr::GetSets(const QString& AUserID) {
    const auto o = PerformGetURL(QStringLiteral("flickr.photosets.getlist"),
                                 {{QStringLiteral("user_id"), AUserID.isEmpty() ? UserID : AUserID}});
    if (!o)
        return false;
    // Frees the former sets with their photos and comments. The new ones start with empty photo
    // lists until GetPhotos is called on each.
    FSets.Clear();
    for (const QJsonValue& v : o->value(QStringLiteral("photosets")).toObject().value(QStringLiteral("photoset")).toArray()) {
        const QJsonObject s = v.toObject();
        TFlickrSet* set = FSets.Add();
        set->ID = GetJSONProp(s, QStringLiteral("id"));
        set->Secret = GetJSONProp(s, QStringLiteral("secret"));
        set->Server = GetJSONProp(s, QStringLiteral("server"));
        set->Primary = GetJSONProp(s, QStringLiteral("primary"));
        set->Title = Content(s, QStringLiteral("title"));
        set->Description = Content(s, QStringLiteral("description"));
    }
    return true;
}

TFlickrSet* TAdvFlickr::CreateSet(const QString& ATitle, const QString& ADescription, const QString& APrimaryPhotoID) {
    TFlickrParams params;
    if (!ATitle.isEmpty())
        params.append({QStringLiteral("title"), ATitle});
    if (!ADescription.isEmpty())
        params.append({QStringLiteral("description"), ADescription});
    // The photo must already be on the service, which is why AddPhotoToSet uploads first and
    // creates the set afterwards.
    if (!APrimaryPhotoID.isEmpty())
        params.append({QStringLiteral("primary_photo_id"), APrimaryPhotoID});
    const auto o = PerformPostURL(QStringLiteral("flickr.photosets.create"), params);
    if (!o)
        return nullptr;
    const QJsonObject s = o->value(QStringLiteral("photoset")).toObject();
    TFlickrSet* set = FSets.Add();
    set->ID = GetJSONProp(s, QStringLiteral("id"));
    set->Server = GetJSONProp(s, QStringLiteral("server"));
    set->Secret = GetJSONProp(s, QStringLiteral("secret"));
    set->Title = ATitle;
    set->Description = ADescription;
    return set;
}

// Adds a file to the set titled ATitle, creating that set when there is none. Title and
// description describe the set, so the photo is uploaded without them and takes its title from the
// file name. A new set gets the photo as its primary one and needs no AddPhoto.
TFlickrSet* TAdvFlickr::AddPhotoToSet(const QString& AFileName, const QString& ATitle, const QString& ADescription) {
    TFlickrPhoto* photo = UploadPhotoToStream(AFileName, QString(), QString());
    // Refreshes the sets before the search, so that one created elsewhere is found and not made
    // twice. It replaces FSets but leaves the photo stream alone, so photo remains valid.
    GetSets(QString());
    if (TFlickrSet* set = FindSetByTitle(ATitle)) {
        if (!photo || !set->AddPhoto(photo->ID))
            return nullptr;
        return set;
    }
    return photo ? CreateSet(ATitle, ADescription, photo->ID) : nullptr;
}

TFlickrSet* TAdvFlickr::AddFolderToSet(const QString& AFolder, const QString& ATitle, const QString& ADescription,
                                       int* Failed) {
    const QStringList files = FilesMatching(AFolder);
    // Starts as if every file had failed, which is the right count for the early return when the
    // first file does not get into a set. With five files that reports 5; after a good start the
    // real number replaces it.
    if (Failed)
        *Failed = int(files.size());
    if (files.isEmpty())
        return nullptr;
    // The first file finds or creates the set. The others go straight to set, which avoids
    // reloading the sets for each file and keeps this pointer valid during the loop.
    TFlickrSet* set = AddPhotoToSet(files.first(), ATitle, ADescription);
    if (!set)
        return nullptr;
    int failed = 0;
    for (qsizetype i = 1; i < files.size(); ++i)
        if (!set->AddAndUploadPhoto(files[i], QString(), QString()))
            ++failed;
    if (Failed)
        *Failed = failed;
    return set;
}

bool TAdvFlickr::GetGalleries(const QString& AUserID) {
    const auto o = PerformGetURL(QStringLiteral("flickr.galleries.getlist"),
                                 {{QStringLiteral("user_id"), AUserID.isEmpty() ? UserID : AUserID}});
    if (!o)
        return false;
    FGalleries.Clear();
    for (const QJsonValue& v : o->value(QStringLiteral("galleries")).toObject().value(QStringLiteral("gallery")).toArray()) {
        const QJsonObject g = v.toObject();
        TFlickrGallery* gallery = FGalleries.Add();
        gallery->ID = GetJSONProp(g, QStringLiteral("id"));
        gallery->URL = GetJSONProp(g, QStringLiteral("url"));
        gallery->Owner = GetJSONProp(g, QStringLiteral("owner"));
        gallery->DateCreate = GetJSONProp(g, QStringLiteral("date_create"));
        gallery->Title = Content(g, QStringLiteral("title"));
        gallery->Description = Content(g, QStringLiteral("description"));
    }
    return true;
}

TFlickrGallery* TAdvFlickr::CreateGallery(const QString& ATitle, const QString& ADescription) {
    TFlickrParams params;
    if (!ATitle.isEmpty())
        params.append({QStringLiteral("title"), ATitle});
    if (!ADescription.isEmpty())
        params.append({QStringLiteral("description"), ADescription});
    const auto o = PerformPostURL(QStringLiteral("flickr.galleries.create"), params);
    if (!o)
        return nullptr;
    const QJsonObject g = o->value(QStringLiteral("gallery")).toObject();
    TFlickrGallery* gallery = FGalleries.Add();
    gallery->ID = GetJSONProp(g, QStringLiteral("id"));
    gallery->URL = GetJSONProp(g, QStringLiteral("url"));
    // The title and description are the ones sent, not read back from the reply; a later
    // GetGalleries replaces them with the service's own.
    gallery->Title = ATitle;
    gallery->Description = ADescription;
    return gallery;
}

TFlickrSet* TAdvFlickr::FindSetByID(const QString& AID) const { return FindBy(FSets, &TFlickrSet::ID, AID); }
TFlickrSet* TAdvFlickr::FindSetByTitle(const QString& ATitle) const { return FindBy(FSets, &TFlickrSet::Title, ATitle); }
TFlickrSet* TAdvFlickr::FindSetByDescription(const QString& ADescription) const {
    return FindBy(FSets, &TFlickrSet::Description, ADescription);
}
TFlickrGallery* TAdvFlickr::FindGalleryByID(const QString& AID) const { return FindBy(FGalleries, &TFlickrGallery::ID, AID); }
TFlickrGallery* TAdvFlickr::FindGalleryByTitle(const QString& ATitle) const {
    return FindBy(FGalleries, &TFlickrGallery::Title, ATitle);
}
TFlickrGallery* TAdvFlickr::FindGalleryByDescription(const QString& ADescription) const {
    return FindBy(FGalleries, &TFlickrGallery::Description, ADescription);
}

TFlickrPhoto* TAdvFlickr::FindPhotoInStreamByID(const QString& AID) const { return FPhotoStream.FindByID(AID); }

// Covers only photos that GetPhotos or the adding methods have put into the sets. A set that has
// merely been listed has none, so null does not prove that the photo is in no set.
TFlickrPhoto* TAdvFlickr::FindPhotoInSetByID(const QString& AID) const {
    for (const auto& set : FSets)
        if (TFlickrPhoto* photo = set->Photos.FindByID(AID))
            return photo;
    return nullptr;
}

TFlickrPhoto* TAdvFlickr::FindPhotoInGalleryByID(const QString& AID) const {
    for (const auto& gallery : FGalleries)
        if (TFlickrPhoto* photo = gallery->Photos.FindByID(AID))
            return photo;
    return nullptr;
}

// The same photo can be present as separate items in the stream, in sets and in galleries. The
// stream's item is preferred, then that of the first matching set, then a gallery's; changes to
// the returned item do not reach the others.
TFlickrPhoto* TAdvFlickr::FindPhotoByID(const QString& AID) const {
    if (TFlickrPhoto* photo = FindPhotoInStreamByID(AID))
        return photo;
    if (TFlickrPhoto* photo = FindPhotoInSetByID(AID))
        return photo;
    return FindPhotoInGalleryByID(AID);
}

bool TAdvFlickr::DownloadPhoto(const QString& ATargetFile, const QString& APhotoURL) {
    HttpsGet(APhotoURL, ATargetFile, 0);
    return true;
}

} // namespace sharing
