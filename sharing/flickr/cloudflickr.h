#pragma once
// TAdvFlickr: signs in to the photo service with OAuth 1.0a, calls its REST interface and uploads
// photos. Every request goes over https to the web host ("Services\Flickr\Endpoint") or the API
// host ("Services\FlickrAPI\Endpoint"), signed with HMAC-SHA1 over the address actually used and
// the percent-encoded parameters. The sign-in's callback is a listener on 127.0.0.1
// ("Services\Flickr" "CallbackPort", 8888 by default); the verifier is read from the address the
// sign-in window reaches there.
#include "sharing/cloudbase.h"
#include "sharing/ownedlist.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

class QUrl;

namespace sharing {

class TAdvFlickr;
class TLoopbackListener;

// Name and value pairs of a request, in order.
using TFlickrParams = QList<std::pair<QString, QString>>;

// A list of the client's photos, sets or galleries: every item made in it, copies included,
// belongs to this list and to its client (never to the list or client it was copied from).
template <typename T>
class TFlickrList : public TOwnedList<T> {
public:
    explicit TFlickrList(TAdvFlickr* Owner) : FOwner(Owner) {}
    T* Add() { return TOwnedList<T>::Add(FOwner, this); }
    T* Insert(int Index) { return TOwnedList<T>::Insert(Index, FOwner, this); }
    // Copies of Source's items, each made by the item's Assign.
    void Assign(const TFlickrList& Source) { TOwnedList<T>::Assign(Source, FOwner, this); }

    int Tag = 0;  // the caller's own number

private:
    TAdvFlickr* FOwner;
};

// A photo's sizes, tags or comments.
template <typename T>
struct TFlickrItems : TOwnedList<T> {
    int Tag = 0;  // the caller's own number
};

struct TFlickrSize {
    QString Size;  // the size's label
    int Width = 0, Height = 0;
    QString URL, DownloadURL;
    // Takes the label, width, height and URL of Source; the download URL stays.
    void Assign(const TFlickrSize& Source);
};
using TFlickrSizes = TFlickrItems<TFlickrSize>;

struct TFlickrTag {
    // Value: the text sent; GetTags reads it in the service's own form (lower case, letters and
    // digits only), not as it was typed.
    QString ID, Author, Value;
    int Tag = 0;  // the caller's own number
    void Assign(const TFlickrTag& Source) { *this = Source; }
};
using TFlickrTags = TFlickrItems<TFlickrTag>;

struct TFlickrComment {
    QString ID, Author, AuthorName, DateCreate, Value;
    int Tag = 0;  // the caller's own number
    // Takes everything of Source but the date.
    void Assign(const TFlickrComment& Source);
};
using TFlickrComments = TFlickrItems<TFlickrComment>;

class TFlickrPhoto {
public:
    // Photos: the list that holds the photo (Remove takes it out of there).
    explicit TFlickrPhoto(TAdvFlickr* Owner, TOwnedList<TFlickrPhoto>* Photos = nullptr)
        : FOwner(Owner), FPhotos(Photos) {}

    QString ID, Secret, Owner, Server, Title, Description;
    int Tag = 0;  // the caller's own number
    double Latitude = 0, Longitude = 0;
    TFlickrSizes Sizes;
    TFlickrTags Tags;
    TFlickrComments Comments;

    // Takes the ID, owner and secret of Source and copies of its sizes, comments and tags; the
    // title, description, server and location stay.
    void Assign(const TFlickrPhoto& Source);

    bool GetInfo();   // title and description
    bool GetSizes();
    bool GetComments();
    bool GetGeoLocation();
    // Sends the location with "." as decimal separator whatever the user's locale.
    bool SetGeoLocation(double Lat, double Lon);
    bool SetMeta();
    // Replaces Tags with the photo's tags at the service (ID, author and text of each).
    bool GetTags();
    // The tags' values joined by blanks (none sent when there are no tags).
    bool SetTags();
    // Deletes the photo at the service; on success it leaves its list and is freed.
    bool Remove();

