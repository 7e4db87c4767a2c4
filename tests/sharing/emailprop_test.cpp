// The e-mail account: provider presets, the user name that follows the address, and what is kept
// under "Services\EMail" (server values only for "Other", the password scrambled with the keys of
// the settings).
#include "sharing/email/emailprop.h"

#include "Common/scramble.h"
#include "sharing/sharingsettings.h"

#include "sharingtestenv.h"

#include <gtest/gtest.h>

using namespace sharing;

namespace {

// gtest builds a new fixture for each test, so no test sees entries another one wrote. The helpers
// share one ini object: what SaveToIni writes through Key() is what Stored() and Loaded() read
// back.
class EMailProperties : public testing::Test {
protected:
    // Selects the e-mail section again at each call, whatever section was open before, so that
    // WriteString and SectionClear on the result act on the account's entries.
    common::IXMLIni& Key() {
        settings.Ini().OpenKey(EMailSettingsKey(), true);
        return settings.Ini();
    }
    QString Stored(const char* Name) { return Key().ReadString(QString::fromLatin1(Name), QStringLiteral("<none>")); }
    // Loads into a new object, so a value that is not read shows the default and not something an
    // earlier step left behind.
    TEMailProperties Loaded() {
        TEMailProperties p;
        p.LoadFromIni(Key());
        return p;
    }
    sharingtest::TTestSettings settings;
};

} // namespace

TEST_F(EMailProperties, PresetsAndUserName) {
    TEMailProperties p;
    EXPECT_EQ(p.Provider(), TEMailProvider::empGMail);
    EXPECT_EQ(p.SMTP, QStringLiteral("smtp.gmail.com"));
    EXPECT_EQ(p.Port, 465);
    EXPECT_TRUE(p.UseSSL);
    EXPECT_TRUE(p.FromAddress().isEmpty() && p.UserName.isEmpty() && p.Password.isEmpty());

    // Every preset sends over TLS: 465 from the first byte, 587 with STARTTLS.
    const struct {
        TEMailProvider provider;
        int port;
        const char* domain;
    } presets[] = {{TEMailProvider::empGMail, 465, "gmail.com"},
                   {TEMailProvider::empOutlook, 587, "outlook.com"},
                   {TEMailProvider::empYahoo, 465, "yahoo.com"},
                   {TEMailProvider::empAOL, 587, "aol.com"},
                   {TEMailProvider::empOther, 587, ""}};
    // One object goes through all the presets, so each switch has to replace what the one before
    // set: going from AOL to Other must empty the server name again.
    for (const auto& c : presets) {
        p.SetProvider(c.provider);
        EXPECT_EQ(p.Port, c.port) << int(c.provider);
        EXPECT_TRUE(p.UseSSL) << int(c.provider);
        EXPECT_EQ(p.SMTP.isEmpty(), c.provider == TEMailProvider::empOther);
        EXPECT_EQ(TEMailProperties::DefaultDomen(c.provider), QString::fromLatin1(c.domain));
    }

    // The provider is set before the address because the user name is worked out for the provider
    // in force. For AOL it is the part before the "@"; for GMail, below, the same address is kept
    // whole.
    p.SetProvider(TEMailProvider::empAOL);
    p.SetFromAddress(QStringLiteral("jane.doe@aol.com"));
    EXPECT_EQ(p.UserName, QStringLiteral("jane.doe"));
    p.SetFromAddress(QStringLiteral("no-at-sign"));
    EXPECT_TRUE(p.UserName.isEmpty());
    p.SetProvider(TEMailProvider::empGMail);
    p.SetFromAddress(QStringLiteral("jane.doe@aol.com"));
    EXPECT_EQ(p.UserName, QStringLiteral("jane.doe@aol.com"));
}

TEST_F(EMailProperties, ProviderNamesAsStored) {
    // Names are matched without regard to case. An unknown name or an empty one loads as GMail,
    // which is also the provider of a new object.
    const struct {
        const char* stored;
        TEMailProvider provider;
    } cases[] = {{"other", TEMailProvider::empOther}, {"YAHOO", TEMailProvider::empYahoo},
                 {"Outlook", TEMailProvider::empOutlook}, {"Hotmail", TEMailProvider::empGMail},
                 {"", TEMailProvider::empGMail}};
    for (const auto& c : cases) {
        Key().WriteString(QStringLiteral("provider"), QString::fromLatin1(c.stored));
        EXPECT_EQ(Loaded().Provider(), c.provider) << c.stored;
    }
}

