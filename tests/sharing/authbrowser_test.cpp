// Signing in through a browser of the host application instead of the sign-in window (under
// Xvfb): DoAuth only starts the navigation, and the sign-in completes in the host's browser, on
// the service's own hosts.
#include "sharing/authbrowser.h"
#include "sharing/authform.h"
#include "sharing/facebook/cloudfacebook.h"
#include "sharing/twitter/cloudtwitter.h"

#include "fakeservice.h"
#include "sharingtestenv.h"
#include "socialtestutil.h"

#include <QGuiApplication>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace sharing;
using namespace sharingtest;

namespace {

class SignInWindowHostBrowser : public testing::Test {
protected:
    SignInWindowHostBrowser() : fake(TFakeService::Shared()) {
        UseFakeFacebook(settings);
        UseFakeTwitter(settings, QStringLiteral("http"));
        settings.Set(QStringLiteral("Services\\Twitter"), QStringLiteral("CallbackPort"),
                     QString::number(TFakeService::ClosedPort()));
    }
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "the embedded browser needs an X display (Xvfb)";
    }

    TTestSettings settings;
    TFakeService& fake;
    QWebEngineView view;  // the host's own browser
};

} // namespace

TEST_F(SignInWindowHostBrowser, DoAuthReturnsAtOnceAndTheSignInEndsInTheHostsBrowser) {
    const struct {
        const char* service;
        std::function<std::unique_ptr<TCloudBase>()> make;
        std::function<QString(const TCloudBase&)> token;
    } cases[] = {
        // Facebook takes its token when the callback page has loaded.
        {"Facebook",
         [] {
             auto c = std::make_unique<TAdvFacebook>();
             c->App = TAdvFacebook::DefaultApp();
             return std::unique_ptr<TCloudBase>(std::move(c));
         },
         [](const TCloudBase& c) { return c.Token_Auth; }},
        // Twitter sees its callback before loading it and exchanges the verifier afterwards.
        {"Twitter",
         [] {
             auto c = std::make_unique<TAdvTwitter>();
             c->App = TAdvTwitter::DefaultApp();
             return std::unique_ptr<TCloudBase>(std::move(c));
         },
         [](const TCloudBase& c) { return c.Token_Access; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.service);
        const std::unique_ptr<TCloudBase> client = c.make();
        client->AuthBrowser = &view;
        int received = 0, closed = 0;
        client->OnReceivedAccessToken = [&](TCloudBase*) { ++received; };
        client->OnAuthFormClose = [&](TCloudBase*) { ++closed; };
        client->DoAuth();
        EXPECT_EQ(client->AuthForm(), nullptr) << "no sign-in window";
        EXPECT_EQ(received, 0) << "DoAuth returned before the sign-in completed";
        ASSERT_NE(client->BrowserSignIn(), nullptr);
        EXPECT_TRUE(client->BrowserSignIn()->Watching());
        // The first sign-in of the process also starts the browser engine: on a loaded machine that
        // alone can take most of the usual wait.
        ASSERT_TRUE(WaitFor([&] { return received > 0; }, 60000));
        EXPECT_EQ(received, 1);
        EXPECT_FALSE(c.token(*client).isEmpty());
        EXPECT_FALSE(client->BrowserSignIn()->Watching()) << "the host's browser is its own again";
        EXPECT_EQ(closed, 0);
    }
}

TEST_F(SignInWindowHostBrowser, TheHostsBrowserKeepsToTheServicesHostsDuringTheSignIn) {
    // The service's page sends the browser to another site, which would hand a token of its own
    // to the callback.
    settings.Set(QStringLiteral("Services\\Facebook\\App"), QStringLiteral("Key"), QStringLiteral("foreign"));
    TAdvFacebook client;
    client.App = TAdvFacebook::DefaultApp();
    client.AuthBrowser = &view;
    int received = 0;
    client.OnReceivedAccessToken = [&](TCloudBase*) { ++received; };
    const int mark = fake.Mark();
    client.DoAuth();
    ASSERT_NE(client.BrowserSignIn(), nullptr);
    ASSERT_TRUE(WaitFor([&] { return !client.BrowserSignIn()->Refused().isEmpty(); }));
    EXPECT_EQ(client.BrowserSignIn()->Refused().front().host(), QStringLiteral("localhost"));
    EXPECT_EQ(received, 0);
    EXPECT_TRUE(client.Token_Auth.isEmpty());
    EXPECT_TRUE(RequestsTo(mark, QStringLiteral("/elsewhere")).isEmpty()) << "the other site was not opened";
}

// A sign-in that ended, superseded by the next one before the event loop ran its "finished" step:
// that step goes with it. Run later, it would undo what the new sign-in set up (a Facebook client's
// state, so the new sign-in's token is refused and it never ends) or reach a client that is gone.
TEST_F(SignInWindowHostBrowser, ASupersededSignInsQueuedFinishedStepIsDropped) {
    TCloudBase client;
    client.AuthBrowser = &view;
    const QString url = fake.HttpUrl(QStringLiteral("/connect/login_success.html"));
    QString state = QStringLiteral("first");
    client.ShowAuthForm(url, nullptr, nullptr, QString(), [&] { state.clear(); });
    client.CloseAuthForm();  // the first sign-in ends: its step is queued
    state = QStringLiteral("second");
    int finished = 0;
    client.ShowAuthForm(url, nullptr, nullptr, QString(), [&] { ++finished; });
    client.CloseAuthForm();
    ASSERT_TRUE(WaitFor([&] { return finished > 0; }));
    EXPECT_EQ(state.toStdString(), "second");
    EXPECT_EQ(finished, 1);
}
