#pragma once
// Translations from GNU gettext catalogues (.mo files). The catalogues of a domain live in
//   <locale folder>/<language>/LC_MESSAGES/<domain>.mo
// with "locale" beside the executable as the locale folder; the program's own texts use the domain
// "default". A text without translation comes back unchanged. Lookups may come from any thread.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

namespace platform {

// One catalogue read into memory.
class TMoCatalog {
public:
    // Reads a .mo file; False (and an empty catalogue) for a missing or damaged file.
    bool LoadFromFile(const QString& fileName);
    bool LoadFromData(const QByteArray& data);
    // The translation of text; a null QString when the catalogue has none.
    QString Lookup(const QString& text) const;
    // The form of a counted text's translation (looked up by its singular) that count takes by
    // the header's plural rule; a null QString when the catalogue has no such form.
    QString LookupPlural(const QString& singular, uint64_t count) const;
    int Count() const;

private:
    struct Entries;
    std::shared_ptr<const Entries> entries_;
};

class TGnuGettext {
public:
    // The language starts as the user's (LANGUAGE, LC_ALL, LC_MESSAGES, LANG), "en" when none.
    explicit TGnuGettext(const QString& localeFolder);

    QString LocaleFolder() const;

    // The text in the current language, domain "default".
    QString GetText(const QString& text) const;
    QString DGetText(const QString& domain, const QString& text) const;
    // A counted text in the current language: the catalogue's form for count, or without one
    // singular for a count of 1 and plural otherwise.
    QString NGetText(const QString& singular, const QString& plural, uint64_t count) const;
    QString DNGetText(const QString& domain, const QString& singular, const QString& plural, uint64_t count) const;

    // Reads the domain from this one file, whatever the language.
    void BindTextDomainToFile(const QString& domain, const QString& fileName);

    // Codes of the languages that have a catalogue of the domain, sorted.
    QStringList GetListOfLanguages(const QString& domain = QStringLiteral("default")) const;

    // Code as given ("de", "pt_BR"); a catalogue of "pt_BR" is looked for first, then "pt".
    QString GetCurrentLanguage() const;
    void UseLanguage(const QString& code);

private:
    // The catalogue of the domain in the current language, read on first use.
    TMoCatalog Catalog(const QString& domain) const;

    struct State;
    std::shared_ptr<State> state_;
};

// The process-wide instance over "locale" beside the executable, made on first use (after the
// QCoreApplication exists), and the program's translation function over it (domain "default").
TGnuGettext& DefaultInstance();
QString GetText(const QString& text);
// A text with a count in it: NGetText("%1 file", "%1 files", n).arg(n).
QString NGetText(const QString& singular, const QString& plural, uint64_t count);
// The instance GetText translates through: DefaultInstance() unless a TTranslationOverride lives.
TGnuGettext& CurrentInstance();

// While one lives, GetText translates through another instance: windows made meanwhile show their
// texts in that instance's language, and the program's own instance keeps its language. For tests
// that look at the windows in several languages; not for concurrent use from several threads.
class TTranslationOverride {
public:
    explicit TTranslationOverride(TGnuGettext& gettext);
    ~TTranslationOverride();
    TTranslationOverride(const TTranslationOverride&) = delete;
    TTranslationOverride& operator=(const TTranslationOverride&) = delete;

private:
    TGnuGettext* previous_;
};

} // namespace platform
