// A dialog's stored token string and the program's credentials in "desktop.xml": kept as the
// key's own text beside the key's values, and still there when the file is read again.
#include "sharing/servicekeys.h"
#include "sharing/sharingsettings.h"

#include "sharingtestenv.h"

#include <gtest/gtest.h>

using namespace sharing;

TEST(ServiceKeys, TokensAndCredentialsSurviveRereadingTheFile) {
    sharingtest::TTestSettings settings;
    EXPECT_TRUE(ReadStoredTokens(QStringLiteral("Picasa")).isEmpty());
    EXPECT_FALSE(settings.Ini().OpenKey(QStringLiteral("Services\\Picasa"), false));  // reading creates nothing
    EXPECT_EQ(ServiceCredential(QStringLiteral("Picasa"), QStringLiteral("ClientID"), QStringLiteral("built-in")),
              QStringLiteral("built-in"));

    settings.Set(QStringLiteral("Services\\Picasa"), QStringLiteral("ClientID"), QStringLiteral("from-settings"));
    WriteStoredTokens(QStringLiteral("Picasa"), QStringLiteral("Zq3-x_9"));
    WriteStoredTokens(QStringLiteral("Flickr"), QStringLiteral("other"));

    const QString file = settings.Ini().GetFileName();
    SetSharingIni(std::make_shared<common::TXMLIni>(file));
    EXPECT_EQ(ReadStoredTokens(QStringLiteral("Picasa")), QStringLiteral("Zq3-x_9"));
    EXPECT_EQ(ReadStoredTokens(QStringLiteral("Flickr")), QStringLiteral("other"));
    EXPECT_EQ(ServiceCredential(QStringLiteral("Picasa"), QStringLiteral("ClientID"), QStringLiteral("built-in")),
              QStringLiteral("from-settings"));
}
