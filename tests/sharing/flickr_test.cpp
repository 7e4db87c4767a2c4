// The photo-stream client against the fake service: the login check, signed REST calls with
// encoded parameters, uploads whose text fields are signed (non-ASCII included), locations with
// a decimal point, and the OAuth sign-in through the embedded browser (under Xvfb).
#include "sharing/flickr/cloudflickr.h"

#include "sharing/authform.h"

#include "servicefixture.h"
#include "tests/common/decimalcommalocale.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QApplication>
#include <QGuiApplication>
#include <QNetworkCookie>
#include <QTimer>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QUrlQuery>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <functional>

using namespace sharing;
using sharingtest::RequestsTo;
using sharingtest::TFakeService;

namespace {

// Gives every test a client that can sign at once: its consumer secret, token and token secret are
// the ones the fake service was started with, so requests count as validly signed until a test
// changes one of them.
class FlickrClient : public testing::Test {
protected:
    FlickrClient() {
        client.App.Key = QStringLiteral("flickr-key");
        client.App.Secret = QString::fromLatin1(sharingtest::kConsumerSecret);
        client.Token_Access = QString::fromLatin1(sharingtest::kAccessToken);
        client.Token_Access_Secret = QString::fromLatin1(sharingtest::kAccessSecret);
    }
    // Declared before the client, so the settings are in place when the client is built and
    // outlive it.
    sharingtest::TServiceSettings settings;
    TAdvFlickr client;
};

} // namespace

TEST_F(FlickrClient, TheLoginCheckIsSignedOverHttps) {
    const int mark = TFakeService::Shared().Mark();
    // TestTokens does more than return a verdict: it also fills UserID and UserName from the
    // reply, which the two checks below read.
    ASSERT_TRUE(client.TestTokens());
    EXPECT_EQ(client.UserID, QStringLiteral("12345@N01"));
    EXPECT_EQ(client.UserName, QStringLiteral("jane"));
    const auto rest = RequestsTo(mark, QStringLiteral("/services/rest"));
    ASSERT_EQ(rest.size(), 1);
    EXPECT_EQ(rest[0].Scheme, QStringLiteral("https"));
    EXPECT_TRUE(rest[0].OAuthValid);
    // The OAuth base string is the text that gets signed: method, escaped address and parameters.
    // Its start shows that the https address itself was signed; a client that signed one address
    // and called another would fail the check above.
    EXPECT_TRUE(rest[0].OAuthBase.startsWith(QStringLiteral("GET&https%3A%2F%2F127.0.0.1"))) << rest[0].OAuthBase.toStdString();

    // The signature is computed with this secret, so a wrong one makes the service refuse the call
    // even though the token itself is unchanged.
    client.Token_Access_Secret = QStringLiteral("wrong");
    EXPECT_FALSE(client.TestTokens());
    // The refused reply remains readable through LastRequestData, so a caller can find out the
    // reason after a plain false.
    EXPECT_TRUE(QString::fromUtf8(client.LastRequestData()).contains(QStringLiteral("Invalid signature")));
}

TEST_F(FlickrClient, PostedParametersAreEncodedAndSigned) {
    // The photo exists only in the local list; giving it an ID is enough for SetMeta to address it
    // at the service.
    TFlickrPhoto* photo = client.PhotoStream().Add();
    photo->ID = QStringLiteral("52001");
    // Holds the characters that would split or cut a query if sent bare (&, =, # and +), together
    // with a space and a non-ASCII letter.
    photo->Title = QStringLiteral("a&b=c #d +e f/ü");
    photo->Description = QStringLiteral("100% ~ sure?");
    const int mark = TFakeService::Shared().Mark();
    EXPECT_TRUE(photo->SetMeta());
    const auto rest = RequestsTo(mark, QStringLiteral("/services/rest"));
    ASSERT_EQ(rest.size(), 1);
    EXPECT_EQ(rest[0].Method, QStringLiteral("POST"));
    EXPECT_EQ(rest[0].Scheme, QStringLiteral("https"));
    EXPECT_TRUE(rest[0].OAuthValid);
    EXPECT_TRUE(rest[0].Header(QStringLiteral("Authorization")).startsWith(QStringLiteral("OAuth ")));
    // Although the request is a POST, its parameters travel in the query. QUrlQuery does not turn
    // "+" into a space, so the comparison also fails if a space was written as "+".
    const QUrlQuery query(rest[0].Query);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("title"), QUrl::FullyDecoded), photo->Title);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("description"), QUrl::FullyDecoded), photo->Description);
    // The signature belongs in the Authorization header checked above, not among the parameters.
    EXPECT_FALSE(query.hasQueryItem(QStringLiteral("oauth_signature")));
}

