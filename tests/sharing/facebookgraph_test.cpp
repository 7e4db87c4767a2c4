// The Facebook client's Graph reads and posts, and the records filled from them, against the fake
// service (fake_facebook.py).
#include "sharing/facebook/cloudfacebook.h"

#include "platform/rtl/datetime.h"
#include "platform/rtl/rtlerrors.h"
#include "sharing/clouddates.h"
#include "fakeservice.h"
#include "sharingtestenv.h"
#include "socialtestutil.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <functional>

using namespace sharing;
using namespace sharingtest;

namespace {

// The bearer token of these tests. OnlyRequest compares the Authorization header with this exact
// value, so a test that has switched the client to another token must put this one back before it
// checks a request there.
const QString kToken = QStringLiteral("EAAB.fake-Token_123");

// Text that does not parse gives an empty object rather than an error, so a slip in one of the
// literals below would look like a record whose fields are all missing.
QJsonObject Json(const char* Text) { return QJsonDocument::fromJson(QByteArray(Text)).object(); }

// The parts must form a real date and time, because the result is dereferenced directly. Omitted
// time parts mean midnight, so At(2026, 7, 1, 20) is eight in the evening.
TDateTime At(int Y, int M, int D, int h = 0, int n = 0, int s = 0) {
    return *platform::TryEncodeDateTime({Y, M, D}, {h, n, s, 0});
}

// googletest builds a new fixture for each test, so settings and client start fresh while the fake
// service is shared by the process. Requests of earlier tests are therefore still in its record,
// and tests count from a mark taken just before the call they check.
class FacebookGraphTest : public testing::Test {
protected:
    FacebookGraphTest() : fake(TFakeService::Shared()) {
        UseFakeFacebook(settings);
        client.Token_Auth = kToken;
    }

    // The one request since Mark, checked to carry the token in its header only.
    TFakeRequest OnlyRequest(int Mark) {
        const TFakeRequest r = OneRequestSince(Mark);
        EXPECT_EQ(r.Header(QStringLiteral("Authorization")), QStringLiteral("Bearer ") + kToken);
        // The whole query is searched as text, so the parameter name is caught wherever it stands.
        // The body is searched the same way on the next line, which covers the posted forms.
        EXPECT_FALSE(r.Query.contains(QStringLiteral("access_token"))) << r.Query.toStdString();
        EXPECT_FALSE(r.Body.contains("access_token"));
        EXPECT_EQ(r.Scheme, QStringLiteral("https"));
        return r;
    }

    // Declared before the client, so it is built first and destroyed last: the settings are still
    // there while the client goes away.
    TTestSettings settings;
    TFakeService& fake;
    TAdvFacebook client;
};

} // namespace

// --- records ------------------------------------------------------------------------------------

