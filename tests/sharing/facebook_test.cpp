// The Facebook client and dialog against the fake service (fake_facebook.py).
#include "sharing/facebook/cloudfacebook.h"
#include "sharing/facebook/facebookdlg.h"
#include "sharing/sendprogressdlg.h"
#include "sharing/sharingsettings.h"
#include "sharing/twitter/twitterdlg.h"

#include "app/viewer/preparedphotos.h"
#include "fakeservice.h"
#include "sharingtestenv.h"
#include "socialtestutil.h"
#include "platform/ui/gettext.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QSet>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <gtest/gtest.h>

using namespace sharing;
using namespace sharingtest;

namespace {

// The fake service accepts this token, while it refuses "expired", which the tests use for a
// sign-in that no longer holds.
const QString kToken = QStringLiteral("EAAB.fake-Token_123");

// The fake service is shared between tests and keeps the requests it got. Tests therefore take a
// Mark() before acting and look only at what arrived after it.
class FacebookTest : public testing::Test {
protected:
    FacebookTest() : fake(TFakeService::Shared()) {
        UseImageLibrary();
        UseFakeFacebook(settings);
    }
    // The progress window does not belong to the fixture, so it is hidden here in case a test
    // stopped halfway and left it open for the next one.
    ~FacebookTest() override { HideSendProgress(); }

    // Lets a client produce the token string, so the stored form is the one the dialog's own
    // client reads. The ASSERT leaves this helper only: after a failure the calling test goes on.
    void StoreToken(const QString& Token) {
        TAdvFacebook client;
        client.Token_Auth = Token;
        ASSERT_TRUE(StoreTokens(QStringLiteral("Facebook"), client.TokensAsString()));
    }
    // Writes a real picture of the given size into the test's temporary folder and returns its
    // path. Tests choose the size to fall above or below the limit the dialog scales to.
    QString Photo(const QString& Name, int W = 320, int H = 240) {
        return SavePicture(photos.filePath(Name), TestPicture(W, H));
    }

    TTestSettings settings;
    // A reference to the shared service: the fixture neither creates nor destroys it.
    TFakeService& fake;
    QTemporaryDir photos;
};

} // namespace

TEST_F(FacebookTest, TheTokenTravelsOnlyInTheAuthorizationHeader) {
    TAdvFacebook client;
    client.Token_Auth = kToken;
    const int mark = fake.Mark();
    EXPECT_TRUE(client.TestTokens());
    client.Token_Auth = QStringLiteral("expired");
    EXPECT_FALSE(client.TestTokens());
    // Both calls must have reached the service, the refused one too, so that the loop below also
    // covers a token the service turned away.
    const QList<TFakeRequest> sent = RequestsTo(mark, QStringLiteral("/me"));
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].Header(QStringLiteral("Authorization")), QStringLiteral("Bearer ") + kToken);
    for (const TFakeRequest& r : sent) {
        EXPECT_EQ(r.Scheme, QStringLiteral("https"));
        // An address may end up in logs and histories, which is why the query must stay empty and
        // the token goes into the header.
        EXPECT_TRUE(r.Query.isEmpty()) << r.Query.toStdString();
    }
    EXPECT_EQ(client.Version(), QStringLiteral("1.1.0.0"));
}

