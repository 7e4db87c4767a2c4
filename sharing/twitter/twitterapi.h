#pragma once
// Posting one photo to Twitter with the process's one client: it signs in when its tokens do not
// work (keeping the new ones in "Services\Twitter"), sends photos the service takes as they are
// (PNG or JPEG up to 3,000,000 bytes) unchanged and others as a copy no larger than 1200 pixels,
// written into the process's private temporary folder and removed afterwards, and tells the user
// whether the service accepted the tweet.
#include <QString>

namespace sharing {

class TAdvTwitter;

// The dialog for the photo; OK posts through SendTweet and closes the dialog when the tweet went
// out. A failure, raised ones included, is told in the user's words and leaves the dialog open.
void PostToTwitter(const QString& FileName);
// Posts the photo with Msg; true when the service accepted it. Tells the user either way (message
// boxes "TwitterConnectFailed", "TweetComplete", "TweetFailed").
bool SendTweet(const QString& Msg, const QString& FileName);

// The process's client (nullptr before the first post), and its end (also at the application's).
TAdvTwitter* TwitterClient();
void FreeTwitterClient();

} // namespace sharing