TEST_F(FacebookGraphTest, AProfileIsReadWhole) {
    TFacebookProfile bob;
    // The mark has to be taken before the call, since OnlyRequest looks for exactly the one
    // request made after it.
    const int mark = fake.Mark();
    ASSERT_TRUE(client.GetProfileInfo(QStringLiteral("1000002"), bob));
    EXPECT_EQ(OnlyRequest(mark).Path, QStringLiteral("/1000002"));
    EXPECT_EQ(bob.ID, QStringLiteral("1000002"));
    EXPECT_EQ(bob.FullName, QStringLiteral("Bob Friend"));
    // Joining the three parts lets one comparison check all of them: "Bob", "Q" and "Friend" give
    // the expected text only when none is missing or in another's place.
    EXPECT_EQ(bob.FirstName + bob.MiddleName + bob.LastName, QStringLiteral("BobQFriend"));
    EXPECT_EQ(bob.Gender, TFaceBookGender::fbMale);
    EXPECT_EQ(bob.UserName, QStringLiteral("bob.friend"));
    // The picture address contains the user name, and MissingAndOddValues below shows that it
    // stays empty when the reply has none.
    EXPECT_EQ(bob.ImageURL, QStringLiteral("http://127.0.0.1/bob.friend/picture"));
    EXPECT_EQ(bob.Link, QStringLiteral("https://fb.example/bob.friend"));
    // The birthday stays the text the service sent, unlike UpdatedTime, which is converted to a
    // date value.
    EXPECT_EQ(bob.BirthDay, QStringLiteral("04/01/1990"));
    EXPECT_EQ(bob.Email, QStringLiteral("bob@example.com"));
    EXPECT_EQ(bob.Website, QStringLiteral("https://bob.example"));
    EXPECT_EQ(bob.RelationShip, QStringLiteral("Married"));
    EXPECT_EQ(bob.TimeZone, -5);
    EXPECT_EQ(bob.Locale, QStringLiteral("en_GB"));
    EXPECT_TRUE(bob.Verified);
    EXPECT_EQ(bob.UpdatedTime, At(2026, 3, 4, 5, 6, 7));
    EXPECT_EQ(bob.Location.Name, QStringLiteral("Harbour Town"));
    EXPECT_EQ(bob.HomeTown.ID, QStringLiteral("110002"));
    EXPECT_EQ(bob.SignificantOther.Name, QStringLiteral("Cara Friend"));

    // A time zone that is no number makes the read fail; an expired token leaves the profile.
    TFacebookProfile cara;
    // A bad number leaves GetProfileInfo as an exception, whereas a refusal by the service makes
    // it return false, so a caller has to be ready for both. Numbers in quotes are accepted, as
    // the "-3" row further down shows.
    EXPECT_THROW(client.GetProfileInfo(QStringLiteral("1000003"), cara), platform::EConvertError);
    client.Token_Auth = QStringLiteral("expired");
    // The record filled above is passed in again on purpose: its old name is still there
    // afterwards only if a refused read does not touch it.
    EXPECT_FALSE(client.GetProfileInfo(QStringLiteral("1000002"), bob));
    EXPECT_EQ(client.LastReplyError(), QStringLiteral("Invalid OAuth access token."));
    EXPECT_EQ(bob.FullName, QStringLiteral("Bob Friend"));
}

// Feeds JSON straight into the records without asking the service, which is why this is a plain
// TEST with no fixture.
TEST(FacebookRecords, MissingAndOddValues) {
    // Each row pairs a reply with the values it must give. The first has no fields and shows the
    // defaults: fbFemale, time zone -1 and not verified. "Male" with a capital also ends as
    // fbFemale, so the comparison with "male" is case-sensitive. The quoted "-3" and "true" count
    // like the bare number and literal, and a time zone of 0 stays apart from the missing one.
    struct Case {
        const char* json;
        TFaceBookGender gender;
        int timeZone;
        bool verified;
    } cases[] = {
        {R"({"id":"1"})", TFaceBookGender::fbFemale, -1, false},
        {R"({"gender":"female","timezone":0,"verified":false})", TFaceBookGender::fbFemale, 0, false},
        {R"({"gender":"male","timezone":"-3","verified":"true"})", TFaceBookGender::fbMale, -3, true},
        {R"({"gender":"Male","timezone":11,"verified":true})", TFaceBookGender::fbFemale, 11, true},
    };
    for (const Case& c : cases) {
        // A new record for each row, so a value left by the row before cannot pass for one that
        // was read.
        TFacebookProfile p;
        // A host is given even though no picture is expected, so the empty ImageURL checked below
        // comes from the missing user name and not from a missing host.
        p.FromJSON(Json(c.json), QStringLiteral("graph.example"));
        EXPECT_EQ(p.Gender, c.gender) << c.json;
        EXPECT_EQ(p.TimeZone, c.timeZone) << c.json;
        EXPECT_EQ(p.Verified, c.verified) << c.json;
        EXPECT_TRUE(p.ImageURL.isEmpty()) << "no user name, no picture";
        // A time the reply does not give is 0, and the tests use 0 as "no date" elsewhere too, as
        // in the since column of the feed paging table.
        EXPECT_EQ(p.UpdatedTime, 0);
    }

    // A comment keeps its "user likes" when the reply does not say; a reply that says so counts.
    TFacebookComment comment;
    // Set to true beforehand, because false is also what a plain reset would leave: only a kept
    // true shows that the missing key was passed over.
    comment.UserLikes = true;
    comment.FromJSON(Json(R"({"id":"c1","message":"m"})"), {});
    EXPECT_TRUE(comment.UserLikes);
    comment.FromJSON(Json(R"({"id":"c1","user_likes":"true"})"), {});
    // Stricter than the profile's Verified, where the quoted "true" of the table above is
    // accepted.
    EXPECT_FALSE(comment.UserLikes) << "only the literal true";
    // The second reply has no message, and the "m" of the first is gone. Text is thus overwritten
    // even by a missing value, while UserLikes is changed only when its key is there.
    EXPECT_TRUE(comment.Text.isEmpty());

    // A feed item given to another copies its text and ID only.
    TFacebookFeedItem from, to;
    from.FromJSON(Json(R"({"id":"f1","message":"text","name":"sum","from":{"id":"9","name":"N"}})"), {});
    to.Summary = QStringLiteral("kept");
    to.Assign(from);
    // Read as one string: "f1" and "text" came from the source, "kept" is the target's own
    // summary, and the user's name adds nothing because the sender "N" was not copied.
    EXPECT_EQ(to.ID + to.Text + to.Summary + to.User.FullName, QStringLiteral("f1textkept"));

    // Lists find by the text of an ID and by its number.
    TFacebookAlbumList albums;
    albums.Add().ID = QStringLiteral("12");
    // This is 2^53 + 1, which a double cannot hold. A number search that passed through floating
    // point would look for 9007199254740992 and miss the entry.
    albums.Add().ID = QStringLiteral("9007199254740993");
    EXPECT_EQ(albums.Find(QStringLiteral("12")), &albums[0]);
    EXPECT_EQ(albums.Find(int64_t(9007199254740993)), &albums[1]);
    // An absent ID gives a null pointer, so the result must be checked before it is used unless
    // the entry is known to exist.
    EXPECT_EQ(albums.Find(13), nullptr);
}

