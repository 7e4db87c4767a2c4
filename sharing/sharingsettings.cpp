/*
 * Supplies the sharing code with its settings. SharingIni picks the store, and ReadKey opens a
 * path in it and hands the store to the caller's lambda. The callers fill the result with defaults
 * first and pass each current value as the default of its own read, so a missing store, key or
 * value leaves the default in place. Nothing is cached here: each call reads the store again.
 * StoreTokens is the function that writes to it.
 */
#include "sharing/sharingsettings.h"

#include "app/project/dmproject.h"

namespace sharing {

namespace {

// A local static is built at first use, so it is ready even if a static initialiser elsewhere asks
// for the settings.
common::IXMLIniPtr& OverrideIni() {
    static common::IXMLIniPtr ini;
    return ini;
}

// Opens Path for reading and calls Read with the store, leaving the store's current key as it was.
template <typename Fn>
void ReadKey(const QString& Path, Fn&& Read) {
    common::IXMLIni* ini = SharingIni();
    if (!ini)
        return;
    const int32_t bookmark = ini->GetBookmark();
    // False keeps OpenKey from creating the key; when it is missing, Read is not called and the
    // caller's defaults stand.
    if (ini->OpenKey(Path, false))
        Read(*ini);
    ini->SetBookmark(bookmark);
}

} // namespace

common::IXMLIni* SharingIni() {
    // A store given by SetSharingIni wins even when a project is loaded. Don't keep the returned
    // pointer across SetSharingIni, which can replace the store behind it.
    if (OverrideIni())
        return OverrideIni().get();
    app::TProjectData* project = app::ProjectData();
    return project ? &project->DesktopIni() : nullptr;
}

void SetSharingIni(const common::IXMLIniPtr& Ini) { OverrideIni() = Ini; }

TConnectionSettings ConnectionSettings() {
    TConnectionSettings s;
    ReadKey(QStringLiteral("Services\\Connection"), [&](common::IXMLIni& ini) {
        s.CAFile = ini.ReadString(QStringLiteral("CAFile"), s.CAFile);
        s.TimeoutSeconds = ini.ReadInteger(QStringLiteral("Timeout"), s.TimeoutSeconds);
        s.ConnectTimeoutSeconds = ini.ReadInteger(QStringLiteral("ConnectTimeout"), s.ConnectTimeoutSeconds);
        s.SmtpsPort = ini.ReadInteger(QStringLiteral("SmtpsPort"), s.SmtpsPort);
    });
    return s;
}

TScramblerKeys ScramblerKeys() {
    TScramblerKeys k;
    ReadKey(QStringLiteral("Services\\Scrambler"), [&](common::IXMLIni& ini) {
        k.Multiplier = ini.ReadInteger(QStringLiteral("Multiplier"), k.Multiplier);
        k.Addend = ini.ReadInteger(QStringLiteral("Addend"), k.Addend);
        k.TokenStart = ini.ReadInteger(QStringLiteral("TokenStart"), k.TokenStart);
        k.PersistStart = ini.ReadInteger(QStringLiteral("PersistStart"), k.PersistStart);
        k.EMailStart = ini.ReadInteger(QStringLiteral("EMailStart"), k.EMailStart);
        k.EMailMultiplier = ini.ReadInteger(QStringLiteral("EMailMultiplier"), k.EMailMultiplier);
        k.EMailAddend = ini.ReadInteger(QStringLiteral("EMailAddend"), k.EMailAddend);
    });
    return k;
}

namespace {

int DefaultPort(const QString& Scheme) {
    return Scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 ? 80 : 443;
}

} // namespace

QString TServiceEndpoint::Authority() const {
    // With https, port 443 gives the host alone and 8443 gives host:8443; with http, port 443 is
    // written out.
    return Port == DefaultPort(Scheme) ? Host : Host + QLatin1Char(':') + QString::number(Port);
}

QString TServiceEndpoint::Url(const QString& Resource) const {
    return Scheme + QStringLiteral("://") + Authority() + Resource;
}

TServiceEndpoint ServiceEndpoint(const QString& Service, const TServiceEndpoint& Default) {
    TServiceEndpoint e = Default;
    // The three values fall back separately: storing only Host keeps the default's scheme and
    // port.
    ReadKey(QStringLiteral("Services\\") + Service + QStringLiteral("\\Endpoint"), [&](common::IXMLIni& ini) {
        e.Scheme = ini.ReadString(QStringLiteral("Scheme"), e.Scheme);
        e.Host = ini.ReadString(QStringLiteral("Host"), e.Host);
        e.Port = ini.ReadInteger(QStringLiteral("Port"), e.Port);
    });
    return e;
}

TCloudApp ServiceApp(const QString& Service, const TCloudApp& Default) {
    TCloudApp app = Default;
    ReadKey(QStringLiteral("Services\\") + Service + QStringLiteral("\\App"), [&](common::IXMLIni& ini) {
        app.Key = ini.ReadString(QStringLiteral("Key"), app.Key);
        app.Secret = ini.ReadString(QStringLiteral("Secret"), app.Secret);
    });
    return app;
}

QString StoredTokens(const QString& Service) {
    QString tokens;
    ReadKey(QStringLiteral("Services\\") + Service, [&](common::IXMLIni& ini) { tokens = ini.GetKeyNode()->GetValue(); });
    return tokens;
}

bool StoreTokens(const QString& Service, const QString& Tokens) {
    common::IXMLIni* ini = SharingIni();
    if (!ini)
        return false;
    const int32_t bookmark = ini->GetBookmark();
    const bool opened = ini->OpenKey(QStringLiteral("Services\\") + Service, true);
    if (opened)
        ini->GetKeyNode()->SetValue(Tokens);
    ini->SetBookmark(bookmark);
    // A key that could not be opened skips the flush, so false covers both failures.
    return opened && ini->Flush();
}

int CallbackPort(const QString& Service, int Default) {
    int port = Default;
    ReadKey(QStringLiteral("Services\\") + Service,
            [&](common::IXMLIni& ini) { port = ini.ReadInteger(QStringLiteral("CallbackPort"), port); });
    return port;
}

} // namespace sharing