TEST_F(FacebookTest, AlbumsOfTheSignedInUser) {
    TAdvFacebook client;
    client.Token_Auth = kToken;
    const int mark = fake.Mark();
    client.GetAlbums(client.Profile);  // no user id loaded: the albums of "me"
    ASSERT_EQ(client.Profile.Albums.Count(), 2);
    EXPECT_EQ(client.Profile.Albums[0].ID, QStringLiteral("2001"));
    EXPECT_EQ(client.Profile.Albums[0].Title, QStringLiteral("Holidays"));
    EXPECT_EQ(client.Profile.Albums[0].Description, QStringLiteral("At the sea"));
    // Checks only that the time in the reply was understood; zero is what a time left unset would
    // give.
    EXPECT_NE(client.Profile.Albums[0].CreatedTime, 0);
    EXPECT_EQ(Paths(RequestsTo(mark, QStringLiteral("/"))), QStringList{QStringLiteral("GET /me/albums")});

    // An error reply leaves the list as it was.
    client.Token_Auth = QStringLiteral("expired");
    // Two albums again means the old list was neither emptied nor added to.
    client.GetAlbums(client.Profile);
    EXPECT_EQ(client.Profile.Albums.Count(), 2);

    // The token is still "expired" here. The failed call has to leave the user id empty, so the id
    // checked further down can only come from the call with the good token.
    EXPECT_FALSE(client.GetUserInfo());
    EXPECT_EQ(client.Profile.ID, QString());
    client.Token_Auth = kToken;
    ASSERT_TRUE(client.GetUserInfo());
    EXPECT_EQ(client.Profile.ID, QStringLiteral("1000001"));
    EXPECT_EQ(client.Profile.TimeZone, 2);
}

