#pragma once
// TAdvTwitter: the client of the service's REST API 1.1 with OAuth 1.0a. It signs the user in
// (request token, the authorisation page in the sign-in window, the verifier from the callback
// address, the access token), checks the stored tokens and posts a tweet with one photo.
//
// The API host is "Services\Twitter\Endpoint"; the sign-in's callback is the loopback address on
// "Services\Twitter" "CallbackPort" (80 by default), caught in the browser and never served.
// Calls made for the signed-in user carry their signature in the "Authorization" header; their
// own parameters (query or form) are signed with it.
//
// The timeline, search and friend calls need the signed-in account's screen name (GetAccountInfo
// first) and ask nothing without it. A call the service refuses leaves its list as it was, gives
// -1, false, nullptr or an empty id, and LastReplyError() holds the service's message.
#include "sharing/cloudbase.h"
#include "sharing/twitter/twitterdata.h"

#include <QJsonDocument>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace sharing {

class TAdvTwitter : public TCloudBase {
public:
    TAdvTwitter();

    static TServiceEndpoint ApiEndpoint();
    // The program's registration ("Services\Twitter\App").
    static TCloudApp DefaultApp();

    QString CallBackURL;
    TTwitterProfile Profile;
    TProfileList Followers, Friends;
    TStatusList Statuses, Mentions, SearchList;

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

    // --- posting: the new tweet's or message's id --------------------------------------------
    QString Tweet(const QString& Msg);
    QString Retweet(uint64_t ID);
    QString DirectMessage(const QString& Msg, const QString& ScreenName);

    // --- reading ------------------------------------------------------------------------------
    // Friends or Followers := the account's, by ID only; their number.
    int GetFriends();
    int GetFollowers();
    // Reads the user ID into Into; true when the service knew the user.
    bool GetProfileInfo(int64_t ID, TTwitterProfile& Into);
    bool GetProfileInfo(const QString& ID, TTwitterProfile& Into);
    bool GetProfileInfo(TTwitterProfile& Into);  // Into's own ID
    // Reads every profile of List that the service knows, asking for 40 at a time; true when every
    // request was answered.
    bool GetProfileListInfo(TProfileList& List);
    // Appends up to Count (0..100, else 100) statuses of the home timeline or the mentions: newer
    // than SinceID and not newer than MaxID when these are not negative, the status MaxID itself
    // left out. The number appended.
    int GetStatuses(int Count, int64_t SinceID = -1, int64_t MaxID = -1);
    int GetMentions(int Count, int64_t SinceID = -1, int64_t MaxID = -1);
    // SearchList := up to Count (0..100, else 100) statuses matching Query, newer than SinceID when
    // it is not negative.
    TStatusList* Search(const QString& Query, int Count, int64_t SinceID = -1);

    const QString& LastReplyError() const { return FLastReplyError; }

    // The before-navigate handler of the sign-in window.
    void BeforeNavigate(const QUrl& Url);

private:
    using TParams = QList<std::pair<QString, QString>>;

    // The "Authorization" header of a call for the signed-in user, signed with the protocol
    // parameters and the call's own (Url without its query).
    TCoreCloudHeaders SignedHeaders(const QString& Method, const QString& Url, const TParams& Params = {});
    // A signed GET of Path with the query Params; the reply, nullopt (LastReplyError set) when it
    // is an error reply or no JSON.
    std::optional<QJsonDocument> SignedGet(const QString& Path, const TParams& Params);
    // A signed form POST; the reply's "id_str" (empty, LastReplyError set, when refused).
    QString SignedPost(const QString& Path, const TParams& Form);
    // The new tweet's "id_str" of Reply; empty, with LastReplyError set (Failure when the reply
    // says nothing), when there is none.
    QString ReplyId(const QByteArray& Reply, const QString& Failure);
    int GetIDs(const QString& Path, TProfileList& Into);
    int GetTimeline(const QString& Path, TStatusList& Into, int Count, int64_t SinceID, int64_t MaxID);
    // The address of a sign-in step signed in its query with the given token.
    QString SignedQueryUrl(const QString& Url, const QString& Token, const QString& TokenSecret);
    void GetAccessToken();

    QString FLastReplyError;
    bool FCallbackSeen = false;
    bool FCallbackRefused = false;
};

} // namespace sharing
