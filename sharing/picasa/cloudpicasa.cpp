/*
 * Client for the Picasa web albums feeds: replies are read as JSON, while new and changed entries
 * are sent as Atom XML. Requests share the endpoint FHost, the access token and App.Key. GetAlbums
 * fills FAlbums, and ParsePhotoFeed fills either an album's photos or the search results. An album
 * needs its ID, from GetAlbums or CreateAlbum, before photos can be listed or uploaded. The lists
 * own their items, so refilling one ends the pointers taken from it earlier.
 */
#include "sharing/picasa/cloudpicasa.h"

#include "platform/rtl/numformat.h"
#include "sharing/cloudencoding.h"
#include "sharing/cloudjson.h"
#include "sharing/filemask.h"
#include "sharing/safefilename.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

namespace sharing {

namespace {

const TServiceEndpoint kPicasaHost{QStringLiteral("https"), QStringLiteral("picasaweb.google.com"), 443};

// Namespace names are compared as text and not fetched: they must keep "http" and their exact
// spelling even though the requests themselves go over https.
const QString kAtomNs = QStringLiteral("http://www.w3.org/2005/Atom");
const QString kMediaNs = QStringLiteral("http://search.yahoo.com/mrss/");
const QString kPhotoNs = QStringLiteral("http://schemas.google.com/photos/2007");
const QString kKindScheme = QStringLiteral("http://schemas.google.com/g/2005#kind");
const QString kGmlNs = QStringLiteral("http://www.opengis.net/gml");
const QString kGeoRssNs = QStringLiteral("http://www.georss.org/georss");

// The "$t" text under a key; nullopt when the key is missing.
std::optional<QString> TextOf(const QJsonObject& O, const QString& Key) {
    // Missing and empty differ for the callers: an empty "$t" clears a field, an absent key leaves
    // it as it was.
    if (!O.contains(Key))
        return std::nullopt;
    const QJsonValue v = O.value(Key);
    // Reads both the wrapped form {"title":{"$t":"Trip"}} and a plain "title":"Trip"; a plain
    // number becomes text through QVariant.
    return v.isObject() ? v.toObject().value(QStringLiteral("$t")).toVariant().toString() : v.toVariant().toString();
}

// Leaves Field alone when the key is missing, so a reply can be read over an object that already
// holds values.
void Take(const QJsonObject& O, const QString& Key, QString& Field) {
    if (const auto t = TextOf(O, Key))
        Field = *t;
}

void TakeDate(const QJsonObject& O, const QString& Key, TDateTime& Field) {
    if (const auto t = TextOf(O, Key))
        Field = IsoToDateTime(*t);
}

QString Escaped(const QString& Text) { return Text.toHtmlEscaped(); }

QString Number(double Value) { return QString::fromStdString(platform::FloatToStr(Value)); }

// Gives nullopt for a reply that does not parse as a JSON object. The callers that read feeds see
// no HTTP status, so this is how they notice a failed request.
std::optional<QJsonObject> ReplyObject(const QByteArray& Reply) {
    const QJsonDocument doc = QJsonDocument::fromJson(TrimJSON(Reply));
    if (!doc.isObject())
        return std::nullopt;
    return doc.object();
}

} // namespace

// Reads an "author" object of a photo or comment. The ID taken here later names the user in the
// path that GetComments requests.
void TPicasaUser::FromJSON(const QJsonObject& jo) {
    Take(jo, QStringLiteral("name"), FullName);
    Take(jo, QStringLiteral("gphoto$nickname"), NickName);
    Take(jo, QStringLiteral("gphoto$user"), ID);
}

void TPicasaAlbum::FromJSON(const QJsonObject& jo) {
    Take(jo, QStringLiteral("gphoto$id"), ID);
    Take(jo, QStringLiteral("title"), Title);
    Take(jo, QStringLiteral("summary"), Summary);
    TakeDate(jo, QStringLiteral("updated"), Updated);
    // Missing levels turn into empty objects and arrays in Qt's JSON classes, so the chain needs
    // no checks between its steps; an album without a cover keeps its ImageURL.
    const QJsonArray content =
        jo.value(QStringLiteral("media$group")).toObject().value(QStringLiteral("media$content")).toArray();
    if (!content.isEmpty())
        ImageURL = content.first().toObject().value(QStringLiteral("url")).toString();
}

void TPicasaPhoto::FromJSON(const QJsonObject& jo) {
    Take(jo, QStringLiteral("gphoto$id"), ID);
    Take(jo, QStringLiteral("gphoto$albumid"), AlbumID);
    Take(jo, QStringLiteral("title"), FileName);
    Take(jo, QStringLiteral("summary"), Summary);
    TakeDate(jo, QStringLiteral("updated"), Updated);
    if (jo.contains(QStringLiteral("content")))
        ImageURL = jo.value(QStringLiteral("content")).toObject().value(QStringLiteral("src")).toString();
    if (jo.contains(QStringLiteral("media$group"))) {
        const QJsonObject group = jo.value(QStringLiteral("media$group")).toObject();
        // An empty text has to be caught first, since splitting it would give one empty tag
        // instead of none.
        if (const auto tags = TextOf(group, QStringLiteral("media$keywords")))
            Tags = tags->isEmpty() ? QStringList() : tags->split(QLatin1Char(','));
        const QJsonArray thumbs = group.value(QStringLiteral("media$thumbnail")).toArray();
        if (!thumbs.isEmpty())
            ThumbnailURL = thumbs.first().toObject().value(QStringLiteral("url")).toString();
    }
    const QJsonObject point =
        jo.value(QStringLiteral("georss$where")).toObject().value(QStringLiteral("gml$Point")).toObject();
    // Latitude comes first: "48.2 16.37" gives Latitude 48.2 and Longitude 16.37. With any other
    // number of parts both stay unchanged, and a part that is no number keeps its old value.
    if (const auto pos = TextOf(point, QStringLiteral("gml$pos"))) {
        const QStringList parts = pos->split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (parts.size() == 2) {
            Latitude = platform::StrToFloatDef(parts[0].toStdString(), Latitude);
            Longitude = platform::StrToFloatDef(parts[1].toStdString(), Longitude);
        }
    }
    // Several authors are read into the same object, so a later one overwrites the fields it has
    // in common with an earlier one.
    for (const QJsonValue& a : jo.value(QStringLiteral("author")).toArray())
        Author.FromJSON(a.toObject());
}

void TPicasaPhoto::Assign(const TPicasaPhoto& Source) {
    ID = Source.ID;
    FileName = Source.FileName;
    Summary = Source.Summary;
    ImageURL = Source.ImageURL;
    Comments.Assign(Source.Comments);
    Latitude = Source.Latitude;
    Longitude = Source.Longitude;
}

void TPicasaAlbum::Assign(const TPicasaAlbum& Source) {
    ID = Source.ID;
    Title = Source.Title;
    Summary = Source.Summary;
    Updated = Source.Updated;
    Photos.Assign(Source.Photos);
    ImageURL = Source.ImageURL;
}

// The scope is built from the same base address as the requests, so both follow the endpoint that
// ServiceEndpoint returns.
TAdvPicasa::TAdvPicasa() : FHost(ServiceEndpoint(QStringLiteral("Picasa"), kPicasaHost)) {
    APIBase = FHost.Url();
    Scopes << APIBase + QStringLiteral("/data/");
}

TAdvPicasa::~TAdvPicasa() = default;

uint32_t TAdvPicasa::GetVersionNr() const { return 1u << 24; }

// Begins with "?", so it can only follow a bare path. Calls with further parameters, such as
// GetComments and SearchPhotos, write their whole query themselves.
QString TAdvPicasa::KeyQuery() const { return QStringLiteral("?alt=json&key=") + App.Key; }

// "default" stands for the user the access token belongs to, so an empty User means the signed-in
// one.
QString TAdvPicasa::FeedPath(const QString& User) const {
    return QStringLiteral("/data/feed/api/user/") + (User.isEmpty() ? QStringLiteral("default") : URLEncode(User));
}

// A feed must come back: an error page that merely mentions the feed's path does not count.
bool TAdvPicasa::TestTokens() {
    const auto o = ReplyObject(GetFrom(FHost, FeedPath(QString()) + KeyQuery(), BearerHeaders(true)));
    return o && o->value(QStringLiteral("feed")).isObject();
}

// The old albums are dropped before the request is sent: a failure leaves FAlbums empty, and album
// pointers obtained earlier are no longer valid whatever the result.
bool TAdvPicasa::GetAlbums(const QString& User) {
    FAlbums.Clear();
    const auto o = ReplyObject(GetFrom(FHost, FeedPath(User) + KeyQuery(), BearerHeaders(true)));
    if (!o || !o->contains(QStringLiteral("feed")))
        return false;
    const QJsonObject feed = o->value(QStringLiteral("feed")).toObject();
    if (!feed.value(QStringLiteral("entry")).isArray())
        return false;
    for (const QJsonValue& e : feed.value(QStringLiteral("entry")).toArray())
        FAlbums.Add()->FromJSON(e.toObject());
    return true;
}

// Sends the title and summary, then reads the service's entry back into the same object. That
// gives Album the ID which uploads, GetPhotos and DeleteAlbum put in their paths. When the reply
// has no entry, Album is left as it was.
bool TAdvPicasa::CreateAlbum(TPicasaAlbum* Album) {
    const TCoreCloudHeaders headers =
        HeaderEntries({{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + Token_Access},
                       {QStringLiteral("Content-Type"), QStringLiteral("application/atom+xml;")},
                       {QStringLiteral("charset"), QStringLiteral("UTF-8")},
                       {QStringLiteral("type"), QStringLiteral("feed")}});
    QByteArray reply;
    PostTo(FHost, FeedPath(QString()) + KeyQuery(), headers, AlbumEntry(*Album).toUtf8(), reply);
    const auto o = ReplyObject(reply);
    if (!o || !o->value(QStringLiteral("entry")).isObject())
        return false;
    Album->FromJSON(o->value(QStringLiteral("entry")).toObject());
    return !Album->ID.isEmpty();
}

// Path continues after "albumid/" and must already be encoded: "12" deletes an album,
// "12/photoid/34" one photo in it. Scheme and Port are set first because HttpsDelete is given just
// the host and path. If-Match "*" deletes whichever version the service holds, as no version tag
// is kept here. The local object stays in its list, so the caller has to remove it.
bool TAdvPicasa::DeleteEntry(const QString& Path) {
    Scheme = FHost.Scheme;
    Port = FHost.Port;
    QByteArray reply;
    const TCoreCloudHeaders headers = HeaderEntries(
        {{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + Token_Access}, {QStringLiteral("If-Match"), QStringLiteral("*")}});
    return HttpsDelete(FHost.Host, QStringLiteral("/data/entry/api/user/default/albumid/") + Path +
                                       QStringLiteral("?key=") + App.Key,
                       headers, {}, reply) == 200;
}

bool TAdvPicasa::DeleteAlbum(TPicasaAlbum* Album) { return DeleteEntry(URLEncode(Album->ID)); }

// Returns the album's own list, not a copy: the next call for this album empties and refills it,
// and photo pointers from the earlier call end there. A failed request shows as an empty list.
TPicasaPhotos& TAdvPicasa::GetPhotos(TPicasaAlbum* Album, const QString& User) {
    ParsePhotoFeed(GetFrom(FHost, FeedPath(User) + QStringLiteral("/albumid/") + URLEncode(Album->ID) + KeyQuery(),
                                  BearerHeaders(true)),
                   Album->Photos);
    return Album->Photos;
}

// True means that the feed links to a next page, not that parsing worked: a bad reply and a last
// page both give false. Photos is emptied in either case, so old results never mix with new ones.
bool TAdvPicasa::ParsePhotoFeed(const QByteArray& Reply, TPicasaPhotos& Photos) {
    Photos.Clear();
    const auto o = ReplyObject(Reply);
    if (!o || !o->value(QStringLiteral("feed")).isObject())
        return false;
    const QJsonObject feed = o->value(QStringLiteral("feed")).toObject();
    bool next = false;
    for (const QJsonValue& l : feed.value(QStringLiteral("link")).toArray())
        next = next || l.toObject().value(QStringLiteral("rel")).toString() == QLatin1String("next");
    for (const QJsonValue& e : feed.value(QStringLiteral("entry")).toArray())
        Photos.Add()->FromJSON(e.toObject());
    return next;
}

// Posts the photo's description and its file in one multipart request and adds the photo from the
// reply to Album, which owns it. Null is returned when OnBeforeAddPhoto refuses, and then
// OnAfterAddPhoto is not called. Null is also returned when the reply holds no entry, but then
// OnAfterAddPhoto does run and receives that null, so its handler must expect it.
TPicasaPhoto* TAdvPicasa::UploadPhoto(TPicasaAlbum* Album, const QString& FileName, const QString& Summary,
                                      const QString& Tags, double Latitude, double Longitude) {
    bool allow = true;
    if (OnBeforeAddPhoto)
        OnBeforeAddPhoto(this, FileName, allow);
    if (!allow)
        return nullptr;
    // The title is the file's name: the folder of a prepared copy says who the user is.
    const QString title = QFileInfo(FileName).fileName();
    const QStringList tags = Tags.isEmpty() ? QStringList() : Tags.split(QLatin1Char(','));
    const QByteArray boundary = Boundary().toLatin1();
    // The line before the first boundary is a preamble that MIME readers ignore. The text stops
    // after the blank line that ends the photo part's headers, because the file's bytes have to
    // come next; HttpsPut gets the folder and name for them.
    const QByteArray data = "\r\nMedia multipart posting\r\n--" + boundary +
                            "\r\nContent-Type: application/atom+xml\r\n\r\n" +
                            PhotoEntry(title, Summary, tags, Latitude, Longitude).toUtf8() + "\r\n--" + boundary +
                            "\r\nContent-Type: " + GetMimeType(FileName).toLatin1() + "\r\n\r\n";
    const QFileInfo info(FileName);
    Scheme = FHost.Scheme;
    Port = FHost.Port;
    const QByteArray reply =
        HttpsPut(FHost.Url(QStringLiteral("/data/feed/api/user/default/albumid/") + URLEncode(Album->ID) + KeyQuery()),
                 info.path(), info.fileName(),
                 HeaderEntries({{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + Token_Access},
                                {QStringLiteral("MIME-version"), QStringLiteral("1.0")}}),
                 data, THTTPCommand::hcPostMultiPartRelated);
    TPicasaPhoto* photo = nullptr;
    const auto o = ReplyObject(reply);
    if (o && o->value(QStringLiteral("entry")).isObject()) {
        photo = Album->Photos.Add();
        photo->FromJSON(o->value(QStringLiteral("entry")).toObject());
    }
    if (OnAfterAddPhoto)
        OnAfterAddPhoto(this, FileName, photo);
    return photo;
}

// Sends title, summary, tags and position together as they stand in Photo, not just what changed.
// Start from a photo read from a feed, so that AlbumID and ID are set and the other fields hold
// current values. If-Match "*" overwrites whichever version the service holds.
bool TAdvPicasa::UpdatePhoto(TPicasaPhoto* Photo) {
    Scheme = FHost.Scheme;
    Port = FHost.Port;
    const TCoreCloudHeaders headers =
        HeaderEntries({{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + Token_Access},
                       {QStringLiteral("Content-Type"), QStringLiteral("application/atom+xml;")},
                       {QStringLiteral("charset"), QStringLiteral("UTF-8")},
                       {QStringLiteral("If-Match"), QStringLiteral("*")},
                       {QStringLiteral("type"), QStringLiteral("entry")}});
    QByteArray reply;
    return HttpsUpdate(FHost.Host,
                       QStringLiteral("/data/entry/api/user/default/albumid/") + URLEncode(Photo->AlbumID) +
                           QStringLiteral("/photoid/") + URLEncode(Photo->ID) + QStringLiteral("?v=2&key=") + App.Key,
                       headers,
                       PhotoEntry(Photo->FileName, Photo->Summary, Photo->Tags, Photo->Latitude, Photo->Longitude).toUtf8(),
                       reply) == 200;
}

// The path names the photo's author, so that comments on another user's photo from a search can be
// found; without an author ID it falls back to "default". The list is cleared first, and a reply
// that is no JSON object leaves it empty.
TPicasaComments& TAdvPicasa::GetComments(TPicasaPhoto* Photo) {
    Photo->Comments.Clear();
    const auto o = ReplyObject(GetFrom(FHost,
                                       FeedPath(Photo->Author.ID) + QStringLiteral("/albumid/") + URLEncode(Photo->AlbumID) +
                                           QStringLiteral("/photoid/") + URLEncode(Photo->ID) +
                                           QStringLiteral("?kind=comment&alt=json&key=") + App.Key,
                                       BearerHeaders(true)));
    if (!o)
        return Photo->Comments;
    for (const QJsonValue& v : o->value(QStringLiteral("feed")).toObject().value(QStringLiteral("entry")).toArray()) {
        const QJsonObject e = v.toObject();
        TPicasaComment* comment = Photo->Comments.Add();
        Take(e, QStringLiteral("gphoto$id"), comment->ID);
        Take(e, QStringLiteral("title"), comment->Title);
        Take(e, QStringLiteral("content"), comment->Text);
        TakeDate(e, QStringLiteral("published"), comment->PublishDate);
        for (const QJsonValue& a : e.value(QStringLiteral("author")).toArray())
            comment->Author.FromJSON(a.toObject());
    }
    return Photo->Comments;
}

// The two IDs are encoded one by one, so that the slashes between the path's parts stay slashes.
bool TAdvPicasa::DeletePhoto(TPicasaPhoto* Photo) {
    return DeleteEntry(URLEncode(Photo->AlbumID) + QStringLiteral("/photoid/") + URLEncode(Photo->ID));
}

// Without a TargetFile the photo goes under its own name, made fit for a file name, relative to
// the current directory. OnAfterDownloadPhoto gets the photo's FileName, not the path written to,
// and does not run when the download was refused.
void TAdvPicasa::DownloadPhoto(const QString& TargetFile, TPicasaPhoto* Photo) {
    QString target = TargetFile.isEmpty() ? SafeFileName(Photo->FileName) : TargetFile;
    bool allow = true;
    if (OnBeforeDownloadPhoto)
        OnBeforeDownloadPhoto(this, Photo, target, allow);
    if (!allow)
        return;
    HttpsGet(Photo->ImageURL, target, 0);
    if (OnAfterDownloadPhoto)
        OnAfterDownloadPhoto(this, Photo, Photo->FileName);
}

void TAdvPicasa::DownloadToFolder(const QString& Folder, const TPicasaPhotos& Photos) {
    QDir().mkpath(Folder);
    QSet<QString> used;
    for (int i = 0; i < Photos.Count(); ++i) {
        TPicasaPhoto* photo = Photos.Items(i);
        const QString name = SafeFileName(photo->FileName);
        const QString suffix = QFileInfo(name).suffix();
        // The extra 1 is the dot: "a.tar.gz" has suffix "gz", so the stem is 8 - 2 - 1 = 5
        // characters, "a.tar". A number added to the stem then leaves the file type readable.
        const QString stem = suffix.isEmpty() ? name : name.left(name.size() - suffix.size() - 1);
        const QString ext = suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix;
        QString file = stem + ext;
        // Photos in an album may share a title. With "a.jpg" at positions 0 and 3, the second is
        // saved as "a(3).jpg" and does not overwrite the first.
        if (used.contains(file))
            file = stem + QStringLiteral("(%1)").arg(i) + ext;
        used.insert(file);
        DownloadPhoto(QDir(Folder).filePath(file), photo);
    }
}

// Looks only at the albums already in FAlbums, by exact title, and the first match wins. Call
// GetAlbums before AddFolderToAlbum, or an album that exists on the service is not found and
// another is created.
TPicasaAlbum* TAdvPicasa::FindAlbumByTitle(const QString& AlbumTitle) const {
    for (const auto& a : FAlbums)
        if (a->Title == AlbumTitle)
            return a.get();
    return nullptr;
}

TPicasaAlbum* TAdvPicasa::AddFolderToAlbum(const QString& Folder, const QString& Title, const QString& Summary) {
    const QStringList files = FilesMatching(Folder.left(Folder.lastIndexOf(QLatin1Char('/')) + 1) + QStringLiteral("*"));
    if (files.isEmpty())
        return nullptr;
    TPicasaAlbum* album = FindAlbumByTitle(Title);
    if (!album) {
        album = FAlbums.Add();
        album->Title = Title;
        album->Summary = Summary;
        CreateAlbum(album);
    }
    // The two -1 values tell PhotoEntry that there is no position. A file that is refused or gets
    // no entry back does not stop the ones after it.
    for (const QString& file : files)
        UploadPhoto(album, file, QString(), QString(), -1, -1);
    return album;
}

// Page counts from 0 but the service's start-index from 1: Page 2 with PageSize 20 starts at 41.
// The product is taken in 64 bits so that a high page cannot overflow int. The result is the
// number of photos on this page, not of all matches, and the photos replace those of the previous
// search.
int TAdvPicasa::SearchPhotos(const QString& Keywords, bool& MoreResults, int Page, int PageSize) {
    const QString query = QStringLiteral("?alt=json&kind=photo&q=") + URLEncode(Keywords) +
                          QStringLiteral("&max-results=%1&start-index=%2").arg(PageSize).arg(int64_t(Page) * PageSize + 1);
    MoreResults = ParsePhotoFeed(GetFrom(FHost, QStringLiteral("/data/feed/api/all") + query, BearerHeaders(true)),
                                 FSearchResults);
    return FSearchResults.Count();
}

// Title and summary are escaped, so "&" and "<" keep the XML well formed, and joined outside
// arg(), so a "%1" typed by the user is not taken for a placeholder.
QString TAdvPicasa::AlbumEntry(const TPicasaAlbum& Album) {
    return QStringLiteral("<entry xmlns='%1' xmlns:media='%2' xmlns:gphoto='%3'>\r\n").arg(kAtomNs, kMediaNs, kPhotoNs) +
           QStringLiteral("<title type='text'>") + Escaped(Album.Title) + QStringLiteral("</title>\r\n") +
           QStringLiteral("<summary type='text'>") + Escaped(Album.Summary) + QStringLiteral("</summary>\r\n") +
           QStringLiteral("<category scheme='%1' term='%2#album'></category>\r\n").arg(kKindScheme, kPhotoNs) +
           QStringLiteral("</entry>\r\n");
}

QString TAdvPicasa::PhotoEntry(const QString& Title, const QString& Summary, const QStringList& Tags, double Latitude,
                               double Longitude) {
    QString e = QStringLiteral("<entry xmlns='%1' xmlns:media='%2' xmlns:gml='%3' xmlns:georss='%4'>\r\n")
                    .arg(kAtomNs, kMediaNs, kGmlNs, kGeoRssNs) +
                QStringLiteral("<title>") + Escaped(Title) + QStringLiteral("</title>\r\n") + QStringLiteral("<summary>") +
                Escaped(Summary) + QStringLiteral("</summary>\r\n") + QStringLiteral("<media:group>\r\n") +
                QStringLiteral("  <media:keywords>") + Escaped(Tags.join(QLatin1Char(','))) +
                QStringLiteral("</media:keywords>\r\n") + QStringLiteral("</media:group>\r\n");
    // The position is written only when neither value is exactly -1, the mark for none. Latitude,
    // a space, then longitude is the order in which TPicasaPhoto::FromJSON reads it back.
    if (Latitude != -1 && Longitude != -1)
        e += QStringLiteral("<georss:where>\r\n  <gml:Point>\r\n    <gml:pos>") + Number(Latitude) + QLatin1Char(' ') +
             Number(Longitude) + QStringLiteral("</gml:pos>\r\n  </gml:Point>\r\n</georss:where>\r\n");
    // The category tells the service what kind of entry this is: the term ends in "#photo" here
    // and in "#album" in AlbumEntry.
    e += QStringLiteral("<category scheme=\"%1\" term=\"%2#photo\"/>\r\n").arg(kKindScheme, kPhotoNs) +
         QStringLiteral("</entry>\r\n");
    return e;
}

} // namespace sharing
