#pragma once
// TAdvTwitter: the client of the service's REST API 1.1 with OAuth 1.0a. It signs the user in
// (request token, the authorisation page in the sign-in window, the verifier from the callback
// address, the access token), checks the stored tokens and posts a tweet with one photo.
//
// The API host is "Services\Twitter\Endpoint"; the sign-in's callback is the loopback address on
// "Services\Twitter" "CallbackPort" (80 by default), caught in the browser and never served.
// Calls made for the signed-in user carry their signature in the "Authorization" header.
#include "sharing/cloudbase.h"
#include "sharing/clouddates.h"

#include <QJsonObject>
#include <QString>

namespace sharing {

struct TTwitterProfile {
    int ID = 0, FollowersCount = 0, ListedCount = 0, FriendsCount = 0, FavoritesCount = 0, StatusCount = 0;
    QString ScreenName, Name, Location, ImageUrl, URL, Description, TimeZone;
    TDateTime CreatedAt = 0;
    bool GeoEnabled = false, IsProtected = false;
    void FromJSON(const QJsonObject& O);
};

class TAdvTwitter : public TCloudBase {
public:
    TAdvTwitter();

    static TServiceEndpoint ApiEndpoint();
    // The program's registration ("Services\Twitter\App").
    static TCloudApp DefaultApp();

    QString CallBackURL;
    TTwitterProfile Profile;

    uint32_t GetVersionNr() const override;  // 1.0.1.1
    // Gets a request token; when the service gave one, shows its authorisation page and returns
    // once the window closed. The access token, when the user agreed, is then in Token_Access and
    // Token_Access_Secret and OnReceivedAccessToken has fired; otherwise OnAccessDenied fired.
    void DoAuth() override;
    bool TestTokens() override;  // GetAccountInfo
    // Reads the signed-in account into Profile; true when it has a screen name.
    bool GetAccountInfo();
    // Posts Msg with the photo. The new tweet's id; empty when the service refused it
    // (LastReplyError() then holds its message).
    QString TweetWithMedia(const QString& Msg, const QString& FileName);

    const QString& LastReplyError() const { return FLastReplyError; }

    // The before-navigate handler of the sign-in window.
    void BeforeNavigate(const QUrl& Url);

private:
    // The "Authorization" header of a call for the signed-in user (only the protocol parameters
    // are signed).
    TCoreCloudHeaders SignedHeaders(const QString& Method, const QString& Url);
    // The address of a sign-in step signed in its query with the given token.
    QString SignedQueryUrl(const QString& Url, const QString& Token, const QString& TokenSecret);
    void GetAccessToken();

    QString FLastReplyError;
    bool FCallbackSeen = false;
};

} // namespace sharing