TEST_F(FlickrClient, UploadsSignTheirTitleAndDescription) {
    const QString path = settings.Photo(QStringLiteral("Sommer am Meer.jpg"));
    // Hash of the source file, compared again after the uploads to show that sending a photo does
    // not change it on disk.
    const QByteArray before = settings.Md5(path);
    // The column local is the title the new record must have. With an empty title it is the file
    // name without its extension, "Sommer am Meer", yet that name is not sent as a title field.
    const struct {
        const char* title;
        const char* description;
        const char* local;
    } cases[] = {
        {"Sommer & Sonne #1 + Meer", "Straße, Café, 東京", "Sommer & Sonne #1 + Meer"},
        {"", "", "Sommer am Meer"},
        {"Nur Titel ü", "", "Nur Titel ü"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const QString title = QString::fromUtf8(c.title), description = QString::fromUtf8(c.description);
        const int mark = TFakeService::Shared().Mark();
        TFlickrPhoto* photo = client.UploadPhotoToStream(path, title, description);
        ASSERT_NE(photo, nullptr);
        EXPECT_FALSE(photo->ID.isEmpty());
        EXPECT_EQ(photo->Title, QString::fromUtf8(c.local));
        EXPECT_EQ(photo->Description, description);
        const auto uploads = RequestsTo(mark, QStringLiteral("/services/upload/"));
        ASSERT_EQ(uploads.size(), 1);
        EXPECT_EQ(uploads[0].Scheme, QStringLiteral("https"));
        EXPECT_EQ(uploads[0].Header(QStringLiteral("Content-Type")),
                  QStringLiteral("multipart/form-data; boundary=") + client.Boundary());
        // In a multipart body a value stands between a blank line and a line break. Searching for
        // it with that frame shows that the text went out as plain UTF-8 without escapes, and was
        // not cut or extended.
        for (const QString& field : {title, description}) {
            if (!field.isEmpty())
                EXPECT_TRUE(uploads[0].Body.contains("\r\n\r\n" + field.toUtf8() + "\r\n"));
        }
        // An empty title must leave out the whole part, not send an empty one.
        EXPECT_EQ(uploads[0].Body.contains("name=\"title\""), !title.isEmpty());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The file's bytes must appear in the body unchanged and in one piece.
        EXPECT_TRUE(uploads[0].Body.contains(file.readAll()));
    }
    EXPECT_EQ(client.PhotoStream().Count(), 3);
    EXPECT_EQ(settings.Md5(path), before);

    // The service refuses this file, which gives a null pointer and no exception.
    EXPECT_EQ(client.UploadPhotoToStream(settings.Photo(QStringLiteral("fail-upload.jpg")), {}, {}), nullptr);
    client.Token_Access_Secret = QStringLiteral("wrong");
    EXPECT_EQ(client.UploadPhotoToStream(path, QStringLiteral("x"), {}), nullptr);
    // Still the three photos of the loop: neither the refused file nor the badly signed upload
    // left an entry behind.
    EXPECT_EQ(client.PhotoStream().Count(), 3);
}

TEST_F(FlickrClient, TitlesDescriptionsAndTagsRoundTrip) {
    ASSERT_TRUE(client.TestTokens());
    TFlickrPhoto* photo = client.PhotoStream().Add();
    // An ID of this test's own, so that the photo can be found again among whatever else the
    // stream holds.
    photo->ID = QStringLiteral("52990");
    photo->Title = QStringLiteral("Grüße & Küsse");
    photo->Description = QStringLiteral("a+b=c #1");
    for (const char* value : {"Meer", "Straße", "東京"})
        photo->Tags.Add()->Value = QString::fromUtf8(value);
    // Sends title and description so that the service has them; the reads further down must bring
    // the same text back.
    ASSERT_TRUE(photo->SetMeta());
    int mark = TFakeService::Shared().Mark();
    ASSERT_TRUE(photo->SetTags());
    auto rest = RequestsTo(mark, QStringLiteral("/services/rest"));
    ASSERT_EQ(rest.size(), 1);
    // The tags share one parameter, separated by spaces, and keep the order in which they were
    // added.
    EXPECT_EQ(QUrlQuery(rest[0].Query).queryItemValue(QStringLiteral("tags"), QUrl::FullyDecoded),
              QStringLiteral("Meer Straße 東京"));

    ASSERT_TRUE(client.GetPhotoStream());
    TFlickrPhoto* read = nullptr;
    // The stream has been read from the service in the meantime, so the photo is looked up by its
    // ID instead of relying on the earlier pointer.
    for (int i = 0; i < client.PhotoStream().Count(); ++i)
        if (client.PhotoStream().Items(i)->ID == QLatin1String("52990"))
            read = client.PhotoStream().Items(i);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->Owner, QStringLiteral("12345@N01"));
    // Cleared first, so that the title checked next can only have come from GetInfo.
    read->Title.clear();
    ASSERT_TRUE(read->GetInfo());
    EXPECT_EQ(read->Title, QStringLiteral("Grüße & Küsse"));
    EXPECT_EQ(read->Description, QStringLiteral("a+b=c #1"));
    // The tags come back as the service keeps them, with their IDs and author.
    ASSERT_TRUE(read->GetTags());
    // The service keeps tags in lower case: "Meer" returns as "meer" and "Straße" as "straße".
    // Text and ID can therefore differ from what was added locally.
    const char* kept[] = {"meer", "straße", "東京"};
    ASSERT_EQ(read->Tags.Count(), 3);
    for (int i = 0; i < 3; ++i) {
        const TFlickrTag& tag = *read->Tags.Items(i);
        EXPECT_EQ(tag.Value, QString::fromUtf8(kept[i]));
        // The fake numbers tags from 9000, so the first here is 12345-52990-9000.
        EXPECT_EQ(tag.ID, QStringLiteral("12345-52990-%1").arg(9000 + i));
        EXPECT_EQ(tag.Author, QStringLiteral("12345@N01"));
    }

    // No tags: none are sent, and the photo has none left.
    read->Tags.Clear();
    mark = TFakeService::Shared().Mark();
    ASSERT_TRUE(read->SetTags());
    rest = RequestsTo(mark, QStringLiteral("/services/rest"));
    ASSERT_EQ(rest.size(), 1);
    // The parameter is absent, not empty, when there are no tags.
    EXPECT_FALSE(QUrlQuery(rest[0].Query).hasQueryItem(QStringLiteral("tags")));
    // A local tag the service does not know. GetTags must replace the list even when the answer is
    // empty, so the tag has to disappear.
    read->Tags.Add()->Value = QStringLiteral("stale");
    ASSERT_TRUE(read->GetTags());
    EXPECT_EQ(read->Tags.Count(), 0);
}

