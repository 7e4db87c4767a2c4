/*
 * Stores an object's published properties as text under the current key of the settings store and
 * reads them back. SavePublished and LoadPublished walk the same property list; a nested object
 * goes into a sub-key named after its property, where SaveObject and LoadObject start the same
 * walk for it. The caller must have opened the object's own key beforehand.
 */
#include "app/framework/cmproperties.h"

#include "Common/fileutils.h"
#include "Common/xmlini.h"

namespace app {

namespace {

// These markers stand for empty values, since LoadPublished takes an empty text as missing and
// skips it: a cleared string written as nothing would leave the property at its old value on
// loading.
const QString kEmptyString = QStringLiteral("<#0>");
const QString kEmptySet = QStringLiteral("<empty>");

// Opens the sub-key of an object property below the current key and returns to the current key
// afterwards, also when the object's own saving or loading raises.
class TSubKey {
public:
    // The bookmark is taken in the initialiser list, before OpenKey moves the store.
    TSubKey(common::IXMLIni& Ini, const QString& Name, bool CanCreate) : FIni(Ini), FBookmark(Ini.GetBookmark()) {
        FOpen = FIni.OpenKey(QLatin1Char('\\') + Name, CanCreate);
    }
    ~TSubKey() { FIni.SetBookmark(FBookmark); }
    TSubKey(const TSubKey&) = delete;
    TSubKey& operator=(const TSubKey&) = delete;
    bool Open() const { return FOpen; }

private:
    common::IXMLIni& FIni;
    int32_t FBookmark;
    bool FOpen = false;
};

void SaveObject(common::TPublished& Object, common::IXMLIni& Ini) {
    if (auto* options = dynamic_cast<TCustomProperties*>(&Object)) options->SaveToIni(Ini);
    else SavePublished(Object, Ini);
}

void LoadObject(common::TPublished& Object, common::IXMLIni& Ini) {
    if (auto* options = dynamic_cast<TCustomProperties*>(&Object)) options->LoadFromIni(Ini);
    else LoadPublished(Object, Ini);
}

QString StoredText(const common::TPublished& Object, const common::TPropertyInfo& Info) {
    const QString text = common::GetPropText(Object, Info);
    if (!text.isEmpty()) return text;
    switch (Info.Kind) {
    case common::TPropertyKind::pkString: return kEmptyString;
    case common::TPropertyKind::pkSet: return kEmptySet;
    default: return text;
    }
}

// The value a stored text stands for.
QVariant StoredValue(const common::TPropertyInfo& Info, const QString& Text) {
    // The kind is tested along with the text, so the set marker in a string property stays
    // ordinary text.
    if (Info.Kind == common::TPropertyKind::pkString && Text.compare(kEmptyString, Qt::CaseInsensitive) == 0)
        return QString();
    if (Info.Kind == common::TPropertyKind::pkSet && Text.compare(kEmptySet, Qt::CaseInsensitive) == 0)
        return QVariant(0u);
    return Text;
}

} // namespace

void SavePublished(common::TPublished& Object, common::IXMLIni& Ini) {
    for (const common::TPropertyInfo& info : Object.Properties().Items()) {
        if (info.Kind == common::TPropertyKind::pkObject) {
            common::TPublished* child = info.Object ? info.Object(Object) : nullptr;
            if (!child) continue;
            // Lives until the end of this iteration, so the next property is written under the
            // parent key again.
            TSubKey key(Ini, info.Name, true);
            SaveObject(*child, Ini);
            continue;
        }
        if (!info.Read) continue;
        Ini.WriteString(info.Name, StoredText(Object, info));
    }
}

void LoadPublished(common::TPublished& Object, common::IXMLIni& Ini) {
    for (const common::TPropertyInfo& info : Object.Properties().Items()) {
        if (info.Kind == common::TPropertyKind::pkObject) {
            common::TPublished* child = info.Object ? info.Object(Object) : nullptr;
            if (!child) continue;
            TSubKey key(Ini, info.Name, false);
            // An absent sub-key leaves the child untouched, and the false above keeps loading from
            // creating one.
            if (key.Open()) LoadObject(*child, Ini);
            continue;
        }
        const QString text = Ini.ReadString(info.Name, QString());
        if (text.isEmpty() || !info.Write) continue;
        // Caught for one property at a time, so a bad value does not stop the rest from loading.
        try {
            common::SetPropValue(Object, info, StoredValue(info, text));
        } catch (const common::EPropertyError&) {
            // A value that does not convert leaves the property as it was.
        }
    }
}

// Writes under whatever key is open; for a nested object SaveObject calls it after TSubKey has
// moved the store there.
void TCustomProperties::SaveToIni(common::IXMLIni& Ini) { SavePublished(*this, Ini); }

void TCustomProperties::LoadFromIni(common::IXMLIni& Ini) { LoadPublished(*this, Ini); }

void TCustomProperties::SetDestination(const QString& Value) { FDestination = common::IncludeTrailingSlash(Value); }

} // namespace app
