// The Twitter client's reads and posts for the signed-in account, and the records filled from
// them, against the fake service (fake_twitter.py), which checks every signature itself.
#include "sharing/twitter/cloudtwitter.h"

#include "platform/rtl/datetime.h"
#include "fakeservice.h"
#include "sharingtestenv.h"
#include "socialtestutil.h"

#include <QJsonDocument>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <functional>

using namespace sharing;
using namespace sharingtest;

namespace {

// This is 2^32 + 5. Cut to 32 bits it would become 5, which is why the list test below also checks
// that 5 is not found.
constexpr int64_t kBigId = 4294967301;                 // a user beyond 32 bits
// Doubles are exact for whole numbers up to 2^53, about 9.007e15. Near 1e18 they are 128 apart, so
// an ID read as a JSON number in a double would lose its last digit. The home statuses run from
// kFirst to kFirst + 4.
constexpr uint64_t kFirst = 1000000000000000001ull;    // the oldest home status; beyond a double
constexpr uint64_t kMention = 2000000000000000001ull;  // the older mention

// Text that does not parse gives an empty object and no error, so a typo in a literal shows up as
// fields that seem to be missing.
QJsonObject Json(const char* Text) { return QJsonDocument::fromJson(QByteArray(Text)).object(); }

// The arguments must form a real date and time, since the result is dereferenced without a test.
TDateTime At(int Y, int M, int D, int h, int n, int s) { return *platform::TryEncodeDateTime({Y, M, D}, {h, n, s, 0}); }

// Fixture with its own client per test, so lists and profile start empty. The tokens are set, but
// the profile is not loaded until SignIn; the difference matters because several reads need the
// account's name.
class TwitterCallsTest : public testing::Test {
protected:
    TwitterCallsTest() : fake(TFakeService::Shared()) {
        UseFakeTwitter(settings);
        client.App = TAdvTwitter::DefaultApp();
        client.Token_Access = QString::fromLatin1(kAccessToken);
        client.Token_Access_Secret = QString::fromLatin1(kAccessSecret);
    }

    // The one request since Mark, checked to be signed in its header (the fake verified it).
    TFakeRequest OnlyRequest(int Mark) {
        const TFakeRequest r = OneRequestSince(Mark);
        EXPECT_TRUE(r.OAuthValid) << r.OAuthBase.toStdString();
        EXPECT_TRUE(r.Header(QStringLiteral("Authorization")).startsWith(QStringLiteral("OAuth ")));
        EXPECT_FALSE(r.Query.contains(QStringLiteral("oauth_"))) << r.Query.toStdString();
        EXPECT_EQ(r.Scheme, QStringLiteral("https"));
        return r;
    }
    // Fills client.Profile, which the friends, followers, timeline and search reads need before
    // they send anything. A failing ASSERT_TRUE leaves this helper but not the test that called
    // it.
    void SignIn() { ASSERT_TRUE(client.GetAccountInfo()); }

    TTestSettings settings;
    TFakeService& fake;
    TAdvTwitter client;
};

} // namespace

// --- records ------------------------------------------------------------------------------------

