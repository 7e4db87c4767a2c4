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
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

class QUrl;

namespace sharing {

class TAdvFlickr;
class TLoopbackListener;

// Name and value pairs of a request, in order.
using TFlickrParams = QList<std::pair<QString, QString>>;

struct TFlickrSize {
    QString Size;  // the size's label
    int Width = 0, Height = 0;
    QString URL, DownloadURL;
};

class TFlickrPhoto {
public:
    explicit TFlickrPhoto(TAdvFlickr* Owner) : FOwner(Owner) {}

    QString ID, Secret, Owner, Server, Title, Description;
    QStringList Tags;  // the tags' values
    double Latitude = 0, Longitude = 0;
    std::vector<TFlickrSize> Sizes;

    bool GetInfo();   // title and description
    bool GetSizes();
    bool GetGeoLocation();
    // Sends the location with "." as decimal separator whatever the user's locale.
    bool SetGeoLocation(double Lat, double Lon);
    bool SetMeta();
    bool GetTags();
    // The tags joined by blanks (none sent when there are none).
    bool SetTags();
    bool Remove();
    // Downloads the largest size (loaded first when none is) into TargetFile.
    bool DownloadLargest(const QString& TargetFile);

private:
    TAdvFlickr* FOwner;
};

// The photos of a stream or a set.
class TFlickrPhotos : public TOwnedList<TFlickrPhoto> {
public:
    explicit TFlickrPhotos(TAdvFlickr* Owner) : FOwner(Owner) {}
    TFlickrPhoto* Add() { return TOwnedList<TFlickrPhoto>::Add(FOwner); }

private:
    TAdvFlickr* FOwner;
};

struct TFlickrSet {
    explicit TFlickrSet(TAdvFlickr* Owner) : Photos(Owner) {}
    QString ID, Title, Description, Primary, Secret, Server;
    TFlickrPhotos Photos;
};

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

    uint32_t GetVersionNr() const override;  // 1.0.0.1
    // Request token, the sign-in window on the authorisation page, access token. Raises the
    // listener's error when the callback port cannot be bound.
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

    // Replace PhotoStream or Sets with those of the user (the signed-in one when empty).
    bool GetPhotoStream(const QString& AUserID = QString());
    bool GetSets(const QString& AUserID = QString());
    TFlickrSet* CreateSet(const QString& ATitle, const QString& ADescription, const QString& APrimaryPhotoID);
    bool AddPhotoToSet(TFlickrSet* Set, const QString& APhotoID);
    // Uploads the file and puts it into the user's set titled ATitle, made (with the photo as its
    // first) when there is none. The set, or nullptr.
    TFlickrSet* AddPhotoToSet(const QString& AFileName, const QString& ATitle, const QString& ADescription);
    // The first set of Sets with exactly that title or ID, or nullptr.
    TFlickrSet* FindSetByTitle(const QString& ATitle) const;
    TFlickrSet* FindSetByID(const QString& AID) const;
    bool GetSetPhotos(TFlickrSet* Set);
    // Downloads the set's photos (largest size) into Folder (made with its parents) under names
    // made safe from their titles; a title used twice gets "(index)".
    void DownloadToFolder(TFlickrSet* Set, const QString& Folder);

    TFlickrPhotos& PhotoStream() { return FPhotoStream; }
    TOwnedList<TFlickrSet>& Sets() { return FSets; }

    // The signed address of a request (parameters percent-encoded, the signature last), and the
    // OAuth header of the same signature. Fills RequestParams.
    QString SignedURL(const QString& Method, const QString& Url, const TFlickrParams& Params,
                      const QString& TokenSecret, QString* Header = nullptr);
    // The callback's verifier, once the sign-in window reached the callback address.
    void AuthNavigateComplete(const QUrl& Url);

private:
    void GetAccessToken();
    std::optional<QJsonObject> ReadReply(const QByteArray& Reply);
    TFlickrParams RestParams(const QString& AMethod, const TFlickrParams& AParameters) const;

    QObject FContext;
    QPointer<TLoopbackListener> FHttpServer;
    QByteArray FLastRequestData;
    TFlickrPhotos FPhotoStream;
    TOwnedList<TFlickrSet> FSets;
};

} // namespace sharing
