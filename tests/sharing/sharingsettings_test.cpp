/*
 * Checks how endpoints, callback ports, connection values, token strings and application
 * credentials are read from the one settings store shared by the sharing code. Callers pass
 * built-in values, which stand in for whatever the store lacks. The first test reads with no store
 * and then with one installed; the second writes through one store and reads back through another
 * opened on the same file.
 */
#include "sharing/sharingsettings.h"

#include "sharingtestenv.h"

#include <gtest/gtest.h>

using namespace sharing;

TEST(SharingSettings, DefaultsAndStoredValues) {
    // The store is shared by the whole process, so it is cleared before the built-in values are
    // checked.
    SetSharingIni(nullptr);
    const TServiceEndpoint builtIn{QStringLiteral("https"), QStringLiteral("graph.example.com"), 443};
    // Without a store: the built-in values.
    EXPECT_EQ(ServiceEndpoint(QStringLiteral("Facebook"), builtIn).Url(QStringLiteral("/me")),
              QStringLiteral("https://graph.example.com/me"));
    EXPECT_EQ(CallbackPort(QStringLiteral("Picasa"), 8080), 8080);
    EXPECT_EQ(ScramblerKeys().TokenStart, TScramblerKeys().TokenStart);
    EXPECT_TRUE(ConnectionSettings().CAFile.isEmpty());

    // Installs a store that already has a CA file and a timeout of 20, which the connection checks
    // below rely on.
    sharingtest::TTestSettings settings;
    settings.Set(QStringLiteral("Services\\Facebook\\Endpoint"), QStringLiteral("Scheme"), QStringLiteral("http"));
    settings.Set(QStringLiteral("Services\\Facebook\\Endpoint"), QStringLiteral("Port"), QStringLiteral("8081"));
    settings.Set(QStringLiteral("Services\\Picasa"), QStringLiteral("CallbackPort"), QStringLiteral("9090"));
    // The store's current key is left as it was.
    settings.Ini().OpenKey(QStringLiteral("Desktop\\Other"), true);
    const TServiceEndpoint e = ServiceEndpoint(QStringLiteral("Facebook"), builtIn);
    // Scheme and port come from the store, the host from the built-in endpoint. Port 8081 is
    // written out, while 443 was left out of the https address above.
    EXPECT_EQ(e.Url(QStringLiteral("/me")), QStringLiteral("http://graph.example.com:8081/me"));
    EXPECT_EQ(e.Authority(), QStringLiteral("graph.example.com:8081"));
    EXPECT_EQ(CallbackPort(QStringLiteral("Picasa"), 8080), 9090);
    EXPECT_EQ(ConnectionSettings().TimeoutSeconds, 20);
    EXPECT_FALSE(ConnectionSettings().CAFile.isEmpty());
    // Written without opening a key, so it lands in whichever key is current. Had one of the reads
    // above moved it, the value would be missing from Desktop\Other.
    settings.Ini().WriteString(QStringLiteral("Probe"), QStringLiteral("1"));
    ASSERT_TRUE(settings.Ini().OpenKey(QStringLiteral("Desktop\\Other"), false));
    EXPECT_EQ(settings.Ini().ReadString(QStringLiteral("Probe"), QString()), QStringLiteral("1"));
}

// A service's token string is its key's own text, beside sub-keys such as its endpoint and its
// application's credentials; all of it is there again when the file is read anew.
TEST(SharingSettings, TokensAndCredentialsSurviveRereadingTheFile) {
    sharingtest::TTestSettings settings;
    const TCloudApp builtIn{QString(), QStringLiteral("built-in"), QStringLiteral("built-in secret")};
    EXPECT_TRUE(StoredTokens(QStringLiteral("Picasa")).isEmpty());
    // Must stay ahead of the first Set, which creates the key.
    EXPECT_FALSE(settings.Ini().OpenKey(QStringLiteral("Services\\Picasa"), false));  // reading creates nothing
    EXPECT_EQ(ServiceApp(QStringLiteral("Picasa"), builtIn).Key, QStringLiteral("built-in"));

    settings.Set(QStringLiteral("Services\\Picasa\\App"), QStringLiteral("Key"), QStringLiteral("from-settings"));
    settings.Set(QStringLiteral("Services\\Picasa\\Endpoint"), QStringLiteral("Port"), QStringLiteral("8081"));
    EXPECT_TRUE(StoreTokens(QStringLiteral("Picasa"), QStringLiteral("Zq3-x_9")));
    EXPECT_TRUE(StoreTokens(QStringLiteral("Flickr"), QStringLiteral("other")));

    // From here the values come from the file, not from the memory of the store that wrote them.
    SetSharingIni(std::make_shared<common::TXMLIni>(settings.Ini().GetFileName()));
    EXPECT_EQ(StoredTokens(QStringLiteral("Picasa")), QStringLiteral("Zq3-x_9"));
    EXPECT_EQ(StoredTokens(QStringLiteral("Flickr")), QStringLiteral("other"));
    const TCloudApp app = ServiceApp(QStringLiteral("Picasa"), builtIn);
    EXPECT_EQ(app.Key, QStringLiteral("from-settings"));
    // No secret was stored, so the fallback works field by field: a stored key does not discard
    // the built-in secret.
    EXPECT_EQ(app.Secret, QStringLiteral("built-in secret"));
    EXPECT_EQ(ServiceEndpoint(QStringLiteral("Picasa"), {QStringLiteral("https"), QStringLiteral("h"), 443}).Port, 8081);
}