// --- reads --------------------------------------------------------------------------------------

TEST_F(FacebookGraphTest, ListReadsFillTheirListsAndKeepThemOnRefusal) {
    TFacebookProfile& me = client.Profile;  // no ID yet: the signed-in user
    TFacebookFeedItem post;
    post.ID = QStringLiteral("1000001_501");
    TFacebookComment comment;
    comment.ID = QStringLiteral("501_1");
    TFacebookAlbum album;
    album.ID = QStringLiteral("2001");
    TFacebookProfile ann;
    ann.ID = QStringLiteral("1000001");
    // One row per list call. The lambdas capture the records above by reference, so the same
    // record is filled by read, counted by count and looked at again after the loop.
    struct Case {
        const char* path;
        std::function<bool()> read;
        std::function<int()> count;
        int expected;
    } cases[] = {
        {"/me/friends", [&] { return client.GetFriends(); }, [&] { return client.FriendList.Count(); }, 2},
        {"/me/feed", [&] { return client.GetFeed(me); }, [&] { return me.Feed.Count(); }, 3},
        {"/me/albums", [&] { return client.GetAlbums(me); }, [&] { return me.Albums.Count(); }, 2},
        {"/1000001/likes", [&] { return client.GetLikes(ann); }, [&] { return ann.Likes.Count(); }, 2},
        {"/1000001_501/comments", [&] { return client.GetComments(post); }, [&] { return post.Comments.Count(); }, 2},
        {"/1000001_501/likes", [&] { return client.GetLikes(post); }, [&] { return post.Likes.Count(); }, 1},
        {"/501_1/likes", [&] { return client.GetLikes(comment); }, [&] { return comment.Likes.Count(); }, 2},
        {"/2001/photos", [&] { return client.GetPictures(album); }, [&] { return album.Pictures.Count(); }, 2},
    };
    for (const Case& c : cases) {
        // Each pass ends with the expired token, so the working one has to be restored before the
        // next row.
        client.Token_Auth = kToken;
        const int mark = fake.Mark();
        EXPECT_TRUE(c.read()) << c.path;
        // Checked before the second read below, which would add another request after the same
        // mark.
        const TFakeRequest sent = OnlyRequest(mark);
        EXPECT_EQ(sent.Method + QLatin1Char(' ') + sent.Path, QStringLiteral("GET ") + QLatin1String(c.path));
        EXPECT_EQ(c.count(), c.expected) << c.path;
        // Read again: the list is replaced, not extended.
        EXPECT_TRUE(c.read()) << c.path;
        EXPECT_EQ(c.count(), c.expected) << c.path;
        client.Token_Auth = QStringLiteral("expired");
        // The list already holds its entries from two good reads, so the unchanged count at the
        // end of the pass shows that a refused read does not empty it.
        EXPECT_FALSE(c.read()) << c.path;
        EXPECT_EQ(client.LastReplyError(), QStringLiteral("Invalid OAuth access token.")) << c.path;
        EXPECT_EQ(c.count(), c.expected) << c.path;
    }

    // What the lists hold.
    EXPECT_EQ(client.FriendList[1].FullName, QStringLiteral("Cara Friend"));
    EXPECT_EQ(client.FriendList[1].ID, QStringLiteral("1000003"));
    // Find by ID text returns a pointer to the entry in the list; Bob is known to be there, so it
    // is used without a null check.
    EXPECT_EQ(client.FriendList.Find(QStringLiteral("1000002"))->FullName, QStringLiteral("Bob Friend"));
    EXPECT_EQ(ann.Likes[0].Name, QStringLiteral("Lighthouses"));
    EXPECT_EQ(ann.Likes[1].ID, QStringLiteral("4002"));
    EXPECT_EQ(post.Comments[0].Text, QStringLiteral("Lovely light"));
    EXPECT_EQ(post.Comments[0].User.FullName, QStringLiteral("Bob Friend"));
    // The two comments differ in this flag, which shows that it is read for each entry and not set
    // alike for the whole list.
    EXPECT_TRUE(post.Comments[0].UserLikes);
    EXPECT_FALSE(post.Comments[1].UserLikes);
    EXPECT_EQ(post.Comments[1].CreatedTime, At(2026, 7, 2, 9, 30));
    EXPECT_EQ(comment.Likes[1].FullName, QStringLiteral("Cara Friend"));
    EXPECT_EQ(album.Pictures[0].Caption, QStringLiteral("Sunset"));
    // The address in the list ends in "_s.jpg", while GetImageURL gives one ending in "_n.jpg" for
    // the same photo 5001, so the two are not interchangeable.
    EXPECT_EQ(album.Pictures[0].ImageURL, QStringLiteral("https://fb.example/p/5001_s.jpg"));
    EXPECT_EQ(album.Pictures[0].Link, QStringLiteral("https://fb.example/photo/5001"));
    EXPECT_EQ(album.Pictures[0].CreatedTime, At(2026, 7, 1, 20));
    EXPECT_EQ(album.Pictures[0].UpdatedTime, 0) << "the picture's update time is not read";
    EXPECT_TRUE(album.Pictures[1].Caption.isEmpty());
    EXPECT_EQ(me.Albums[0].UpdatedTime, At(2026, 7, 3, 11, 30));
    EXPECT_EQ(me.Albums[0].CoverPhotoID, QStringLiteral("5001"));
}