TEST_F(FlickrClient, LocationsTravelWithADecimalPoint) {
    // Must live to the end of the test: with the comma locale active, formatting by locale would
    // write 48.5 as "48,5", and reading by locale could fail in the same way.
    testing_locale::TDecimalCommaLocale comma;
    ASSERT_TRUE(comma.Active()) << comma.Missing();
    TFlickrPhoto* photo = client.PhotoStream().Add();
    photo->ID = QStringLiteral("52077");
    ASSERT_TRUE(photo->SetGeoLocation(48.5, -11.25));
    // Reset, so the values compared below must have come back from the service and not from the
    // call before.
    photo->Latitude = photo->Longitude = 0;
    ASSERT_TRUE(photo->GetGeoLocation());
    // Exact comparison works because 48.5 and -11.25 are both exact binary fractions.
    EXPECT_EQ(photo->Latitude, 48.5);
    EXPECT_EQ(photo->Longitude, -11.25);
}

TEST_F(FlickrClient, PhotosJoinTheSetOfTheirTitleMadeOnFirstUse) {
    ASSERT_TRUE(client.TestTokens());
    // The fake keeps its sets for the whole process, so the title gets a part of its own to stay
    // clear of sets made elsewhere.
    const QString title = QStringLiteral("Reise & Rückkehr ") + sharingtest::FreshAccount(QString());
    TFlickrSet* made = client.AddPhotoToSet(settings.Photo(QStringLiteral("first.jpg")), title, QStringLiteral("Juni"));
    ASSERT_NE(made, nullptr);
    // Copied, because the later calls work on the list of sets and the ID is compared after them.
    const QString id = made->ID;
    EXPECT_FALSE(id.isEmpty());
    TFlickrSet* again = client.AddPhotoToSet(settings.Photo(QStringLiteral("second.png")), title, QString());
    // The second photo finds the set by its title. The empty description given with it does not
    // overwrite the "Juni" the set was made with.
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->ID, id);
    EXPECT_EQ(again->Description, QStringLiteral("Juni"));
    EXPECT_EQ(client.FindSetByID(id), again);
    ASSERT_TRUE(again->GetPhotos());
    // Read from the service, so this proves that both photos joined the set there and not just in
    // the local list.
    EXPECT_EQ(again->Photos.Count(), 2);
    EXPECT_EQ(client.PhotoStream().Count(), 2);
}

TEST_F(FlickrClient, SetDownloadsStayInTheirFolder) {
    TFlickrSet* set = client.Sets().Add();
    // Titles are turned into file names, so these try to climb out of the folder, collide or give
    // no name at all. Just the last part of each is used: "../../escape" becomes escape.jpg,
    // "escape" then gets (1), the empty title becomes photo.jpg and "sub/../../x" becomes x.jpg.
    for (const char* title : {"../../escape", "escape", "", "sub/../../x"}) {
        TFlickrPhoto* photo = set->Photos.Add();
        // Count already includes the new photo, so the IDs run from 5201 to 5204.
        photo->ID = QStringLiteral("520%1").arg(set->Photos.Count());
        photo->Title = QString::fromLatin1(title);
    }
    const QString folder = settings.Folder() + QStringLiteral("/set");
    EXPECT_TRUE(set->DownloadToFolder(folder));
    // Sorted by name, "(" comes before ".", which puts escape(1).jpg first although it was written
    // second.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name),
              (QStringList{QStringLiteral("escape(1).jpg"), QStringLiteral("escape.jpg"), QStringLiteral("photo.jpg"),
                           QStringLiteral("x.jpg")}));
    EXPECT_EQ(QFileInfo(folder + QStringLiteral("/escape.jpg")).size(), 12);  // the largest size
    EXPECT_FALSE(QFileInfo::exists(settings.Folder() + QStringLiteral("/escape.jpg")));
}

