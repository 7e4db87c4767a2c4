/*
 * Reads and writes a service's key in the settings store that SharingIni returns. Each function
 * notes the store's current key with GetBookmark, opens its own and then restores the bookmark, so
 * callers find the shared store where they left it. Without a store, reads give an empty string or
 * the default and a write does nothing.
 */
#include "sharing/servicekeys.h"

#include "Common/xmlnodewrap.h"
#include "sharing/sharingsettings.h"

namespace sharing {

namespace {

QString KeyPath(const QString& Service) { return QStringLiteral("Services\\") + Service; }

} // namespace

QString ReadStoredTokens(const QString& Service) {
    common::IXMLIni* ini = SharingIni();
    if (!ini)
        return {};
    const int32_t bookmark = ini->GetBookmark();
    QString tokens;
    if (ini->OpenKey(KeyPath(Service), false) && ini->GetKeyNode())
        tokens = ini->GetKeyNode()->GetValue();
    // Runs whether or not OpenKey succeeded.
    ini->SetBookmark(bookmark);
    return tokens;
}

void WriteStoredTokens(const QString& Service, const QString& Tokens) {
    common::IXMLIni* ini = SharingIni();
    if (!ini)
        return;
    const int32_t bookmark = ini->GetBookmark();
    if (ini->OpenKey(KeyPath(Service), true) && ini->GetKeyNode())
        ini->GetKeyNode()->SetValue(Tokens);
    ini->SetBookmark(bookmark);
    ini->Flush();
}

QString ServiceCredential(const QString& Service, const QString& Name, const QString& Default) {
    common::IXMLIni* ini = SharingIni();
    if (!ini)
        return Default;
    const int32_t bookmark = ini->GetBookmark();
    QString value = Default;
    if (ini->OpenKey(KeyPath(Service), false))
        value = ini->ReadString(Name, Default);
    ini->SetBookmark(bookmark);
    return value;
}

} // namespace sharing
