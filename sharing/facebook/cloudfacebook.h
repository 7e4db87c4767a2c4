#pragma once
// TAdvFacebook: the client of the service's Graph API. It signs the user in through the service's
// browser dialog (the access token comes back in the fragment of the redirect address), checks a
// stored token, lists the user's photo albums and uploads photos with a message, into an album or
// onto the user's own photos.
//
// Two endpoints: "Services\Facebook\Endpoint" is the Graph API, "Services\Facebook\SignIn\Endpoint"
// the web host of the sign-in dialog and its success page. The access token (in Token_Auth) goes
// to the service only in the "Authorization" header, never in an address.
#include "sharing/cloudbase.h"
#include "sharing/clouddates.h"

#include <QJsonObject>
#include <QString>

#include <memory>
#include <vector>

namespace sharing {

struct TFacebookObject {
    QString ID, Name;
    void FromJSON(const QJsonObject& O);
};

struct TFacebookAlbum {
    QString Title, ID, Link, CoverPhotoID, Description;
    TDateTime CreatedTime = 0, UpdatedTime = 0;
    void FromJSON(const QJsonObject& O);
};

// Owns its albums; records keep their addresses while the list lives.
class TFacebookAlbumList {
public:
    TFacebookAlbum& Add();
    void Clear() { FItems.clear(); }
    int Count() const { return int(FItems.size()); }
    TFacebookAlbum& operator[](int Index) const { return *FItems.at(Index); }
    TFacebookAlbum* Find(const QString& ID) const;

private:
    std::vector<std::unique_ptr<TFacebookAlbum>> FItems;
};

enum class TFaceBookGender { fbMale, fbFemale };

struct TFacebookProfile {
    QString FullName, LastName, FirstName, MiddleName, Link, ID, Email, BirthDay, Locale, UserName, ImageURL;
    QString RelationShip, Website;
    TFaceBookGender Gender = TFaceBookGender::fbFemale;
    bool Verified = false;
    int TimeZone = -1;
    TDateTime UpdatedTime = 0;
    TFacebookObject Location, SignificantOther, HomeTown;
    TFacebookAlbumList Albums;
    // Raises EConvertError when "timezone" is there but not an integer.
    void FromJSON(const QJsonObject& O, const QString& PictureHost);
};

class TAdvFacebook : public TCloudBase {
public:
    TAdvFacebook();

    // The Graph API's endpoint and the web host's (sign-in dialog, success page), from the settings.
    static TServiceEndpoint GraphEndpoint();
    static TServiceEndpoint WebEndpoint();
    // The program's registration ("Services\Facebook\App").
    static TCloudApp DefaultApp();

    QString CallBackURL;
    TFacebookProfile Profile;

    uint32_t GetVersionNr() const override;  // 1.1.0.0
    // Shows the service's sign-in dialog and returns when its window closed; the token, when the
    // user agreed, is in Token_Auth and OnReceivedAccessToken has fired.
    void DoAuth() override;
    // True when "/me" answers with the user (no "error" in the reply).
    bool TestTokens() override;
    // Reads the signed-in user ("me") into Profile.
    bool GetUserInfo();
    // Fills Album list of the profile from "/<id>/albums", the signed-in user's when Profile has no
    // ID. Other replies leave the list as it was.
    void GetAlbums(TFacebookProfile& Profile);
    // Uploads the file with Msg into Album, or onto the user's own photos without one. The new
    // photo's id; empty when the service refused it (LastReplyError() then holds its message).
    QString PostImage(const QString& Msg, const QString& FileName, const TFacebookAlbum* Album = nullptr);

    // The service's message from the last error reply.
    const QString& LastReplyError() const { return FLastReplyError; }

    // The navigate-complete handler of the sign-in window.
    void NavigateComplete(const QUrl& Url);

private:
    TCoreCloudHeaders AuthHeaders() const;
    std::optional<QJsonObject> GraphGet(const QString& Resource);

    QString FLastReplyError;
};

} // namespace sharing