    // Downloads the size of that label (ignoring case; the sizes must be loaded) into ATargetFile,
    // or, when empty, a file named after the title (made a safe plain name) + ".jpg". The download
    // events may change the target or refuse it. False when refused or there is no such size.
    bool Download(const QString& ASize, const QString& ATargetFile);
    // The same with the largest or smallest size, loading the sizes when none are loaded.
    bool DownloadLargest(const QString& ATargetFile);
    bool DownloadSmallest(const QString& ATargetFile);
    // The download address of the largest or smallest size (the sizes loaded first when none
    // are); empty without sizes.
    QString URLLargest();
    QString URLSmallest();

private:
    const TFlickrSize* LoadedSize(bool Largest);
    bool DoDownload(const QString& URL, const QString& TargetFile);
    TAdvFlickr* FOwner;
    TOwnedList<TFlickrPhoto>* FPhotos;
};

// The photos of a stream, a set or a gallery.
class TFlickrPhotos : public TFlickrList<TFlickrPhoto> {
public:
    using TFlickrList::TFlickrList;
    // The first photo with that ID, or nullptr.
    TFlickrPhoto* FindByID(const QString& AID) const;
    // Downloads the largest size of each photo into AFolder (made with its parents) under its
    // title made a safe plain name, + ".jpg"; a title used twice gets "(index)". True when every
    // photo was downloaded.
    bool DownloadToFolder(const QString& AFolder);
};

class TFlickrSet {
public:
    // Sets: the list that holds the set (Remove takes it out of there).
    explicit TFlickrSet(TAdvFlickr* Owner, TOwnedList<TFlickrSet>* Sets = nullptr)
        : Photos(Owner), FOwner(Owner), FSets(Sets) {}
    QString ID, Title, Description, Primary, Secret, Server;
    int Tag = 0;  // the caller's own number
    TFlickrPhotos Photos;  // the photos belong to the set's client
    TFlickrComments Comments;

    // Takes the title, description, ID, server, primary photo and secret of Source and copies of
    // its photos and comments.
    void Assign(const TFlickrSet& Source);

    bool GetPhotos();
    bool GetComments();
    // Deletes the set at the service; on success it leaves the client's Sets and is freed.
    bool Remove();
    // Adds the photo of that ID to the set at the service; true when the service took it. With
    // Created, a photo of that ID is also added to Photos and handed back there (else nullptr).
    bool AddPhoto(const QString& APhotoID, TFlickrPhoto** Created = nullptr);
    // Adds APhoto by its ID without a local copy; APhoto, or nullptr when it was not added.
    TFlickrPhoto* AddPhoto(TFlickrPhoto* APhoto);
    // Uploads the file to the stream and adds it; the set's new photo, or nullptr.
    TFlickrPhoto* AddAndUploadPhoto(const QString& AFileName, const QString& ATitle, const QString& ADescription);
    // AddAndUploadPhoto of every file matching the mask, without title and description; the number
    // of files that did not go in.
    int AddFolder(const QString& AFolder);
    bool DownloadToFolder(const QString& AFolder) { return Photos.DownloadToFolder(AFolder); }

private:
    TAdvFlickr* FOwner;
    TOwnedList<TFlickrSet>* FSets;
};
using TFlickrSets = TFlickrList<TFlickrSet>;

class TFlickrGallery {
public:
    // The list that holds the gallery plays no part: galleries are not deleted through it.
    explicit TFlickrGallery(TAdvFlickr* Owner, TOwnedList<TFlickrGallery>* /*Galleries*/ = nullptr)
        : Photos(Owner), FOwner(Owner) {}
    QString ID, Title, Description, URL, Owner, DateCreate;
    int Tag = 0;  // the caller's own number
    TFlickrPhotos Photos;  // the photos belong to the gallery's client

    // Takes the title, description, ID, date, URL and owner of Source; the photos stay.
    void Assign(const TFlickrGallery& Source);

    bool GetPhotos();
    // As TFlickrSet's; the local photo is made only when the service names it in its reply.
    bool AddPhoto(const QString& APhotoID, TFlickrPhoto** Created = nullptr);
    TFlickrPhoto* AddPhoto(TFlickrPhoto* APhoto);
    bool DownloadToFolder(const QString& AFolder) { return Photos.DownloadToFolder(AFolder); }

private:
    TAdvFlickr* FOwner;
};
using TFlickrGalleries = TFlickrList<TFlickrGallery>;

class TAdvFlickr : public TCloudBase {
public:
    TAdvFlickr();
    ~TAdvFlickr() override;

    QString CallBackURL;  // "http://127.0.0.1:<port>"
    QString Verifier;
    QString UserID, UserName;
    TServiceEndpoint WebHost, ApiHost;

    std::function<void(TAdvFlickr* Sender, const QString& FileName, bool& Allow)> OnBeforeAddPhoto;
    std::function<void(TAdvFlickr* Sender, const QString& FileName, TFlickrPhoto* Photo)> OnAfterAddPhoto;
    std::function<void(TAdvFlickr* Sender, TFlickrPhoto* Photo, QString& FileName, bool& Allow)> OnBeforeDownloadPhoto;
    std::function<void(TAdvFlickr* Sender, TFlickrPhoto* Photo, const QString& FileName)> OnAfterDownloadPhoto;

