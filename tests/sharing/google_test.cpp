// The Google sign-in against the fake service: the loopback listener, the state of a sign-in, the
// code exchange, refreshing and testing tokens (the sign-in window runs under Xvfb).
#include "sharing/google/cloudgoogle.h"
#include "sharing/loopbacklistener.h"

#include "servicefixture.h"

#include <QGuiApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <QWebEngineView>

#include <gtest/gtest.h>

using namespace sharing;
using sharingtest::RequestsTo;
using sharingtest::TFakeService;

namespace {

// QUrlQuery splits the body at each ampersand and equals sign before decoding. Read with its
// default decoding, an item keeps a percent-encoded ampersand encoded, so values with such
// characters are read back below with FullyDecoded.
QUrlQuery FormOf(const QByteArray& Body) { return QUrlQuery(QString::fromUtf8(Body)); }

// Waits up to five seconds for the TCP handshake and sends nothing. A refused or timed-out
// connection gives false, and the socket closes when it goes out of scope.
bool Connects(const QString& Address, int Port) {
    QTcpSocket socket;
    socket.connectToHost(Address, quint16(Port));
    return socket.waitForConnected(5000);
}

} // namespace

TEST(LoopbackListener, ListensOn127001OnlyAndAnswersTheBrowser) {
    const int port = TFakeService::ClosedPort();
    TLoopbackListener listener;
    QUrl seen;
    // The handler gets the address the browser asked for and returns the text to show there. The
    // listener has to escape that text for HTML, so the ampersand arrives as &amp; in the page.
    listener.OnRequest = [&](const QUrl& Url) {
        seen = Url;
        return QStringLiteral("Done & dusted");
    };
    listener.Activate(port);
    // The whole of 127/8 reaches this machine: a listener on every address would take 127.0.0.2 too.
    EXPECT_FALSE(Connects(QStringLiteral("127.0.0.2"), port));
    // A bare socket shows the reply exactly as sent, status line included, which an HTTP client
    // would have parsed away.
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    ASSERT_TRUE(socket.waitForConnected(5000));
    socket.write("GET /?state=s&code=4%2F0A HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray answer;
    // The reply may come in several pieces, so each poll appends what has arrived. The wait ends
    // when the listener hangs up or the closing html tag is in, whichever comes first.
    ASSERT_TRUE(sharingtest::WaitFor([&] {
        answer += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState || answer.contains("</html>");
    }));
    EXPECT_TRUE(answer.startsWith("HTTP/1.0 200 OK\r\n"));
    EXPECT_TRUE(answer.contains("Done &amp; dusted"));
    // The address reaches the handler with its escapes intact: 4%2F0A becomes 4/0A only when the
    // query item is fully decoded here.
    EXPECT_EQ(QUrlQuery(seen).queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded), QStringLiteral("4/0A"));

    // A second listener on the port is refused with the system's reason.
    TLoopbackListener second;
    EXPECT_THROW(second.Activate(port), platform::Exception);
    listener.Deactivate();
    EXPECT_FALSE(Connects(QStringLiteral("127.0.0.1"), port));
}

TEST(GoogleSignIn, TheAddressCarriesScopesStateAndLocale) {
    sharingtest::TServiceSettings settings;
    TCloudGoogle client;
    // The colon, slash and plus must come through in client_id just as they stand, whereas the
    // scopes are percent-encoded: the blank in "a scope" turns into %20, and a plain plus is then
    // free to separate one scope from the next.
    client.App.Key = QStringLiteral("id:with/odd+chars");
    client.Scopes = QStringList{QStringLiteral("a scope"), QStringLiteral("https://x/data/")};
    const QUrl url(client.AuthURL(QStringLiteral("0123abcd")));
    EXPECT_EQ(url.path(), QStringLiteral("/o/oauth2/auth"));
    const QString query = url.query(QUrl::FullyEncoded);
    EXPECT_TRUE(query.startsWith(QStringLiteral("scope=a%20scope+https%3A%2F%2Fx%2Fdata%2F&state=0123abcd&redirect_uri=")))
        << query.toStdString();
    EXPECT_TRUE(query.contains(QStringLiteral("&client_id=id:with/odd+chars&"))) << query.toStdString();
    EXPECT_TRUE(query.endsWith(QStringLiteral("&access_type=offline")));
    // The default locale must give an empty text, so that no hl parameter is sent at all, rather
    // than one without a value.
    const struct {
        TCloudLocale locale;
        const char* text;
    } cases[] = {{TCloudLocale::lcDefault, ""}, {TCloudLocale::lcGreek, "&hl=el"}, {TCloudLocale::lcJapanese, "&hl=ja"}};
    for (const auto& c : cases) {
        client.Locale = c.locale;
        EXPECT_EQ(client.LocaleParamText(), QLatin1String(c.text));
    }
}