// One call to GetFeed fills the items along with the people, likes and comments nested in them,
// without a request for each. The first item has all of these parts, the second is a bare story
// whose lists must be empty.
TEST_F(FacebookGraphTest, FeedItemsCarryTheirPeopleAndComments) {
    ASSERT_TRUE(client.GetFeed(client.Profile));
    const TFacebookFeedItem& first = client.Profile.Feed[0];
    EXPECT_EQ(first.ID, QStringLiteral("1000001_501"));
    EXPECT_EQ(first.Text, QStringLiteral("Evening at the sea"));
    EXPECT_EQ(first.Summary, QStringLiteral("Sunset"));
    EXPECT_EQ(first.Caption, QStringLiteral("fb.example"));
    EXPECT_EQ(first.Description, QStringLiteral("The last light"));
    EXPECT_EQ(first.ImageURL, QStringLiteral("https://fb.example/p/501_s.jpg"));
    EXPECT_EQ(first.Link, QStringLiteral("https://fb.example/photo/5001"));
    EXPECT_EQ(first.ObjectID, QStringLiteral("5001"));
    EXPECT_EQ(first.CreatedTime, At(2026, 7, 2, 8));
    EXPECT_EQ(first.UpdatedTime, At(2026, 7, 2, 9, 30));
    EXPECT_EQ(first.User.FullName, QStringLiteral("Ann Example"));
    // The fatal ASSERT forms guard the indexing below them: with a shorter list the test ends here
    // instead of reading past its end.
    ASSERT_EQ(first.ToUsers.Count(), 2);
    EXPECT_EQ(first.ToUsers[1].ID, QStringLiteral("1000003"));
    ASSERT_EQ(first.Likes.Count(), 1);
    EXPECT_EQ(first.Likes[0].FullName, QStringLiteral("Bob Friend"));
    ASSERT_EQ(first.Comments.Count(), 2);
    EXPECT_EQ(first.Comments[1].Text, QStringLiteral("Where is this?"));
    const TFacebookFeedItem& story = client.Profile.Feed[1];
    EXPECT_EQ(story.Story, QStringLiteral("Ann Example updated her profile picture."));
    EXPECT_TRUE(story.Text.isEmpty());
    // No count can be negative, so a sum of 0 means that each of the three lists is empty.
    EXPECT_EQ(story.Likes.Count() + story.Comments.Count() + story.ToUsers.Count(), 0);
}

