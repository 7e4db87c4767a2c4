// The Twitter client, dialog and posting against the fake service (fake_twitter.py), which checks
// every OAuth 1.0a signature itself.
#include "sharing/sharingsettings.h"
#include "sharing/twitter/cloudtwitter.h"
#include "sharing/twitter/twitterapi.h"
#include "sharing/twitter/twitterdlg.h"

#include "app/thumbnails/imagehelpers.h"
#include "app/viewer/preparedphotos.h"
#include "imaging/container/iebitmap.h"
#include "fakeservice.h"
#include "sharingtestenv.h"
#include "socialtestutil.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace sharing;
using namespace sharingtest;

namespace {

// Path of the photo post. RequestsTo(mark, kUpdate) picks these requests out of the fake's log, so
// other calls, such as the token check, do not disturb the counts.
const QString kUpdate = QStringLiteral("/1.1/statuses/update_with_media.json");
const QString kVerify = QStringLiteral("/1.1/account/verify_credentials.json");

// Fixture for tests that share one process-wide client and one shared fake service. Isolation
// comes from its own settings, a freed client before and after, and fake.Mark(), which makes a
// test look at just the requests that came after it.
class TwitterTest : public testing::Test {
protected:
    // The shared client is freed because a client reads the settings when it is created: one left
    // from an earlier test would keep that test's values. The settings are then pointed at the
    // fake before a test creates the next client.
    TwitterTest() : fake(TFakeService::Shared()) {
        UseImageLibrary();
        FreeTwitterClient();
        UseFakeTwitter(settings);
        settings.Set(QStringLiteral("Services\\Twitter"), QStringLiteral("CallbackPort"),
                     QString::number(TFakeService::ClosedPort()));
    }
    // Messages still waiting here would be counted by the next test.
    // ARestartReusesTheStoredTokens, for one, posts twice and takes no TweetComplete itself. The
    // settings member still exists while this body runs, since members are destroyed after it.
    ~TwitterTest() override {
        FreeTwitterClient();
        TakeMessages(QStringLiteral("TweetComplete"));
        TakeMessages(QStringLiteral("TweetFailed"));
        TakeMessages(QStringLiteral("TwitterConnectFailed"));
    }
    // Puts tokens where SendTweet's own client finds them. The local client serves just to turn
    // the pair into the stored text form. A failing ASSERT_TRUE leaves this helper but not the
    // calling test, which then runs on without tokens.
    void StoreAccess(const char* Token, const char* Secret) {
        TAdvTwitter client;
        client.Token_Access = QString::fromLatin1(Token);
        client.Token_Access_Secret = QString::fromLatin1(Secret);
        ASSERT_TRUE(StoreTokens(QStringLiteral("Twitter"), client.TokensAsString()));
    }
    // For tests that hold their own client: the application and the tokens are set directly, so
    // nothing has to be stored in the settings first.
    void SignedIn(TAdvTwitter& Client) {
        Client.App = TAdvTwitter::DefaultApp();
        Client.Token_Access = QString::fromLatin1(kAccessToken);
        Client.Token_Access_Secret = QString::fromLatin1(kAccessSecret);
    }
    QByteArray Bytes(const QString& Path) {
        QFile f(Path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }

    TTestSettings settings;
    // One fake serves all tests and keeps its log between them, so compare requests from a fresh
    // Mark() and not from the start.
    TFakeService& fake;
    QTemporaryDir photos;
};

} // namespace

// The same call is made with the right and with a wrong access secret. Both must reach the fake,
// so that a failed TestTokens is known to come from the signature and not from a request that was
// never sent.
TEST_F(TwitterTest, SignedCallsCarryAValidSignatureInTheHeaderOnly) {
    TAdvTwitter client;
    SignedIn(client);
    const int mark = fake.Mark();
    EXPECT_TRUE(client.TestTokens());
    EXPECT_EQ(client.Profile.ScreenName, QStringLiteral("tester"));
    // The secret goes into the signature but is not itself sent. The second request therefore
    // looks well formed, and the mismatch shows when the fake calculates the signature again.
    client.Token_Access_Secret = QStringLiteral("wrong");
    EXPECT_FALSE(client.TestTokens());
    const QList<TFakeRequest> sent = RequestsTo(mark, kVerify);
    ASSERT_EQ(sent.size(), 2);
    EXPECT_TRUE(sent[0].OAuthValid);
    EXPECT_FALSE(sent[1].OAuthValid);
    EXPECT_TRUE(sent[0].Header(QStringLiteral("Authorization")).startsWith(QStringLiteral("OAuth oauth_consumer_key=")));
    // An empty query shows that the OAuth values went into the header and were not repeated in the
    // address.
    EXPECT_TRUE(sent[0].Query.isEmpty());
    EXPECT_EQ(client.Version(), QStringLiteral("1.0.1.1"));
}

// In OAuth 1.0a a multipart body is not part of the signature base, so text and photo must stay
// out of it. If they were signed, the fake would calculate another signature and OAuthValid would
// be false.
TEST_F(TwitterTest, TweetWithMediaSignsOnlyTheProtocolAndSendsTheExactBody) {
    // The quotes in the name matter: unescaped, they would end the filename value in the part's
    // header early. The expected body below has them as %22.
    const QString photo = SavePicture(photos.filePath(QStringLiteral("sea \"view\".jpg")), TestPicture(300, 200));
    TAdvTwitter client;
    SignedIn(client);
    QList<TFakeRequest> sent;
    // The same tweet goes out twice so that the two Authorization headers can be compared at the
    // end, while both bodies must match one expected text. That also requires the boundary to stay
    // the same for the client's lifetime.
    for (int i = 0; i < 2; ++i) {
        const int mark = fake.Mark();
        EXPECT_EQ(client.TweetWithMedia(QStringLiteral("Hello \u00e9 & you"), photo), QStringLiteral("987654321098765432"));
        sent << RequestsTo(mark, kUpdate);
    }
    ASSERT_EQ(sent.size(), 2);
    const QByteArray b = client.Boundary().toLatin1();
    const QByteArray expected = "--" + b + "\r\nContent-Disposition: form-data; name=\"status\"\r\n\r\n" +
                                QStringLiteral("Hello \u00e9 & you").toUtf8() + "\r\n--" + b +
                                "\r\nContent-Disposition: form-data; name=\"media[]\"; filename=\"sea %22view%22.jpg\"\r\n"
                                "Content-Type: application/octet-stream\r\n\r\n" +
                                Bytes(photo) + "\r\n--" + b + "--\r\n";
    for (const TFakeRequest& r : sent) {
        EXPECT_TRUE(r.OAuthValid) << r.OAuthBase.toStdString();
        EXPECT_EQ(r.Body, expected);
    }
    // Text, photo and tokens are equal in both posts, so a difference can come just from the
    // values made anew for a request, such as the nonce, and the signature over them. A repeated
    // nonce may be refused by a service as a replay.
    EXPECT_NE(sent[0].Header(QStringLiteral("Authorization")), sent[1].Header(QStringLiteral("Authorization")));

    // The fake refuses this particular text. A refusal gives an empty ID and no exception, and the
    // reason is read from LastReplyError.
    EXPECT_TRUE(client.TweetWithMedia(QStringLiteral("duplicate"), photo).isEmpty());
    EXPECT_EQ(client.LastReplyError(), QStringLiteral("Status is a duplicate."));
}

TEST_F(TwitterTest, ARefusedRequestTokenOpensNoBrowser) {
    TAdvTwitter client;
    client.App = TAdvTwitter::DefaultApp();
    client.App.Secret = QStringLiteral("not the secret");
    int denied = 0;
    // A refusal by the service is reported through this handler, and DoAuth returns normally. The
    // counter also shows that it is called once and not repeated.
    client.OnAccessDenied = [&](TCloudBase*) { ++denied; };
    const int mark = fake.Mark();
    client.DoAuth();
    EXPECT_EQ(denied, 1);
    EXPECT_EQ(client.AuthForm(), nullptr);
    // The filter covers every path under /oauth, so a list of exactly one entry proves that no
    // later step of the sign-in was tried.
    EXPECT_EQ(Paths(RequestsTo(mark, QStringLiteral("/oauth"))), QStringList{QStringLiteral("GET /oauth/request_token")});
    // A new sign-in asks as the application alone, whatever tokens it had.
    client.App.Secret = QString::fromLatin1(kConsumerSecret);
    client.Token_Access = QStringLiteral("expired");
    client.Token_Access_Secret = QStringLiteral("old");
    // Without a key there is nothing to ask with, so DoAuth raises. This differs from the refused
    // secret above, which ends in OnAccessDenied.
    client.App.Key.clear();
    EXPECT_THROW(client.DoAuth(), platform::Exception);  // "Missing application key"
}

// The size is just below the point where photos are re-encoded; the next test takes one above
// 3,000,000 bytes. Together they hold the limit in place from both sides.
TEST_F(TwitterTest, SendTweetPostsSmallPhotosAsTheyAre) {
    StoreAccess(kAccessToken, kAccessSecret);
    // 2,999,999 bytes: a JPEG padded at its end is still taken as it is.
    const QString padded = SavePicture(photos.filePath(QStringLiteral("padded.JPG")), TestPicture(640, 480));
    {
        // The inner block closes the file, which writes out buffered bytes before the size is
        // checked and the photo is sent. Appending size-dependent padding brings the total to
        // 2,999,999 whatever the encoder produced.
        QFile f(padded);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(QByteArray(2999999 - f.size(), '\0'));
    }
    ASSERT_EQ(QFileInfo(padded).size(), 2999999);
    // Taken after the padding and compared at the end: posting must neither change the original
    // nor leave another file beside it.
    const auto before = FolderChecksums(photos.path());
    const int mark = fake.Mark();
    EXPECT_TRUE(SendTweet(QStringLiteral("as it is"), padded));
    EXPECT_EQ(TakeMessages(QStringLiteral("TweetComplete")).size(), 1);
    const QList<TFakeRequest> sent = RequestsTo(mark, kUpdate);
    ASSERT_EQ(sent.size(), 1);
    // The boundary belongs to the shared client that SendTweet used, so it is read from there.
    // Part 0 is the status text, part 1 the photo.
    const QList<TFormPart> parts = FormParts(sent[0].Body, TwitterClient()->Boundary().toLatin1());
    ASSERT_EQ(parts.size(), 2);
    // The upper-case extension must count as JPEG, or the file would be re-encoded and sent under
    // a name starting with \"tweet-\".
    EXPECT_TRUE(parts[1].Head.contains("filename=\"padded.JPG\""));
    EXPECT_EQ(parts[1].Value, Bytes(padded));
    EXPECT_EQ(FolderChecksums(photos.path()), before);
}

TEST_F(TwitterTest, SendTweetReencodesLargeAndOtherPhotosIntoPrivateCopies) {
    StoreAccess(kAccessToken, kAccessSecret);
    const QString large = SavePicture(photos.filePath(QStringLiteral("large.jpg")), TestPicture(1700, 1000, true), 100);
    // Guards the test's own premise: a smaller file would be sent as it is, and the checks for a
    // copy below would fail for the wrong reason.
    ASSERT_GT(QFileInfo(large).size(), 3000000);
    const QString png = SavePicture(photos.filePath(QStringLiteral("drawing.png")), TestPicture(400, 300));
    const QString gif = photos.filePath(QStringLiteral("anim.gif"));
    // The GIF is made from the 400 by 300 PNG. Loading with a limit of 400 leaves its size alone,
    // so the posted copy is expected to have a longer side of 400.
    ASSERT_TRUE(app::SaveImageToFile(*app::LoadImageScaled(png, 400), gif));
    const QString bmp = SavePicture(photos.filePath(QStringLiteral("scan.bmp")), TestPicture(200, 100));
    // The expected extension and longer side of the posted copy. The 1700 by 1000 photo comes down
    // to 1200, while the GIF at 400 and the BMP at 200 keep their size. The GIF becomes a PNG and
    // the BMP a JPEG.
    struct Case {
        QString file;
        const char* ext;
        int side;
    } cases[] = {{large, ".jpg", 1200}, {gif, ".png", 400}, {bmp, ".jpg", 200}};
    const auto before = FolderChecksums(photos.path());
    // The folder may already hold files, so it is compared with its state before the posts and not
    // expected to be empty.
    const auto tempBefore = FolderChecksums(app::PreparedPhotosFolder());
    for (const Case& c : cases) {
        const int mark = fake.Mark();
        EXPECT_TRUE(SendTweet(QStringLiteral("copy"), c.file)) << c.file.toStdString();
        const QList<TFakeRequest> sent = RequestsTo(mark, kUpdate);
        ASSERT_EQ(sent.size(), 1);
        const QList<TFormPart> parts = FormParts(sent[0].Body, TwitterClient()->Boundary().toLatin1());
        ASSERT_EQ(parts.size(), 2);
        const QByteArray head = parts[1].Head;
        EXPECT_TRUE(head.contains("filename=\"tweet-")) << head.constData();
        // The closing quote is part of the search, so the name must end in this extension and not
        // merely contain it.
        EXPECT_TRUE(head.contains(QByteArray(c.ext) + "\"")) << head.constData();
        const QImage picture = QImage::fromData(parts[1].Value);
        EXPECT_EQ(std::max(picture.width(), picture.height()), c.side) << c.file.toStdString();
        // The copy is gone once posted.
        EXPECT_EQ(FolderChecksums(app::PreparedPhotosFolder()), tempBefore);
    }
    EXPECT_EQ(FolderChecksums(photos.path()), before);
    EXPECT_EQ(TakeMessages(QStringLiteral("TweetComplete")).size(), 3);
}

// A photo that cannot be prepared is named in the message, and nothing is posted: one deleted after
// it was chosen, bytes named as a photo that would otherwise go as they are, and bytes of a format
// that is re-encoded.
TEST_F(TwitterTest, APhotoThatCannotBePreparedIsNamedAndNothingIsPosted) {
    // The tokens are valid here, so a missing request can be put down to the photo and not to a
    // failed sign-in.
    StoreAccess(kAccessToken, kAccessSecret);
    const QString gone = SavePicture(photos.filePath(QStringLiteral("gone.jpg")), TestPicture(100, 100));
    ASSERT_TRUE(QFile::remove(gone));
    // Writes 64 fixed bytes starting 11, 84, 157, which match neither the FF D8 of a JPEG nor the
    // BM of a bitmap. EXPECT_TRUE is used because the ASSERT macros need a function returning
    // void. The file is closed when the lambda returns.
    const auto garbage = [&](const QString& Name) {
        QFile f(photos.filePath(Name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        for (int i = 0; i < 64; ++i) f.putChar(char(i * 73 + 11));
        return f.fileName();
    };
    for (const QString& photo : {gone, garbage(QStringLiteral("noise.jpg")), garbage(QStringLiteral("noise.bmp"))}) {
        SCOPED_TRACE(photo.toStdString());
        const int mark = fake.Mark();
        EXPECT_FALSE(SendTweet(QStringLiteral("photo"), photo));
        EXPECT_TRUE(RequestsTo(mark, kUpdate).isEmpty());
        const QStringList failed = TakeMessages(QStringLiteral("TweetFailed"));
        ASSERT_EQ(failed.size(), 1);
        // The whole message is compared, so it must carry the full path, not just the file name.
        EXPECT_EQ(failed[0], QStringLiteral("The photo could not be prepared for posting.\n\n") + photo +
                                 QStringLiteral(" could not be read."));
    }
}

TEST_F(TwitterTest, ARefusedTweetIsNotReportedAsComplete) {
    StoreAccess(kAccessToken, kAccessSecret);
    const QString photo = SavePicture(photos.filePath(QStringLiteral("p.jpg")), TestPicture(100, 100));
    // The photo itself is fine and the request is sent; the refusal comes from the service.
    // SendTweet must return false and send TweetFailed without a TweetComplete before it.
    EXPECT_FALSE(SendTweet(QStringLiteral("duplicate"), photo));
    EXPECT_TRUE(TakeMessages(QStringLiteral("TweetComplete")).isEmpty());
    const QStringList failed = TakeMessages(QStringLiteral("TweetFailed"));
    ASSERT_EQ(failed.size(), 1);
    EXPECT_TRUE(failed[0].contains(QStringLiteral("Status is a duplicate.")));
}

TEST_F(TwitterTest, TheCopyIsRemovedAlsoWhenPostingRaises) {
    StoreAccess(kAccessToken, kAccessSecret);
    const QString bmp = SavePicture(photos.filePath(QStringLiteral("scan.bmp")), TestPicture(300, 200));
    const auto tempBefore = FolderChecksums(app::PreparedPhotosFolder());
    // The client exists after a first post; its upload then fails with an exception.
    ASSERT_TRUE(SendTweet(QStringLiteral("first"), bmp));
    bool sawCopy = false;
    // Called during the upload, when the copy must still exist. The result is kept in a flag
    // because the throw leaves the handler at once. The handler refers to this test's locals, so
    // the client must not post again after the test body ends.
    TwitterClient()->OnUploadProgress = [&](TCloudBase*, const QString& file, int64_t, int64_t) {
        sawCopy = QFileInfo::exists(file) && file.startsWith(app::PreparedPhotosFolder());
        throw platform::Exception("disk gone");
    };
    // The exception has to pass through SendTweet to the caller, so the copy's removal must also
    // happen while the stack unwinds and not just after a normal return.
    EXPECT_THROW(SendTweet(QStringLiteral("second"), bmp), platform::Exception);
    EXPECT_TRUE(sawCopy);
    EXPECT_EQ(FolderChecksums(app::PreparedPhotosFolder()), tempBefore);
}

TEST_F(TwitterTest, ARestartReusesTheStoredTokens) {
    StoreAccess(kAccessToken, kAccessSecret);
    const QString photo = SavePicture(photos.filePath(QStringLiteral("p.jpg")), TestPicture(100, 100));
    for (int run = 0; run < 2; ++run) {
        FreeTwitterClient();  // a new client reads the settings
        const int mark = fake.Mark();
        EXPECT_TRUE(SendTweet(QStringLiteral("run %1").arg(run), photo));
        // The path \"/\" takes in all requests. The exact list shows that a new client checks the
        // stored tokens first, then posts, and does not start a sign-in under /oauth.
        EXPECT_EQ(Paths(RequestsTo(mark, QStringLiteral("/"))),
                  (QStringList{QStringLiteral("GET ") + kVerify, QStringLiteral("POST ") + kUpdate}));
    }
}

TEST_F(TwitterTest, CredentialsComeFromTheSettingsWithBuiltInDefaults) {
    settings.Ini().OpenKey(QStringLiteral("Services\\Twitter\\App"), true);
    // With the section emptied, DefaultApp has nothing but its built-in pair to return. The checks
    // are on length alone, so a built-in pair of other lengths needs new numbers here.
    settings.Ini().SectionClear();
    const TCloudApp builtIn = TAdvTwitter::DefaultApp();
    EXPECT_EQ(builtIn.Key.size(), 21);
    EXPECT_EQ(builtIn.Secret.size(), 42);
}

TEST_F(TwitterTest, DialogCountsTheCharactersLeft) {
    const QString photo = SavePicture(photos.filePath(QStringLiteral("p.jpg")), TestPicture(600, 300));
    TTwitterDialog dialog;
    dialog.ShowPreview(photo);
    dialog.show();
    ASSERT_FALSE(dialog.img1->pixmap().isNull());
    // The preview keeps the proportions of the photo: 600 by 300 fitted to a width of 128 gives a
    // height of 64.
    EXPECT_EQ(dialog.img1->pixmap().size(), QSize(128, 64));
    EXPECT_EQ(dialog.lblCount->text(), QStringLiteral("140"));
    // Inserted one at a time, as typing would do, so the count has to follow each change: 140 less
    // 5 is 135.
    for (const QChar c : QStringLiteral("hello"))
        dialog.mmoMsg->insertPlainText(c);
    EXPECT_EQ(dialog.lblCount->text(), QStringLiteral("135"));
    dialog.mmoMsg->insertPlainText(QStringLiteral("\n"));
    EXPECT_EQ(dialog.lblCount->text(), QStringLiteral("133"));  // a line break counts two
    // 133 characters are left, so the last 7 of these 140 must be dropped. The text then has 5 + 1
    // + 133 = 139 characters but costs 140, because of the line break.
    for (int i = 0; i < 140; ++i)
        dialog.mmoMsg->insertPlainText(QStringLiteral("x"));
    EXPECT_EQ(dialog.lblCount->text(), QStringLiteral("0"));
    EXPECT_EQ(dialog.mmoMsg->toPlainText(), QStringLiteral("hello\n") + QString(133, QLatin1Char('x')));
}

// Without network the dialog says so in words and stays with the text typed; OK then posts it
// once the service can be reached again.
TEST_F(TwitterTest, DialogKeepsTheTextWhenTheServiceCannotBeReached) {
    StoreAccess(kAccessToken, kAccessSecret);
    const QString photo = SavePicture(photos.filePath(QStringLiteral("p.jpg")), TestPicture(100, 100));
    const QString endpoint = QStringLiteral("Services\\Twitter\\Endpoint");
    // The port is closed before the dialog opens, so the first click on OK meets a refused
    // connection while the stored tokens are good.
    settings.Set(endpoint, QStringLiteral("Port"), QString::number(TFakeService::ClosedPort()));
    QStringList failed, completed;
    bool openAfterFailure = false;
    QString kept;
    int mark = 0;
    bool drove = false;
    QTimer poll;
    // PostToTwitter blocks in its dialog, so the clicks must come from a timer running inside the
    // dialog's event loop. The dialog is not handed out and has to be found among the top-level
    // widgets.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = dynamic_cast<TTwitterDialog*>(w);
            if (!dialog || !dialog->isVisible() || drove)
                continue;
            // Set before the first click: if posting lets events run, the timer can fire again in
            // the middle of it, and the dialog would be driven twice.
            drove = true;
            dialog->mmoMsg->setPlainText(QStringLiteral("Sunset at the pier"));
            dialog->btnOK->click();
            // Everything is copied out here, between the two clicks, because the dialog's state
            // after the failure cannot be seen once PostToTwitter has returned.
            failed = TakeMessages(QStringLiteral("TweetFailed"));
            openAfterFailure = dialog->isVisible();
            kept = dialog->mmoMsg->toPlainText();
            // The same open dialog must reach the service at the new port. The mark is taken after
            // the change, so nothing from the first attempt is counted as posted.
            settings.Set(endpoint, QStringLiteral("Port"), QString::number(fake.HttpsPort()));
            mark = fake.Mark();
            dialog->btnOK->click();
            completed = TakeMessages(QStringLiteral("TweetComplete"));
            // If the second post failed, the dialog would stay open and PostToTwitter would not
            // return. Closing it lets the checks below report the failure instead of hanging the
            // run.
            if (dialog->isVisible())
                dialog->SetModalResult(app::mrCancel);
        }
    });
    poll.start(10);
    PostToTwitter(photo);
    ASSERT_TRUE(drove);
    ASSERT_EQ(failed.size(), 1);
    EXPECT_TRUE(failed[0].startsWith(QStringLiteral("Twitter cannot be reached: there is no network connection")))
        << failed[0].toStdString();
    EXPECT_TRUE(failed[0].contains(QStringLiteral("\"Services\\Twitter\\App\""))) << "no key is entered here";
    EXPECT_TRUE(openAfterFailure);
    EXPECT_EQ(kept, QStringLiteral("Sunset at the pier"));
    EXPECT_EQ(completed.size(), 1);
    const QList<TFakeRequest> posted = RequestsTo(mark, kUpdate);
    ASSERT_EQ(posted.size(), 1);
    EXPECT_TRUE(posted[0].Body.contains("Sunset at the pier"));
}
