#pragma once
// The sender's account for sending photos by e-mail: provider, name and address, SMTP server, port
// and TLS choice, user name and password. Server, port and TLS come from a table of presets for the
// known providers and are stored only for "Other". The account lives under "Services\EMail" of
// "desktop.xml" with the password scrambled (sharingsettings.h, "Services\Scrambler"): hidden from a
// glance at the file, which only its owner may read, not protected against someone who can read it.
#include "app/framework/cmproperties.h"

#include <QString>

namespace sharing {

enum class TEMailProvider { empGMail, empOutlook, empYahoo, empAOL, empOther };

class TEMailProperties : public app::TCustomProperties {
public:
    // The GMail preset, everything else empty.
    TEMailProperties();

    // The mail domain typed addresses are completed with: the provider's first one, none for
    // "Other".
    static QString DefaultDomen(TEMailProvider Provider);

    TEMailProvider Provider() const { return FProvider; }
    // Takes server, port and TLS from the provider's preset.
    void SetProvider(TEMailProvider Value);
    const QString& FromAddress() const { return FFromAddress; }
    // The user name follows the address: the whole address, or for AOL the part before "@".
    void SetFromAddress(const QString& Value);

    QString FromName;
    QString SMTP;
    int Port = 0;
    // TLS on the connection: from the first byte on the SMTPS port, else through STARTTLS.
    bool UseSSL = false;
    QString UserName;
    QString Password;  // plain in memory; scrambled in the store

    // The account as values of the current key (the caller opens "Services\EMail"). A stored
    // password that is not Base64 text loads as none, so the user is asked for it again.
    void LoadFromIni(common::IXMLIni& Ini) override;
    void SaveToIni(common::IXMLIni& Ini) override;

    // Nothing goes through the generic property table: the values above are written by hand.
    const common::TPropertyTable& Properties() const override;

private:
    TEMailProvider FProvider = TEMailProvider::empGMail;
    QString FFromAddress;
};

// Where the account is stored.
inline QString EMailSettingsKey() { return QStringLiteral("Services\\EMail"); }

} // namespace sharing