TEST_F(TwitterCallsTest, TheAccountAndItsStatusAreReadWhole) {
    // The values compared here are the fake's fixed account data, so a change to its answer for
    // the account must be made here as well.
    SignIn();
    const TTwitterProfile& me = client.Profile;
    EXPECT_EQ(me.ScreenName, QStringLiteral("tester"));
    EXPECT_EQ(me.Name, QStringLiteral("Test Er"));
    EXPECT_EQ(me.Location, QStringLiteral("Quay 7"));
    EXPECT_EQ(me.Description, QStringLiteral("Photos"));
    EXPECT_EQ(me.URL, QStringLiteral("https://tester.example"));
    EXPECT_EQ(me.ImageUrl, QStringLiteral("http://pbs.example/tester_normal.png"));
    EXPECT_EQ(me.TimeZone, QStringLiteral("Europe/Berlin"));
    EXPECT_EQ(me.FollowersCount, 1);
    EXPECT_EQ(me.FriendsCount, 3);
    EXPECT_EQ(me.ListedCount, 2);
    EXPECT_EQ(me.StatusCount, 42);
    EXPECT_TRUE(me.GeoEnabled);
    EXPECT_TRUE(me.IsProtected);
    EXPECT_EQ(me.CreatedAt, At(2015, 3, 2, 8, 9, 10));
    // Reading a profile leaves ID alone. Code that needs the number must set it itself, as the
    // record test below does before copying.
    EXPECT_EQ(me.ID, 0) << "the id is not read";
    // Stops the test here if no status was read, because the lines below dereference it.
    ASSERT_NE(me.Status, nullptr);
    EXPECT_EQ(me.Status->Text, QStringLiteral("Testing"));
    EXPECT_EQ(me.Status->ID, kFirst + 9);
    EXPECT_EQ(me.Status->Source, QStringLiteral("<a href=\"https://app.example\" rel=\"nofollow\">Example</a>"));
    EXPECT_EQ(me.Status->InReplyToID, 0);
    EXPECT_TRUE(me.Status->InReplyToScreenName.isEmpty()) << "null is no text";

    // Values the service sends as null are empty, not "null".
    TTwitterProfile alice;
    ASSERT_TRUE(client.GetProfileInfo(12, alice));
    EXPECT_EQ(alice.ScreenName, QStringLiteral("alice"));
    EXPECT_EQ(alice.Location, QStringLiteral("Harbour Town"));
    EXPECT_TRUE(alice.URL.isEmpty());
    EXPECT_TRUE(alice.TimeZone.isEmpty());
    EXPECT_FALSE(alice.IsProtected);
}

TEST(TwitterRecords, StatusesProfilesAndTheirCopies) {
    // The records are filled from literals without the service. The literal has id 1 next to a
    // different id_str, so the check on ID tells which of the two was read. The value is 2^64 - 1,
    // which neither a signed 64-bit number nor a double can hold.
    TTWitterStatus status;
    status.FromJSON(Json(R"({"text":"t","favorited":true,"id":1,"id_str":"18446744073709551615",
        "in_reply_to_user_id":4294967301,"in_reply_to_status_id":1000000000000000001,
        "in_reply_to_screen_name":"x","created_at":"Tue Feb 03 04:05:06 +0000 2026",
        "user":{"screen_name":"u","status":{"text":"nested"}}})"));
    EXPECT_EQ(status.ID, 18446744073709551615ull) << "id_str, all 64 bits";
    EXPECT_EQ(status.InReplyToID, kBigId);
    EXPECT_EQ(status.InReplyToStatusID, int64_t(kFirst));
    EXPECT_TRUE(status.Favorited);
    // The offset in the text is +0000, so the fields must come out as written: 3 February 2026,
    // 04:05:06.
    EXPECT_EQ(status.CreatedAt, At(2026, 2, 3, 4, 5, 6));
    EXPECT_EQ(status.User.ScreenName, QStringLiteral("u"));
    // In the service's data a status holds its user and a user holds a status. Leaving out the
    // inner one ends this nesting after one step.
    EXPECT_EQ(status.User.Status, nullptr) << "a status's author holds no status";

    // Missing or odd values give 0 and false.
    TTWitterStatus odd;
    // Values of the wrong type are not converted: the text \"true\" is not the boolean, and
    // \"12x\" gives 0 and not 12. Fields that are absent, such as created_at, give 0 too.
    odd.FromJSON(Json(R"({"favorited":"true","in_reply_to_user_id":"12x","in_reply_to_status_id":null})"));
    EXPECT_FALSE(odd.Favorited);
    EXPECT_EQ(odd.ID, 0u);
    EXPECT_EQ(odd.InReplyToID, 0);
    EXPECT_EQ(odd.InReplyToStatusID, 0);
    EXPECT_EQ(odd.CreatedAt, 0);

    // A status given to another copies everything but its author.
    TTWitterStatus copy;
    // The author is set beforehand, so that an Assign which did copy or clear it would be noticed.
    copy.User.ScreenName = QStringLiteral("kept");
    copy.Assign(status);
    EXPECT_EQ(copy.ID, status.ID);
    // Joins two fields to check them together: \"t\" from the text and \"x\" from the screen name
    // replied to.
    EXPECT_EQ(copy.Text + copy.InReplyToScreenName, QStringLiteral("tx"));
    EXPECT_EQ(copy.InReplyToID, kBigId);
    EXPECT_EQ(copy.User.ScreenName, QStringLiteral("kept"));

    // A profile copies all, its status too.
    TTwitterProfile from, to;
    from.FromJSON(Json(R"({"screen_name":"s","followers_count":5,"protected":true,"status":{"text":"st"}})"));
    // Set by hand, because FromJSON does not fill it and the copy of a 64-bit ID is to be checked.
    from.ID = kBigId;
    to.Assign(from);
    EXPECT_EQ(to.ID, kBigId);
    EXPECT_EQ(to.ScreenName, QStringLiteral("s"));
    EXPECT_EQ(to.FollowersCount, 5);
    EXPECT_TRUE(to.IsProtected);
    EXPECT_EQ(to.Status->Text, QStringLiteral("st"));
    // A profile constructed with true holds no status, and Assign must respect that even when the
    // source has one. The plain profile above does receive it.
    TTwitterProfile reference(true);
    reference.Assign(from);
    EXPECT_EQ(reference.Status, nullptr);

    // Lists find by number or by its text.
    TProfileList list;
    list.Add()->ID = 12;
    list.Add()->ID = kBigId;
    EXPECT_EQ(list.Find(kBigId), list.Items(1));
    // The text is read as a whole number: spaces around it are allowed, but trailing letters make
    // it match nothing, so \"12abc\" must not find entry 12.
    EXPECT_EQ(list.Find(QStringLiteral("4294967301")), list.Items(1));
    EXPECT_EQ(list.Find(QStringLiteral(" 12 ")), list.Items(0));
    EXPECT_EQ(list.Find(QStringLiteral("12abc")), nullptr);
    // 5 is what kBigId would be if its upper 32 bits were lost, so a match here would mean that
    // IDs are compared too narrowly.
    EXPECT_EQ(list.Find(5), nullptr);
}