TEST(GoogleSignIn, ABusyPortEndsTheSignInBeforeAnyWindow) {
    sharingtest::TServiceSettings settings;
    // Holding the port for the whole test makes the listener's activation fail inside DoAuth.
    // AuthForm is still null afterwards, which shows that the listener is started before the
    // window is made.
    QTcpServer busy;
    ASSERT_TRUE(busy.listen(QHostAddress::LocalHost, quint16(settings.GooglePort)));
    TCloudGoogle client;
    client.App.Key = QStringLiteral("good-client");
    int received = 0;
    client.OnReceivedAccessToken = [&](TCloudBase*) { ++received; };
    EXPECT_THROW(client.DoAuth(), platform::Exception);
    EXPECT_EQ(client.AuthForm(), nullptr);
    EXPECT_EQ(received, 0);
    EXPECT_TRUE(client.Token_Access.isEmpty());

    // Without a client key DoAuth gives up one step earlier: not even the listener has been
    // created.
    TCloudGoogle nokey;
    EXPECT_THROW(nokey.DoAuth(), platform::Exception);
    EXPECT_EQ(nokey.Listener(), nullptr);
}

TEST(GoogleTokens, RefreshGetsANewAccessTokenAndKeepsTheRefreshToken) {
    sharingtest::TServiceSettings settings;
    TCloudGoogle client;
    client.App.Key = QStringLiteral("refresh-client");
    client.App.Secret = QStringLiteral("s3cret&more");
    // A mark separates earlier requests to the shared fake from later ones. It is taken anew
    // before each step whose requests are counted, so that a count of 1 means one request in that
    // step.
    int mark = TFakeService::Shared().Mark();
    EXPECT_FALSE(client.RefreshAccess());  // no refresh token: nothing is asked
    EXPECT_TRUE(RequestsTo(mark, QStringLiteral("/o/oauth2/token")).isEmpty());

    client.Token_Access = QStringLiteral("expired-access");
    client.Token_Refresh = QStringLiteral("ya-refresh");
    EXPECT_FALSE(client.TestTokens());
    mark = TFakeService::Shared().Mark();
    ASSERT_TRUE(client.RefreshAccess());
    EXPECT_EQ(client.Token_Access, QStringLiteral("ya-access-2"));
    // A refresh replaces the access token alone; the refresh token has to survive it, or the next
    // refresh would have nothing to send.
    EXPECT_EQ(client.Token_Refresh, QStringLiteral("ya-refresh"));
    const auto posts = RequestsTo(mark, QStringLiteral("/o/oauth2/token"));
    ASSERT_EQ(posts.size(), 1);
    const QUrlQuery form = FormOf(posts[0].Body);
    // The ampersand in the secret is the point of this check: sent raw, it would end the value at
    // "s3cret" and start a new form field called "more".
    EXPECT_EQ(form.queryItemValue(QStringLiteral("client_secret"), QUrl::FullyDecoded), QStringLiteral("s3cret&more"));
    EXPECT_EQ(form.queryItemValue(QStringLiteral("grant_type")), QStringLiteral("refresh_token"));

    // The test sends the token in the header, never in the address.
    mark = TFakeService::Shared().Mark();
    EXPECT_TRUE(client.TestTokens());
    const auto gets = RequestsTo(mark, QStringLiteral("/calendar/"));
    ASSERT_EQ(gets.size(), 1);
    EXPECT_FALSE(gets[0].Query.contains(QStringLiteral("ya-access")));
    EXPECT_EQ(gets[0].Header(QStringLiteral("Authorization")), QStringLiteral("Bearer ya-access-2"));

    // When the service turns the refresh down, the client returns false and keeps the access token
    // it had, instead of clearing it.
    client.Token_Refresh = QStringLiteral("revoked");
    EXPECT_FALSE(client.RefreshAccess());
    EXPECT_EQ(client.Token_Access, QStringLiteral("ya-access-2"));
}

