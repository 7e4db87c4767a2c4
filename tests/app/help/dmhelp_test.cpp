// The help menu: the language submenu over the catalogues found in a locale folder, switching the
// language, the help file item, the maker's links and what the user sees when one cannot be
// opened.
#include "app/help/dmhelp.h"

#include "app/help/languagesex.h"
#include "tests/app/guiapp.h"
#include "platform/ui/gettext.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kBuiltLocale = QStringLiteral(GLIMMER_LOCALE_DIR);

// ShownMessage returns the first visible box of a name, so a box left open by an earlier step
// could answer for a later one. The widget list is a copy, so closing boxes does not disturb the
// loop.
void CloseMessages() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            box->close();
}

// A program folder whose "locale" holds the build's catalogues of the given languages and the two
// language-name tables.
class HelpMenuTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes Google Test skip the test body, so no test goes on without
    // its folder.
    void SetUp() override { ASSERT_TRUE(folder_.isValid()); }
    void TearDown() override {
        CloseMessages();
        // The module was built over *gettext_, so it goes first, while the translation instance
        // still exists.
        help_.reset();
    }

    // Each language's catalogue is the build's one of that language, or of Source when given.
    void Install(const QStringList& languages, const QString& source = {}) {
        const QString locale = folder_.filePath(QStringLiteral("locale"));
        auto catalogue = [](const QString& code) { return code + QStringLiteral("/LC_MESSAGES/default.mo"); };
        for (const QString& code : languages) {
            ASSERT_TRUE(QDir().mkpath(locale + QStringLiteral("/") + code + QStringLiteral("/LC_MESSAGES")));
            // For example, Install({"pt_BR"}, "de") copies de/LC_MESSAGES/default.mo to
            // pt_BR/LC_MESSAGES/default.mo. QFile::copy does not overwrite, so installing one
            // language twice in a test fails here.
            const QString from = kBuiltLocale + u'/' + catalogue(source.isEmpty() ? code : source);
            ASSERT_TRUE(QFile::copy(from, locale + u'/' + catalogue(code))) << code.toStdString();
        }
        // The tables are shared by all languages, and a second Install in the same test finds them
        // in place; copying again would fail.
        for (const char* table : {"/languagecodes.mo", "/languages.mo"})
            if (!QFile::exists(locale + table)) {
                ASSERT_TRUE(QFile::copy(kBuiltLocale + table, locale + table)) << table;
            }
    }

    // The module over its own translation instance in the given language, its submenu filled as
    // when the menu first opens.
    app::TDataModuleHelp& Help(const QString& language = QStringLiteral("en")) {
        // Each call replaces both objects, so a reference returned by an earlier call must not be
        // used afterwards. Catalogues and the help file have to be in the folder before the call
        // that should see them.
        gettext_ = std::make_unique<platform::TGnuGettext>(folder_.filePath(QStringLiteral("locale")));
        gettext_->UseLanguage(language);
        help_ = std::make_unique<app::TDataModuleHelp>(*gettext_, folder_.path());
        // Stands in for the desktop: the address is recorded and no browser or mail program
        // starts. openWorks_ is read at each call, so a test can make opening fail without
        // building the module again.
        help_->OpenLink = [this](const QString& address) {
            opened_ << address;
            return openWorks_;
        };
        // The tests never pop the menu up, so the signal that comes with opening it is emitted by
        // hand.
        emit help_->pmHelp->aboutToShow();
        return *help_;
    }

    // Ask again after every switch of language: the submenu is rebuilt then, and pointers from
    // before it are stale.
    QList<QAction*> LanguageItems() { return help_->miLang->actions(); }

    QAction* LanguageItem(const QString& code) {
        for (QAction* item : LanguageItems())
            if (item->objectName() == QStringLiteral("mi") + code)
                return item;
        // ASSERT macros return void and cannot be used in a function with a result, so a missing
        // item is recorded as a failure and answered with null.
        ADD_FAILURE() << "no item for " << code.toStdString();
        return nullptr;
    }

    // Answers the language code kept in the checked item's data, or an empty string when no item
    // is checked.
    QString Checked() {
        for (QAction* item : LanguageItems())
            if (item->isChecked())
                return item->data().toString();
        return {};
    }

    // Members are destroyed in reverse order, so the folder is removed only after the objects that
    // were given its path.
    QTemporaryDir folder_;
    std::unique_ptr<platform::TGnuGettext> gettext_;
    std::unique_ptr<app::TDataModuleHelp> help_;
    // Collects addresses over the whole test; a further Help call does not clear it.
    QStringList opened_;
    bool openWorks_ = true;
};