// --- reads --------------------------------------------------------------------------------------

TEST_F(TwitterCallsTest, ReadsSignTheirQueryAndFillTheirLists) {
    // The friends and followers queries below carry screen_name=tester, which comes from the
    // profile loaded here.
    SignIn();
    TTwitterProfile byNumber, byText;
    // One read with the address it must produce. The query is compared as raw text, so the order
    // of the parameters and their encoding count too: spaces must be %20, not a plus sign.
    struct Case {
        const char* path;
        const char* query;
        std::function<int()> call;
        // The number of entries read, or 1 for true where the call returns a bool. The mentions
        // case gives 1 although the service has two, because since_id leaves out the status it
        // names.
        int expected;
    } cases[] = {
        {"/1.1/friends/ids.json", "cursor=-1&screen_name=tester", [&] { return client.GetFriends(); }, 3},
        {"/1.1/followers/ids.json", "cursor=-1&screen_name=tester", [&] { return client.GetFollowers(); }, 1},
        {"/1.1/users/lookup.json", "user_id=12", [&] { return int(client.GetProfileInfo(12, byNumber)); }, 1},
        {"/1.1/users/lookup.json", "user_id=4294967301",
         [&] { return int(client.GetProfileInfo(QStringLiteral("4294967301"), byText)); }, 1},
        {"/1.1/statuses/home_timeline.json", "count=2", [&] { return client.GetStatuses(2); }, 2},
        {"/1.1/statuses/mentions_timeline.json", "count=5&since_id=2000000000000000001",
         [&] { return client.GetMentions(5, int64_t(kMention)); }, 1},
        {"/1.1/search/tweets.json", "q=at%20the%20HARBOUR&count=10",
         [&] { return client.Search(QStringLiteral("at the HARBOUR"), 10)->Count(); }, 2},
    };
    // The calls run in this loop and not while the table is built, so the mark is set before the
    // request it belongs to.
    for (const Case& c : cases) {
        const int mark = fake.Mark();
        EXPECT_EQ(c.call(), c.expected) << c.path << "?" << c.query;
        const TFakeRequest sent = OnlyRequest(mark);
        EXPECT_EQ(sent.Method + QLatin1Char(' ') + sent.Path, QStringLiteral("GET ") + QLatin1String(c.path));
        EXPECT_EQ(sent.Query, QLatin1String(c.query));
    }

    // These checks rely on the calls having run in table order, and on the lists keeping their
    // entries after later reads of other kinds.
    ASSERT_EQ(client.Friends.Count(), 3);
    EXPECT_EQ(client.Friends.Items(1)->ID, kBigId) << "ids beyond 32 bits";
    EXPECT_TRUE(client.Friends.Items(1)->ScreenName.isEmpty()) << "ids only";
    EXPECT_EQ(client.Followers.Items(0)->ID, 12);
    EXPECT_EQ(byNumber.Name, QStringLiteral("Alice Example"));
    EXPECT_EQ(byText.ScreenName, QStringLiteral("bigid"));
    ASSERT_EQ(client.Statuses.Count(), 2);
    EXPECT_EQ(client.Statuses.Items(0)->ID, kFirst + 4);
    EXPECT_EQ(client.Statuses.Items(0)->Text, QStringLiteral("Sunset at the harbour"));
    EXPECT_EQ(client.Statuses.Items(0)->User.ScreenName, QStringLiteral("alice"));
    // The author inside a status has no ID either, so authors must be told apart by screen name.
    EXPECT_EQ(client.Statuses.Items(1)->User.ID, 0);
    ASSERT_EQ(client.Mentions.Count(), 1);
    const TTWitterStatus& mention = *client.Mentions.Items(0);
    EXPECT_EQ(mention.ID, kMention + 1);
    EXPECT_EQ(mention.InReplyToStatusID, int64_t(kFirst + 1));
    EXPECT_EQ(mention.InReplyToID, 7);
    EXPECT_EQ(mention.InReplyToScreenName, QStringLiteral("tester"));
    EXPECT_EQ(client.SearchList.Items(1)->Text, QStringLiteral("First light at the harbour"));

    // A search that finds nothing empties the list.
    EXPECT_EQ(client.Search(QStringLiteral("nothing like this"), 10), &client.SearchList);
    EXPECT_EQ(client.SearchList.Count(), 0);

    // A profile asked for by its own ID.
    TTwitterProfile own;
    // This form takes the ID from the record passed in and writes the answer into the same record,
    // so ID must be set first.
    own.ID = kBigId;
    EXPECT_TRUE(client.GetProfileInfo(own));
    EXPECT_EQ(own.Name, QStringLiteral("Big Id"));
    EXPECT_FALSE(client.GetProfileInfo(QStringLiteral("no number"), own));
}

