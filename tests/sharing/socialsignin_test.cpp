// Signing in to Facebook and Twitter in the sign-in window, on the fakes' pages (under Xvfb): an
// expired token leads back to the sign-in, a refused one to the service's message, and only the
// redirect of this sign-in, on the service's own hosts, hands over a token.
#include "sharing/authform.h"
#include "sharing/facebook/cloudfacebook.h"
#include "sharing/facebook/facebookdlg.h"
#include "sharing/sendprogressdlg.h"
#include "sharing/sharingsettings.h"
#include "sharing/twitter/cloudtwitter.h"
#include "sharing/twitter/twitterapi.h"

#include "fakeservice.h"
#include "sharingtestenv.h"
#include "socialtestutil.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace sharing;
using namespace sharingtest;

namespace {

const QString kFacebookToken = QStringLiteral("EAAB.fake-Token_123");

// The services' pages over plain HTTP: the embedded browser trusts only the system's authorities.
class SignInWindowSocial : public testing::Test {
protected:
    SignInWindowSocial() : fake(TFakeService::Shared()) {
        UseImageLibrary();
        FreeTwitterClient();
        Endpoint(QStringLiteral("Services\\Facebook\\Endpoint"), QStringLiteral("https"), fake.HttpsPort());
        Endpoint(QStringLiteral("Services\\Facebook\\SignIn\\Endpoint"), QStringLiteral("http"), fake.HttpPort());
        Endpoint(QStringLiteral("Services\\Twitter\\Endpoint"), QStringLiteral("http"), fake.HttpPort());
        settings.Set(QStringLiteral("Services\\Twitter\\App"), QStringLiteral("Secret"), QString::fromLatin1(kConsumerSecret));
        settings.Set(QStringLiteral("Services\\Twitter"), QStringLiteral("CallbackPort"),
                     QString::number(TFakeService::ClosedPort()));
    }
    ~SignInWindowSocial() override {
        FreeTwitterClient();
        HideSendProgress();
    }
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "the embedded browser needs an X display (Xvfb)";
    }
    void Endpoint(const QString& Key, const QString& Scheme, int Port) {
        settings.Set(Key, QStringLiteral("Scheme"), Scheme);
        settings.Set(Key, QStringLiteral("Host"), QStringLiteral("127.0.0.1"));
        settings.Set(Key, QStringLiteral("Port"), QString::number(Port));
    }
    template <typename Client>
    void Store(const QString& Service, const std::function<void(Client&)>& Fill) {
        Client client;
        Fill(client);
        ASSERT_TRUE(StoreTokens(Service, client.TokensAsString()));
    }
    QString Photo(const QString& Name) { return SavePicture(photos.filePath(Name), TestPicture(200, 150)); }

    TTestSettings settings;
    TFakeService& fake;
    QTemporaryDir photos;
};

} // namespace

TEST_F(SignInWindowSocial, FacebookExpiredTokenLeadsToSignInAndTheNewTokenIsKept) {
    Store<TAdvFacebook>(QStringLiteral("Facebook"), [](TAdvFacebook& c) { c.Token_Auth = QStringLiteral("expired"); });
    const int mark = fake.Mark();
    TFacebookDialog dialog;
    dialog.Prepare({Photo(QStringLiteral("a.jpg")), Photo(QStringLiteral("b.jpg"))});
    dialog.show();
    dialog.ShowPage(TFacebookDialog::pgAlbum);
    EXPECT_EQ(dialog.cbAlbum->count(), 2);
    EXPECT_EQ(dialog.ModalResult(), int(app::mrNone));
    // (The browser's own requests, such as for an icon, are left out.)
    QStringList paths = Paths(fake.Since(mark));
    paths.removeIf([](const QString& p) { return !p.startsWith(QLatin1String("GET /me")) && !p.startsWith(QLatin1String("GET /dialog")); });
    EXPECT_EQ(paths, (QStringList{QStringLiteral("GET /me"), QStringLiteral("GET /dialog/oauth"), QStringLiteral("GET /me"),
                                  QStringLiteral("GET /me/albums")}));
    // The new token is kept under "Services\Facebook" for the next run.
    TAdvFacebook next;
    next.SetTokensAsString(StoredTokens(QStringLiteral("Facebook")));
    EXPECT_EQ(next.Token_Auth, kFacebookToken);
}