TEST_F(FlickrClient, GalleriesAreMadeListedAndFilled) {
    ASSERT_TRUE(client.TestTokens());
    const QString title = QStringLiteral("Türen & Tore ") + sharingtest::FreshAccount(QString());
    // Each run makes galleries of its own: the fake keeps them for the whole process.
    const QString description = QStringLiteral("rot + blau ") + title;
    // A gallery needs a title; without one the result is a null pointer.
    EXPECT_EQ(client.CreateGallery(QString(), QStringLiteral("no title")), nullptr);
    TFlickrGallery* made = client.CreateGallery(title, description);
    ASSERT_NE(made, nullptr);
    // Copied before GetGalleries reads the list again, after which the gallery is looked up anew
    // and not used through the old pointer.
    const QString id = made->ID;
    EXPECT_FALSE(id.isEmpty());
    EXPECT_FALSE(made->URL.isEmpty());

    ASSERT_TRUE(client.GetGalleries());
    TFlickrGallery* gallery = client.FindGalleryByTitle(title);
    ASSERT_NE(gallery, nullptr);
    EXPECT_EQ(gallery->ID, id);
    EXPECT_EQ(gallery->Description, description);
    EXPECT_EQ(gallery->Owner, QStringLiteral("12345@N01"));
    EXPECT_EQ(client.FindGalleryByID(id), gallery);
    EXPECT_EQ(client.FindGalleryByDescription(description), gallery);
    // Finding by title is case-sensitive, so the same words in capitals are not found.
    EXPECT_EQ(client.FindGalleryByTitle(title.toUpper()), nullptr);

    TFlickrPhoto* created = nullptr;
    // Adding by ID also makes a local record and hands it out through the second argument, while
    // the return value tells whether the service agreed.
    ASSERT_TRUE(gallery->AddPhoto(QStringLiteral("53001"), &created));
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->ID, QStringLiteral("53001"));
    EXPECT_EQ(created->Owner, QStringLiteral("12345@N01"));
    TFlickrPhoto* streamPhoto = client.PhotoStream().Add();
    streamPhoto->ID = QStringLiteral("53002");
    // Adding an existing photo returns that same photo on success and null on refusal, so the
    // result can be tested directly.
    EXPECT_EQ(gallery->AddPhoto(streamPhoto), streamPhoto);
    // Null is accepted as input and gives null back.
    EXPECT_EQ(gallery->AddPhoto(nullptr), nullptr);
    EXPECT_EQ(gallery->Photos.Count(), 1);  // adding by a photo makes no local copy

    ASSERT_TRUE(gallery->GetPhotos());
    // Now both photos are there: GetPhotos brings in 53002, which had been added at the service
    // but not to the local list.
    ASSERT_EQ(gallery->Photos.Count(), 2);
    EXPECT_EQ(gallery->Photos.Items(1)->ID, QStringLiteral("53002"));
    EXPECT_EQ(client.FindPhotoInGalleryByID(QStringLiteral("53002")), gallery->Photos.Items(1));
    // The stream is searched first.
    EXPECT_EQ(client.FindPhotoByID(QStringLiteral("53002")), streamPhoto);
    EXPECT_EQ(client.FindPhotoByID(QStringLiteral("53001")), gallery->Photos.Items(0));
    EXPECT_EQ(client.FindPhotoByID(QStringLiteral("none")), nullptr);

    // What the service refuses is reported, never taken for done.
    TFlickrGallery* unknown = client.Galleries().Add();
    unknown->ID = QStringLiteral("no-such-gallery");
    // Points to a real photo before the call, so the check below shows that a refusal resets the
    // argument to null.
    created = streamPhoto;
    EXPECT_FALSE(unknown->AddPhoto(QStringLiteral("53003"), &created));
    EXPECT_EQ(created, nullptr);
    EXPECT_EQ(unknown->AddPhoto(streamPhoto), nullptr);
    EXPECT_FALSE(unknown->GetPhotos());
    const int mark = TFakeService::Shared().Mark();
    // A gallery without an ID cannot be asked for: the call returns false and the service must see
    // no request.
    TFlickrGallery blank(&client);
    EXPECT_FALSE(blank.GetPhotos());
    EXPECT_TRUE(TFakeService::Shared().Since(mark).isEmpty());
}