TEST_F(TwitterCallsTest, TimelinesAskForAtMostAHundredAndPageBackwards) {
    SignIn();
    // In since and max, -1 means no limit and leaves the parameter out. A count of 150 or -3
    // becomes 100. With a max one more is asked for: count 2 and max kFirst + 3 asks for 3, gets
    // +3, +2 and +1, drops +3 and appends 2, ending at kFirst + 1.
    struct Case {
        int count;
        int64_t since, max;
        QString query;
        int appended;
        uint64_t last;  // the ID of the last status appended
    } cases[] = {
        {150, -1, -1, QStringLiteral("count=100"), 5, kFirst},
        {-3, -1, -1, QStringLiteral("count=100"), 5, kFirst},
        {2, -1, -1, QStringLiteral("count=2"), 2, kFirst + 3},
        // The status MaxID itself comes back too and is left out.
        {2, -1, int64_t(kFirst + 3), QStringLiteral("count=3&max_id=") + QString::number(kFirst + 3), 2, kFirst + 1},
        {150, -1, int64_t(kFirst + 3), QStringLiteral("count=101&max_id=") + QString::number(kFirst + 3), 3, kFirst},
        {5, int64_t(kFirst + 2), -1, QStringLiteral("count=5&since_id=") + QString::number(kFirst + 2), 2, kFirst + 3},
        {5, int64_t(kFirst), int64_t(kFirst + 2),
         QStringLiteral("count=6&since_id=%1&max_id=%2").arg(kFirst).arg(kFirst + 2), 1, kFirst + 1},
    };
    // The sum over the cases so far, because GetStatuses appends: 5, 10, 12, 14, 17, 19 and 20
    // entries after the seven calls.
    int total = 0;
    for (const Case& c : cases) {
        const int mark = fake.Mark();
        EXPECT_EQ(client.GetStatuses(c.count, c.since, c.max), c.appended) << c.query.toStdString();
        EXPECT_EQ(OnlyRequest(mark).Query, c.query);
        total += c.appended;
        // Must hold before the next line, which takes the last entry by its index.
        ASSERT_EQ(client.Statuses.Count(), total) << "appended, never cleared";
        EXPECT_EQ(client.Statuses.Items(total - 1)->ID, c.last) << c.query.toStdString();
    }
}