TEST_F(SignInWindowSocial, FacebookRefusedSignInTellsTheUserAndCancels) {
    settings.Set(QStringLiteral("Services\\Facebook\\App"), QStringLiteral("Key"), QStringLiteral("refused"));
    Store<TAdvFacebook>(QStringLiteral("Facebook"), [](TAdvFacebook& c) { c.Token_Auth = QStringLiteral("expired"); });
    TFacebookDialog dialog;
    dialog.Prepare({Photo(QStringLiteral("a.jpg")), Photo(QStringLiteral("b.jpg"))});
    dialog.show();
    dialog.ShowPage(TFacebookDialog::pgAlbum);
    EXPECT_EQ(dialog.ModalResult(), int(app::mrCancel));
    EXPECT_EQ(dialog.cbAlbum->count(), 0);
    EXPECT_EQ(TakeMessages(QStringLiteral("FacebookConnectFailed")), QStringList{QStringLiteral("Can not connect to Facebook")});
    EXPECT_EQ(SendProgressDialog(), nullptr);
}

TEST_F(SignInWindowSocial, TwitterSignInGetsTheAccessTokenAndNeverLogsIt) {
    TAdvTwitter client;
    client.App = TAdvTwitter::DefaultApp();
    client.Token_Access = QStringLiteral("expired");
    client.Token_Access_Secret = QStringLiteral("old");
    client.Logging = true;
    client.LogFileName = photos.filePath(QStringLiteral("twitter.log"));
    int received = 0;
    client.OnReceivedAccessToken = [&](TCloudBase*) { ++received; };
    const int mark = fake.Mark();
    client.DoAuth();
    EXPECT_EQ(received, 1);
    EXPECT_EQ(client.Token_Access, QString::fromLatin1(kAccessToken));
    EXPECT_EQ(client.Token_Access_Secret, QString::fromLatin1(kAccessSecret));
    EXPECT_TRUE(client.OAuth_Verifier.isEmpty());
    EXPECT_TRUE(client.TestTokens());

    const QList<TFakeRequest> steps = RequestsTo(mark, QStringLiteral("/oauth/"));
    ASSERT_GE(steps.size(), 3);
    EXPECT_EQ(steps[0].Path, QStringLiteral("/oauth/request_token"));
    EXPECT_TRUE(steps[0].OAuthValid);
    EXPECT_FALSE(steps[0].Query.contains(QStringLiteral("oauth_token="))) << "the expired token is not sent";
    EXPECT_EQ(steps.back().Path, QStringLiteral("/oauth/access_token"));
    EXPECT_TRUE(steps.back().OAuthValid);
    EXPECT_TRUE(steps.back().Query.contains(QStringLiteral("oauth_verifier=")));

    QFile log(client.LogFileName);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    EXPECT_TRUE(text.contains("GOT ACCESS TOKENS"));
    EXPECT_FALSE(text.contains(kAccessSecret));
    EXPECT_FALSE(text.contains(kAccessToken));
}

TEST_F(SignInWindowSocial, TwitterExpiredTokensLeadToSignInThenThePhotoIsPosted) {
    Store<TAdvTwitter>(QStringLiteral("Twitter"), [](TAdvTwitter& c) {
        c.Token_Access = QStringLiteral("expired");
        c.Token_Access_Secret = QStringLiteral("old");
    });
    const int mark = fake.Mark();
    EXPECT_TRUE(SendTweet(QStringLiteral("after sign-in"), Photo(QStringLiteral("p.jpg"))));
    EXPECT_EQ(TakeMessages(QStringLiteral("TweetComplete")).size(), 1);
    EXPECT_EQ(RequestsTo(mark, QStringLiteral("/1.1/statuses/update_with_media.json")).size(), 1);
    TAdvTwitter next;
    next.SetTokensAsString(StoredTokens(QStringLiteral("Twitter")));
    EXPECT_EQ(next.Token_Access, QString::fromLatin1(kAccessToken));
}

TEST_F(SignInWindowSocial, TwitterRefusedSignInTellsTheUserAndPostsNothing) {
    settings.Set(QStringLiteral("Services\\Twitter\\App"), QStringLiteral("Key"), QStringLiteral("deny-me"));
    const int mark = fake.Mark();
    EXPECT_FALSE(SendTweet(QStringLiteral("never"), Photo(QStringLiteral("p.jpg"))));
    EXPECT_EQ(TakeMessages(QStringLiteral("TwitterConnectFailed")), QStringList{QStringLiteral("Can not connect to Twitter")});
    EXPECT_TRUE(TakeMessages(QStringLiteral("TweetComplete")).isEmpty());
    EXPECT_TRUE(RequestsTo(mark, QStringLiteral("/1.1/statuses")).isEmpty());
    EXPECT_EQ(Paths(RequestsTo(mark, QStringLiteral("/oauth/access_token"))), QStringList{QStringLiteral("GET /oauth/access_token")});
}

