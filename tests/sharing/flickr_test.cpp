// The photo-stream client against the fake service: the login check, signed REST calls with
// encoded parameters, uploads whose text fields are signed (non-ASCII included), locations with
// a decimal point, and the OAuth sign-in through the embedded browser (under Xvfb).
#include "sharing/flickr/cloudflickr.h"

#include "servicefixture.h"
#include "tests/common/decimalcommalocale.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTimer>
#include <QUrlQuery>
#include <QWebEngineView>

#include <gtest/gtest.h>

using namespace sharing;
using sharingtest::RequestsTo;
using sharingtest::TFakeService;

namespace {

class FlickrClient : public testing::Test {
protected:
    FlickrClient() {
        client.App.Key = QStringLiteral("flickr-key");
        client.App.Secret = QString::fromLatin1(sharingtest::kConsumerSecret);
        client.Token_Access = QString::fromLatin1(sharingtest::kAccessToken);
        client.Token_Access_Secret = QString::fromLatin1(sharingtest::kAccessSecret);
    }
    sharingtest::TServiceSettings settings;
    TAdvFlickr client;
};

} // namespace

TEST_F(FlickrClient, TheLoginCheckIsSignedOverHttps) {
    const int mark = TFakeService::Shared().Mark();
    ASSERT_TRUE(client.TestTokens());
    EXPECT_EQ(client.UserID, QStringLiteral("12345@N01"));
    EXPECT_EQ(client.UserName, QStringLiteral("jane"));
    const auto rest = RequestsTo(mark, QStringLiteral("/services/rest"));
    ASSERT_EQ(rest.size(), 1);
    EXPECT_EQ(rest[0].Scheme, QStringLiteral("https"));
    EXPECT_TRUE(rest[0].OAuthValid);
    EXPECT_TRUE(rest[0].OAuthBase.startsWith(QStringLiteral("GET&https%3A%2F%2F127.0.0.1"))) << rest[0].OAuthBase.toStdString();

    client.Token_Access_Secret = QStringLiteral("wrong");
    EXPECT_FALSE(client.TestTokens());
    EXPECT_TRUE(QString::fromUtf8(client.LastRequestData()).contains(QStringLiteral("Invalid signature")));
}

TEST_F(FlickrClient, PostedParametersAreEncodedAndSigned) {
    TFlickrPhoto* photo = client.PhotoStream().Add();
    photo->ID = QStringLiteral("52001");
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
    const QUrlQuery query(rest[0].Query);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("title"), QUrl::FullyDecoded), photo->Title);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("description"), QUrl::FullyDecoded), photo->Description);
    EXPECT_FALSE(query.hasQueryItem(QStringLiteral("oauth_signature")));
}

TEST_F(FlickrClient, UploadsSignTheirTitleAndDescription) {
    const QString path = settings.Photo(QStringLiteral("Sommer am Meer.jpg"));
    const QByteArray before = settings.Md5(path);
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
        for (const QString& field : {title, description})
            if (!field.isEmpty())
                EXPECT_TRUE(uploads[0].Body.contains("\r\n\r\n" + field.toUtf8() + "\r\n"));
        EXPECT_EQ(uploads[0].Body.contains("name=\"title\""), !title.isEmpty());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(uploads[0].Body.contains(file.readAll()));
    }
    EXPECT_EQ(client.PhotoStream().Count(), 3);
    EXPECT_EQ(settings.Md5(path), before);

    EXPECT_EQ(client.UploadPhotoToStream(settings.Photo(QStringLiteral("fail-upload.jpg")), {}, {}), nullptr);
    client.Token_Access_Secret = QStringLiteral("wrong");
    EXPECT_EQ(client.UploadPhotoToStream(path, QStringLiteral("x"), {}), nullptr);
    EXPECT_EQ(client.PhotoStream().Count(), 3);
}

TEST_F(FlickrClient, TitlesDescriptionsAndTagsRoundTrip) {
    ASSERT_TRUE(client.TestTokens());
    TFlickrPhoto* photo = client.PhotoStream().Add();
    photo->ID = QStringLiteral("52990");
    photo->Title = QStringLiteral("Grüße & Küsse");
    photo->Description = QStringLiteral("a+b=c #1");
    photo->Tags = QStringList{QStringLiteral("meer"), QStringLiteral("straße")};
    ASSERT_TRUE(photo->SetMeta());
    ASSERT_TRUE(photo->SetTags());

    ASSERT_TRUE(client.GetPhotoStream());
    TFlickrPhoto* read = nullptr;
    for (int i = 0; i < client.PhotoStream().Count(); ++i)
        if (client.PhotoStream().Items(i)->ID == QLatin1String("52990"))
            read = client.PhotoStream().Items(i);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->Owner, QStringLiteral("12345@N01"));
    read->Title.clear();
    ASSERT_TRUE(read->GetInfo());
    EXPECT_EQ(read->Title, QStringLiteral("Grüße & Küsse"));
    EXPECT_EQ(read->Description, QStringLiteral("a+b=c #1"));
    ASSERT_TRUE(read->GetTags());
    EXPECT_EQ(read->Tags, (QStringList{QStringLiteral("meer"), QStringLiteral("straße")}));
}

