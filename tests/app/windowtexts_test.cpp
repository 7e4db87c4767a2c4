// The main window as the user sees it in each language the program ships and at small sizes:
// every text shown comes from the language's catalogue, and no control of the browse page is cut
// off or drawn over another.
#include "app/application.h"
#include "app/browse/frimagebrowse.h"
#include "app/copyresize/imagecopydialog.h"
#include "app/filestore/imagefilestore.h"
#include "app/fmmain.h"
#include "app/framework/shelltreenotify.h"
#include "app/listview/xview.h"
#include "app/listview/xviewpaint.h"
#include "app/thumbnails/folderthumbnail.h"
#include "app/thumbnails/imagethumbnail.h"
#include "app/thumbnails/thumbnailtask.h"
#include "app/viewer/fmimageview.h"
#include "apptestutil.h"
#include "thumbfixture.h"
#include "platform/ui/folderchooser.h"
#include "platform/ui/gettext.h"
#include "platform/ui/qttexts.h"
#include "platform/ui/style.h"
#include "windowfixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

#include <memory>

namespace {

const QString kBuiltLocale = QStringLiteral(GLIMMER_LOCALE_DIR);
const QStringList kLanguages{QStringLiteral("en"), QStringLiteral("de"), QStringLiteral("fr")};

// A locale folder of its own holding the build's catalogues of the shipped languages.
const QString& LocaleFolder() {
    static QTemporaryDir folder;
    static const bool filled = [] {
        for (const QString& code : kLanguages.mid(1)) {
            const QString file = code + QStringLiteral("/LC_MESSAGES/default.mo");
            if (!QDir().mkpath(folder.filePath(code + QStringLiteral("/LC_MESSAGES"))) ||
                !QFile::copy(kBuiltLocale + u'/' + file, folder.filePath(file)))
                return false;
        }
        return true;
    }();
    EXPECT_TRUE(filled);
    static const QString path = folder.path();
    return path;
}

// The windows made while one lives speak Code, through a translation instance of the test's own.
class TInLanguage {
public:
    explicit TInLanguage(const QString& Code) : FGettext(LocaleFolder()) { FGettext.UseLanguage(Code); }

private:
    platform::TGnuGettext FGettext;
    platform::TTranslationOverride FUse{FGettext};
};

// A text the user sees and where it is.
struct TShownText {
    QString Where;
    QString Text;
};

void AddMenuTexts(const QString& Where, const QList<QAction*>& Actions, QList<TShownText>& Texts) {
    for (QAction* action : Actions) {
        if (action->isSeparator() || !action->isVisible()) continue;
        Texts.append({Where + u'>' + action->objectName(), action->text()});
        if (QMenu* menu = action->menu()) AddMenuTexts(Where + u'>' + action->text(), menu->actions(), Texts);
    }
}

// Every text the window shows in its controls, menus and list headers, in a fixed order (the
// order the window made them).
QList<TShownText> ShownTexts(QWidget& Window, app::TLayoutBrowseFrame& Page) {
    QList<TShownText> texts;
    for (QWidget* w : Window.findChildren<QWidget*>()) {
        if (!w->isVisibleTo(&Window)) continue;
        const QString where = QString::fromLatin1(w->metaObject()->className()) + u' ' + w->objectName();
        if (auto* button = qobject_cast<QAbstractButton*>(w)) texts.append({where, button->text()});
        if (auto* label = qobject_cast<QLabel*>(w)) texts.append({where, label->text()});
        if (auto* tabs = qobject_cast<QTabBar*>(w))
            for (int i = 0; i < tabs->count(); ++i)
                if (tabs->isTabVisible(i)) texts.append({where, tabs->tabText(i)});
        if (auto* bar = qobject_cast<QMenuBar*>(w)) AddMenuTexts(where, bar->actions(), texts);
    }
    AddMenuTexts(QStringLiteral("list popup"), Page.pmView->actions(), texts);
    const app::TEasyHeader& header = Page.View->Header();
    for (int i = 0; i < header.ColumnCount(); ++i)
        if (header.Columns(i)->Visible()) texts.append({QStringLiteral("list column"), header.Columns(i)->Caption()});
    return texts;
}

// Every text of Window's widgets, shown or on a page not shown yet, and of its menus: for
// dialogs and windows looked at before they are opened.
QList<TShownText> AllTexts(QWidget& Window) {
    QList<TShownText> texts{{QStringLiteral("title"), Window.windowTitle()}};
    for (QWidget* w : Window.findChildren<QWidget*>()) {
        const QString where = QString::fromLatin1(w->metaObject()->className()) + u' ' + w->objectName();
        if (auto* button = qobject_cast<QAbstractButton*>(w)) texts.append({where, button->text()});
        if (auto* label = qobject_cast<QLabel*>(w)) texts.append({where, label->text()});
        if (auto* tabs = qobject_cast<QTabBar*>(w))
            for (int i = 0; i < tabs->count(); ++i) texts.append({where, tabs->tabText(i)});
        if (auto* combo = qobject_cast<QComboBox*>(w))
            for (int i = 0; i < combo->count(); ++i) texts.append({where, combo->itemText(i)});
        if (auto* group = qobject_cast<QGroupBox*>(w)) texts.append({where, group->title()});
        if (auto* menu = qobject_cast<QMenu*>(w)) AddMenuTexts(where, menu->actions(), texts);
    }
    return texts;
}

// Texts that are the same in every language: sizes such as "64 x 64", numbers, the program's name.
bool LanguageNeutral(const QString& Text) {
    static const QRegularExpression size(QStringLiteral("^\\d+ x \\d+$"));
    static const QRegularExpression letter(QStringLiteral("\\p{L}"));
    return size.match(Text).hasMatch() || !letter.match(Text).hasMatch() || Text == app::ApplicationTitle();
}

// The controls a user reads or clicks. A control's own parts (a tab bar's scroll buttons) are
// not counted apart from it.
bool IsControl(const QWidget* W) {
    return qobject_cast<const QAbstractButton*>(W) || qobject_cast<const QLabel*>(W) ||
           qobject_cast<const QSlider*>(W) || qobject_cast<const QTabBar*>(W) || qobject_cast<const QMenuBar*>(W);
}

QList<QWidget*> VisibleControls(QWidget& Window) {
    QList<QWidget*> controls;
    for (QWidget* w : Window.findChildren<QWidget*>()) {
        if (!w->isVisible() || !IsControl(w)) continue;
        bool part = false;
        for (QWidget* a = w->parentWidget(); a && a != &Window; a = a->parentWidget()) part = part || IsControl(a);
        if (!part) controls.append(w);
    }
    return controls;
}

QRect InWindow(QWidget& Window, const QWidget* W) { return QRect(W->mapTo(&Window, QPoint(0, 0)), W->size()); }

std::string Describe(const QWidget* W) {
    QString text;
    if (auto* button = qobject_cast<const QAbstractButton*>(W)) text = button->text();
    if (auto* label = qobject_cast<const QLabel*>(W)) text = label->text();
    return (QString::fromLatin1(W->metaObject()->className()) + u' ' + W->objectName() + QStringLiteral(" \"") + text +
            u'"')
        .toStdString();
}

// Every visible control is as large as it asks to be, lies inside everything that holds it (nothing
// cuts it off), and covers no other control.
void ExpectNothingCutOrOverlapped(QWidget& Window) {
    const QList<QWidget*> controls = VisibleControls(Window);
    ASSERT_FALSE(controls.isEmpty());
    for (QWidget* c : controls) {
        const QSize wish = c->sizeHint();
        EXPECT_LE(wish.width(), c->width()) << Describe(c) << " is cut";
        EXPECT_LE(wish.height(), c->height()) << Describe(c) << " is cut";
        const QRect r = InWindow(Window, c);
        for (QWidget* a = c->parentWidget(); a; a = a == &Window ? nullptr : a->parentWidget())
            EXPECT_TRUE(InWindow(Window, a).contains(r)) << Describe(c) << " sticks out of " << Describe(a);
    }
    for (int i = 0; i < controls.size(); ++i)
        for (int j = i + 1; j < controls.size(); ++j)
            EXPECT_FALSE(InWindow(Window, controls[i]).intersects(InWindow(Window, controls[j])))
                << Describe(controls[i]) << " and " << Describe(controls[j]) << " overlap";
}

// Shown is what English shows, in language Code: a text may read as in English only where the
// language's catalogue translates it so ("Internet").
void ExpectTranslated(const QList<TShownText>& English, const QList<TShownText>& Shown, const QString& Code) {
    platform::TMoCatalog catalogue;
    ASSERT_TRUE(catalogue.LoadFromFile(LocaleFolder() + u'/' + Code + QStringLiteral("/LC_MESSAGES/default.mo")));
    ASSERT_EQ(Shown.size(), English.size());
    for (int i = 0; i < English.size(); ++i) {
        const QString& source = English[i].Text;
        if (LanguageNeutral(source) || Shown[i].Text != source) continue;
        EXPECT_EQ(catalogue.Lookup(source), source)
            << English[i].Where.toStdString() << ": \"" << source.toStdString() << "\" is not translated";
    }
}

// What Texts shows in English, then in every other language, each compared with English.
void ExpectEveryLanguageTranslates(const std::function<QList<TShownText>()>& Texts) {
    QList<TShownText> english;
    {
        TInLanguage language(QStringLiteral("en"));
        english = Texts();
    }
    ASSERT_GT(english.size(), 30);
    for (const QString& code : kLanguages.mid(1)) {
        SCOPED_TRACE(code.toStdString());
        TInLanguage language(code);
        ExpectTranslated(english, Texts(), code);
    }
}

class WindowTextsTest : public apptest::TWindowTest {
protected:
    static void SetUpTestSuite() {
        TWindowTest::SetUpTestSuite();
        LocaleFolder();
    }
    void SetUp() override {
        TWindowTest::SetUp();
        app::InitThumbnails();
        app::FolderThumbnailClass = &app::TImageFolderThumbnail::Make;
        app::FileStoreClass = &app::TImageFileStore::Make;
        oldSheet_ = qApp->styleSheet();
        ASSERT_TRUE(platform::TrySetStyle(QStringLiteral("Carbon")));
        for (const char* name : {"IMG_0001.jpg", "IMG_0002.jpg", "a photo with a rather long name.jpg"}) {
            auto bmp = apptest::SolidBitmap(300, 200, 90, 140, 200);
            ASSERT_TRUE(apptest::SaveBitmap(*bmp, root_ + u'/' + QString::fromLatin1(name)));
        }
    }
    void TearDown() override {
        form_.reset();
        qApp->setStyleSheet(oldSheet_);
        app::FileStoreClass = nullptr;
        app::FolderThumbnailClass = nullptr;
        app::FinalizeThumbnails();
        TWindowTest::TearDown();
    }