TEST_F(FacebookGraphTest, FeedPagesAndDatesGoIntoTheQuery) {
    TFacebookProfile& me = client.Profile;
    // The rows run in order on the same feed, and the third depends on the second: two items are
    // there, the page limit is 1 + 1 = 2, the service returns two more from offset 1, and the feed
    // holds 4. Rows with offset 0 replace the feed. A since value at midnight is written as a date
    // alone, any other with its time and escaped colons. Moving the bound from 12:00:00 to
    // 12:00:01 drops one item, so the bound itself is included.
    struct Case {
        int count, offset;
        TDateTime since;
        const char* query;
        int feed;  // items in the feed afterwards
    } cases[] = {
        {0, 0, 0, "", 3},
        {2, 0, 0, "limit=2", 2},
        // A later page is appended; its limit counts the items before it too.
        {1, 1, 0, "limit=2&offset=1", 4},
        {0, 0, At(2026, 6, 1), "since=2026-06-01", 2},
        {0, 0, At(2026, 6, 1, 12), "since=2026-06-01T12%3A00%3A00", 2},
        {0, 0, At(2026, 6, 1, 12, 0, 1), "since=2026-06-01T12%3A00%3A01", 1},
        {5, 0, At(2026, 1, 1), "limit=5&since=2026-01-01", 3},
    };
    for (const Case& c : cases) {
        const int mark = fake.Mark();
        EXPECT_TRUE(client.GetFeed(me, c.count, c.offset, c.since)) << c.query;
        const TFakeRequest sent = OnlyRequest(mark);
        EXPECT_EQ(sent.Path, QStringLiteral("/me/feed"));
        // The raw query is compared, so the order of the parameters and the escapes count, and a
        // parameter whose value is 0 must be left out altogether.
        EXPECT_EQ(sent.Query, QLatin1String(c.query));
        EXPECT_EQ(me.Feed.Count(), c.feed) << c.query;
    }
}

TEST_F(FacebookGraphTest, ImageAddressAndIdentifiersInPaths) {
    const int mark = fake.Mark();
    EXPECT_EQ(client.GetImageURL(QStringLiteral("5001")), QStringLiteral("https://fb.example/p/5001_n.jpg"));
    const TFakeRequest sent = OnlyRequest(mark);
    EXPECT_EQ(sent.Path, QStringLiteral("/5001"));
    // Only two fields are requested here, and the comma between them is sent unescaped.
    EXPECT_EQ(sent.Query, QStringLiteral("fields=id,source"));

    // An identifier stays one segment of the path, whatever it holds.
    TFacebookComment odd;
    // Holds the characters that would end a path segment, start a query, split a parameter or
    // start a fragment. Each must arrive escaped, as "/" does as %2F.
    odd.ID = QStringLiteral("a/b?c=1#d");
    const int oddMark = fake.Mark();
    // The service knows no such object, so the call fails; what matters is the shape of the
    // request it sent.
    EXPECT_FALSE(client.GetLikes(odd));
    const TFakeRequest oddSent = OnlyRequest(oddMark);
    EXPECT_EQ(oddSent.Path, QStringLiteral("/a%2Fb%3Fc%3D1%23d/likes"));
    EXPECT_TRUE(oddSent.Query.isEmpty());
    // An unknown picture gives an empty address, not an exception.
    EXPECT_EQ(client.GetImageURL(QStringLiteral("404")), QString());
}

// --- posts --------------------------------------------------------------------------------------

