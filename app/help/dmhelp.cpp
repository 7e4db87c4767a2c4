/*
 * Builds the help menu once, in the constructor, and sets its captions in a separate step that can
 * be repeated after a change of language. The language items are made when the menu first opens
 * and made again after a language is chosen. The action group holds the current items, and finding
 * the current language depends on them. The help file, web and mail entries all go through
 * OpenAddress, which falls back to a message when the address cannot be opened.
 */
#include "app/help/dmhelp.h"

#include "app/application.h"
#include "app/help/languagelist.h"
#include "app/help/productinfo.h"
#include "platform/ui/gettext.h"
#include "platform/ui/shellops.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>

#include <algorithm>
#include <vector>

namespace app {

namespace {

const QString kEnglish = QStringLiteral("en");

QMessageBox* ShowMessage(QMessageBox::Icon Icon, const QString& ObjectName, const QString& Text) {
    return OpenMessageBox(Icon, ObjectName, Text, QApplication::activeWindow());
}

} // namespace

TDataModuleHelp::TDataModuleHelp(QObject* Owner)
    : TDataModuleHelp(platform::CurrentInstance(), QCoreApplication::applicationDirPath(), Owner) {}

TDataModuleHelp::TDataModuleHelp(platform::TGnuGettext& Gettext, const QString& ProgramFolder, QObject* Owner)
    : QObject(Owner), OpenLink(&platform::ShellOpen), FGettext(Gettext), FProgramFolder(ProgramFolder) {
    // BuildMenu comes last because it already looks for the help file and translates, which needs
    // the folder and the translation instance.
    setObjectName(QStringLiteral("DataModuleHelp"));
    BuildMenu();
}

TDataModuleHelp::~TDataModuleHelp() {
    // If a parent window has freed the menu first, the pointer is null and the delete does
    // nothing. Without a parent widget this is what frees the menu.
    delete FMenu.data();
}

void TDataModuleHelp::BuildMenu() {
    pmHelp = new QMenu(qobject_cast<QWidget*>(parent()));
    FMenu = pmHelp;
    pmHelp->setObjectName(QStringLiteral("pmHelp"));

    miHelp = pmHelp->addAction(QString());
    miHelp->setObjectName(QStringLiteral("miHelp"));
    miHelp->setShortcut(QKeySequence(Qt::Key_F1));
    // Looked up only while the menu is built; a help file that appears later does not bring the
    // entry back.
    const bool hasHelp = QFileInfo(HelpFile()).isFile();
    miHelp->setVisible(hasHelp);
    miHelp->setEnabled(hasHelp);
    connect(miHelp, &QAction::triggered, this, [this] { OpenAddress(HelpFile()); });

    miLang = pmHelp->addMenu(QString());
    miLang->setObjectName(QStringLiteral("miLang"));
    miLang->menuAction()->setVisible(false);  // until filled with a choice
    // Owned by the submenu, so it goes with it. Being exclusive, it keeps at most one language
    // checked.
    FLangGroup = new QActionGroup(miLang);
    FLangGroup->setExclusive(true);

    pmHelp->addSeparator();
    miWriteUs = pmHelp->addAction(QString());
    miWriteUs->setObjectName(QStringLiteral("miWriteUs"));
    connect(miWriteUs, &QAction::triggered, this, [this] {
        OpenAddress(QStringLiteral("mailto:") + MakerSupportMail() + QStringLiteral("?subject=") + ApplicationId());
    });
    miWebSite = pmHelp->addAction(QString());
    miWebSite->setObjectName(QStringLiteral("miWebSite"));
    connect(miWebSite, &QAction::triggered, this,
            [this] { OpenAddress(MakerWebSite() + ApplicationId() + u'/'); });
    miFaceBook = pmHelp->addAction(QString());
    miFaceBook->setObjectName(QStringLiteral("miFaceBook"));
    miFaceBook->setVisible(ProductsOnSocialNetwork().contains(ApplicationId()));
    connect(miFaceBook, &QAction::triggered, this, [this] { OpenAddress(MakerSocialPage() + ApplicationId()); });

    pmHelp->addSeparator();
    miAbout = pmHelp->addAction(QString());
    miAbout->setObjectName(QStringLiteral("miAbout"));
    connect(miAbout, &QAction::triggered, this, [this] { ShowAbout(); });

    TranslateTexts();
    // Uses the signal of the outer menu, not of the submenu: the submenu's entry stays hidden
    // until it is filled, so the user could not open it to trigger the filling.
    connect(pmHelp, &QMenu::aboutToShow, this, [this] {
        if (!FLangFilled)
            FillLangMenu();
    });
}

// Sets captions only. The actions and their object names stay the same, so this can run after each
// change of language.
void TDataModuleHelp::TranslateTexts() {
    miHelp->setText(Tr("Help"));
    miLang->setTitle(Tr("Language"));
    miWriteUs->setText(Tr("Write Us"));
    miWebSite->setText(Tr("Web Site"));
    miFaceBook->setText(Tr("Find us on Facebook"));
    miAbout->setText(Tr("About"));
}

QString TDataModuleHelp::Tr(const char* Text) const {
    return FGettext.GetText(QString::fromUtf8(Text));
}

QString TDataModuleHelp::HelpFile() const {
    return FProgramFolder + u'/' + ApplicationId() + QStringLiteral(".html");
}

TGTLanguageList& TDataModuleHelp::Languages() {
    if (&FGettext == &platform::DefaultInstance())
        return LanguageList();
    // Made on first need, since reading the catalogues is wasted if the menu is never opened.
    if (!FOwnLanguages)
        FOwnLanguages = std::make_unique<TGTLanguageList>(FGettext);
    return *FOwnLanguages;
}

QString TDataModuleHelp::CurrentLanguage() const {
    // Returns the code in the spelling of the matching item, so that FillLangMenu can compare it
    // exactly. While the group is empty, the language part is the answer even for "pt_BR", which
    // gives "pt".
    const QString current = FGettext.GetCurrentLanguage();
    const QList<QAction*> items = FLangGroup->actions();
    for (QAction* item : items)
        if (item->data().toString().compare(current, Qt::CaseInsensitive) == 0)
            return item->data().toString();
    return current.section(u'_', 0, 0);
}

void TDataModuleHelp::FillLangMenu() {
    const QString locale = FProgramFolder + QStringLiteral("/locale/");
    // Bound before Languages() is called, because a list made there looks up its display names in
    // the "languages" domain at once.
    FGettext.BindTextDomainToFile(QStringLiteral("langcode"), locale + QStringLiteral("languagecodes.mo"));
    FGettext.BindTextDomainToFile(QStringLiteral("languages"), locale + QStringLiteral("languages.mo"));

    const TGTLanguageList& list = Languages();
    std::vector<int> order(size_t(list.Count()));
    for (int i = 0; i < list.Count(); ++i)
        order[size_t(i)] = i;
    // Sorts indexes rather than the list, so each code stays paired with its name. With German,
    // English and French at 0, 1 and 2 the order becomes 1, 2, 0.
    std::stable_sort(order.begin(), order.end(), [&list](int A, int B) {
        const bool englishA = list.Code(A) == kEnglish, englishB = list.Code(B) == kEnglish;
        if (englishA != englishB)
            return englishA;
        return list.Name(A).compare(list.Name(B), Qt::CaseInsensitive) < 0;
    });

    // The menu is rebuilt from the handler of one of its items: the old items go later.
    const QList<QAction*> old = FLangGroup->actions();
    for (QAction* item : old) {
        // Leaves the group at once, although it is deleted later, so that the current language and
        // the item count below come from the new items alone.
        FLangGroup->removeAction(item);
        miLang->removeAction(item);
        item->deleteLater();
    }
    for (int index : order) {
        const QString code = list.Code(index);
        // Two lookups: "langcode" turns the code into a text, and that text is the key in
        // "languages".
        const QString ownName = FGettext.DGetText(QStringLiteral("languages"), FGettext.DGetText(QStringLiteral("langcode"), code));
        QAction* item = miLang->addAction(list.Name(index) + QStringLiteral(" / ") + ownName);
        item->setObjectName(QStringLiteral("mi") + code);
        item->setCheckable(true);
        item->setData(code);
        FLangGroup->addAction(item);
        connect(item, &QAction::triggered, this, [this, code] { LanguageClick(code); });
    }
    // Asked only after the new items are in the group, as the answer is matched against them.
    const QString current = CurrentLanguage();
    const QList<QAction*> items = FLangGroup->actions();
    for (QAction* item : items)
        item->setChecked(item->data().toString() == current);
    // With no match the first item is checked, which is English when listed. setChecked does not
    // emit triggered, so marking an item never switches the language.
    if (!items.isEmpty() && !FLangGroup->checkedAction())
        items.first()->setChecked(true);
    miLang->menuAction()->setVisible(items.size() > 1);
    FLangFilled = true;
}

// Clicking the current language changes nothing. Otherwise the library switches first, because the
// captions and the check mark are both taken from it afterwards.
void TDataModuleHelp::LanguageClick(const QString& Code) {
    if (Code.compare(CurrentLanguage(), Qt::CaseInsensitive) == 0)
        return;
    FGettext.UseLanguage(Code);
    TranslateTexts();
    FillLangMenu();
}

void TDataModuleHelp::OpenAddress(const QString& Address) {
    // An empty OpenLink counts as a failure; calling it would throw.
    if (OpenLink && OpenLink(Address))
        return;
    qWarning("Could not open %s", qUtf8Printable(Address));
    ShowMessage(QMessageBox::Warning, QStringLiteral("OpenLinkWarning"),
                Tr("Please, open link ") + u'\n' + Address + u'\n' + Tr("for more details"));
}

void TDataModuleHelp::ShowAbout() {
    ShowMessage(QMessageBox::Information, QStringLiteral("About"), ApplicationTitle() + u'\n' + Tr("Version") + u' ' + ProductVersion());
}

} // namespace app