TEST_F(TwitterCallsTest, ProfileListsAreAskedForFortyAtATime) {
    SignIn();
    TProfileList list;
    // 100 to 140 are 41 IDs, and 999 makes 42. At forty per request that needs two: the first with
    // 100 to 139, the second with 140 and 999.
    for (int id = 100; id <= 140; ++id)
        list.Add()->ID = id;
    list.Add()->ID = 999;  // unknown to the service
    const int mark = fake.Mark();
    EXPECT_TRUE(client.GetProfileListInfo(list));
    // Takes all requests since the mark, whatever their path, so an extra call of another kind
    // would be noticed too.
    const QList<TFakeRequest> sent = fake.Since(mark);
    ASSERT_EQ(sent.size(), 2);
    QStringList first;
    for (int id = 100; id < 140; ++id)
        first << QString::number(id);
    // The value is decoded before comparing, so this check does not depend on whether the commas
    // were sent percent-encoded.
    EXPECT_EQ(QUrlQuery(sent[0].Query).queryItemValue(QStringLiteral("user_id"), QUrl::FullyDecoded),
              first.join(QLatin1Char(',')));
    EXPECT_EQ(QUrlQuery(sent[1].Query).queryItemValue(QStringLiteral("user_id"), QUrl::FullyDecoded),
              QStringLiteral("140,999"));
    for (const TFakeRequest& r : sent)
        EXPECT_TRUE(r.OAuthValid);
    // Runs across the border between the two answers: index 40 is user140, which came with the
    // second request.
    for (int i = 0; i <= 40; ++i)
        EXPECT_EQ(list.Items(i)->ScreenName, QStringLiteral("user%1").arg(100 + i));
    // An ID the service leaves out keeps its entry with empty fields, and the call as a whole
    // still succeeds. Callers must therefore expect unfilled entries after true.
    EXPECT_TRUE(list.Items(41)->ScreenName.isEmpty());

    // Friends' ids filled in with their profiles; a list of nobody the service knows is refused.
    ASSERT_EQ(client.GetFriends(), 3);
    EXPECT_TRUE(client.GetProfileListInfo(client.Friends));
    EXPECT_EQ(client.Friends.Find(kBigId)->Name, QStringLiteral("Big Id"));
    TProfileList strangers;
    strangers.Add()->ID = 999;
    // With no known ID at all the service answers with an error instead of a shorter list, so the
    // result is false, unlike the mixed list above.
    EXPECT_FALSE(client.GetProfileListInfo(strangers));
    EXPECT_EQ(client.LastReplyError(), QStringLiteral("No user matches for specified terms."));
}

TEST_F(TwitterCallsTest, WithoutTheAccountTheReadsAskNothing) {
    // SignIn is left out on purpose for this check: the tokens are valid, but the profile is
    // empty.
    const int mark = fake.Mark();
    // -1 stands for a read that did not happen, so it must be kept apart from 0, which means that
    // nothing new was found.
    EXPECT_EQ(client.GetFriends(), -1);
    EXPECT_EQ(client.GetFollowers(), -1);
    EXPECT_EQ(client.GetStatuses(10), -1);
    EXPECT_EQ(client.GetMentions(10), -1);
    EXPECT_EQ(client.Search(QStringLiteral("harbour"), 10), nullptr);
    // Shows that the failures were decided before sending. A refusal by the service would return
    // the same values but leave requests in the log.
    EXPECT_TRUE(fake.Since(mark).isEmpty());
}