TEST_F(FacebookGraphTest, PostsSendTheirFormsWithTheTokenInTheHeader) {
    struct Case {
        const char* path;
        std::function<QString()> post;
        QByteArray body;
        QString reply;  // the result when it is known; else only its start
    } cases[] = {
        {"/me/feed", [&] { return client.Post(QStringLiteral("Hi & bye \u00e9"), QStringLiteral("https://x.example/?a=1")); },
         "message=Hi%20%26%20bye%20%C3%A9&link=https%3A%2F%2Fx.example%2F%3Fa%3D1", QStringLiteral("1000001_")},
        {"/me/feed", [&] { return client.Post({}, {}, QStringLiteral("https://x.example/p.jpg")); },
         "picture=https%3A%2F%2Fx.example%2Fp.jpg", QString()},
        {"/1000001_501/comments", [&] { return client.PostComment(QStringLiteral("1000001_501"), QStringLiteral("Nice")); },
         "message=Nice", QStringLiteral("{\"id\": \"1000001_501_")},
        {"/501_1/likes", [&] { return client.Like(QStringLiteral("501_1")); }, "", QStringLiteral("true")},
        {"/501_1/likes", [&] { return client.UnLike(QStringLiteral("501_1")); }, "method=delete", QStringLiteral("true")},
    };
    for (const Case& c : cases) {
        const int mark = fake.Mark();
        const QString result = c.post();
        const TFakeRequest sent = OnlyRequest(mark);
        EXPECT_EQ(sent.Method + QLatin1Char(' ') + sent.Path, QStringLiteral("POST ") + QLatin1String(c.path));
        // The whole body is compared, so empty arguments must leave out their fields: Post with
        // only a picture sends no message or link.
        EXPECT_EQ(sent.Body, c.body);
        EXPECT_TRUE(sent.Query.isEmpty());
        EXPECT_EQ(sent.Header(QStringLiteral("Content-Type")), QStringLiteral("application/x-www-form-urlencoded"));
        if (c.reply.isEmpty()) {
            // The service wants a message or a link: a picture alone is refused.
            EXPECT_TRUE(result.isEmpty());
            EXPECT_EQ(client.LastReplyError(), QStringLiteral("HTTP 400"));
        } else {
            EXPECT_TRUE(result.startsWith(c.reply)) << result.toStdString();
            // The comment row follows the refused picture row, so this also shows that a later
            // success clears the error left by an earlier call.
            EXPECT_TRUE(client.LastReplyError().isEmpty());
        }
    }
}

TEST_F(FacebookGraphTest, PostsWithoutAWorkingTokenGiveNothing) {
    // No token: nothing is asked.
    client.Token_Auth.clear();
    // Taken after the token is cleared and before the four calls, so an empty Since(mark) proves
    // that none of them reached the service.
    const int mark = fake.Mark();
    EXPECT_TRUE(client.Post(QStringLiteral("x")).isEmpty());
    EXPECT_TRUE(client.PostComment(QStringLiteral("1000001_501"), QStringLiteral("x")).isEmpty());
    EXPECT_TRUE(client.Like(QStringLiteral("501_1")).isEmpty());
    EXPECT_TRUE(client.UnLike(QStringLiteral("501_1")).isEmpty());
    EXPECT_TRUE(fake.Since(mark).isEmpty());

    // A refused token: the service's error is reported, never its reply as a result.
    client.Token_Auth = QStringLiteral("expired");
    // The three calls run while the list is built, before the first pass of the loop.
    // LastReplyError inside the loop is therefore the one left by the last call, PostComment.
    for (const QString& result : {client.Post(QStringLiteral("x")), client.Like(QStringLiteral("501_1")),
                                  client.PostComment(QStringLiteral("1000001_501"), QStringLiteral("x"))}) {
        EXPECT_TRUE(result.isEmpty()) << result.toStdString();
        EXPECT_TRUE(client.LastReplyError().startsWith(QStringLiteral("An active access token")))
            << client.LastReplyError().toStdString();
    }
    client.Token_Auth = kToken;
    // Here the token is good and the object is unknown. The error is then the bare HTTP status,
    // where the refused token above gave the service's own message.
    EXPECT_TRUE(client.PostComment(QStringLiteral("999"), QStringLiteral("x")).isEmpty());
    EXPECT_EQ(client.LastReplyError(), QStringLiteral("HTTP 400"));
}