TEST_F(FlickrClient, CommentsOfPhotosAndSetsAreRead) {
    // Photo and set stand alone, outside the client's lists; the client passed to them is enough
    // to make their calls.
    TFlickrPhoto photo(&client);
    photo.ID = QStringLiteral("54001");
    TFlickrSet set(&client);
    set.ID = QStringLiteral("72157001");
    // Both kinds of comment list are read the same way and differ in the REST method and in the
    // name of the ID parameter, which the table holds.
    const struct {
        std::function<bool()> get;
        const TFlickrComments* comments;
        const char *method, *id;
    } cases[] = {
        {[&] { return photo.GetComments(); }, &photo.Comments, "flickr.photos.comments.getList", "photo_id"},
        {[&] { return set.GetComments(); }, &set.Comments, "flickr.photosets.comments.getList", "photoset_id"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        const int mark = TFakeService::Shared().Mark();
        ASSERT_TRUE(c.get());
        ASSERT_EQ(c.comments->Count(), 2);
        const TFlickrComment& first = *c.comments->Items(0);
        EXPECT_EQ(first.ID, QStringLiteral("c1"));
        EXPECT_EQ(first.Author, QStringLiteral("111@N01"));
        EXPECT_EQ(first.AuthorName, QStringLiteral("Anna Berg"));
        // The date stays the text the service sent; it is not converted.
        EXPECT_EQ(first.DateCreate, QStringLiteral("1765612800"));
        // Markup characters arrive as plain text, with no escapes left in them.
        EXPECT_EQ(first.Value, QStringLiteral("Schön & <scharf>"));
        const auto rest = RequestsTo(mark, QStringLiteral("/services/rest"));
        ASSERT_EQ(rest.size(), 1);
        const QUrlQuery query(rest[0].Query);
        EXPECT_EQ(query.queryItemValue(QStringLiteral("method")), QLatin1String(c.method));
        // The fake builds the second comment from the ID it was asked for: "on 54001" for the
        // photo and "on 72157001" for the set. A request with the wrong parameter name would
        // therefore show up here.
        EXPECT_EQ(c.comments->Items(1)->Value, QStringLiteral("on ") + query.queryItemValue(QLatin1String(c.id)));
    }
    // Without an ID nothing is asked and the comments stay.
    photo.ID.clear();
    const int mark = TFakeService::Shared().Mark();
    EXPECT_FALSE(photo.GetComments());
    EXPECT_EQ(photo.Comments.Count(), 2);
    EXPECT_TRUE(TFakeService::Shared().Since(mark).isEmpty());
    // A refused call keeps them too.
    client.Token_Access_Secret = QStringLiteral("wrong");
    EXPECT_FALSE(set.GetComments());
    // The two comments read earlier survive the refusal, so a failed call does not leave an
    // emptied list.
    EXPECT_EQ(set.Comments.Count(), 2);
}

TEST_F(FlickrClient, SizedDownloadsGoThroughTheDownloadEvents) {
    const QString folder = settings.Folder();
    TFlickrPhoto* photo = client.PhotoStream().Add();
    photo->ID = QStringLiteral("55001");
    photo->Title = QStringLiteral("../../oben");
    // Download takes only the sizes loaded; the URL getters load them.
    EXPECT_FALSE(photo->Download(QStringLiteral("Original"), folder + QStringLiteral("/x.jpg")));
    // The number ending each address is the length of the file the fake sends for it. The 5 and 12
    // come back as file sizes in the table below.
    EXPECT_TRUE(photo->URLSmallest().endsWith(QStringLiteral("/bytes/5")));
    EXPECT_TRUE(photo->URLLargest().endsWith(QStringLiteral("/bytes/12")));
    // The sizes are loaded by now, so this fails because no size has that label.
    EXPECT_FALSE(photo->Download(QStringLiteral("Huge"), folder + QStringLiteral("/x.jpg")));

    QStringList before, after;
    // The handler below captures these two by reference, so changing them later changes its answer
    // without installing a new one.
    bool allow = true;
    QString redirect;
    // Runs before a download and may change both the target name and the permission. It notes the
    // name as asked for, before any redirect is put in its place.
    client.OnBeforeDownloadPhoto = [&](TAdvFlickr*, TFlickrPhoto* p, QString& name, bool& ok) {
        EXPECT_EQ(p, photo);
        before << name;
        if (!redirect.isEmpty())
            name = redirect;
        ok = allow;
    };
    client.OnAfterDownloadPhoto = [&](TAdvFlickr*, TFlickrPhoto*, const QString& name) { after << name; };

    // The odd spelling in the first row shows that the size label is matched without regard to
    // case.
    const struct {
        std::function<bool()> download;
        const char* file;
        qint64 size;
    } cases[] = {
        {[&] { return photo->Download(QStringLiteral("oRiGiNaL"), folder + QStringLiteral("/big.jpg")); }, "big.jpg", 12},
        {[&] { return photo->DownloadSmallest(folder + QStringLiteral("/small.jpg")); }, "small.jpg", 5},
        {[&] { return photo->DownloadLargest(folder + QStringLiteral("/large.jpg")); }, "large.jpg", 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Both lists are emptied for each row, so the comparisons below also prove that each event
        // came exactly once.
        before.clear();
        after.clear();
        const QString path = folder + QLatin1Char('/') + QLatin1String(c.file);
        ASSERT_TRUE(c.download());
        EXPECT_EQ(before, QStringList{path});
        EXPECT_EQ(after, QStringList{path});
        EXPECT_EQ(QFileInfo(path).size(), c.size);
    }

    // The handler may send the file elsewhere, and refuse it.
    redirect = folder + QStringLiteral("/moved.jpg");
    after.clear();
    ASSERT_TRUE(photo->DownloadSmallest(folder + QStringLiteral("/asked.jpg")));
    // The event after the download reports where the file really went, not the name first asked
    // for.
    EXPECT_EQ(after, QStringList{redirect});
    EXPECT_EQ(QFileInfo(redirect).size(), 5);
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/asked.jpg")));
    redirect.clear();
    allow = false;
    after.clear();
    before.clear();
    // Refusing in the handler gives false, with no event afterwards. No file is written, so the
    // empty target can be tried here without leaving one in the current folder.
    EXPECT_FALSE(photo->DownloadLargest(QString()));
    EXPECT_TRUE(after.isEmpty());
    // Without a target the title names a file of the current folder, never one elsewhere.
    EXPECT_EQ(before, QStringList{QStringLiteral("oben.jpg")});

    // An error page is a failure, not the photo.
    client.OnBeforeDownloadPhoto = nullptr;
    TFlickrPhoto* broken = client.PhotoStream().Add();
    broken->ID = QStringLiteral("broken");
    // An HTTP error is raised as EHttpError, unlike a refusal by the handler, which returns false.
    // Callers must handle both.
    EXPECT_THROW(broken->DownloadLargest(folder + QStringLiteral("/broken.jpg")), EHttpError);
    // No partial file or saved error page may remain under the target name.
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/broken.jpg")));
}

TEST_F(FlickrClient, RemovedPhotosAndSetsLeaveTheirLists) {
    ASSERT_TRUE(client.TestTokens());
    TFlickrPhoto* photo = client.UploadPhotoToStream(settings.Photo(QStringLiteral("gone.jpg")), {}, {});
    ASSERT_NE(photo, nullptr);
    // Copied first: after Remove succeeds the photo has left its list, and its own ID should not
    // be read through the pointer any more.
    const QString id = photo->ID;
    ASSERT_TRUE(photo->Remove());
    EXPECT_EQ(client.FindPhotoInStreamByID(id), nullptr);
    EXPECT_EQ(client.PhotoStream().Count(), 0);
    TFlickrPhoto* unknown = client.PhotoStream().Add();
    unknown->ID = id;  // already deleted at the service
    // A removal the service refuses must leave the local entry where it is, which the count of 1
    // confirms.
    EXPECT_FALSE(unknown->Remove());
    EXPECT_EQ(client.PhotoStream().Count(), 1);

    TFlickrSet* set = client.AddPhotoToSet(settings.Photo(QStringLiteral("kept.jpg")),
                                           sharingtest::FreshAccount(QStringLiteral("Weg ")), QString());
    ASSERT_NE(set, nullptr);
    const QString setID = set->ID;
    ASSERT_TRUE(set->Remove());
    EXPECT_EQ(client.FindSetByID(setID), nullptr);
    // Read again from the service, so the set is shown to be gone there and not just dropped
    // locally.
    ASSERT_TRUE(client.GetSets());
    EXPECT_EQ(client.FindSetByID(setID), nullptr);
    TFlickrSet* stale = client.Sets().Add();
    stale->ID = setID;
    EXPECT_FALSE(stale->Remove());
    // As with photos, the refused removal keeps the local set.
    EXPECT_EQ(client.FindSetByID(setID), stale);
}

TEST_F(FlickrClient, FoldersGoIntoOneSet) {
    ASSERT_TRUE(client.TestTokens());
    const QString folder = settings.Folder() + QStringLiteral("/urlaub");
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/unter.jpg")));  // a folder is never uploaded
    // The pattern *.jpg must pick a.jpg and b.JPG, regardless of case, and leave out c.png, xa.txt
    // and the folder unter.jpg.
    for (const char* name : {"b.JPG", "a.jpg", "c.png", "xa.txt"})
        settings.Photo(QStringLiteral("urlaub/") + QLatin1String(name));
    const QString title = sharingtest::FreshAccount(QStringLiteral("Urlaub & Meer "));
    // Starts at -1, so a 0 afterwards shows that the call wrote the count and did not just leave
    // it alone.
    int failed = -1;
    // Nothing matches, which is no failure: the count is 0, but there is no set either, since a
    // set is made together with its first photo.
    EXPECT_EQ(client.AddFolderToSet(folder + QStringLiteral("/*.gif"), title, {}, &failed), nullptr);
    EXPECT_EQ(failed, 0);
    EXPECT_TRUE(client.Sets().Count() == 0 || !client.FindSetByTitle(title));

    TFlickrSet* set = client.AddFolderToSet(folder + QStringLiteral("/*.jpg"), title, QStringLiteral("Juli"), &failed);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(set->Title, title);
    EXPECT_EQ(set->Description, QStringLiteral("Juli"));
    // a.jpg made the set as its first photo; b.JPG joined it, also locally.
    ASSERT_EQ(set->Photos.Count(), 1);
    // The records in the set and in the stream are looked up separately; the stream's has the
    // title, here the file name without its extension.
    EXPECT_EQ(client.FindPhotoInStreamByID(set->Photos.Items(0)->ID)->Title, QStringLiteral("b"));
    ASSERT_TRUE(set->GetPhotos());
    ASSERT_EQ(set->Photos.Count(), 2);
    EXPECT_EQ(client.FindPhotoInStreamByID(set->Photos.Items(0)->ID)->Title, QStringLiteral("a"));
    EXPECT_EQ(client.FindPhotoInSetByID(set->Photos.Items(1)->ID), set->Photos.Items(1));

    // AddFolder returns the number of files that failed, so 0 means success. This adds c.png to
    // the set at the service.
    EXPECT_EQ(set->AddFolder(folder + QStringLiteral("/*.png")), 0);
    TFlickrPhoto* added = set->AddAndUploadPhoto(settings.Photo(QStringLiteral("urlaub/d.jpg")), QStringLiteral("Düne"),
                                                 QStringLiteral("am Abend"));
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(client.FindPhotoInStreamByID(added->ID)->Title, QStringLiteral("Düne"));
    ASSERT_TRUE(set->GetPhotos());
    // The photos a, b, c and d: two from the first folder call, one from the second and one added
    // singly.
    EXPECT_EQ(set->Photos.Count(), 4);

    // Files the service refuses are counted, not passed over.
    settings.Photo(QStringLiteral("urlaub/fail-upload-1.jpg"));
    settings.Photo(QStringLiteral("urlaub/fail-upload-2.jpg"));
    // The pattern in capitals matches both lower-case names, and both files are refused, which
    // gives 2.
    EXPECT_EQ(set->AddFolder(folder + QStringLiteral("/FAIL-*")), 2);
    TFlickrSet unknown(&client);
    unknown.ID = QStringLiteral("no-such-set");
    EXPECT_EQ(unknown.AddAndUploadPhoto(settings.Photo(QStringLiteral("e.jpg")), {}, {}), nullptr);
    // The service does not know this set, so joining it fails and the local list must not pretend
    // otherwise.
    EXPECT_EQ(unknown.Photos.Count(), 0);
}

namespace {

// For sign-ins and logouts that use the embedded browser. App.Key is left to the tests, because
// the fake behaves differently for certain keys.
class SignInWindowFlickr : public testing::Test {
protected:
    void SetUp() override {
        // Skipping from SetUp keeps the test body from running, so no browser is created where it
        // cannot work.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "the embedded browser needs an X display (Xvfb)";
        client.App.Secret = QString::fromLatin1(sharingtest::kConsumerSecret);
        client.OnReceivedAccessToken = [this](TCloudBase*) { ++received; };
    }
    sharingtest::TServiceSettings settings{true};
    TAdvFlickr client;
    // Counts the calls of OnReceivedAccessToken, so that a second report of the same sign-in would
    // be noticed.
    int received = 0;
};

} // namespace

TEST_F(SignInWindowFlickr, SignsInAndVerifiesTheLogin) {
    client.App.Key = QStringLiteral("flickr-key");
    const int mark = TFakeService::Shared().Mark();
    // Returns when the sign-in is over, with the window and the token exchange behind it, so the
    // results can be checked right away.
    client.DoAuth();
    EXPECT_EQ(received, 1);
    EXPECT_FALSE(client.Verifier.isEmpty());
    EXPECT_EQ(client.Token_Access, QString::fromLatin1(sharingtest::kAccessToken));
    EXPECT_EQ(client.Token_Access_Secret, QString::fromLatin1(sharingtest::kAccessSecret));
    // Both token requests must be signed and made once. The step between them, where the user
    // agrees, happens in the browser.
    for (const char* step : {"/services/oauth/request_token", "/services/oauth/access_token"}) {
        const auto requests = RequestsTo(mark, QLatin1String(step));
        ASSERT_EQ(requests.size(), 1) << step;
        EXPECT_TRUE(requests[0].OAuthValid) << step;
    }
    // The tokens just received must also work for an ordinary signed call.
    EXPECT_TRUE(client.TestTokens());
}

TEST_F(SignInWindowFlickr, ARefusedApplicationGetsNoTokens) {
    client.App.Key = QStringLiteral("refuse");
    int denied = 0;
    client.OnAccessDenied = [&](TCloudBase*) { ++denied; };
    // No request token: the sign-in ends before any window.
    client.DoAuth();
    // No form exists, so the refusal was noticed before a window was created.
    EXPECT_EQ(client.AuthForm(), nullptr);
    // The application hears of the refusal once through OnAccessDenied, and not at all through
    // OnReceivedAccessToken.
    EXPECT_EQ(denied, 1);
    EXPECT_EQ(received, 0);
    EXPECT_TRUE(client.Token_Access.isEmpty());
    EXPECT_FALSE(client.TestTokens());
}

TEST_F(SignInWindowFlickr, OnlyAConfirmedCallbackWithOurRequestTokenSignsIn) {
    // "unconfirmed": the service did not take the callback; "other-token": the callback brings
    // another request's token (with a verifier the service would take).
    for (const char* key : {"unconfirmed", "other-token"}) {
        SCOPED_TRACE(key);
        // A client of its own for each key, so no token or window of the first pass reaches the
        // second.
        TAdvFlickr flickr;
        flickr.App.Key = QString::fromLatin1(key);
        flickr.App.Secret = QString::fromLatin1(sharingtest::kConsumerSecret);
        int signedIn = 0;
        flickr.OnReceivedAccessToken = [&](TCloudBase*) { ++signedIn; };
        // A window left open (it should close at the callback or never open) is closed here.
        QTimer watch;
        int settled = 0;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            QWebEngineView* browser = flickr.Browser();
            // Counts ticks in which the window is visible and its page has finished loading. At 20
            // ms a tick the 26th comes after about half a second, which leaves time for a callback
            // to close the window first.
            if (browser && flickr.AuthForm()->isVisible() && !browser->page()->isLoading() && ++settled > 25)
                flickr.CloseAuthForm();
        });
        // Started before DoAuth, which does not return while a window is open; the timer runs
        // inside that wait.
        watch.start(20);
        const int mark = TFakeService::Shared().Mark();
        flickr.DoAuth();
        EXPECT_EQ(signedIn, 0);
        EXPECT_TRUE(flickr.Token_Access.isEmpty());
        // The stronger check: the client must stop before it asks for an access token, not merely
        // drop one it was given.
        EXPECT_TRUE(RequestsTo(mark, QStringLiteral("/services/oauth/access_token")).isEmpty());
    }
}

