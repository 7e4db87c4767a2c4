// The web-albums client against the fake service: albums listed and made, uploads that arrive as
// well-formed multipart/related bodies, the token test, and downloads that stay in their folder.
#include "sharing/picasa/cloudpicasa.h"

#include "servicefixture.h"
#include "tests/common/decimalcommalocale.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace sharing;
using sharingtest::RequestsTo;
using sharingtest::TFakeService;

namespace {

// Drives the web-albums client against the shared fake service and checks both what the client
// makes of the answers and what the service recorded of the requests. The fixture's client already
// holds a token, so its tests start with no sign-in. Where requests matter, a test takes a mark
// before the call and then asks for those recorded since, which keeps earlier traffic out of the
// counts. The last two tests send nothing: they check how items are copied and how an entry's text
// is written and read.
class PicasaClient : public testing::Test {
protected:
    // The album counts expected below, such as 0 before the first album is made, hold only with an
    // account that no other test has used.
    PicasaClient() {
        // Albums are kept per client id at the fake: each test has its own account.
        client.App.Key = sharingtest::FreshAccount(QStringLiteral("picasa-"));
        // Set directly instead of through a sign-in; the requests must carry it as "Bearer
        // ya-access".
        client.Token_Access = QStringLiteral("ya-access");
    }
    // Declared before the client, so it is constructed first and destroyed last.
    sharingtest::TServiceSettings settings;
    TAdvPicasa client;
};

} // namespace

TEST_F(PicasaClient, AlbumsAreMadeAndListedWithTheirTitlesIntact) {
    // An account without albums is a success with an empty list, not a failure.
    ASSERT_TRUE(client.GetAlbums());
    EXPECT_EQ(client.Albums().Count(), 0);

    TPicasaAlbum* album = client.Albums().Add();
    // Both texts hold characters that are special in XML, and the title has some outside ASCII.
    // They must read the same after the list has been fetched again.
    album->Title = QStringLiteral("Tom & Jerry <3> «Ferien»");
    album->Summary = QStringLiteral("it's \"ours\" & yours");
    ASSERT_TRUE(client.CreateAlbum(album));
    EXPECT_FALSE(album->ID.isEmpty());

    // This album stays outside the client's list, so the count checked below is that of the
    // accepted album alone. A refusal shows as false and as an ID that is still empty.
    TPicasaAlbum refused;
    refused.Title = QStringLiteral("refuse-album");
    EXPECT_FALSE(client.CreateAlbum(&refused));
    EXPECT_TRUE(refused.ID.isEmpty());

    // Taken after both albums were sent, so that just the listing is counted.
    const int mark = TFakeService::Shared().Mark();
    // An empty argument asks for the albums of "default", as the path checked below shows.
    ASSERT_TRUE(client.GetAlbums(QString()));
    // The list already held the album added above. One entry, not two, shows that fetching does
    // not append to what was there.
    ASSERT_EQ(client.Albums().Count(), 1);
    EXPECT_EQ(client.Albums().Items(0)->Title, QStringLiteral("Tom & Jerry <3> «Ferien»"));
    EXPECT_EQ(client.Albums().Items(0)->Summary, QStringLiteral("it's \"ours\" & yours"));
    // The search gives back the list's own object, not a copy, hence the comparison of pointers.
    EXPECT_EQ(client.FindAlbumByTitle(QStringLiteral("Tom & Jerry <3> «Ferien»")), client.Albums().Items(0));
    const auto gets = RequestsTo(mark, QStringLiteral("/data/feed/api/user/default"));
    ASSERT_EQ(gets.size(), 1);
    EXPECT_EQ(gets[0].Header(QStringLiteral("Authorization")), QStringLiteral("Bearer ya-access"));
}