TEST_F(FacebookTest, UploadsWithExactBodiesAndReportsProgress) {
    // A name that could end the part's header line or start a header of its own.
    const QString odd = Photo(QStringLiteral("a\"b\r\nX-Injected: 1.jpg"), 400, 300);
    // The file's bytes are read back to build the expected body: PostImage sends the file as it is
    // on disk. Scaling is done by the dialog, not by the client.
    const QByteArray oddBytes = [&] {
        QFile f(odd);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    TAdvFacebook client;
    client.Token_Auth = kToken;
    std::vector<std::pair<int64_t, int64_t>> progress;
    // The handler gets the total first and the amount sent second, and the pairs are kept in that
    // order.
    client.OnUploadProgress = [&](TCloudBase*, const QString&, int64_t size, int64_t sent) { progress.push_back({size, sent}); };
    TFacebookAlbum album;
    album.ID = QStringLiteral("2001");
    struct Case {
        // Null stands for no album: the photo then goes to "/me/photos" instead of the album's own
        // path.
        const TFacebookAlbum* album;
        QString message, path;
    } cases[] = {{&album, QString(), QStringLiteral("/2001/photos")},
                 {nullptr, QStringLiteral("Gr\u00fc\u00dfe vom Meer"), QStringLiteral("/me/photos")}};
    for (const Case& c : cases) {
        // Emptied for each upload, so the last entry checked below cannot be left over from the
        // one before.
        progress.clear();
        const int mark = fake.Mark();
        EXPECT_FALSE(client.PostImage(c.message, odd, c.album).isEmpty());
        const QList<TFakeRequest> sent = RequestsTo(mark, c.path);
        ASSERT_EQ(sent.size(), 1);
        // Read after the upload, so it is the boundary that the request was built with.
        const QByteArray b = client.Boundary().toLatin1();
        EXPECT_EQ(sent[0].Header(QStringLiteral("Content-Type")), QStringLiteral("multipart/form-data; boundary=") + client.Boundary());
        EXPECT_EQ(sent[0].Header(QStringLiteral("Authorization")), QStringLiteral("Bearer ") + kToken);
        EXPECT_TRUE(sent[0].Query.isEmpty());
        // The body is compared byte for byte. The message part comes first and is there even when
        // the message is empty, as in the first case. In the file name the quote becomes %22, the
        // carriage return %0D and the line feed %0A, so "X-Injected" stays inside the quoted name
        // and starts no header.
        const QByteArray expected = "--" + b + "\r\nContent-Disposition: form-data; name=\"message\"\r\n\r\n" +
                                    c.message.toUtf8() + "\r\n--" + b +
                                    "\r\nContent-Disposition: form-data; name=\"source\"; "
                                    "filename=\"a%22b%0D%0AX-Injected: 1.jpg\"\r\n"
                                    "Content-Type: application/octet-stream\r\n\r\n" +
                                    oddBytes + "\r\n--" + b + "--\r\n";
        EXPECT_EQ(sent[0].Body, expected);
        ASSERT_FALSE(progress.empty());
        // Progress counts the bytes of the picture and not the multipart text around them, so the
        // last report has both numbers equal to the file size.
        EXPECT_EQ(progress.back(), std::make_pair(int64_t(oddBytes.size()), int64_t(oddBytes.size())));
    }
}

TEST_F(FacebookTest, RefusedUploadsAndCancelledOnesGiveNoId) {
    const QString photo = Photo(QStringLiteral("photo.jpg"), 1600, 1200);
    TAdvFacebook client;
    client.Token_Auth = kToken;
    TFacebookAlbum locked;
    // The fake service refuses photos for this album although the token is good, which separates a
    // missing permission from a bad token.
    locked.ID = QStringLiteral("2002");
    EXPECT_TRUE(client.PostImage(QString(), photo, &locked).isEmpty());
    EXPECT_EQ(client.LastReplyError(), QStringLiteral("Permissions error"));
    client.Token_Auth = QStringLiteral("expired");
    EXPECT_TRUE(client.PostImage(QStringLiteral("x"), photo).isEmpty());
    // The error text belongs to the latest reply: it has replaced "Permissions error" from the
    // upload before.
    EXPECT_EQ(client.LastReplyError(), QStringLiteral("Invalid OAuth access token."));

    // A progress handler that raises cancels the upload: the exception reaches the caller (how much
    // went out before depends on the timing).
    client.Token_Auth = kToken;
    // Only the first call throws. If the client swallowed the exception and went on sending, the
    // handler would run again and the count would pass 1.
    int calls = 0;
    client.OnUploadProgress = [&](TCloudBase*, const QString&, int64_t, int64_t) {
        if (++calls == 1)
            throw platform::Exception("cancelled");
    };
    EXPECT_THROW(client.PostImage(QStringLiteral("x"), photo), platform::Exception);
    EXPECT_EQ(calls, 1);
}

TEST_F(FacebookTest, SignInTakesTheTokenFromTheCallbacksFragmentOnly) {
    TAdvFacebook client;
    // The redirect addresses below are compared with this one, so it is set here and does not
    // depend on the settings.
    client.CallBackURL = QStringLiteral("https://www.example.com/connect/login_success.html");
    int received = 0;
    client.OnReceivedAccessToken = [&](TCloudBase*) { ++received; };
    // "STATE" stands for the state of the sign-in under way.
    struct Case {
        // The address on another host carries the whole callback address in its query, so
        // searching for the callback text anywhere in the address would wrongly take its token.
        // The address "/other" has the right host but not the right path.
        const char* url;
        // The token expected after the redirect; empty means that the redirect must not be taken.
        // In the second case "a%2Bb" is percent-decoded to "a+b", and the state may stand before
        // the token.
        const char* token;
    } cases[] = {
        {"https://www.example.com/connect/login_success.html#access_token=abc&expires_in=5183999&state=STATE", "abc"},
        {"https://www.example.com/connect/login_success.html#state=STATE&access_token=a%2Bb", "a+b"},
        {"https://www.example.com/connect/login_success.html?error=access_denied&state=STATE", ""},
        {"https://evil.example/?u=https://www.example.com/connect/login_success.html#access_token=stolen&state=STATE", ""},
        {"https://www.example.com/other#access_token=x&e=1&state=STATE", ""},
        // Another sign-in's redirect, or one without state.
        {"https://www.example.com/connect/login_success.html#access_token=planted&state=0123456789abcdef", ""},
        {"https://www.example.com/connect/login_success.html#access_token=planted", ""},
        // Only token characters: nothing that could end the header line it goes into.
        {"https://www.example.com/connect/login_success.html#access_token=abc%0AX-Injected:%201&state=STATE", ""},
        {"https://www.example.com/connect/login_success.html#access_token=abc%20def&state=STATE", ""},
    };
    for (const Case& c : cases) {
        // Cleared before each case, so a token accepted earlier cannot pass for the result of this
        // one.
        client.Token_Auth.clear();
        received = 0;
        // A new state for each redirect. It replaces STATE in the address, while the two "planted"
        // addresses hold no placeholder and so never match it.
        const QString state = client.NewSignInState();
        client.NavigateComplete(QUrl(QString::fromLatin1(c.url).replace(QStringLiteral("STATE"), state)));
        EXPECT_EQ(client.Token_Auth, QString::fromLatin1(c.token)) << c.url;
        // The first character of an empty token is the terminating zero, so refused redirects
        // expect no notification and accepted ones exactly one.
        EXPECT_EQ(received, *c.token ? 1 : 0) << c.url;
    }
    // A state serves once: the same redirect again is not taken.
    const QString state = client.NewSignInState();
    const QUrl callback(QStringLiteral("https://www.example.com/connect/login_success.html#access_token=first&state=") + state);
    client.NavigateComplete(callback);
    EXPECT_EQ(client.Token_Auth, QStringLiteral("first"));
    // Carries another token than the first redirect, so taking it would show as "second".
    client.NavigateComplete(QUrl(QStringLiteral("https://www.example.com/connect/login_success.html#access_token=second&state=") + state));
    EXPECT_EQ(client.Token_Auth, QStringLiteral("first"));
}

TEST_F(FacebookTest, CredentialsComeFromTheSettingsWithBuiltInDefaults) {
    const TCloudApp builtIn = TAdvFacebook::DefaultApp();
    // Only the lengths of the built-in values are checked, so a change of credentials needs no
    // change here as long as their form stays the same.
    EXPECT_EQ(builtIn.Key.size(), 15);
    EXPECT_EQ(builtIn.Secret.size(), 32);
    // Only the key is replaced. The secret has to keep its built-in value, so the two fall back
    // separately, and DefaultApp() reads the settings at each call.
    settings.Set(QStringLiteral("Services\\Facebook\\App"), QStringLiteral("Key"), QStringLiteral("123"));
    EXPECT_EQ(TAdvFacebook::DefaultApp().Key, QStringLiteral("123"));
    EXPECT_EQ(TAdvFacebook::DefaultApp().Secret, builtIn.Secret);
}

// --- the dialog ----------------------------------------------------------------------------------

TEST_F(FacebookTest, DialogWithOnePhotoStartsOnTheSelectPageWithoutTraffic) {
    // A usable token is stored, so the lack of requests below is not for want of a sign-in: the
    // dialog waits until a page needs the service.
    StoreToken(kToken);
    const QString photo = Photo(QStringLiteral("one.jpg"));
    const int mark = fake.Mark();
    TFacebookDialog dialog;
    dialog.Prepare({photo});
    dialog.show();
    EXPECT_EQ(dialog.pg->currentIndex(), int(TFacebookDialog::pgSelect));
    EXPECT_FALSE(dialog.btnOK->isEnabled());
    EXPECT_TRUE(RequestsTo(mark, QStringLiteral("/")).isEmpty());

    // Wall: the generated subject is the message; an empty message cannot be sent.
    dialog.btnWall->click();
    EXPECT_EQ(dialog.pg->currentIndex(), int(TFacebookDialog::pgWall));
    EXPECT_TRUE(dialog.mmoMsg->toPlainText().startsWith(QStringLiteral("Photo - ")));
    EXPECT_TRUE(dialog.btnOK->isEnabled());
    // Spaces and line breaks alone count as an empty message.
    dialog.mmoMsg->setPlainText(QStringLiteral("  \n "));
    EXPECT_FALSE(dialog.btnOK->isEnabled());
    // Text set by the program is cut as well: of 200 characters the first 140 stay.
    dialog.mmoMsg->setPlainText(QString(200, QLatin1Char('x')));
    EXPECT_EQ(dialog.mmoMsg->toPlainText().size(), 140);
}

TEST_F(FacebookTest, DialogPostsEveryPhotoIntoTheChosenAlbum) {
    StoreToken(kToken);
    // One picture is over the limit of 2048 pixels on its longer side and one is well under it, so
    // both the scaled and the unscaled way are taken.
    const QStringList files = {Photo(QStringLiteral("big.jpg"), 2400, 1600), Photo(QStringLiteral("small.png"), 200, 100)};
    const auto before = FolderChecksums(photos.path());
    // The folder of prepared copies may hold files from elsewhere, so its state before is noted
    // and compared instead of expecting it to be empty.
    const auto tempBefore = FolderChecksums(app::PreparedPhotosFolder());
    const int mark = fake.Mark();
    TFacebookDialog dialog;
    dialog.Prepare(files);
    dialog.show();
    // Opening the Album page is what connects: it checks the stored token with "/me", then fetches
    // the albums and selects the first.
    dialog.ShowPage(TFacebookDialog::pgAlbum);
    ASSERT_EQ(dialog.cbAlbum->count(), 2);
    EXPECT_EQ(dialog.cbAlbum->currentText(), QStringLiteral("Holidays"));
    EXPECT_EQ(dialog.mmoDesc->toPlainText(), QStringLiteral("At the sea"));
    EXPECT_TRUE(dialog.btnOK->isEnabled());
    EXPECT_EQ(Paths(RequestsTo(mark, QStringLiteral("/"))), (QStringList{QStringLiteral("GET /me"), QStringLiteral("GET /me/albums")}));

    // A second mark keeps the uploads apart from the two requests that filled the page.
    const int upload = fake.Mark();
    dialog.btnOK->click();
    // The text after << is evaluated only when the check fails, so the messages are then taken and
    // printed to show why the dialog did not finish.
    EXPECT_EQ(dialog.ModalResult(), int(app::mrOk)) << TakeMessages(QStringLiteral("FacebookPostFailed")).join(QLatin1Char('|')).toStdString();
    const QList<TFakeRequest> sent = RequestsTo(upload, QStringLiteral("/2001/photos"));
    ASSERT_EQ(sent.size(), 2);
    const QStringList names = {QStringLiteral("big.jpg"), QStringLiteral("small.png")};
    for (int i = 0; i < 2; ++i) {
        // One boundary reads both bodies, since both uploads go through the dialog's one client.
        const QList<TFormPart> parts = FormParts(sent[i].Body, dialog.Facebook()->Boundary().toLatin1());
        ASSERT_EQ(parts.size(), 2);
        EXPECT_TRUE(parts[0].Value.isEmpty()) << "the album page sends an empty message";
        // The name sent is that of the user's file, although the bytes come from a copy made for
        // posting.
        EXPECT_TRUE(parts[1].Head.contains("filename=\"" + names[i].toUtf8() + "\""));
        const QImage sentPicture = QImage::fromData(parts[1].Value);
        EXPECT_LE(std::max(sentPicture.width(), sentPicture.height()), 2048) << i;
    }
    // 2400 by 1600 is scaled by its longer side to a width of exactly 2048. The check in the loop
    // alone would also accept a picture made far too small.
    EXPECT_EQ(QImage::fromData(FormParts(sent[0].Body, dialog.Facebook()->Boundary().toLatin1())[1].Value).width(), 2048);
    // The user's files are as they were, and the copies made for posting are gone.
    EXPECT_EQ(FolderChecksums(photos.path()), before);
    EXPECT_EQ(FolderChecksums(app::PreparedPhotosFolder()), tempBefore);
    EXPECT_EQ(SendProgressDialog(), nullptr);
}

TEST_F(FacebookTest, DialogReportsAPhotoTheServiceRefusedAndStaysOpen) {
    StoreToken(kToken);
    const QStringList files = {Photo(QStringLiteral("a.jpg")), Photo(QStringLiteral("b.jpg"))};
    TFacebookDialog dialog;
    dialog.Prepare(files);
    dialog.show();
    dialog.ShowPage(TFacebookDialog::pgAlbum);
    // Selecting another album has to replace the description shown, which still belonged to the
    // first one.
    dialog.cbAlbum->setCurrentIndex(1);  // "Locked"
    EXPECT_EQ(dialog.mmoDesc->toPlainText(), QStringLiteral("Takes no photos"));
    dialog.btnOK->click();
    EXPECT_NE(dialog.ModalResult(), int(app::mrOk));
    const QStringList shown = TakeMessages(QStringLiteral("FacebookPostFailed"));
    // One message names both files: the first refusal does not stop the second upload, and the
    // user is told once at the end.
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].contains(QStringLiteral("a.jpg: Permissions error"))) << shown[0].toStdString();
    EXPECT_TRUE(shown[0].contains(QStringLiteral("a.jpg: Permissions error")));
    EXPECT_TRUE(shown[0].contains(QStringLiteral("b.jpg: Permissions error")));
    // The dialog has to take input again after the failure, so the user can choose another album
    // or close it.
    EXPECT_TRUE(dialog.isEnabled());
}