    // The main window, made in the current language at the given size, showing the test's folder.
    app::TMainForm& Window(QSize Size) {
        form_.reset();
        form_ = std::make_unique<app::TMainForm>();
        form_->show();
        // Not maximized, as a new main window starts.
        form_->setWindowState(Qt::WindowNoState);
        form_->resize(Size);
        // Through the tree, so that no folder of its own choice replaces the test's later.
        common::MessageBus().Send(app::TShellTreePath{root_ + u'/'});
        EXPECT_TRUE(apptest::WaitFor(
            [this] { return Page().LastFolder() == root_ + u'/' && Page().View->ItemCount() == 3; }));
        QApplication::processEvents();
        EXPECT_EQ(form_->size(), Size);
        return *form_;
    }
    app::TImageBrowseFrame& Page() { return *dynamic_cast<app::TImageBrowseFrame*>(form_->CurrentFrame()); }

    std::unique_ptr<app::TMainForm> form_;
    QString oldSheet_;
};

TEST_F(WindowTextsTest, EveryTextTheUserSeesComesFromTheLanguagesCatalogue) {
    const auto texts = [this] {
        app::TMainForm& window = Window({900, 600});
        // The status line with a selection, and the report columns.
        Page().View->Items(0)->SetSelected(true);
        Page().btnList->click();
        QApplication::processEvents();
        return ShownTexts(window, Page());
    };
    ExpectEveryLanguageTranslates(texts);
}

TEST_F(WindowTextsTest, NoControlIsCutOffOrOverlappedInASmallWindow) {
    for (const QSize size : {QSize(900, 600), QSize(600, 400)})
        for (const QString& code : kLanguages) {
            SCOPED_TRACE(QStringLiteral("%1 at %2 x %3").arg(code).arg(size.width()).arg(size.height()).toStdString());
            TInLanguage language(code);
            app::TMainForm& window = Window(size);
            QTabWidget& tools = *Page().pgToolbar;
            for (int tab = 0; tab < tools.count(); ++tab) {
                if (!tools.isTabVisible(tab)) continue;
                SCOPED_TRACE(tools.tabText(tab).toStdString());
                tools.setCurrentIndex(tab);
                QApplication::processEvents();
                ExpectNothingCutOrOverlapped(window);
            }
        }
}

TEST_F(WindowTextsTest, TheCopyDialogAndTheViewerComeFromTheLanguagesCatalogue) {
    const auto texts = [] {
        QList<TShownText> all;
        app::TImageCopyDialog dialog;
        all += AllTexts(dialog);
        app::TImageViewForm viewer;
        all += AllTexts(viewer);
        return all;
    };
    ExpectEveryLanguageTranslates(texts);
}

TEST_F(WindowTextsTest, TheListShowsWholeNamesWhileItHasRoom) {
    Window({900, 600});
    Page().btnList->click();
    QApplication::processEvents();
    app::TxView& list = *Page().View;
    const app::TReportTextWidths measure(&list);
    ASSERT_GT(list.Header().ColumnCount(), 1);
    for (int c = 0; c < list.Header().ColumnCount(); ++c) {
        app::TEasyColumn* column = list.Header().Columns(c);
        EXPECT_GE(column->Width(), measure.Title(column->Caption())) << column->Caption().toStdString();
        for (int i = 0; i < list.ItemCount(); ++i) {
            const QString text = list.CellText(list.Items(i), column, list.Items(i)->Captions(c));
            EXPECT_GE(column->Width(), measure.Cell(text)) << text.toStdString() << " is cut";
        }
    }
}

TEST_F(WindowTextsTest, MessageBoxButtonsSpeakTheLanguage) {
    // As the program installs it: Qt's button texts come from the program's catalogues.
    platform::TQtTextTranslator qtTexts;
    QCoreApplication::installTranslator(&qtTexts);
    struct Case {
        const char* code;
        const char* question;
        const char* yes;
        const char* no;
        const char* deleteKey;  // as menus show the shortcut
    };
    for (const Case& c : {Case{"de", "Diese 2 Dateien in den Papierkorb verschieben?", "&Ja", "&Nein", "Entf"},
                          Case{"fr", "Mettre ces 2 fichiers à la corbeille\u00a0?", "&Oui", "&Non", "Suppr"}}) {
        SCOPED_TRACE(c.code);
        TInLanguage language(QString::fromLatin1(c.code));
        Window({900, 600});
        Page().View->Items(0)->SetSelected(true);
        Page().View->Items(1)->SetSelected(true);
        Page().miDeleteClick();
        QMessageBox* box = nullptr;
        ASSERT_TRUE(apptest::WaitFor([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == "DeleteConfirm" && w->isVisible()) box = qobject_cast<QMessageBox*>(w);
            return box != nullptr;
        }));
        EXPECT_EQ(box->text(), QString::fromUtf8(c.question));
        EXPECT_EQ(box->button(QMessageBox::Yes)->text(), QString::fromUtf8(c.yes));
        EXPECT_EQ(box->button(QMessageBox::No)->text(), QString::fromUtf8(c.no));
        EXPECT_EQ(Page().miDelete->shortcut().toString(QKeySequence::NativeText), QString::fromUtf8(c.deleteKey));
        box->button(QMessageBox::No)->click();  // nothing is deleted
        QApplication::processEvents();
    }
    QCoreApplication::removeTranslator(&qtTexts);
    EXPECT_EQ(QDir(root_).entryList(QDir::Files).size(), 3);
}

} // namespace

