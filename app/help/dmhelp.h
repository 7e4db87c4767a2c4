#pragma once
// The help menu: the help file, the choice of the interface language among the installed
// translations, the maker's web site and support mail, and "About". A window shows pmHelp where it
// likes; the language submenu is filled when the menu first opens.
//
// The help file is the application identifier + ".html" beside the executable, opened in the
// user's browser. Choosing another language switches the translation library and translates this
// menu again; windows already open keep their texts.
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QAction;
class QActionGroup;
class QMenu;

namespace platform {
class TGnuGettext;
}

namespace app {

class TGTLanguageList;

class TDataModuleHelp : public QObject {
public:
    // The program's menu: its translation instance and the executable's folder. A window as Owner
    // is also the parent of the menu.
    explicit TDataModuleHelp(QObject* Owner = nullptr);
    // A menu over another translation instance, with ProgramFolder in place of the executable's
    // folder (help file, language name catalogues); it lists the languages itself.
    TDataModuleHelp(platform::TGnuGettext& Gettext, const QString& ProgramFolder, QObject* Owner = nullptr);
    ~TDataModuleHelp() override;

    // Lists the languages in the submenu ("en" first, then by display name), the current one
    // checked; the submenu shows only when there is a choice.
    void FillLangMenu();

    // Shows the program's name and version.
    virtual void ShowAbout();

    // The help file's full name.
    QString HelpFile() const;

    // Opens a file or address with the user's default program; false when it could not.
    // Replaceable for tests.
    std::function<bool(const QString&)> OpenLink;

    QMenu* pmHelp = nullptr;
    QAction* miHelp = nullptr;
    QMenu* miLang = nullptr;
    QAction* miWriteUs = nullptr;
    QAction* miWebSite = nullptr;
    QAction* miFaceBook = nullptr;
    QAction* miAbout = nullptr;

private:
    void BuildMenu();
    void TranslateTexts();
    QString Tr(const char* Text) const;
    TGTLanguageList& Languages();
    // The library's current language as the menu knows it: the code of an item when one matches
    // the language exactly, otherwise its language part ("de" for "de_AT").
    QString CurrentLanguage() const;
    void LanguageClick(const QString& Code);
    // Opens Address; when that fails, tells the user where to go.
    void OpenAddress(const QString& Address);

    platform::TGnuGettext& FGettext;
    QString FProgramFolder;
    std::unique_ptr<TGTLanguageList> FOwnLanguages;  // for another translation instance
    QPointer<QMenu> FMenu;  // pmHelp, which a parent window may free first
    QActionGroup* FLangGroup = nullptr;
    bool FLangFilled = false;
};

} // namespace app
