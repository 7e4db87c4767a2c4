/*
 * Builds lookup tables from the locales Qt knows, once, in the constructor; the queries then only
 * read them. FNames decides which IDs exist, and the other tables lead from codes to those IDs.
 */
#include "app/help/languagesex.h"

#include <QLocale>

namespace app {

namespace {

int LocaleID(QLocale::Language Language, QLocale::Territory Territory) {
    // The language takes the upper bits and the territory the lower 16: language 3 with territory
    // 5 gives 3 * 65536 + 5 = 196613.
    return int(Language) << 16 | int(Territory);
}

QLocale::Language LanguageOf(int ID) {
    return QLocale::Language(ID >> 16);
}

QLocale::Territory TerritoryOf(int ID) {
    return QLocale::Territory(ID & 0xFFFF);
}

} // namespace

TLanguagesEx::TLanguagesEx() {
    const auto locales = QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory);
    for (const QLocale& locale : locales) {
        const QLocale::Language language = locale.language();
        const QLocale::Territory territory = locale.territory();
        if (language == QLocale::AnyLanguage || language == QLocale::C || territory == QLocale::AnyTerritory)
            continue;
        const QString languageCode = QLocale::languageToCode(language);
        const QString territoryCode = QLocale::territoryToCode(territory);
        if (languageCode.isEmpty() || territoryCode.isEmpty())
            continue;
        const int id = LocaleID(language, territory);
        const QString name = languageCode + u'_' + territoryCode;
        if (FNames.contains(id))
            continue;  // the same pair in another script
        FNames.insert(id, name);
        FGetText.insert(name, id);
        // Writes back a value already present, so the first locale of a country keeps the code.
        FISO3166.insert(territoryCode, FISO3166.value(territoryCode, id));
        // A bare language code stands for the language's main locale.
        if (QLocale(language).territory() == territory || !FISO639.contains(languageCode)) {
            // The first locale seen holds the bare code until the main one arrives: if "de_AT"
            // came first, "de" would mean Austria until "de_DE" replaced it.
            FISO639.insert(languageCode, id);
            FGetText.insert(languageCode, id);
        }
    }
}

int TLanguagesEx::GetGNUGetTextID(const QString& Name) const {
    // The match is exact, including letter case: "de_DE" is found, "de_de" is not.
    return FGetText.value(Name, 0);
}

QString TLanguagesEx::GetGNUGetTextNames(int ID) const {
    return FNames.value(ID);
}

int TLanguagesEx::GetIDFromFromISO639Name(const QString& Name) const {
    return FISO639.value(Name, 0);
}

int TLanguagesEx::GetIDFromISO3166Name(const QString& Name) const {
    return FISO3166.value(Name, 0);
}

QString TLanguagesEx::GetISO639NameFromID(int ID) const {
    // The ID is checked against the table first, since any number could be split into a language
    // and a territory.
    return FNames.contains(ID) ? QLocale::languageToCode(LanguageOf(ID)) : QString();
}

QString TLanguagesEx::GetISO3166NameFromID(int ID) const {
    return FNames.contains(ID) ? QLocale::territoryToCode(TerritoryOf(ID)) : QString();
}

QString TLanguagesEx::NameFromLocaleID(int ID) const {
    if (!FNames.contains(ID))
        return {};
    return QLocale::languageToString(LanguageOf(ID)) + QStringLiteral(" (") +
           QLocale::territoryToString(TerritoryOf(ID)) + u')';
}

const TLanguagesEx& LanguagesEx() {
    static const TLanguagesEx table;
    return table;
}

} // namespace app