// Without network the user is told so in words, not in the transport's: on OK the dialog stays
// with the message typed, and posts it once the service can be reached; the Album page, with
// nothing typed, closes after its message.
TEST_F(FacebookTest, DialogWithoutNetworkSaysSoAndKeepsTheMessage) {
    StoreToken(kToken);
    const QString endpoint = QStringLiteral("Services\\Facebook\\Endpoint");
    // Nothing listens on this port, so the connection fails at once, which stands in for a missing
    // network without any waiting.
    settings.Set(endpoint, QStringLiteral("Port"), QString::number(TFakeService::ClosedPort()));
    TFacebookDialog dialog;
    dialog.Prepare({Photo(QStringLiteral("one.jpg"))});
    dialog.show();
    dialog.btnWall->click();
    dialog.mmoMsg->setPlainText(QStringLiteral("Greetings from the sea"));
    dialog.btnOK->click();
    const QStringList shown = TakeMessages(QStringLiteral("FacebookConnectFailed"));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("Facebook cannot be reached: there is no network connection")))
        << shown[0].toStdString();
    EXPECT_TRUE(shown[0].contains(QStringLiteral("\"Services\\Facebook\\App\""))) << "no key is entered here";
    // No result means the dialog has not closed, so the typed text checked next is still in front
    // of the user.
    EXPECT_EQ(dialog.ModalResult(), int(app::mrNone));
    EXPECT_EQ(dialog.mmoMsg->toPlainText(), QStringLiteral("Greetings from the sea"));
    EXPECT_TRUE(dialog.btnOK->isEnabled());
    EXPECT_EQ(SendProgressDialog(), nullptr);

    // The same dialog is used again. It has to pick up the changed port at the next OK, without
    // being opened anew.
    settings.Set(endpoint, QStringLiteral("Port"), QString::number(fake.HttpsPort()));
    const int mark = fake.Mark();
    dialog.btnOK->click();
    EXPECT_EQ(dialog.ModalResult(), int(app::mrOk)) << TakeMessages(QStringLiteral("FacebookConnectFailed")).join(u'|').toStdString();
    // Exactly one post: the failed attempt must not leave a second copy of the message to be sent
    // later.
    const QList<TFakeRequest> posted = RequestsTo(mark, QStringLiteral("/me/photos"));
    ASSERT_EQ(posted.size(), 1);
    EXPECT_TRUE(posted[0].Body.contains("Greetings from the sea"));

    settings.Set(endpoint, QStringLiteral("Port"), QString::number(TFakeService::ClosedPort()));
    TFacebookDialog albums;
    albums.Prepare({Photo(QStringLiteral("a.jpg")), Photo(QStringLiteral("b.jpg"))});
    albums.show();
    albums.ShowPage(TFacebookDialog::pgAlbum);
    // ShowPage itself sets the result when it cannot connect; no button has been clicked here.
    EXPECT_EQ(albums.ModalResult(), int(app::mrCancel));
    const QStringList told = TakeMessages(QStringLiteral("FacebookConnectFailed"));
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].startsWith(QStringLiteral("Facebook cannot be reached"))) << told[0].toStdString();
    EXPECT_EQ(SendProgressDialog(), nullptr);
}