TEST_F(TwitterCallsTest, RefusedReadsKeepTheirListsAndSayWhy) {
    SignIn();
    ASSERT_EQ(client.GetFriends(), 3);
    ASSERT_EQ(client.GetStatuses(3), 3);
    // Three are asked for, but the service has just two mentions.
    ASSERT_EQ(client.GetMentions(3), 2);
    ASSERT_NE(client.Search(QStringLiteral("harbour"), 5), nullptr);
    TTwitterProfile alice;
    // The profile stays loaded, so the reads do go out and are refused by the service, unlike in
    // the test above, where they stop before sending.
    client.Token_Access_Secret = QStringLiteral("revoked");
    EXPECT_EQ(client.GetFriends(), -1);
    EXPECT_EQ(client.GetStatuses(3), -1);
    EXPECT_EQ(client.GetMentions(3), -1);
    EXPECT_EQ(client.Search(QStringLiteral("harbour"), 5), nullptr);
    EXPECT_FALSE(client.GetProfileInfo(12, alice));
    EXPECT_EQ(client.LastReplyError(), QStringLiteral("Invalid or expired token."));
    EXPECT_EQ(client.Friends.Count(), 3);
    EXPECT_EQ(client.Statuses.Count(), 3);
    EXPECT_EQ(client.Mentions.Count(), 2);
    // A refused search leaves the earlier results in place, while a successful one without matches
    // empties the list. The return value, nullptr or the list, tells the two apart.
    EXPECT_EQ(client.SearchList.Count(), 2);
    EXPECT_TRUE(alice.ScreenName.isEmpty());
}

// --- posts --------------------------------------------------------------------------------------

TEST_F(TwitterCallsTest, PostsAreSignedWithTheirForm) {
    // SignIn is not called: posting needs the tokens but no loaded profile. The retweet carries
    // its ID in the path and has an empty body.
    struct Case {
        QString path;
        std::function<QString()> post;
        QByteArray body;
    } cases[] = {
        {QStringLiteral("/1.1/statuses/update.json"), [&] { return client.Tweet(QStringLiteral("Hello & good night ~\u00e9+")); },
         "include_entities=true&status=Hello%20%26%20good%20night%20~%C3%A9%2B&trim_user=true"},
        {QStringLiteral("/1.1/statuses/retweet/%1.json").arg(kFirst + 4), [&] { return client.Retweet(kFirst + 4); }, ""},
        {QStringLiteral("/1.1/direct_messages/new.json"),
         [&] { return client.DirectMessage(QStringLiteral("see you at 8=9"), QStringLiteral("alice")); },
         "text=see%20you%20at%208%3D9&screen_name=alice"},
    };
    for (const Case& c : cases) {
        const int mark = fake.Mark();
        const QString id = c.post();
        EXPECT_FALSE(id.isEmpty()) << c.path.toStdString() << ": " << client.LastReplyError().toStdString();
        // Read after a success, so an error text here would be a leftover or a refusal that was
        // missed.
        EXPECT_TRUE(client.LastReplyError().isEmpty());
        const TFakeRequest sent = OnlyRequest(mark);
        EXPECT_EQ(sent.Method + QLatin1Char(' ') + sent.Path, QStringLiteral("POST ") + c.path);
        // Compared byte for byte, including the order of the fields. OAuth sorts them for the
        // signature alone, which is why text may stand before screen_name in the body.
        EXPECT_EQ(sent.Body, c.body);
        EXPECT_TRUE(sent.Query.isEmpty());
        EXPECT_EQ(sent.Header(QStringLiteral("Content-Type")), QStringLiteral("application/x-www-form-urlencoded"));
    }
}

TEST_F(TwitterCallsTest, RefusedPostsGiveNoIdAndSayWhy) {
    // Three refusals for different reasons: a repeated text, a status that does not exist and a
    // recipient the service does not accept. The error is the HTTP status here, while the revoked
    // token below gives the service's message.
    struct Case {
        std::function<QString()> post;
        const char* error;
    } cases[] = {
        {[&] { return client.Tweet(QStringLiteral("duplicate")); }, "HTTP 403"},
        {[&] { return client.Retweet(1); }, "HTTP 404"},
        {[&] { return client.DirectMessage(QStringLiteral("hi"), QStringLiteral("stranger")); }, "HTTP 403"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(c.post().isEmpty()) << c.error;
        EXPECT_EQ(client.LastReplyError(), QLatin1String(c.error));
    }
    // A withdrawn token: the service's own words.
    client.Token_Access_Secret = QStringLiteral("revoked");
    // Set after the refused posts above, so that exactly one request is expected: a post with a
    // bad signature is sent once and not tried again.
    const int mark = fake.Mark();
    EXPECT_TRUE(client.Tweet(QStringLiteral("hello")).isEmpty());
    EXPECT_EQ(client.LastReplyError(), QStringLiteral("Invalid or expired token."));
    ASSERT_EQ(fake.Since(mark).size(), 1);
    EXPECT_FALSE(fake.Since(mark)[0].OAuthValid);
}