namespace {

// The folder chooser is Qt's own dialog: its labels and buttons come from Qt's translations, in
// the program's language, and stay Qt's English where the language is English.
TEST_F(WindowTextsTest, TheFolderChooserSpeaksTheLanguage) {
    platform::TQtTextTranslator qtTexts;
    QCoreApplication::installTranslator(&qtTexts);
    struct Case {
        const char* code;
        const char* lookIn;
        const char* fileType;
    };
    for (const Case& c : {Case{"en", "Look in:", "Files of type:"}, Case{"de", "Suchen in:", "Dateien des Typs:"},
                          Case{"fr", "Voir dans :", "Fichiers de type :"}}) {
        SCOPED_TRACE(c.code);
        TInLanguage language(QString::fromLatin1(c.code));
        const std::unique_ptr<QFileDialog> chooser(platform::NewFolderChooser(nullptr, QStringLiteral("Zielordner"), root_));
        const QLabel* lookIn = chooser->findChild<QLabel*>(QStringLiteral("lookInLabel"));
        const QLabel* fileType = chooser->findChild<QLabel*>(QStringLiteral("fileTypeLabel"));
        ASSERT_TRUE(lookIn && fileType);
        EXPECT_EQ(lookIn->text(), QString::fromUtf8(c.lookIn));
        EXPECT_EQ(fileType->text(), QString::fromUtf8(c.fileType));
    }
    QCoreApplication::removeTranslator(&qtTexts);
}

} // namespace