// Posting several photos opens the Album page, which connects at once. When that fails the dialog
// closes by itself, and its message is still there for the user after the dialog has gone.
TEST_F(FacebookTest, AFailedConnectionIsToldAfterTheDialogClosed) {
    const QString endpoint = QStringLiteral("Services\\Facebook\\Endpoint");
    const struct {
        const char* name;
        // Run inside the loop and not while the table is built, since both cases change the same
        // settings and the later one would win.
        std::function<void()> arrange;
        const char* told;  // the start of the message
    } cases[] = {
        {"no network", [&] { settings.Set(endpoint, QStringLiteral("Port"), QString::number(TFakeService::ClosedPort())); },
         "Facebook cannot be reached"},
        {"certificate refused",
         [&] {
             // The case before left the closed port in the settings. Without the real one the
             // connection would fail before any certificate is looked at.
             settings.Set(endpoint, QStringLiteral("Port"), QString::number(fake.HttpsPort()));
             // With no readable CA file there is nothing to check the service's certificate
             // against, so the connection must be refused and not made unchecked.
             settings.Set(QStringLiteral("Services\\Connection"), QStringLiteral("CAFile"), QStringLiteral("/nonexistent.pem"));
         },
         "The connection to Facebook is not safe"},
    };
    StoreToken(kToken);
    // This list hides the fixture's folder of the same name inside the test; Photo() still writes
    // to the folder.
    const QStringList photos{Photo(QStringLiteral("a.jpg")), Photo(QStringLiteral("b.jpg"))};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        // A dialog that stays open would keep the test waiting: it is closed, and the case fails.
        QTimer guard;
        // Counts timer ticks: 3000 of them at 20 ms are about 60 seconds before the guard steps
        // in.
        int ticks = 0;
        // The timer fires only while an event loop runs, which here is the one of the open dialog,
        // so it can act although PostToFacebook has not returned.
        QObject::connect(&guard, &QTimer::timeout, [&] {
            if (++ticks < 3000)
                return;
            // PostToFacebook makes its own dialog and hands out no pointer, so the guard has to
            // look for it among the top-level windows.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* dialog = dynamic_cast<TFacebookDialog*>(w); dialog && dialog->isVisible()) {
                    ADD_FAILURE() << "the dialog stayed open";
                    dialog->SetModalResult(app::mrCancel);
                }
        });
        guard.start(20);
        PostToFacebook(photos);
        // Taken after PostToFacebook has returned, so the message must have outlived the dialog.
        // One entry also means the failure was not reported twice.
        const QStringList told = TakeMessages(QStringLiteral("FacebookConnectFailed"));
        ASSERT_EQ(told.size(), 1);
        EXPECT_TRUE(told[0].startsWith(QLatin1String(c.told))) << told[0].toStdString();
        EXPECT_EQ(SendProgressDialog(), nullptr);
    }
}