TEST_F(EMailProperties, ServerValuesOnlyForOther) {
    TEMailProperties other;
    // SetProvider puts in its own server, port and TLS setting, so it has to come before the three
    // values assigned below or it would overwrite them.
    other.SetProvider(TEMailProvider::empOther);
    other.FromName = QStringLiteral("Zoë Example");
    other.SetFromAddress(QStringLiteral("zoe@example.test"));
    other.SMTP = QStringLiteral("mail.example.test");
    other.Port = 2525;
    other.UseSSL = false;
    other.SaveToIni(Key());
    EXPECT_EQ(Stored("provider"), QStringLiteral("Other"));
    EXPECT_EQ(Stored("smtp"), QStringLiteral("mail.example.test"));
    EXPECT_EQ(Stored("port"), QStringLiteral("2525"));
    EXPECT_EQ(Stored("ssl"), QStringLiteral("False"));
    TEMailProperties back = Loaded();
    EXPECT_EQ(back.Provider(), TEMailProvider::empOther);
    EXPECT_EQ(back.FromName, QStringLiteral("Zoë Example"));
    EXPECT_EQ(back.UserName, QStringLiteral("zoe@example.test"));
    EXPECT_EQ(back.SMTP, QStringLiteral("mail.example.test"));
    EXPECT_EQ(back.Port, 2525);
    EXPECT_FALSE(back.UseSSL);

    // Missing values of "Other": port 25 without TLS.
    Key().SectionClear();
    Key().WriteString(QStringLiteral("provider"), QStringLiteral("Other"));
    // This differs from choosing Other with SetProvider, which gives port 587 with TLS: loading
    // does not fall back on that preset.
    EXPECT_EQ(Loaded().Port, 25);
    EXPECT_FALSE(Loaded().UseSSL);

    // Any other provider: nothing of the server is written, and stored values are not read.
    Key().SectionClear();
    TEMailProperties yahoo;
    yahoo.SetProvider(TEMailProvider::empYahoo);
    yahoo.SaveToIni(Key());
    EXPECT_EQ(Stored("smtp"), QStringLiteral("<none>"));
    EXPECT_EQ(Stored("port"), QStringLiteral("<none>"));
    EXPECT_EQ(Stored("ssl"), QStringLiteral("<none>"));
    // Port 25 without TLS is the opposite of Yahoo's preset, so reading either entry by mistake
    // would show in the two checks below.
    Key().WriteString(QStringLiteral("port"), QStringLiteral("25"));
    Key().WriteString(QStringLiteral("ssl"), QStringLiteral("False"));
    EXPECT_EQ(Loaded().Port, 465);
    EXPECT_TRUE(Loaded().UseSSL);
}

TEST_F(EMailProperties, PasswordIsStoredScrambledWithTheKeysOfTheSettings) {
    TEMailProperties p;
    p.SaveToIni(Key());
    EXPECT_EQ(Stored("password"), QStringLiteral("<none>"));  // empty: written as the empty text
    EXPECT_TRUE(Loaded().Password.isEmpty());

    // The umlauts take two bytes each in UTF-8, so these 10 characters are 12 bytes; a conversion
    // through a narrower encoding would not bring them back.
    p.Password = QStringLiteral("pässwörd 1");
    p.SaveToIni(Key());
    const QString stored = Stored("password");
    // Fails only when both pieces are present, as scrambled text may hold a "p" by chance.
    EXPECT_FALSE(stored.contains(QStringLiteral("p")) && stored.contains(QStringLiteral("ss")));
    const TScramblerKeys keys = ScramblerKeys();
    // Undoes the storing in reverse order: Base64 to bytes first, then the unscrambling, which
    // leaves the UTF-8 bytes of the password.
    EXPECT_EQ(common::UnscrambleStr(common::Base64TextToStr(stored), keys.EMailStart, keys.EMailMultiplier,
                                    keys.EMailAddend),
              QStringLiteral("pässwörd 1").toUtf8());
    EXPECT_EQ(Loaded().Password, QStringLiteral("pässwörd 1"));

    // Other keys in the settings read it as something else.
    settings.Set(QStringLiteral("Services\\Scrambler"), QStringLiteral("EMailStart"), QStringLiteral("12345"));
    // The stored entry is unchanged and only the start key differs, so the keys have to be taken
    // from the settings at each load.
    EXPECT_NE(Loaded().Password, QStringLiteral("pässwörd 1"));

    // A damaged entry reads as no password; the rest of the account still loads.
    Key().WriteString(QStringLiteral("email"), QStringLiteral("someone@example.org"));
    // Five characters are not valid Base64: four make up three bytes, and the one left over
    // carries too few bits for another.
    Key().WriteString(QStringLiteral("password"), QStringLiteral("abcde"));
    EXPECT_TRUE(Loaded().Password.isEmpty());
    EXPECT_EQ(Loaded().FromAddress(), QStringLiteral("someone@example.org"));
}
