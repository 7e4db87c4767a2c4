#include "app/help/languagelist.h"

#include "app/help/languagesex.h"
#include "platform/ui/gettext.h"

namespace app {

namespace {

const QString kEnglish = QStringLiteral("en");

} // namespace

TGTLanguageList::TGTLanguageList(platform::TGnuGettext& Gettext) : FGettext(Gettext) {
    LoadLanguages();
}

void TGTLanguageList::LoadLanguages() {
    fNames.clear();
    fCodes.clear();
    // Only installed languages are offered: a language without a catalogue would show the texts
    // in English under another name.
    for (const QString& code : FGettext.GetListOfLanguages(QStringLiteral("default")))
        Add(code);
    if (!fCodes.contains(kEnglish))
        Add(kEnglish);
}

void TGTLanguageList::Add(const QString& Code) {
    // A code the locale table does not know is shown as it is, never as an empty caption.
    QString name = LanguagesEx().NameFromLocaleID(LanguagesEx().GetGNUGetTextID(Code));
    if (name.isEmpty())
        name = Code;
    fNames << FGettext.DGetText(QStringLiteral("languages"), name);
    fCodes << Code;
}

int TGTLanguageList::Count() const {
    return int(fCodes.size());
}

QString TGTLanguageList::Code(int Index) const {
    return fCodes.value(Index);
}

QString TGTLanguageList::Name(int Index) const {
    return fNames.value(Index);
}

QString TGTLanguageList::getCode(const QString& Name) const {
    const qsizetype at = fNames.indexOf(Name);
    return at < 0 ? QString() : fCodes.at(at);
}

QString TGTLanguageList::getName(const QString& Code) const {
    const qsizetype at = fCodes.indexOf(Code);
    return at < 0 ? QString() : fNames.at(at);
}

TGTLanguageList& LanguageList() {
    static TGTLanguageList list(platform::DefaultInstance());
    return list;
}

} // namespace app
