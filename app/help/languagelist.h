#pragma once
// The languages the user can choose: those with a catalogue of the program's texts (domain
// "default") in the translation library's locale folder, and English, which needs none. Each has
// its code ("de") and display name: the system's name of its locale, translated in the domain
// "languages".
#include <QStringList>

namespace platform {
class TGnuGettext;
}

namespace app {

class TGTLanguageList {
public:
    // Filled at once from the translation library's catalogues.
    explicit TGTLanguageList(platform::TGnuGettext& Gettext);

    // Lists the installed languages again, in the library's order, English last unless it has a
    // catalogue of its own.
    void LoadLanguages();

    int Count() const;
    QString Code(int Index) const;
    QString Name(int Index) const;
    // The code of a display name, and the display name of a code; empty when not listed.
    QString getCode(const QString& Name) const;
    QString getName(const QString& Code) const;

private:
    void Add(const QString& Code);

    platform::TGnuGettext& FGettext;
    QStringList fNames;
    QStringList fCodes;
};

// The process-wide list over the program's translation instance, made and filled on first use.
TGTLanguageList& LanguageList();

} // namespace app