// Each sign-in starts a new browser session: a session cookie of an earlier sign-in (a service
// may keep the signed-in account in one) is gone before the service is asked; cookies with an
// expiry date stay.
TEST_F(SignInWindowFlickr, ASignInEndsTheBrowserSession) {
    // The profile's cookie store reports changes once a page of it has loaded.
    QWebEnginePage page(QWebEngineProfile::defaultProfile());
    bool loaded = false;
    QObject::connect(&page, &QWebEnginePage::loadFinished, [&](bool) { loaded = true; });
    page.load(QUrl(TFakeService::Shared().HttpUrl(QStringLiteral("/status/200"))));
    // Wait for the page before connecting to the store, or the cookie changes below might go
    // unreported.
    ASSERT_TRUE(sharingtest::WaitFor([&] { return loaded; }));
    QWebEngineCookieStore* store = QWebEngineProfile::defaultProfile()->cookieStore();
    QStringList added, removed;
    const QMetaObject::Connection onAdd = QObject::connect(store, &QWebEngineCookieStore::cookieAdded, [&](const QNetworkCookie& c) {
        added << QString::fromLatin1(c.name());
    });
    const QMetaObject::Connection onRemove = QObject::connect(store, &QWebEngineCookieStore::cookieRemoved, [&](const QNetworkCookie& c) {
        removed << QString::fromLatin1(c.name());
    });
    const QUrl site(TFakeService::Shared().HttpUrl(QStringLiteral("/")));
    // Has no expiry date, which is what makes it a session cookie; the other one gets a date a day
    // ahead.
    QNetworkCookie session("signin-session", "earlier-account");
    QNetworkCookie lasting("remembered", "yes");
    lasting.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(1));
    store->setCookie(session, site);
    store->setCookie(lasting, site);
    // Setting a cookie takes effect later, so both must be reported as added before the sign-in
    // starts. Otherwise there might be nothing yet to remove.
    ASSERT_TRUE(sharingtest::WaitFor([&] { return added.contains(QStringLiteral("signin-session")) && added.contains(QStringLiteral("remembered")); }));
    client.App.Key = QStringLiteral("refuse");  // the sign-in ends before any window
    client.DoAuth();
    EXPECT_TRUE(sharingtest::WaitFor([&] { return removed.contains(QStringLiteral("signin-session")); }));
    EXPECT_FALSE(removed.contains(QStringLiteral("remembered")));
    // The handlers refer to local lists, while the store belongs to the default profile and
    // outlives this test. They must be cut off before the test ends, and before the cleanup below
    // causes more removals.
    QObject::disconnect(onAdd);
    QObject::disconnect(onRemove);
    store->deleteAllCookies();
}