TEST_F(PicasaClient, UploadsArriveWholeWithTheirTypeAndNameOnly) {
    TPicasaAlbum* album = client.Albums().Add();
    album->Title = QStringLiteral("Uploads");
    ASSERT_TRUE(client.CreateAlbum(album));
    // The name holds characters that need escaping inside an XML entry, yet it must come back
    // plain in the photo's FileName.
    const QString jpeg = settings.Photo(QStringLiteral("a&b <1>.jpg"));
    const QString png = settings.Photo(QStringLiteral("big.png"), 300, 200);
    std::vector<std::pair<int64_t, int64_t>> progress;
    // The handler writes to a local vector while the client is a fixture member that outlives it,
    // so no upload may run after the test body has ended.
    client.OnUploadProgress = [&](TCloudBase*, const QString&, int64_t a, int64_t b) { progress.push_back({a, b}); };

    const struct {
        QString path;
        const char* type;
    } cases[] = {{jpeg, "image/jpeg"}, {png, "image/png"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // Without this, the last report read below could be one left from the photo before.
        progress.clear();
        const int mark = TFakeService::Shared().Mark();
        TPicasaPhoto* photo = client.UploadPhoto(album, c.path, QString(), QString(), -1, -1);
        ASSERT_NE(photo, nullptr);
        // With both text arguments empty, the photo is called by its bare file name.
        EXPECT_EQ(photo->FileName, QFileInfo(c.path).fileName());
        // The path stops before the album's ID, which the service gave and the test does not spell
        // out.
        const auto posts = RequestsTo(mark, QStringLiteral("/data/feed/api/user/default/albumid/"));
        ASSERT_EQ(posts.size(), 1);
        // The header and the body have to agree on the boundary; the expected end of the body is
        // built from the same value further down.
        EXPECT_EQ(posts[0].Header(QStringLiteral("Content-Type")),
                  QStringLiteral("multipart/related; boundary=") + client.Boundary());
        // The name may travel, but the local folder the photo was read from must appear nowhere in
        // the body.
        EXPECT_FALSE(posts[0].Body.contains(settings.Folder().toUtf8()));
        // The fake parsed the body into an Atom entry and the image; the image part is the file.
        QFile file(c.path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The expected tail is the image part's header, a blank line, the file's bytes and the
        // closing boundary with its two trailing dashes. One byte added to the image or lost from
        // it makes the comparison fail.
        const QByteArray image = QByteArray("\r\nContent-Type: ") + c.type + "\r\n\r\n" + file.readAll() +
                                 "\r\n--" + client.Boundary().toLatin1() + "--\r\n";
        EXPECT_TRUE(posts[0].Body.endsWith(image));
        EXPECT_FALSE(photo->ImageURL.isEmpty());
        ASSERT_FALSE(progress.empty());
        // The second number of a report is the size of the file, not of the body, which is longer
        // by the entry and the boundaries.
        EXPECT_EQ(progress.back().second, QFileInfo(c.path).size());
    }
    // UploadPhoto itself put both photos into the album's list.
    EXPECT_EQ(album->Photos.Count(), 2);

    // Refused uploads give no photo.
    client.OnAfterAddPhoto = [&](TAdvPicasa*, const QString& name, TPicasaPhoto* photo) {
        // A handler has to cope with a null photo when an upload was refused. The check does not
        // demand that the handler is called, just that it gets no photo if it is.
        EXPECT_EQ(photo, nullptr) << name.toStdString();
    };
    EXPECT_EQ(client.UploadPhoto(album, settings.Photo(QStringLiteral("fail-upload.jpg")), {}, {}, -1, -1), nullptr);
    // An album the service does not know. Its photo list must stay empty, so a photo may be kept
    // there only once the service has taken it.
    TPicasaAlbum missing;
    missing.ID = QStringLiteral("no-such-album");
    EXPECT_EQ(client.UploadPhoto(&missing, jpeg, {}, {}, -1, -1), nullptr);
    EXPECT_EQ(missing.Photos.Count(), 0);
}

TEST_F(PicasaClient, AFolderGoesIntoItsAlbumAndSearchesPage) {
    const QString folder = settings.Folder() + QStringLiteral("/trip");
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/sub")));
    // The two photos are written below the settings folder, straight into trip; sub stays empty.
    for (const char* name : {"a.jpg", "b.png"})
        settings.Photo(QStringLiteral("trip/") + QLatin1String(name));
    // The mask matches no file in the empty folder, so there is nothing to upload and no album
    // comes back.
    EXPECT_EQ(client.AddFolderToAlbum(settings.Folder() + QStringLiteral("/trip/sub/*.*"), QStringLiteral("Trip"), {}),
              nullptr);
    TPicasaAlbum* album = client.AddFolderToAlbum(folder + QStringLiteral("/*.*"), QStringLiteral("Trip"), QStringLiteral("S"));
    ASSERT_NE(album, nullptr);
    EXPECT_FALSE(album->ID.isEmpty());
    EXPECT_EQ(album->Photos.Count(), 2);
    // Emptied first, so that the two photos counted next can only have come from the service.
    album->Photos.Clear();
    EXPECT_EQ(client.GetPhotos(album).Count(), 2);

    // The start index counts from one and is page * size + 1: page 1 of size 2 gives 1 * 2 + 1 =
    // 3, page 2 of size 20 gives 41. The search has three hits, so the first page of two is full
    // with more to come, the second holds the remaining one, and the page far behind the end is
    // empty.
    const struct {
        int page, size, count;
        bool more;
        const char* start;
    } cases[] = {{0, 2, 2, true, "start-index=1"}, {1, 2, 1, false, "start-index=3"}, {2, 20, 0, false, "start-index=41"}};
    for (const auto& c : cases) {
        const int mark = TFakeService::Shared().Mark();
        // Preset to the opposite of what is expected, so a search that leaves the flag untouched
        // fails.
        bool more = !c.more;
        EXPECT_EQ(client.SearchPhotos(QStringLiteral("a b&c"), more, c.page, c.size), c.count);
        EXPECT_EQ(more, c.more);
        const auto asked = RequestsTo(mark, QStringLiteral("/data/feed/api/all"));
        ASSERT_EQ(asked.size(), 1);
        EXPECT_TRUE(asked[0].Query.contains(QLatin1String(c.start))) << asked[0].Query.toStdString();
        // The blank and the ampersand must be percent-encoded. A bare ampersand would end the
        // search text after "a b" and turn "c" into a parameter of its own.
        EXPECT_TRUE(asked[0].Query.contains(QLatin1String("q=a%20b%26c")));
    }
    bool more = true;
    EXPECT_EQ(client.SearchPhotos(QStringLiteral("x"), more, 0, 5), 3);
    // Both values are exact in binary, so plain equality will do. The negative one shows that a
    // sign survives.
    EXPECT_EQ(client.SearchResults().Items(0)->Latitude, 1.5);
    EXPECT_EQ(client.SearchResults().Items(0)->Longitude, -2.25);
}

TEST_F(PicasaClient, OnlyARealFeedPassesTheTokenTest) {
    EXPECT_TRUE(client.TestTokens());
    // The fake's error page names the feed's path: that is no feed.
    client.Token_Access = QStringLiteral("expired-access");
    EXPECT_FALSE(client.TestTokens());
    // The refused token also has to show as a failure here, unlike the empty account, which gives
    // true with no albums.
    EXPECT_FALSE(client.GetAlbums());
}

TEST_F(PicasaClient, DownloadsStayInTheirFolder) {
    const QString folder = settings.Folder() + QStringLiteral("/albums/one");
    TPicasaPhotos photos;
    // Just the last part of a name is kept, with a backslash counting as a separator too:
    // "../../evil.jpg" becomes "evil.jpg", the next title of that name becomes "evil(1).jpg",
    // "/etc/passwd" becomes "passwd" and "a\..\b.jpg" becomes "b.jpg". From ".." no usable name is
    // left, so that photo is saved as "photo".
    for (const char* title : {"../../evil.jpg", "evil.jpg", "/etc/passwd", "..", "a\\..\\b.jpg"}) {
        TPicasaPhoto* p = photos.Add();
        p->FileName = QString::fromLatin1(title);
        p->ImageURL = TFakeService::Shared().HttpsUrl(QStringLiteral("/bytes/10"));
    }
    // The test does not make this folder, so the call has to.
    client.DownloadToFolder(folder, photos);
    QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(names, (QStringList{QStringLiteral("b.jpg"), QStringLiteral("evil(1).jpg"), QStringLiteral("evil.jpg"),
                                  QStringLiteral("passwd"), QStringLiteral("photo")}));
    // This is where "../../evil.jpg" would land if it were taken literally, two levels above
    // albums/one.
    EXPECT_FALSE(QFileInfo::exists(settings.Folder() + QStringLiteral("/evil.jpg")));
    EXPECT_EQ(QFileInfo(folder + QStringLiteral("/evil.jpg")).size(), 10);

    // An error page never becomes the photo.
    TPicasaPhoto missing;
    missing.ImageURL = TFakeService::Shared().HttpsUrl(QStringLiteral("/status/404"));
    int after = 0;
    client.OnAfterDownloadPhoto = [&](TAdvPicasa*, TPicasaPhoto*, const QString&) { ++after; };
    // A failed download is reported by an exception, not by a result. It must leave no file behind
    // and must not reach the handler for finished downloads.
    EXPECT_THROW(client.DownloadPhoto(folder + QStringLiteral("/missing.jpg"), &missing), EHttpError);
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/missing.jpg")));
    EXPECT_EQ(after, 0);
}

TEST_F(PicasaClient, PhotosAreUpdatedAndEntriesDeleted) {
    TPicasaAlbum* album = client.Albums().Add();
    album->Title = QStringLiteral("Edits");
    ASSERT_TRUE(client.CreateAlbum(album));
    TPicasaPhoto* photo = client.UploadPhoto(album, settings.Photo(QStringLiteral("edit.jpg")), {}, {}, -1, -1);
    ASSERT_NE(photo, nullptr);
    // These changes are local until UpdatePhoto sends them; GetPhotos then reads them back from
    // the service.
    photo->FileName = QStringLiteral("R&D <neu>");
    photo->Summary = QStringLiteral("Grüße & mehr");
    int mark = TFakeService::Shared().Mark();
    ASSERT_TRUE(client.UpdatePhoto(photo));
    const auto puts = RequestsTo(mark, QStringLiteral("/data/entry/api/user/default/albumid/"));
    ASSERT_EQ(puts.size(), 1);
    EXPECT_EQ(puts[0].Method, QStringLiteral("PUT"));
    EXPECT_EQ(puts[0].Header(QStringLiteral("Authorization")), QStringLiteral("Bearer ya-access"));
    // The asterisk matches whatever version the service holds, so the change is made without
    // comparing versions.
    EXPECT_EQ(puts[0].Header(QStringLiteral("If-Match")), QStringLiteral("*"));
    TPicasaPhotos& read = client.GetPhotos(album);
    ASSERT_EQ(read.Count(), 1);
    EXPECT_EQ(read.Items(0)->FileName, QStringLiteral("R&D <neu>"));
    EXPECT_EQ(read.Items(0)->Summary, QStringLiteral("Grüße & mehr"));

    // Deletes answer for what the service did: a second one finds nothing.
    TPicasaPhoto* stored = read.Items(0);
    // Deleting at the service leaves the local object in place, which is why the same pointer can
    // serve the next two calls. It is not used after the list has been fetched again.
    ASSERT_TRUE(client.DeletePhoto(stored));
    EXPECT_FALSE(client.DeletePhoto(stored));
    EXPECT_FALSE(client.UpdatePhoto(stored));
    EXPECT_EQ(client.GetPhotos(album).Count(), 0);
    mark = TFakeService::Shared().Mark();
    ASSERT_TRUE(client.DeleteAlbum(album));
    EXPECT_EQ(RequestsTo(mark, QStringLiteral("/data/entry/")).at(0).Header(QStringLiteral("If-Match")), QStringLiteral("*"));
    // The album object, too, is still there after its entry is gone, until GetAlbums refills the
    // list.
    EXPECT_FALSE(client.DeleteAlbum(album));
    ASSERT_TRUE(client.GetAlbums());
    EXPECT_EQ(client.Albums().Count(), 0);
}

TEST_F(PicasaClient, CommentsComeFromTheAuthorsFeed) {
    TPicasaPhoto photo;
    // The slash belongs to the ID. It must travel as %2F, or it would split the ID into two path
    // segments.
    photo.ID = QStringLiteral("p/7");
    photo.AlbumID = QStringLiteral("a1");
    // An empty author ID leads to the feed of "default", any other to that author's own, with
    // blank and slash encoded: "jane doe/1" becomes "jane%20doe%2F1".
    const struct {
        const char* author;
        const char* path;
    } cases[] = {{"", "/data/feed/api/user/default/albumid/a1/photoid/p%2F7"},
                 {"jane doe/1", "/data/feed/api/user/jane%20doe%2F1/albumid/a1/photoid/p%2F7"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.author);
        photo.Author.ID = QString::fromLatin1(c.author);
        const int mark = TFakeService::Shared().Mark();
        TPicasaComments& comments = client.GetComments(&photo);
        // The comments are stored in the photo itself, and the result refers to that list.
        EXPECT_EQ(&comments, &photo.Comments);
        const auto asked = TFakeService::Shared().Since(mark);
        // Since gives the requests to all paths, so this also rules out a second request
        // elsewhere.
        ASSERT_EQ(asked.size(), 1);
        EXPECT_EQ(asked[0].Path, QLatin1String(c.path));
        EXPECT_TRUE(asked[0].Query.startsWith(QStringLiteral("kind=comment&alt=json&key=")));
        // The same photo serves both cases. Two comments on the second round as well show that the
        // list is replaced, not extended.
        ASSERT_EQ(comments.Count(), 2);
        const TPicasaComment* first = comments.Items(0);
        EXPECT_EQ(first->ID, QStringLiteral("p/7-c1"));
        EXPECT_EQ(first->Title, QStringLiteral("Schön & <scharf>"));
        EXPECT_EQ(first->Text, QStringLiteral("Wie gemalt!"));
        EXPECT_EQ(first->PublishDate, IsoToDateTime(QStringLiteral("2026-12-01T08:30:00.000Z")));
        EXPECT_EQ(first->Author.FullName, QStringLiteral("Anna Berg"));
        EXPECT_EQ(first->Author.NickName, QStringLiteral("anna"));
        // Of several authors the last counts.
        EXPECT_EQ(comments.Items(1)->Author.ID, QStringLiteral("222"));
        // The title names a comment; one without a title is called by its index, counted from
        // zero.
        EXPECT_EQ(comments.DisplayName(0), QStringLiteral("Schön & <scharf>"));
        EXPECT_EQ(comments.DisplayName(1), QStringLiteral("Item 1"));
    }
    // A refused token leaves no stale comments behind.
    client.Token_Access = QStringLiteral("expired-access");
    EXPECT_EQ(client.GetComments(&photo).Count(), 0);
}

TEST(PicasaItems, CopiesOwnWhatTheyHold) {
    TPicasaAlbums albums;
    TPicasaAlbum* album = albums.Add();
    album->ID = QStringLiteral("a1");
    album->Title = QStringLiteral("Sommer");
    album->Updated = 46000.5;
    album->ImageURL = QStringLiteral("https://img.invalid/a1.jpg");
    TPicasaPhoto* photo = album->Photos.Add();
    photo->ID = QStringLiteral("p1");
    photo->AlbumID = QStringLiteral("a1");
    photo->FileName = QStringLiteral("strand.jpg");
    photo->Summary = QStringLiteral("Am Strand");
    photo->Latitude = 54.5;
    // Zero is a real longitude and must be copied as such.
    photo->Longitude = 0;
    photo->Tags = QStringList{QStringLiteral("meer")};
    photo->Comments.Add()->Title = QStringLiteral("schön");
    // A second photo with nothing set, for the display name made from the index below.
    album->Photos.Add();

    TPicasaAlbums copies;
    copies.Assign(albums);
    ASSERT_EQ(copies.Count(), 1);
    const TPicasaAlbum* copy = copies.Items(0);
    EXPECT_EQ(copy->ID, QStringLiteral("a1"));
    EXPECT_EQ(copy->Title, QStringLiteral("Sommer"));
    EXPECT_EQ(copy->Updated, 46000.5);
    EXPECT_EQ(copy->ImageURL, album->ImageURL);
    ASSERT_EQ(copy->Photos.Count(), 2);
    const TPicasaPhoto* copied = copy->Photos.Items(0);
    // Different addresses show that the photo was copied, not shared between the lists.
    EXPECT_NE(copied, photo);
    EXPECT_EQ(copied->ID, QStringLiteral("p1"));
    EXPECT_EQ(copied->FileName, QStringLiteral("strand.jpg"));
    EXPECT_EQ(copied->Latitude, 54.5);
    EXPECT_EQ(copied->Longitude, 0);
    // A photo's copy takes what identifies and describes it, not its album or tags.
    EXPECT_TRUE(copied->AlbumID.isEmpty());
    EXPECT_TRUE(copied->Tags.isEmpty());
    ASSERT_EQ(copied->Comments.Count(), 1);
    EXPECT_NE(copied->Comments.Items(0), photo->Comments.Items(0));

    // The original goes; the copies stand on their own.
    albums.Clear();
    EXPECT_EQ(copy->Photos.Items(0)->Comments.Items(0)->Title, QStringLiteral("schön"));
    // Assigning a list to itself must not clear it first. The pointer taken earlier is still read
    // below, so the items have to stay where they are.
    copies.Assign(copies);
    EXPECT_EQ(copies.Count(), 1);

    // A photo is displayed by its summary, not by its file name; the photo with no summary falls
    // back to its index.
    EXPECT_EQ(copy->Photos.DisplayName(0), QStringLiteral("Am Strand"));
    EXPECT_EQ(copy->Photos.DisplayName(1), QStringLiteral("Item 1"));
    // The title plays no part here: the album is called "Sommer" and still gets the name made from
    // its index.
    EXPECT_EQ(copies.DisplayName(0), QStringLiteral("Item 0"));
}

TEST(PicasaEntries, TextIsEscapedAndLocationsUseAPoint) {
    // While this object lives, numbers formatted by the locale have a decimal comma. If no such
    // locale can be set, the test fails at once, since it would prove nothing.
    testing_locale::TDecimalCommaLocale comma;
    ASSERT_TRUE(comma.Active()) << comma.Missing();
    const QString entry = TAdvPicasa::PhotoEntry(QStringLiteral("R&D <x>"), QStringLiteral("a<b"),
                                                 {QStringLiteral("x&y")}, 48.5, 11.25);
    EXPECT_TRUE(entry.contains(QStringLiteral("<title>R&amp;D &lt;x&gt;</title>")));
    EXPECT_TRUE(entry.contains(QStringLiteral("<summary>a&lt;b</summary>")));
    EXPECT_TRUE(entry.contains(QStringLiteral("<media:keywords>x&amp;y</media:keywords>")));
    EXPECT_TRUE(entry.contains(QStringLiteral("<gml:pos>48.5 11.25</gml:pos>")));
    // Zero for both coordinates is a place like any other and is written out.
    EXPECT_TRUE(TAdvPicasa::PhotoEntry({}, {}, {}, 0, 0).contains(QStringLiteral("<gml:pos>0 0</gml:pos>")));
    // A latitude of -1 stands for no location, so the whole element is left out even though the
    // longitude is usable.
    EXPECT_FALSE(TAdvPicasa::PhotoEntry({}, {}, {}, -1, 5).contains(QStringLiteral("georss:where")));

    TPicasaPhoto photo;
    // The way back under the same locale: the text is split at the blank and both numbers are read
    // with a point.
    photo.FromJSON(QJsonDocument::fromJson(R"({"georss$where": {"gml$Point": {"gml$pos": {"$t": "48.5 11.25"}}}})")
                       .object());
    EXPECT_EQ(photo.Latitude, 48.5);
    EXPECT_EQ(photo.Longitude, 11.25);
}