namespace {

// The sign-in through the embedded browser: the fake's consent page redirects to the listener.
class SignInWindowGoogle : public testing::Test {
protected:
    // A skip in SetUp returns at once and keeps the test body from running, so on other platforms
    // no browser window is opened.
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "the embedded browser needs an X display (Xvfb)";
        client.App.Secret = QStringLiteral("client-secret");
        client.OnReceivedAccessToken = [this](TCloudBase*) { ++received; };
    }
    // Runs the sign-in; the window is closed by the test once the browser reached the listener
    // and nothing else closed it (a sign-in that the client ignores).
    void SignIn() {
        // DoAuth does not return until the sign-in is over, so the timer has to be running before
        // the call; its ticks are handled while DoAuth waits.
        QTimer watch;
        watch.setInterval(20);
        QObject::connect(&watch, &QTimer::timeout, [this] {
            // Browser is null until the window exists. The listener's port in the browser's
            // address shows that the redirect took place. The counter comes last in the condition,
            // so it grows only on ticks where all the rest holds: the eleventh such tick closes
            // the window, which leaves the client some 200 ms to react by itself.
            QWebEngineView* browser = client.Browser();
            if (browser && browser->url().port() == settings.GooglePort && !browser->page()->isLoading() &&
                ++settled > 10)
                client.CloseAuthForm();
        });
        watch.start();
        client.DoAuth();
    }

    // Declared before the client, the settings are constructed first and destroyed last, so they
    // are in force for the client's whole life.
    sharingtest::TServiceSettings settings{true};
    TCloudGoogle client;
    int received = 0;
    int settled = 0;
};

} // namespace

TEST_F(SignInWindowGoogle, TheCodeOfThisSignInIsExchangedForTokens) {
    client.App.Key = QStringLiteral("good-client");
    const int mark = TFakeService::Shared().Mark();
    // DoAuth is called directly, without the watch of SignIn: a successful sign-in has to close
    // its own window, otherwise this call would not come back.
    client.DoAuth();
    EXPECT_EQ(received, 1);
    EXPECT_EQ(client.Token_Access, QStringLiteral("ya-access"));
    EXPECT_EQ(client.Token_Refresh, QStringLiteral("ya-refresh"));
    EXPECT_EQ(client.Token_Auth, QStringLiteral("good-code"));
    EXPECT_FALSE(client.Listener()->Active());

    const auto auth = RequestsTo(mark, QStringLiteral("/o/oauth2/auth"));
    ASSERT_EQ(auth.size(), 1);
    const QString state = QUrlQuery(auth[0].Query).queryItemValue(QStringLiteral("state"));
    EXPECT_EQ(state.size(), 32);
    EXPECT_NE(state, QStringLiteral("profile"));
    const auto token = RequestsTo(mark, QStringLiteral("/o/oauth2/token"));
    ASSERT_EQ(token.size(), 1);
    const QUrlQuery form = FormOf(token[0].Body);
    EXPECT_EQ(form.queryItemValue(QStringLiteral("code")), QStringLiteral("good-code"));
    // OAuth 2 requires the redirect address in the exchange to equal the one in the authorization
    // request, down to the trailing slash.
    EXPECT_EQ(form.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded),
              QStringLiteral("http://127.0.0.1:%1/").arg(settings.GooglePort));
    EXPECT_EQ(form.queryItemValue(QStringLiteral("grant_type")), QStringLiteral("authorization_code"));
    EXPECT_EQ(form.queryItemValue(QStringLiteral("client_secret")), QStringLiteral("client-secret"));

    // A second sign-in with the same client uses a new state.
    client.DoAuth();
    // The mark is still the one from before the first sign-in, so the list holds both requests,
    // oldest first.
    const auto again = RequestsTo(mark, QStringLiteral("/o/oauth2/auth"));
    ASSERT_EQ(again.size(), 2);
    EXPECT_NE(QUrlQuery(again[1].Query).queryItemValue(QStringLiteral("state")), state);
}

