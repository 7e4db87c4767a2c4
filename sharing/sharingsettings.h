#pragma once
// The sharing layer's settings in "desktop.xml". Every value has the built-in default the services
// expect, so a fresh settings file works; tests point the services at fakes of their own through
// the same values.
//
//   "Services\Connection": "CAFile" (extra certificate authorities, tests only; the system's are
//       always used too, and certificates are always checked), "Timeout" and "ConnectTimeout"
//       (seconds), "SmtpsPort" (the port on which mail is sent over TLS from the first byte; on
//       other ports TLS starts with STARTTLS).
//   "Services\Scrambler": "Multiplier", "Addend", "TokenStart", "PersistStart": the keys of the
//       token scrambling; "EMailStart", "EMailMultiplier", "EMailAddend": those of the stored
//       e-mail password. Stored tokens and passwords are readable only with the same values.
//   "Services\<service>\Endpoint": "Scheme", "Host", "Port" of one service.
//   "Services\<service>\App": "Key", "Secret": the program's registration at the service.
//   "Services\<service>" (the key's text value): the signed-in user's token string.
#include "Common/xmlini.h"
#include "platform/net/curltransfer.h"
#include "sharing/cloudtypes.h"

#include <QString>

#include <cstdint>

namespace sharing {

// The store the settings come from: the one given by SetSharingIni, else the project data module's
// "desktop.xml", else none (built-in defaults).
common::IXMLIni* SharingIni();
void SetSharingIni(const common::IXMLIniPtr& Ini);  // nullptr: back to the module's store

struct TConnectionSettings {
    QString CAFile;
    int TimeoutSeconds = 60;
    int ConnectTimeoutSeconds = 30;
    int SmtpsPort = 465;
    // The minimum rate of a reply over its window (not stored: the transport's own; tests lower them).
    int RateWindowSeconds = platform::kRateWindowSeconds;
    int64_t MinBytesPerSecond = platform::kMinBytesPerSecond;
};
TConnectionSettings ConnectionSettings();

struct TScramblerKeys {
    int32_t Multiplier = 36571;
    int32_t Addend = 18223;
    int32_t TokenStart = 6143;    // the token string
    int32_t PersistStart = 2918;  // tokens kept one by one (SaveTokens)
    int32_t EMailStart = 40867;   // the e-mail password
    int32_t EMailMultiplier = 241796353;
    int32_t EMailAddend = 5310589;
};
TScramblerKeys ScramblerKeys();

struct TServiceEndpoint {
    QString Scheme = QStringLiteral("https");
    QString Host;
    int Port = 443;

    // Scheme://Host[:Port] (the port only when it is not the scheme's own) followed by Resource.
    QString Url(const QString& Resource = QString()) const;
    // Host, with ":" and the port when it is not the scheme's own.
    QString Authority() const;
};
// The endpoint of a service: the stored values, each falling back to Default's.
TServiceEndpoint ServiceEndpoint(const QString& Service, const TServiceEndpoint& Default);
// The program's credentials at a service: the stored values, each falling back to Default's.
TCloudApp ServiceApp(const QString& Service, const TCloudApp& Default);
// The token string kept as the text value of "Services\<service>"; empty when there is none.
QString StoredTokens(const QString& Service);
// Keeps the token string there and flushes the store to its file; false when it could not.
bool StoreTokens(const QString& Service, const QString& Tokens);
// A local port for a service's sign-in callback listener ("Services\<service>", "CallbackPort").
int CallbackPort(const QString& Service, int Default);

} // namespace sharing
