#pragma once
// TAdvFacebook: the client of the service's Graph API. It signs the user in through the service's
// browser dialog (the access token comes back in the fragment of the redirect address), checks a
// stored token, lists the user's photo albums and uploads photos with a message, into an album or
// onto the user's own photos. It also reads profiles, friends, feeds, comments, likes and pictures,
// and posts to the feed, comments and likes.
//
// The list reads replace their list only when the service answered with one ("data"); an error
// reply leaves it as it was and is told by the result. A profile without an ID stands for the
// signed-in user ("me"). Identifiers in a path are encoded as one segment.
//
// Two endpoints: "Services\Facebook\Endpoint" is the Graph API, "Services\Facebook\SignIn\Endpoint"
// the web host of the sign-in dialog and its success page. The access token (in Token_Auth) goes
// to the service only in the "Authorization" header, never in an address.
#include "sharing/cloudbase.h"
#include "sharing/facebook/facebookdata.h"

#include <QJsonObject>
#include <QString>

namespace sharing {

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
    TFacebookProfileList FriendList;

    uint32_t GetVersionNr() const override;  // 1.1.0.0
    // Shows the service's sign-in dialog and returns when its window closed; the token, when the
    // user agreed, is in Token_Auth and OnReceivedAccessToken has fired. The dialog is sent a random
    // state; a redirect that does not bring it back is ignored.
    void DoAuth() override;
    // True when "/me" answers with the user (no "error" in the reply).
    bool TestTokens() override;

    // --- reading ------------------------------------------------------------------------------
    // Reads the profile of ID into Into; true when the service answered with one.
    bool GetProfileInfo(const QString& ID, TFacebookProfile& Into);
    bool GetUserInfo();  // the signed-in user into Profile
    // FriendList := the signed-in user's friends (name and ID of each).
    bool GetFriends();
    // Reads the profile's feed: Count items (all the service gives when 0) from Offset on,
    // posted since Since (any time when 0). Offset 0 replaces the feed; a later page is appended.
    bool GetFeed(TFacebookProfile& Into, int Count = 0, int Offset = 0, TDateTime Since = 0);
    bool GetComments(TFacebookFeedItem& FeedItem);
    // The pages the profile likes, or the people who like a feed item or a comment.
    bool GetLikes(TFacebookProfile& Into);
    bool GetLikes(TFacebookFeedItem& FeedItem);
    bool GetLikes(TFacebookComment& Comment);
    // Fills the profile's albums (the signed-in user's when Into has no ID).
    bool GetAlbums(TFacebookProfile& Into);
    bool GetPictures(TFacebookAlbum& Album);
    // The address of the picture's full-size image; empty when the service has none.
    QString GetImageURL(const QString& ImageID);

    // --- posting ------------------------------------------------------------------------------
    // Each gives an empty text, without asking the service when there is no token, and with
    // LastReplyError() set when the service answered with an error.
    // Uploads the file with Msg into Album, or onto the user's own photos without one; the new
    // photo's id.
    QString PostImage(const QString& Msg, const QString& FileName, const TFacebookAlbum* Album = nullptr);
    // A post on the user's feed with the texts that are not empty; the new post's id.
    QString Post(const QString& Msg, const QString& Link = {}, const QString& Image = {});
    // A comment on the object ID; the service's reply.
    QString PostComment(const QString& ID, const QString& Msg);
    // Likes the object ID, or takes the like back; the service's reply.
    QString Like(const QString& ID);
    QString UnLike(const QString& ID);

    // The service's message from the last error reply.
    const QString& LastReplyError() const { return FLastReplyError; }

    // A fresh random state for the sign-in under way (DoAuth makes one); the callback that brings
    // it back spends it.
    const QString& NewSignInState();
    // The navigate-complete handler of the sign-in window.
    void NavigateComplete(const QUrl& Url);

private:
    TCoreCloudHeaders AuthHeaders() const;
    // The reply object of a GET of Resource; nullopt (LastReplyError set) for an error reply or
    // one that is no object.
    std::optional<QJsonObject> GraphGet(const QString& Resource);
    // GraphGet of Path with its "data" array, which is handed to Read; false without one.
    template <typename F>
    bool ReadData(const QString& Path, F Read);
    // A form POST to Resource; the reply, empty for an error reply.
    QByteArray GraphPost(const QString& Resource, const QByteArray& Form);
    // The people who like the object ID into Likes.
    bool ReadLikers(const QString& ID, TFacebookProfileList& Likes);

    QString FLastReplyError;
    QString FState;  // the state of the sign-in under way
};

} // namespace sharing
