#pragma once
// The table of the system's locales with their language and country codes, for naming the
// languages of the translation catalogues. A locale ID is (QLocale::Language << 16) | QLocale::Territory
// of one locale the system knows; 0 names none.
#include <QHash>
#include <QString>

namespace app {

class TLanguagesEx {
public:
    TLanguagesEx();

    // The locale ID of a gettext language name: "de_DE" names that locale, "de" the language's main
    // locale (German in Germany). 0 when not found.
    int GetGNUGetTextID(const QString& Name) const;
    // The gettext name of a locale ID ("de_DE"); empty when the ID names no locale.
    QString GetGNUGetTextNames(int ID) const;

    // Between codes and locale IDs: ISO 639 language codes ("de"; the language's main locale) and
    // ISO 3166 country codes ("DE"; the country's first locale). Empty or 0 when absent.
    int GetIDFromFromISO639Name(const QString& Name) const;
    int GetIDFromISO3166Name(const QString& Name) const;
    QString GetISO639NameFromID(int ID) const;
    QString GetISO3166NameFromID(int ID) const;

    // The system's name of a locale, "German (Germany)"; empty when the ID names no locale.
    QString NameFromLocaleID(int ID) const;

private:
    QHash<QString, int> FISO639;   // language code -> locale ID
    QHash<QString, int> FISO3166;  // country code -> locale ID
    QHash<QString, int> FGetText;  // "de" and "de_DE" -> locale ID
    QHash<int, QString> FNames;    // locale ID -> gettext name
};

// The process-wide table, made on first use.
const TLanguagesEx& LanguagesEx();

} // namespace app
