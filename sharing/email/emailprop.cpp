/*
 * Holds the sender's mail account and moves it to and from the settings store. Choosing a provider
 * overwrites server, port and TLS from a preset table, so values for "Other" have to be set after
 * the provider, as LoadFromIni does. Setting the address also derives the user name, which is
 * therefore not stored. The password is scrambled on its way to the store and unscrambled on its
 * way back.
 */
#include "sharing/email/emailprop.h"

#include "Common/scramble.h"
#include "Common/xmlini.h"
#include "sharing/sharingsettings.h"

namespace sharing {

namespace {

struct TProviderPreset {
    const char* Domains;  // ";"-separated, the first is the default
    const char* Host;
    int Port;
    bool UseSSL;
};

// The submission port with STARTTLS, or 465 with TLS from the first byte. Yahoo takes mail on 465
// (995 is its POP3 port); Outlook takes it on 587 with STARTTLS only, so TLS is on for it too.
constexpr TProviderPreset kPresets[] = {
    {"gmail.com", "smtp.gmail.com", 465, true},
    {"outlook.com;hotmail.com;live.com", "smtp-mail.outlook.com", 587, true},
    {"yahoo.com", "smtp.mail.yahoo.com", 465, true},
    {"aol.com", "smtp.aol.com", 587, true},
    {"", "", 587, true},
};

// The enum value is the row number, so the rows of kPresets must keep the order of TEMailProvider:
// empYahoo is 2 and gets the third row.
const TProviderPreset& Preset(TEMailProvider Provider) { return kPresets[static_cast<int>(Provider)]; }

// Also in the order of TEMailProvider, because the position in this list is cast to and from the
// enum.
const QString kProviderNames = QStringLiteral("GMail,Outlook,Yahoo,AOL,Other");

const QString kProvider = QStringLiteral("provider"), kFrom = QStringLiteral("from"),
              kEMail = QStringLiteral("email"), kPassword = QStringLiteral("password"),
              kSmtp = QStringLiteral("smtp"), kPort = QStringLiteral("port"), kSsl = QStringLiteral("ssl");

// Scrambling works on the UTF-8 bytes; Base64 then makes the result plain text that a settings
// value can hold. Unscramble undoes the steps in reverse with the same three keys.
QString Scramble(const QString& Password) {
    const TScramblerKeys keys = ScramblerKeys();
    return common::StrToBase64Text(
        common::ScrambleStr(Password.toUtf8(), keys.EMailStart, keys.EMailMultiplier, keys.EMailAddend));
}

QString Unscramble(const QString& Stored) {
    const TScramblerKeys keys = ScramblerKeys();
    return QString::fromUtf8(common::UnscrambleStr(common::Base64TextToStr(Stored), keys.EMailStart,
                                                   keys.EMailMultiplier, keys.EMailAddend));
}

} // namespace

TEMailProperties::TEMailProperties() { SetProvider(TEMailProvider::empGMail); }

QString TEMailProperties::DefaultDomen(TEMailProvider Provider) {
    return QString::fromLatin1(Preset(Provider).Domains).section(QLatin1Char(';'), 0, 0);
}

void TEMailProperties::SetProvider(TEMailProvider Value) {
    FProvider = Value;
    const TProviderPreset& preset = Preset(Value);
    SMTP = QString::fromLatin1(preset.Host);
    Port = preset.Port;
    UseSSL = preset.UseSSL;
}

void TEMailProperties::SetFromAddress(const QString& Value) {
    FFromAddress = Value;
    if (FProvider != TEMailProvider::empAOL)
        UserName = Value;
    else
        UserName = Value.contains(QLatin1Char('@')) ? Value.section(QLatin1Char('@'), 0, 0) : QString();
}

const common::TPropertyTable& TEMailProperties::Properties() const {
    static const common::TPropertyTable none;
    return none;
}

void TEMailProperties::LoadFromIni(common::IXMLIni& Ini) {
    TCustomProperties::LoadFromIni(Ini);
    SetProvider(static_cast<TEMailProvider>(Ini.ReadOrdValue(kProvider, kProviderNames, 0)));
    FromName = Ini.ReadString(kFrom, QString());
    SetFromAddress(Ini.ReadString(kEMail, QString()));
    const QString stored = Ini.ReadString(kPassword, QString());
    try {
        Password = stored.isEmpty() ? QString() : Unscramble(stored);
    } catch (const common::EBase64Error&) {
        // A damaged password must not lock the user out of the dialog: it is asked for again.
        Password.clear();
    }
    // Known providers keep what SetProvider took from the preset, whatever the store holds. For
    // "Other", a missing port reads as 25 and a missing TLS flag as off, not as the preset's 587
    // and on.
    if (FProvider == TEMailProvider::empOther) {
        SMTP = Ini.ReadString(kSmtp, QString());
        Port = Ini.ReadInteger(kPort, 25);
        UseSSL = Ini.ReadBool(kSsl, false);
    }
}

void TEMailProperties::SaveToIni(common::IXMLIni& Ini) {
    TCustomProperties::SaveToIni(Ini);
    Ini.WriteOrdValues(kProvider, kProviderNames, static_cast<int32_t>(FProvider));
    Ini.WriteString(kFrom, FromName);
    Ini.WriteString(kEMail, FFromAddress);
    Ini.WriteString(kPassword, Password.isEmpty() ? QString() : Scramble(Password));
    if (FProvider == TEMailProvider::empOther) {
        Ini.WriteString(kSmtp, SMTP);
        Ini.WriteInteger(kPort, Port);
        Ini.WriteBool(kSsl, UseSSL);
    }
}

} // namespace sharing