TEST_F(SignInWindowFlickr, LogoutSendsThePagesKeyAndKeepsTheTokens) {
    client.Token_Access = QStringLiteral("kept");
    const int mark = TFakeService::Shared().Mark();
    client.Logout();
    const auto pages = RequestsTo(mark, QStringLiteral("/logout.gne"));
    // Logging out takes two requests: the first fetches the page without parameters, the second
    // sends back the key found in it.
    ASSERT_EQ(pages.size(), 2);
    EXPECT_TRUE(pages[0].Query.isEmpty());
    // The key has a space and reserved characters, so it arrives whole only if it was escaped when
    // put into the address.
    EXPECT_EQ(QUrlQuery(pages[1].Query).queryItemValue(QStringLiteral("magic_cookie"), QUrl::FullyDecoded),
              QStringLiteral("k3y &?=/+"));
    EXPECT_EQ(client.Token_Access, QStringLiteral("kept"));
}

TEST_F(SignInWindowFlickr, WithoutALogoutKeyTheWindowIsLeftToTheUser) {
    // The fake's page has no key when asked under this name.
    settings.Set(QStringLiteral("Services\\Flickr\\Endpoint"), QStringLiteral("Host"), QStringLiteral("localhost"));
    // Built after the setting is changed, so that it works with the new host; the fixture's own
    // client is not used here.
    TAdvFlickr local;
    // Stays an invalid size until the timer has seen the window, so the comparison below also
    // fails if no window appeared.
    QSize shown;
    QTimer watch;
    // Plays the user: it looks for a visible sign-in form among the application's windows, notes
    // its size and closes it. Logout waits on that window, so the timer has to be running before
    // the call.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* form = dynamic_cast<TAuthForm*>(w); form && form->isVisible() && !form->isMinimized() &&
                                                          form->width() > 0) {
                shown = form->size();
                form->close();
            }
    });
    watch.start(20);
    const int mark = TFakeService::Shared().Mark();
    local.Logout();
    EXPECT_EQ(shown, QSize(local.AuthFormSettings.Width, local.AuthFormSettings.Height));
    const auto pages = RequestsTo(mark, QStringLiteral("/logout.gne"));
    // Without a key there is nothing to send back, so the second request of the test above must be
    // missing.
    ASSERT_EQ(pages.size(), 1);
}
