#pragma once
// TAdvPicasa: the web-albums data interface over the Google sign-in (TCloudGoogle): lists and
// creates albums, uploads photos into an album, reads an album's photos, updates and deletes
// photos and albums, and downloads photo files. Replies are the service's Atom feeds as JSON
// ("alt=json"); the access token travels as a bearer header. Host: "Services\Picasa\Endpoint".
#include "sharing/clouddates.h"
#include "sharing/google/cloudgoogle.h"
#include "sharing/ownedlist.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace sharing {

struct TPicasaUser {
    QString ID, NickName, FullName;
    void FromJSON(const QJsonObject& jo);
};

struct TPicasaComment {
    QString ID, Title, Text;
    TDateTime PublishDate = 0;
    TPicasaUser Author;
    void Assign(const TPicasaComment& Source) { *this = Source; }
    QString DisplayText() const { return Title; }
};
using TPicasaComments = TOwnedList<TPicasaComment>;

struct TPicasaPhoto {
    QString ID, AlbumID, FileName, Summary, ImageURL, ThumbnailURL;
    TDateTime Updated = 0;
    QStringList Tags;
    double Latitude = -1, Longitude = -1;  // -1: none
    TPicasaUser Author;
    TPicasaComments Comments;
    void FromJSON(const QJsonObject& jo);
    // Takes ID, FileName, Summary, ImageURL, the comments (copied) and the location of Source.
    void Assign(const TPicasaPhoto& Source);
    QString DisplayText() const { return Summary; }
};
using TPicasaPhotos = TOwnedList<TPicasaPhoto>;

struct TPicasaAlbum {
    QString ID, Title, Summary, ImageURL;
    TDateTime Updated = 0;
    TPicasaPhotos Photos;
    void FromJSON(const QJsonObject& jo);
    // Takes ID, Title, Summary, Updated, ImageURL and the photos (copied) of Source.
    void Assign(const TPicasaAlbum& Source);
    QString DisplayText() const { return Summary; }
};
using TPicasaAlbums = TOwnedList<TPicasaAlbum>;

class TAdvPicasa : public TCloudGoogle {
public:
    TAdvPicasa();
    ~TAdvPicasa() override;

    QString APIBase;  // scheme and host (and port), no trailing slash
    QString UserID, UserName;
    TPicasaAlbums& Albums() { return FAlbums; }

    std::function<void(TAdvPicasa* Sender, const QString& FileName, bool& Allow)> OnBeforeAddPhoto;
    std::function<void(TAdvPicasa* Sender, const QString& FileName, TPicasaPhoto* Photo)> OnAfterAddPhoto;
    std::function<void(TAdvPicasa* Sender, TPicasaPhoto* Photo, QString& FileName, bool& Allow)> OnBeforeDownloadPhoto;
    std::function<void(TAdvPicasa* Sender, TPicasaPhoto* Photo, const QString& FileName)> OnAfterDownloadPhoto;

    uint32_t GetVersionNr() const override;  // 1.0.0.0
    // True when the album feed of the signed-in user comes back.
    bool TestTokens() override;

    // Replaces Albums with the user's ("default" when empty); false when no album list came back.
    bool GetAlbums(const QString& UserID = QString());
    // Creates Album on the service and fills in its ID and the rest from the reply; true when the
    // service made it (the ID is then set).
    bool CreateAlbum(TPicasaAlbum* Album);
    bool DeleteAlbum(TPicasaAlbum* Album);
    // Fills the album's photos (empty when no feed came back) and returns them.
    TPicasaPhotos& GetPhotos(TPicasaAlbum* Album, const QString& UserID = QString());
    // Uploads the file into the album; the photo's title is the file's name (never its folder).
    // The new photo (owned by Album->Photos), or nullptr when the service did not take it.
    TPicasaPhoto* UploadPhoto(TPicasaAlbum* Album, const QString& FileName, const QString& Summary,
                              const QString& Tags, double Latitude, double Longitude);
    bool UpdatePhoto(TPicasaPhoto* Photo);
    // Replaces the photo's comments with those at the service (its author's feed, "default" when
    // the author is not known) and returns them; empty when no feed came back.
    TPicasaComments& GetComments(TPicasaPhoto* Photo);
    bool DeletePhoto(TPicasaPhoto* Photo);
    // Downloads the photo into TargetFile; empty: the photo's title made a safe plain file name.
    void DownloadPhoto(const QString& TargetFile, TPicasaPhoto* Photo);
    // Downloads the photos into Folder (made with its parents) under names made safe from their
    // titles; a name used twice gets "(index)" before its extension.
    void DownloadToFolder(const QString& Folder, const TPicasaPhotos& Photos);
    TPicasaAlbum* FindAlbumByTitle(const QString& AlbumTitle) const;
    // Uploads every file of the folder of Folder (the text up to its last "/") into the album
    // titled Title, made with Summary when the user has none in Albums. The album, or nullptr
    // when the folder has no file.
    TPicasaAlbum* AddFolderToAlbum(const QString& Folder, const QString& Title, const QString& Summary);
    // Public photos matching Keywords, PageSize per page from page 0; fills SearchResults and
    // returns their number, MoreResults telling whether a next page exists.
    int SearchPhotos(const QString& Keywords, bool& MoreResults, int Page, int PageSize);
    const TPicasaPhotos& SearchResults() const { return FSearchResults; }

    // The Atom entries sent for an album and a photo (text escaped).
    static QString AlbumEntry(const TPicasaAlbum& Album);
    static QString PhotoEntry(const QString& Title, const QString& Summary, const QStringList& Tags,
                              double Latitude, double Longitude);
    // Fills Photos from a photo feed; true when the feed has a next page.
    static bool ParsePhotoFeed(const QByteArray& Reply, TPicasaPhotos& Photos);

private:
    QString KeyQuery() const;  // "?alt=json&key=" + client id
    QString FeedPath(const QString& UserID) const;
    // DELETE of an album or photo entry below ".../albumid/"; true on status 200.
    bool DeleteEntry(const QString& Path);
    TServiceEndpoint FHost;
    TPicasaAlbums FAlbums;
    TPicasaPhotos FSearchResults;
};

} // namespace sharing