TEST_F(FacebookTest, ARestartReusesTheStoredToken) {
    StoreToken(kToken);
    // The token string is in the file, scrambled.
    QFile file(settings.Folder() + QStringLiteral("/desktop.xml"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray stored = file.readAll();
    // Finding the scrambled string proves that the settings were written to this file. Without
    // that, the absence of the plain token on the next line would prove nothing.
    EXPECT_TRUE(stored.contains(StoredTokens(QStringLiteral("Facebook")).toUtf8()));
    EXPECT_FALSE(stored.contains(kToken.toUtf8()));
    // A new dialog and client, reading the settings, signs in no more.
    const int mark = fake.Mark();
    TFacebookDialog dialog;
    dialog.Prepare({Photo(QStringLiteral("x.jpg")), Photo(QStringLiteral("y.jpg"))});
    // The page is opened without showing the dialog; that is enough to make it read the token and
    // connect.
    dialog.ShowPage(TFacebookDialog::pgAlbum);
    EXPECT_EQ(dialog.cbAlbum->count(), 2);
    EXPECT_TRUE(RequestsTo(mark, QStringLiteral("/dialog")).isEmpty()) << "no sign-in";
    EXPECT_EQ(dialog.Facebook()->Token_Auth, kToken);
}

namespace {

// The msgids of a catalogue of the source tree.
QSet<QString> CatalogueIds(const QString& Language) {
    // Reads the catalogue from the source tree, not the compiled one, so a missing entry is found
    // even before catalogues are built.
    QFile po(QStringLiteral(GLIMMER_TESTDATA_DIR "/../../locale/") + Language + QStringLiteral("/default.po"));
    // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value. If
    // the file does not open, the set stays empty and each text is reported as missing.
    EXPECT_TRUE(po.open(QIODevice::ReadOnly)) << po.fileName().toStdString();
    QSet<QString> ids;
    // Takes what stands between the quotes: for msgid "Cancel", 14 characters long, it takes 14 -
    // 8 = 6 characters from position 7. Only the first line of an entry is read, so a msgid
    // continued on further lines is not found whole. Escaped quotes are turned back; other escapes
    // stay as written.
    for (const QByteArray& line : po.readAll().split('\n'))
        if (line.startsWith("msgid \""))
            ids << QString::fromUtf8(line.mid(7, line.size() - 8)).replace(QStringLiteral("\\\""), QStringLiteral("\""));
    return ids;
}

} // namespace

TEST(SocialDialogTexts, EveryTextShownHasGermanAndFrenchEntries) {
    TFacebookDialog facebook;
    TTwitterDialog twitter;
    QStringList texts = {facebook.windowTitle(), twitter.windowTitle()};
    // The casts give both entries one type, which the braced list needs to be looped over.
    for (QWidget* dialog : {static_cast<QWidget*>(&facebook), static_cast<QWidget*>(&twitter)}) {
        for (const QLabel* label : dialog->findChildren<QLabel*>())
            texts << label->text();
        for (const QAbstractButton* button : dialog->findChildren<QAbstractButton*>())
            texts << button->text();
    }
    // Page titles belong to the tab widget and are not the text of a label or button, so the
    // searches above miss them.
    for (int i = 0; i < facebook.pg->count(); ++i)
        texts << facebook.pg->tabText(i);
    texts.removeAll(QString());
    // The number is the limit of the message length and needs no translation.
    texts.removeAll(QStringLiteral("140"));
    // Guards against a search that finds hardly anything, which would let the loop below pass
    // without checking much.
    ASSERT_GT(texts.size(), 10);
    for (const QString& language : {QStringLiteral("de"), QStringLiteral("fr")}) {
        const QSet<QString> ids = CatalogueIds(language);
        for (const QString& text : texts)
            EXPECT_TRUE(ids.contains(text)) << language.toStdString() << ": " << text.toStdString();
    }
}

// Every caption of the two dialogs is shown whole, in every language shipped, and none runs into
// the control beside it.
TEST(SocialDialogTexts, NoCaptionIsCutInAnyLanguage) {
    for (const char* language : {"en", "de", "fr"}) {
        SCOPED_TRACE(language);
        platform::TGnuGettext gettext(QStringLiteral(GLIMMER_LOCALE_DIR));
        gettext.UseLanguage(QString::fromLatin1(language));
        // Has to be in force before the dialogs are built, as they take their captions then. Being
        // declared earlier, it also outlives them, and the catalogue it refers to outlives both.
        const platform::TTranslationOverride use(gettext);
        TFacebookDialog facebook;
        TTwitterDialog twitter;
        for (QWidget* dialog : {static_cast<QWidget*>(&facebook), static_cast<QWidget*>(&twitter)}) {
            for (const QLabel* label : dialog->findChildren<QLabel*>()) {
                if (label->text().isEmpty())
                    continue;
                // The size hint is the room the label needs for its text in this language and
                // font; a smaller label would cut it.
                EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
                EXPECT_GE(label->height(), label->sizeHint().height()) << label->text().toStdString();
                // Only direct children of the same parent are compared, because geometry() is
                // relative to the parent. isHidden() is asked and not isVisible(), since these
                // dialogs are never shown and nothing in them would count as visible.
                for (const QWidget* other : label->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                    if (other != label && !other->isHidden())
                        EXPECT_FALSE(label->geometry().intersects(other->geometry()))
                            << label->text().toStdString() << " runs into " << other->objectName().toStdString();
            }
        }
        // Labels without text are skipped above, so this makes sure that a caption which should be
        // there has not simply come out empty.
        EXPECT_NE(facebook.lblAlbum->text(), QString());
    }
}