TEST_F(FlickrClient, LocationsTravelWithADecimalPoint) {
    testing_locale::TDecimalCommaLocale comma;
    ASSERT_TRUE(comma.Active()) << comma.Missing();
    TFlickrPhoto* photo = client.PhotoStream().Add();
    photo->ID = QStringLiteral("52077");
    ASSERT_TRUE(photo->SetGeoLocation(48.5, -11.25));
    photo->Latitude = photo->Longitude = 0;
    ASSERT_TRUE(photo->GetGeoLocation());
    EXPECT_EQ(photo->Latitude, 48.5);
    EXPECT_EQ(photo->Longitude, -11.25);
}

TEST_F(FlickrClient, PhotosJoinTheSetOfTheirTitleMadeOnFirstUse) {
    ASSERT_TRUE(client.TestTokens());
    const QString title = QStringLiteral("Reise & Rückkehr ") + sharingtest::FreshAccount(QString());
    TFlickrSet* made = client.AddPhotoToSet(settings.Photo(QStringLiteral("first.jpg")), title, QStringLiteral("Juni"));
    ASSERT_NE(made, nullptr);
    const QString id = made->ID;
    EXPECT_FALSE(id.isEmpty());
    TFlickrSet* again = client.AddPhotoToSet(settings.Photo(QStringLiteral("second.png")), title, QString());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->ID, id);
    EXPECT_EQ(again->Description, QStringLiteral("Juni"));
    EXPECT_EQ(client.FindSetByID(id), again);
    ASSERT_TRUE(client.GetSetPhotos(again));
    EXPECT_EQ(again->Photos.Count(), 2);
    EXPECT_EQ(client.PhotoStream().Count(), 2);
}

TEST_F(FlickrClient, SetDownloadsStayInTheirFolder) {
    TFlickrSet* set = client.Sets().Add(&client);
    for (const char* title : {"../../escape", "escape", "", "sub/../../x"}) {
        TFlickrPhoto* photo = set->Photos.Add();
        photo->ID = QStringLiteral("520%1").arg(set->Photos.Count());
        photo->Title = QString::fromLatin1(title);
    }
    const QString folder = settings.Folder() + QStringLiteral("/set");
    client.DownloadToFolder(set, folder);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name),
              (QStringList{QStringLiteral("escape(1).jpg"), QStringLiteral("escape.jpg"), QStringLiteral("photo.jpg"),
                           QStringLiteral("x.jpg")}));
    EXPECT_EQ(QFileInfo(folder + QStringLiteral("/escape.jpg")).size(), 12);  // the largest size
    EXPECT_FALSE(QFileInfo::exists(settings.Folder() + QStringLiteral("/escape.jpg")));
}

namespace {

class SignInWindowFlickr : public testing::Test {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "the embedded browser needs an X display (Xvfb)";
        client.App.Secret = QString::fromLatin1(sharingtest::kConsumerSecret);
        client.OnReceivedAccessToken = [this](TCloudBase*) { ++received; };
    }
    sharingtest::TServiceSettings settings{true};
    TAdvFlickr client;
    int received = 0;
};

} // namespace

TEST_F(SignInWindowFlickr, SignsInAndVerifiesTheLogin) {
    client.App.Key = QStringLiteral("flickr-key");
    const int mark = TFakeService::Shared().Mark();
    client.DoAuth();
    EXPECT_EQ(received, 1);
    EXPECT_FALSE(client.Verifier.isEmpty());
    EXPECT_EQ(client.Token_Access, QString::fromLatin1(sharingtest::kAccessToken));
    EXPECT_EQ(client.Token_Access_Secret, QString::fromLatin1(sharingtest::kAccessSecret));
    for (const char* step : {"/services/oauth/request_token", "/services/oauth/access_token"}) {
        const auto requests = RequestsTo(mark, QLatin1String(step));
        ASSERT_EQ(requests.size(), 1) << step;
        EXPECT_TRUE(requests[0].OAuthValid) << step;
    }
    EXPECT_TRUE(client.TestTokens());
}

TEST_F(SignInWindowFlickr, ARefusedApplicationGetsNoTokens) {
    client.App.Key = QStringLiteral("refuse");
    // The service's error page stays until the user closes the window.
    QTimer watch;
    int settled = 0;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QWebEngineView* browser = client.Browser();
        if (browser && browser->url().path() == QLatin1String("/services/oauth/authorize") &&
            !browser->page()->isLoading() && ++settled > 10)
            client.CloseAuthForm();
    });
    watch.start(20);
    client.DoAuth();
    EXPECT_EQ(received, 0);
    EXPECT_TRUE(client.Token_Access.isEmpty());
    EXPECT_FALSE(client.TestTokens());
}