TEST_F(SignInWindowSocial, FacebookSignInSendsAStateAndShowsWhereItIs) {
    TAdvFacebook client;
    client.App = TAdvFacebook::DefaultApp();
    int received = 0;
    client.OnReceivedAccessToken = [&](TCloudBase*) { ++received; };
    const int mark = fake.Mark();
    client.DoAuth();
    EXPECT_EQ(received, 1);
    EXPECT_EQ(client.Token_Auth, kFacebookToken);
    const QList<TFakeRequest> dialog = RequestsTo(mark, QStringLiteral("/dialog/oauth"));
    ASSERT_EQ(dialog.size(), 1);
    EXPECT_EQ(QUrlQuery(dialog[0].Query).queryItemValue(QStringLiteral("state")).size(), 32);
    // The address of the page, never the token in its fragment.
    ASSERT_NE(client.AuthForm(), nullptr);
    EXPECT_EQ(client.AuthForm()->AddressField()->text(),
              QStringLiteral("http://127.0.0.1:%1/connect/login_success.html").arg(fake.HttpPort()));
    EXPECT_TRUE(client.AuthForm()->AddressField()->isReadOnly());
}

TEST_F(SignInWindowSocial, FacebookSignInStaysOnTheServicesHosts) {
    // The dialog sends the browser to another site, which would hand a token of its own to the
    // callback.
    settings.Set(QStringLiteral("Services\\Facebook\\App"), QStringLiteral("Key"), QStringLiteral("foreign"));
    TAdvFacebook client;
    client.App = TAdvFacebook::DefaultApp();
    int received = 0;
    client.OnReceivedAccessToken = [&](TCloudBase*) { ++received; };
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (client.AuthForm() && !client.AuthForm()->Refused().isEmpty())
            client.CloseAuthForm();
    });
    watch.start(20);
    const int mark = fake.Mark();
    client.DoAuth();
    EXPECT_EQ(received, 0);
    EXPECT_TRUE(client.Token_Auth.isEmpty());
    ASSERT_NE(client.AuthForm(), nullptr);
    ASSERT_FALSE(client.AuthForm()->Refused().isEmpty());
    EXPECT_EQ(client.AuthForm()->Refused().front().host(), QStringLiteral("localhost"));
    EXPECT_TRUE(RequestsTo(mark, QStringLiteral("/elsewhere")).isEmpty()) << "the other site was not opened";
}

TEST_F(SignInWindowSocial, TwitterTakesOnlyTheCallbackOfItsOwnRequestToken) {
    for (const char* key : {"other-token", "odd-verifier"}) {
        SCOPED_TRACE(key);
        settings.Set(QStringLiteral("Services\\Twitter\\App"), QStringLiteral("Key"), QString::fromLatin1(key));
        TAdvTwitter client;
        client.App = TAdvTwitter::DefaultApp();
        int received = 0, denied = 0;
        client.OnReceivedAccessToken = [&](TCloudBase*) { ++received; };
        client.OnAccessDenied = [&](TCloudBase*) { ++denied; };
        const int mark = fake.Mark();
        client.DoAuth();
        EXPECT_EQ(received, 0);
        EXPECT_EQ(denied, 1);
        EXPECT_TRUE(client.Token_Access.isEmpty());
        EXPECT_TRUE(RequestsTo(mark, QStringLiteral("/oauth/access_token")).isEmpty());
    }
}

TEST_F(SignInWindowSocial, TwitterSignInSendsWhatItSigned) {
    // A key with characters that would end or add parameters goes into the addresses encoded.
    settings.Set(QStringLiteral("Services\\Twitter\\App"), QStringLiteral("Key"), QStringLiteral("key with&odd=chars+/"));
    TAdvTwitter client;
    client.App = TAdvTwitter::DefaultApp();
    int received = 0;
    client.OnReceivedAccessToken = [&](TCloudBase*) { ++received; };
    const int mark = fake.Mark();
    client.DoAuth();
    EXPECT_EQ(received, 1);
    const QList<TFakeRequest> steps =
        RequestsTo(mark, QStringLiteral("/oauth/request_token")) + RequestsTo(mark, QStringLiteral("/oauth/access_token"));
    ASSERT_EQ(steps.size(), 2);
    for (const TFakeRequest& step : steps) {
        EXPECT_TRUE(step.OAuthValid) << step.Path.toStdString();
        EXPECT_EQ(QUrlQuery(step.Query).queryItemValue(QStringLiteral("oauth_consumer_key"), QUrl::FullyDecoded),
                  QStringLiteral("key with&odd=chars+/"));
    }
}