TEST_F(SignInWindowGoogle, FailedSignInsStoreNoTokens) {
    // The client id selects how the fake behaves. A wrong state must stop the client before it
    // asks for tokens, so no exchange is expected; in the other two cases the one exchange takes
    // place but yields nothing to store.
    const struct {
        const char* client;
        bool exchanged;
    } cases[] = {{"wrong-state", false}, {"refuse", true}, {"no-tokens", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.client);
        client.App.Key = QLatin1String(c.client);
        // Tokens from an earlier sign-in are put in place so that a failure that overwrites or
        // clears them shows up.
        client.Token_Access = QStringLiteral("kept-access");
        client.Token_Refresh = QStringLiteral("kept-refresh");
        // The settled count must start again for each case: left above ten, it would let the watch
        // close the next window on the first tick after the redirect, perhaps before the exchange
        // was made.
        received = settled = 0;
        const int mark = TFakeService::Shared().Mark();
        SignIn();
        EXPECT_EQ(received, 0);
        EXPECT_EQ(client.Token_Access, QStringLiteral("kept-access"));
        EXPECT_EQ(client.Token_Refresh, QStringLiteral("kept-refresh"));
        EXPECT_EQ(RequestsTo(mark, QStringLiteral("/o/oauth2/token")).size(), c.exchanged ? 1 : 0);
        EXPECT_FALSE(client.Listener()->Active());
    }
}

TEST_F(SignInWindowGoogle, AStateServesOneExchangeOnly) {
    // The code exchange waits at the fake until released; meanwhile the same redirect comes again.
    const QString key = sharingtest::FreshAccount(QStringLiteral("held-token-"));
    client.App.Key = key;
    TFakeService& fake = TFakeService::Shared();
    const int mark = fake.Mark();
    QTcpSocket again;
    QByteArray answer;
    // The timer keeps ticking, so these flags make sure that the repeated redirect is sent once
    // and the fake is released once.
    bool sent = false, released = false;
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // One token request at the fake means that the first redirect was accepted and its
        // exchange is now pending. The state is copied from the real authorization request, so the
        // repeat is refused for being a repeat and not for a wrong state.
        if (!sent && RequestsTo(mark, QStringLiteral("/o/oauth2/token")).size() == 1) {
            const QString state = QUrlQuery(RequestsTo(mark, QStringLiteral("/o/oauth2/auth")).value(0).Query)
                                      .queryItemValue(QStringLiteral("state"));
            // The connection is made in the background; the socket buffers the request written
            // next until it is up.
            again.connectToHost(QStringLiteral("127.0.0.1"), quint16(settings.GooglePort));
            again.write("GET /?state=" + state.toLatin1() + "&code=good-code HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
            sent = true;
        }
        if (sent)
            answer += again.readAll();
        // The exchange is let go only after the repeat has been answered in full, which guarantees
        // that the two overlapped.
        if (sent && !released && answer.contains("</html>")) {
            fake.Release(key);
            released = true;
        }
    });
    watch.start();
    client.DoAuth();
    EXPECT_TRUE(released);
    EXPECT_TRUE(answer.contains("not started here")) << answer.constData();
    EXPECT_EQ(received, 1);
    EXPECT_EQ(client.Token_Access, QStringLiteral("ya-access"));
    EXPECT_EQ(RequestsTo(mark, QStringLiteral("/o/oauth2/token")).size(), 1);
}