    uint32_t GetVersionNr() const override;  // 1.0.0.1
    // Request token, the sign-in window on the authorisation page, access token. Without a request
    // token whose callback the service confirmed, OnAccessDenied fires and no window is shown.
    // Raises the listener's error when the callback port cannot be bound.
    void DoAuth() override;
    bool TestTokens() override;  // GetAccountInfo
    bool GetAccountInfo();

    // A signed REST call on the API host (GET) or the web host (POST); the reply when its "stat"
    // is "ok", else nullopt. The raw reply stays in LastRequestData.
    std::optional<QJsonObject> PerformGetURL(const QString& AMethod, const TFlickrParams& AParameters = {});
    std::optional<QJsonObject> PerformPostURL(const QString& AMethod, const TFlickrParams& AParameters = {});
    const QByteArray& LastRequestData() const { return FLastRequestData; }

    // Uploads the file with an optional title and description (UTF-8); the new photo in
    // PhotoStream, or nullptr when the service did not take it.
    TFlickrPhoto* UploadPhotoToStream(const QString& AFileName, const QString& ATitle, const QString& ADescription);

    // Opens the service's logout page in a window of its own (minimised) and returns once the
    // browser session is signed out; without the page's logout key the window is shown for the
    // user to log out by hand. The tokens stay.
    void Logout();

    // Replace PhotoStream, Sets or Galleries with those of the user (the signed-in one when empty).
    bool GetPhotoStream(const QString& AUserID = QString());
    bool GetSets(const QString& AUserID = QString());
    bool GetGalleries(const QString& AUserID = QString());
    // A new set or gallery at the service, added to Sets or Galleries; nullptr when none was made.
    TFlickrSet* CreateSet(const QString& ATitle, const QString& ADescription, const QString& APrimaryPhotoID);
    TFlickrGallery* CreateGallery(const QString& ATitle, const QString& ADescription);
    // Uploads the file and puts it into the user's set titled ATitle, made (with the photo as its
    // first) when there is none. The set, or nullptr.
    TFlickrSet* AddPhotoToSet(const QString& AFileName, const QString& ATitle, const QString& ADescription);
    // AddPhotoToSet of the first file matching the mask AFolder, then AddAndUploadPhoto of the
    // others into that set. The set (Failed: the files that did not go in), or nullptr when no
    // file matched or no set came of the first.
    TFlickrSet* AddFolderToSet(const QString& AFolder, const QString& ATitle, const QString& ADescription,
                               int* Failed = nullptr);
    // The first set or gallery whose field equals the text exactly, or nullptr.
    TFlickrSet* FindSetByID(const QString& AID) const;
    TFlickrSet* FindSetByTitle(const QString& ATitle) const;
    TFlickrSet* FindSetByDescription(const QString& ADescription) const;
    TFlickrGallery* FindGalleryByID(const QString& AID) const;
    TFlickrGallery* FindGalleryByTitle(const QString& ATitle) const;
    TFlickrGallery* FindGalleryByDescription(const QString& ADescription) const;
    // A photo by ID in the stream, the sets' photos, the galleries' photos, or all three in turn.
    TFlickrPhoto* FindPhotoInStreamByID(const QString& AID) const;
    TFlickrPhoto* FindPhotoInSetByID(const QString& AID) const;
    TFlickrPhoto* FindPhotoInGalleryByID(const QString& AID) const;
    TFlickrPhoto* FindPhotoByID(const QString& AID) const;
    // GET of the address into the file (written only when the whole reply came with a success
    // status; failures raise).
    bool DownloadPhoto(const QString& ATargetFile, const QString& APhotoURL);

    // The lists' Assign copies another client's lists into these, the copies belonging to this
    // client.
    TFlickrPhotos& PhotoStream() { return FPhotoStream; }
    TFlickrSets& Sets() { return FSets; }
    TFlickrGalleries& Galleries() { return FGalleries; }

    // The signed address of a request (parameters percent-encoded, the signature last), and the
    // OAuth header of the same signature. Fills RequestParams.
    QString SignedURL(const QString& Method, const QString& Url, const TFlickrParams& Params,
                      const QString& TokenSecret, QString* Header = nullptr);
    // The callback's verifier, once the sign-in window reached the callback address with this
    // sign-in's request token.
    void AuthNavigateComplete(const QUrl& Url);

private:
    void GetAccessToken();
    std::optional<QJsonObject> ReadReply(const QByteArray& Reply);
    TFlickrParams RestParams(const QString& AMethod, const TFlickrParams& AParameters) const;

    QObject FContext;
    QPointer<TLoopbackListener> FHttpServer;
    QByteArray FLastRequestData;
    TFlickrPhotos FPhotoStream;
    TFlickrSets FSets;
    TFlickrGalleries FGalleries;
};

} // namespace sharing
