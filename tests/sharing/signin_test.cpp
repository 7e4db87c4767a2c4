// The sign-in window with its embedded browser, on the fake service's pages (under Xvfb).
#include "sharing/authform.h"
#include "sharing/cloudbase.h"

#include "fakeservice.h"
#include "sharingtestenv.h"

#include <QGuiApplication>
#include <QTimer>
#include <QUrlQuery>
#include <QWebEngineView>

#include <gtest/gtest.h>

using namespace sharing;
using sharingtest::TFakeService;

// Compares scheme, host and port as parts of the address, then the path up to a boundary:
// /callback itself or /callback/more match, /callbackx does not, so a plain text prefix would be
// too loose. Query and fragment play no part, and a callback that merely appears inside another
// address's query does not count.
TEST(SignInCallback, OnlyTheCallbackAddressCounts) {
    const QString callback = QStringLiteral("http://127.0.0.1:8123/callback");
    struct Case {
        const char* url;
        bool match;
    } cases[] = {
        {"http://127.0.0.1:8123/callback", true},
        {"http://127.0.0.1:8123/callback?oauth_verifier=x", true},
        {"http://127.0.0.1:8123/callback/more#frag", true},
        {"HTTP://127.0.0.1:8123/callback", true},
        {"http://127.0.0.1:8124/callback", false},
        {"https://127.0.0.1:8123/callback", false},
        {"http://127.0.0.1:8123/callbackx", false},
        {"http://evil.example/?next=http://127.0.0.1:8123/callback", false},
        {"http://127.0.0.1.evil.example:8123/callback", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsCallbackUrl(QUrl(QString::fromLatin1(c.url)), callback), c.match) << c.url;
    // 443 is the default port of HTTPS, so a callback that spells it out must match an address
    // that leaves it away. Comparing the ports as written would fail here.
    EXPECT_TRUE(IsCallbackUrl(QUrl(QStringLiteral("https://h.example/cb?x")), QStringLiteral("https://h.example:443/cb")));
}

TEST(SignInCallback, TheWindowKeepsToTheServicesHosts) {
    const QUrl start(QStringLiteral("https://www.service.example/dialog/oauth?client_id=1"));
    struct Case {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://www.service.example/login", true},
        {"https://login.service.example/checkpoint", true},
        {"https://service.example/", true},
        {"https://a.b.service.example/", true},
        {"http://www.service.example/login", false},  // not without encryption
        {"https://evil.example/?u=https://www.service.example/", false},
        {"https://service.example.evil.example/", false},
        {"https://evilservice.example/", false},
        {"https://www.service.example@evil.example/", false},
        {"file:///etc/passwd", false},
        {"data:text/html,<p>x</p>", false},
        {"about:blank", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsSignInAddress(QUrl(QString::fromLatin1(c.url)), start), c.allowed) << c.url;
    // A start on this machine (the tests' fakes) keeps to that address; plain HTTP only there.
    const QUrl local(QStringLiteral("http://127.0.0.1:8080/signin"));
    EXPECT_TRUE(IsSignInAddress(QUrl(QStringLiteral("http://127.0.0.1:8081/authorize")), local));
    EXPECT_FALSE(IsSignInAddress(QUrl(QStringLiteral("http://localhost:8080/elsewhere")), local));
    EXPECT_FALSE(IsSignInAddress(QUrl(QStringLiteral("http://127.0.0.2:8080/")), local));
    // Two labels: that host only.
    const QUrl twoLabels(QStringLiteral("https://service.example/authorize"));
    EXPECT_TRUE(IsSignInAddress(QUrl(QStringLiteral("https://service.example/login")), twoLabels));
    EXPECT_FALSE(IsSignInAddress(QUrl(QStringLiteral("https://other.example/")), twoLabels));
}

namespace {

// The skip in SetUp keeps the test body from running, so no browser window is opened on another
// platform than xcb.
class SignInWindow : public testing::Test {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "the embedded browser needs an X display (Xvfb)";
    }
    // Made anew for each test and constructed before SetUp, so the private store is in place
    // before a body creates its client.
    sharingtest::TTestSettings settings;
};

} // namespace

// ShowAuthForm returns once the window is closed, so the results can be checked right after the
// call.
TEST_F(SignInWindow, FollowsTheRedirectToTheCallbackAndHandsBackTheVerifier) {
    TFakeService& fake = TFakeService::Shared();
    // Nothing listens on this port: the sign-in must end on seeing the callback's address, as that
    // page could not be loaded.
    const QString callback = QStringLiteral("http://127.0.0.1:%1/callback").arg(TFakeService::ClosedPort());
    TCloudBase client;
    int closes = 0;
    client.OnAuthFormClose = [&](TCloudBase*) { ++closes; };
    // The fake is shared between tests; the mark limits the later list to requests made from here
    // on.
    const int mark = fake.Mark();
    client.ShowAuthForm(
        fake.HttpUrl(QStringLiteral("/signin?callback=") + QString::fromLatin1(QUrl::toPercentEncoding(callback))),
        nullptr,
        [&](const QUrl& url) {
            if (IsCallbackUrl(url, callback)) {
                // FullyDecoded, because the default form of a query value may keep some percent
                // escapes, such as %25.
                client.OAuth_Verifier = QUrlQuery(url).queryItemValue(QStringLiteral("oauth_verifier"), QUrl::FullyDecoded);
                client.CloseAuthForm();
            }
        });
    EXPECT_EQ(client.OAuth_Verifier, QStringLiteral("v3r1f13r~x"));
    EXPECT_EQ(closes, 1);
    QStringList served;
    // Both pages must have been asked for, which shows that the browser really went from /signin
    // on to /authorize.
    for (const auto& r : fake.Since(mark))
        served << r.Path;
    EXPECT_TRUE(served.contains(QStringLiteral("/signin")));
    EXPECT_TRUE(served.contains(QStringLiteral("/authorize")));
    // Closing hides the form but keeps the object, so title and visibility can still be read. The
    // assert guards the calls through the pointer below.
    ASSERT_NE(client.AuthForm(), nullptr);
    EXPECT_FALSE(client.AuthForm()->isVisible());
    EXPECT_EQ(client.AuthForm()->windowTitle(), QStringLiteral("Authorize"));
}

// The close is queued with a zero timer, so it runs from the event loop after the page handler has
// returned, not from inside it.
TEST_F(SignInWindow, ClosingTheWindowEndsTheSignInWithoutTokens) {
    TFakeService& fake = TFakeService::Shared();
    TCloudBase client;
    client.AuthFormSettings.Caption = QStringLiteral("Sign in to the fake");
    int closes = 0;
    client.OnAuthFormClose = [&](TCloudBase*) { ++closes; };
    // The user closes the window once the page is there.
    client.ShowAuthForm(fake.HttpUrl(QStringLiteral("/status/200")),
                        [&](const QUrl&) { QTimer::singleShot(0, [&] { client.AuthForm()->close(); }); }, nullptr);
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(client.OAuth_Verifier.isEmpty());
    EXPECT_EQ(client.AuthForm()->windowTitle(), QStringLiteral("Sign in to the fake"));
}

// Qt does not support exceptions passing through its event loop, yet one thrown in the address
// handler has to come out of ShowAuthForm with its type intact. The close notice must still come
// exactly once, and the window must be hidden although the call ends by throwing.
TEST_F(SignInWindow, AHandlerExceptionClosesTheWindowAndReachesTheCaller) {
    TFakeService& fake = TFakeService::Shared();
    TCloudBase client;
    int closes = 0;
    client.OnAuthFormClose = [&](TCloudBase*) { ++closes; };
    EXPECT_THROW(client.ShowAuthForm(fake.HttpUrl(QStringLiteral("/status/200")), nullptr,
                                     [](const QUrl&) { throw platform::Exception("handler failed"); }),
                 platform::Exception);
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(client.AuthForm()->isVisible());
}