TEST_F(HelpMenuTest, ListsEnglishFirstThenTheCataloguesByName) {
    // English needs no catalogue to be listed. The other two tell the sort key apart: by code "de"
    // would precede "fr", but by English name French comes before German.
    Install({"fr", "de"});
    app::TDataModuleHelp& help = Help();
    QStringList captions, names;
    for (QAction* item : LanguageItems()) {
        captions << item->text();
        names << item->objectName();
        EXPECT_TRUE(item->isCheckable());
    }
    EXPECT_EQ(captions, (QStringList{"English (United States) / English", "French (France) / Français",
                                     "German (Germany) / Deutsch"}));
    EXPECT_EQ(names, (QStringList{"mien", "mifr", "mide"}));
    EXPECT_EQ(Checked(), "en");
    EXPECT_TRUE(help.miLang->menuAction()->isVisible());
    EXPECT_EQ(help.miLang->title(), "Language");
}

TEST_F(HelpMenuTest, ChoosingALanguageSwitchesAndTranslatesTheMenu) {
    Install({"fr", "de"});
    app::TDataModuleHelp& help = Help();

    // The language in use: nothing changes, the items stay.
    const QList<QAction*> before = LanguageItems();
    LanguageItem("en")->trigger();
    EXPECT_EQ(gettext_->GetCurrentLanguage(), "en");
    // Compares the action pointers, so a rebuild that produced equal-looking items would still
    // fail.
    EXPECT_EQ(LanguageItems(), before);
    EXPECT_EQ(help.miWriteUs->text(), "Write Us");

    // Starting from English, each row is a real change of language, and the last returns to
    // English to show that translated captions are also turned back.
    struct Case {
        const char* code;
        const char* writeUs;
        const char* language;
        const char* about;
    } cases[] = {{"de", "Schreiben Sie uns", "Sprache", "Über"},
                 {"fr", "Écrivez-nous", "Langue", "À propos"},
                 {"en", "Write Us", "Language", "About"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // The item is looked up anew in each round, because the previous switch replaced the
        // actions.
        LanguageItem(c.code)->trigger();
        EXPECT_EQ(gettext_->GetCurrentLanguage(), c.code);
        EXPECT_EQ(help.miWriteUs->text(), QString::fromUtf8(c.writeUs));
        EXPECT_EQ(help.miLang->title(), QString::fromUtf8(c.language));
        EXPECT_EQ(help.miAbout->text(), QString::fromUtf8(c.about));
        EXPECT_EQ(Checked(), c.code);
        EXPECT_EQ(LanguageItems().size(), 3);
        EXPECT_EQ(LanguageItems().first()->objectName(), "mien");
    }
    // The items of the rebuilt menus go once the event loop runs again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Unlike actions(), findChildren also sees actions that were taken out of the menu but are
    // still alive, so leftovers of the three switches would raise the count.
    EXPECT_EQ(help.miLang->findChildren<QAction*>().size(), 4);  // three items and the menu's own
}

TEST_F(HelpMenuTest, ChecksTheLanguageInUse) {
    Install({"fr", "de"});
    // Only the code matters here, so German content serves as the Brazilian catalogue.
    Install({"pt_BR"}, "de");
    // An exact match wins; otherwise the region is dropped, so "de_AT" checks "de". It does not
    // work the other way: "pt" does not pick "pt_BR" and ends at English, as does "it_IT", which
    // has no catalogue at all.
    const struct {
        const char* language;
        const char* checked;
    } cases[] = {{"de", "de"}, {"de_AT", "de"}, {"pt_BR", "pt_BR"}, {"pt", "en"}, {"it_IT", "en"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        Help(c.language);
        EXPECT_EQ(Checked(), c.checked);
    }
    // A regional catalogue: its code, named by its locale.
    QAction* brazilian = LanguageItem("pt_BR");
    ASSERT_NE(brazilian, nullptr);
    EXPECT_EQ(brazilian->text(), "Portuguese (Brazil) / pt_BR");

    // Choosing the language that is in use by its region does nothing.
    Help("de_AT");
    QAction* german = LanguageItem("de");
    ASSERT_NE(german, nullptr);
    german->trigger();
    // Still "de_AT": switching to the checked "de" would have lost the region.
    EXPECT_EQ(gettext_->GetCurrentLanguage(), "de_AT");
}

TEST_F(HelpMenuTest, NoChoiceWithoutCatalogues) {
    app::TDataModuleHelp& help = Help();
    // Without any locale folder English remains the sole item, and a submenu offering one language
    // is hidden.
    ASSERT_EQ(LanguageItems().size(), 1);
    EXPECT_EQ(Checked(), "en");
    EXPECT_FALSE(help.miLang->menuAction()->isVisible());
}

TEST_F(HelpMenuTest, HelpItemOnlyWithTheHelpFile) {
    {
        app::TDataModuleHelp& help = Help();
        EXPECT_FALSE(help.miHelp->isVisible());
        EXPECT_FALSE(help.miHelp->isEnabled());
        EXPECT_EQ(help.miHelp->shortcut(), QKeySequence(Qt::Key_F1));
    }
    const QString file = folder_.filePath(QStringLiteral("FernquillGlimmerlook.html"));
    // An empty file is enough, since only its presence counts.
    QFile html(file);
    ASSERT_TRUE(html.open(QIODevice::WriteOnly));
    html.close();
    app::TDataModuleHelp& help = Help();
    EXPECT_TRUE(help.miHelp->isVisible());
    EXPECT_TRUE(help.miHelp->isEnabled());
    help.miHelp->trigger();
    // The help file goes through the same OpenLink hook as the web links, as a plain path and not
    // as a file URL.
    EXPECT_EQ(opened_, QStringList{file});
}

TEST_F(HelpMenuTest, LinksOpenTheMakersAddressesOrTellWhereToGo) {
    Install({"de"});
    app::TDataModuleHelp& help = Help();
    EXPECT_FALSE(help.miFaceBook->isVisible());  // this product has no page there
    EXPECT_TRUE(help.miWriteUs->isVisible());
    EXPECT_TRUE(help.miWebSite->isVisible());

    help.miWriteUs->trigger();
    help.miWebSite->trigger();
    EXPECT_EQ(opened_, (QStringList{"mailto:support@brindleworks.example?subject=FernquillGlimmerlook",
                                    "https://www.brindleworks.example/FernquillGlimmerlook/"}));
    // The hook answered true for both links, so no warning may be showing.
    EXPECT_TRUE(apptest::ShownMessage("OpenLinkWarning").isEmpty());

    openWorks_ = false;
    // The trigger returns while the warning is still on screen, so the text can be read on the
    // next line; a box that blocked until closed would hang the test.
    help.miWebSite->trigger();
    EXPECT_EQ(apptest::ShownMessage("OpenLinkWarning"),
              "Please, open link \nhttps://www.brindleworks.example/FernquillGlimmerlook/\nfor more details");
    CloseMessages();

    // openWorks_ is still false, so this link fails too, now with the warning in the newly chosen
    // language.
    LanguageItem("de")->trigger();
    help.miWriteUs->trigger();
    EXPECT_EQ(apptest::ShownMessage("OpenLinkWarning"),
              QString::fromUtf8("Bitte öffnen Sie den Link \nmailto:support@brindleworks.example?subject="
                                "FernquillGlimmerlook\nfür weitere Informationen"));
}

TEST_F(HelpMenuTest, AboutNamesTheProgramAndItsVersion) {
    Help().miAbout->trigger();
    const QString text = apptest::ShownMessage("About");
    // Only the beginning is compared, which keeps the test independent of the version number.
    EXPECT_TRUE(text.startsWith("Fernquill Glimmerlook\nVersion ")) << text.toStdString();
}

TEST(LanguagesEx, LooksUpBetweenCodesAndLocales) {
    const app::TLanguagesEx& table = app::LanguagesEx();
    // A bare language stands for its main locale: "de" gives an id whose full name is "de_DE",
    // while "de_AT" keeps its own country.
    const struct {
        const char* name;
        const char* gettext;
        const char* language;
        const char* country;
        const char* display;
    } cases[] = {
        {"de", "de_DE", "de", "DE", "German (Germany)"},
        {"de_AT", "de_AT", "de", "AT", "German (Austria)"},
        {"en", "en_US", "en", "US", "English (United States)"},
        {"pt_BR", "pt_BR", "pt", "BR", "Portuguese (Brazil)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int id = table.GetGNUGetTextID(c.name);
        ASSERT_NE(id, 0);
        EXPECT_EQ(table.GetGNUGetTextNames(id), c.gettext);
        EXPECT_EQ(table.GetISO639NameFromID(id), c.language);
        EXPECT_EQ(table.GetISO3166NameFromID(id), c.country);
        EXPECT_EQ(table.NameFromLocaleID(id), c.display);
        // Looking up by language alone leads to the main locale: for the "de_AT" row both sides
        // are the id of "de", not that of "de_AT".
        EXPECT_EQ(table.GetIDFromFromISO639Name(c.language), table.GetGNUGetTextID(c.language));
        // The country is compared by name after the round trip, so the id found may belong to
        // another locale of that country.
        EXPECT_EQ(table.GetISO3166NameFromID(table.GetIDFromISO3166Name(c.country)), c.country);
    }
    // Zero means not found. A known language with an unknown country, "de_XX", does not fall back
    // to "de", and the upper-case "DE" is not taken for a language.
    for (const char* unknown : {"", "xx", "de_XX", "DE"}) {
        SCOPED_TRACE(unknown);
        EXPECT_EQ(table.GetGNUGetTextID(unknown), 0);
    }
    EXPECT_EQ(table.GetIDFromISO3166Name("XX"), 0);
    EXPECT_TRUE(table.GetGNUGetTextNames(0).isEmpty());
    EXPECT_TRUE(table.NameFromLocaleID(0).isEmpty());
    // An id that is not in the table gives an empty name, just as zero does.
    EXPECT_TRUE(table.GetISO639NameFromID(12345).isEmpty());
}

} // namespace
