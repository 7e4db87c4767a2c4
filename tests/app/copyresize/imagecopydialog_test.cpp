// The copy dialog: the example name as the template is edited, the slices' entries and hints, the
// coupled width and height, what OK writes back, and runs started from it.
#include "app/copyresize/imagecopydialog.h"

#include "app/copyresize/processproperties.h"
#include "app/copyresize/renameslice.h"
#include "app/copyresize/filetasks.h"
#include "app/copyresize/taskprogress.h"
#include "app/framework/elidedlabel.h"
#include "copydialogstep.h"
#include "common/qtprinters.h"
#include "copyfixture.h"
#include "../guiapp.h"
#include "../messageboxanswer.h"
#include "../testchild.h"
#include "platform/ui/gettext.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using copytest::Contents;
using copytest::MakePicture;
using copytest::Names;
using copytest::ReadPicture;

using copytest::TWhenShown;

// Chooses an entry of a slice's list as the user does, and waits for the slice to take its text.
void Choose(app::TRenameSliceFrame& Slice, int Entry, int SliceIndex) {
    emit Slice.cbSlice->activated(Entry);
    const QString expected = app::RenameSliceEntryText(Entry, SliceIndex);
    EXPECT_TRUE(apptest::WaitFor([&] { return Slice.Text() == expected; })) << Slice.Text().toStdString();
}

// The slice's whole text is in sight: with the cursor at its end (and the box painted, which is
// when it scrolls), the cursor stands the text's whole width from the box's left; a text cut by the
// box would have scrolled.
bool ShownWhole(const app::TRenameSliceFrame& Slice) {
    QLineEdit* edit = Slice.cbSlice->lineEdit();
    edit->end(false);
    edit->grab();
    const int end = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
    return end >= edit->fontMetrics().horizontalAdvance(edit->text());
}

class ImageCopyDialogTest : public copytest::CopyFolderTest {
protected:
    // The example file of the tests: IMG_0001.JPG taken 2014-08-26 10:30.
    QString Example(int Width = 40, int Height = 30) {
        const QString file = Path("src/IMG_0001.JPG");
        MakePicture(file, Width, Height, "2014:08:26 10:30:00");
        return file;
    }
};

TEST_F(ImageCopyDialogTest, ShowsTheExampleNameForTheDefaultTemplate) {
    app::TImageProcessProperties options;
    options.Rename().SetActive(true);
    options.LoadParams(Example());
    bool checked = false;
    TWhenShown step([&](app::TImageCopyDialog& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Copy images"));
        EXPECT_EQ(d.pg->currentIndex(), 1);
        EXPECT_EQ(d.pg->tabText(1), QStringLiteral("Rename"));
        EXPECT_EQ(d.lblRenameFile->text(), QStringLiteral("IMG_0001 - 2014-08-26-10-30 (1).JPG"));
        EXPECT_EQ(d.lblOriginalFile->text(), QStringLiteral("IMG_0001.JPG"));
        EXPECT_EQ(d.lblExt->text(), QStringLiteral(".JPG"));
        const char* texts[] = {"[Name]", " - [Date:YYYY-MM-DD-hh-mm]", " ([Counter])", ""};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(d.rs[i]->Text(), QString::fromLatin1(texts[i])) << i;
            EXPECT_EQ(d.rs[i]->lblHint->text(), app::RenameSliceHint(QString::fromLatin1(texts[i]))) << i;
            EXPECT_EQ(d.rs[i]->cbSlice->count(), 5) << i;
            EXPECT_TRUE(ShownWhole(*d.rs[i])) << i;
        }
        EXPECT_TRUE(d.cbRename->isChecked());
        EXPECT_FALSE(d.cbResize->isChecked());
        EXPECT_FALSE(d.cbNewFolder->isChecked());
        EXPECT_EQ(d.edWidth->value(), 40);
        EXPECT_EQ(d.edHeight->value(), 30);
        EXPECT_TRUE(d.cbConstrain->isChecked());
        EXPECT_EQ(d.edNewFolder->text(), QStringLiteral("2014-08-26"));
        // An edit that the user cancels changes nothing.
        Choose(*d.rs[0], 2, 0);
        d.btnCancel->click();
        checked = true;
    });
    EXPECT_FALSE(app::ShowImageCopyDialog(options, app::TImageActivePage::iapRename));
    EXPECT_TRUE(checked);
    EXPECT_EQ(options.Rename().Template(), QStringLiteral("[Name] - [Date:YYYY-MM-DD-hh-mm] ([Counter])"));
}

// A name of 250 bytes.
QString LongName() {
    const QString name = QStringLiteral("Holiday ") + QString(238, u'x') + QStringLiteral(".JPG");
    EXPECT_EQ(name.toUtf8().size(), 250);
    return name;
}

// The width of the screen a test child runs on, where it checks that it got it.
constexpr const char* kScreenWidthVariable = "GLIMMER_TEST_SCREEN_WIDTH";

// A photo with a name of 250 bytes leaves the dialog as wide as a usual name does, on the Rename
// page and on the Resize page (whose size the other pages share), with OK in it: the names are
// shortened in the middle, and the whole name is their tooltip.
TEST_F(ImageCopyDialogTest, ALongNameDoesNotWidenTheDialog) {
    // Run again on a screen of a given width by the test below.
    if (const int width = qEnvironmentVariableIntValue(kScreenWidthVariable); width > 0)
        ASSERT_EQ(QGuiApplication::primaryScreen()->geometry().width(), width);
    const QString name = LongName();
    const QString usual = Example(), file = Path(QStringLiteral("src/") + name);
    MakePicture(file, 40, 30, "2014:08:26 10:30:00");
    for (const app::TImageActivePage page : {app::TImageActivePage::iapRename, app::TImageActivePage::iapResize}) {
        SCOPED_TRACE(int(page));
        int usualWidth = 0;
        for (const QString& photo : {usual, file}) {
            app::TImageProcessProperties options;
            options.Rename().SetActive(true);
            options.LoadParams(photo);
            TWhenShown step([&](app::TImageCopyDialog& d) {
                if (photo == usual) {
                    usualWidth = d.frameGeometry().width();
                    d.btnCancel->click();
                    return;
                }
                EXPECT_EQ(d.frameGeometry().width(), usualWidth);
                EXPECT_TRUE(d.rect().contains(QRect(d.btnOK->mapTo(&d, QPoint(0, 0)), d.btnOK->size())));
                d.pg->setCurrentIndex(int(app::TImageActivePage::iapRename));
                QCoreApplication::processEvents();
                for (const app::TElidedLabel* label : {d.lblOriginalFile, d.lblRenameFile}) {
                    ASSERT_TRUE(label->text().startsWith(QStringLiteral("Holiday xxx")));
                    const QString shown = label->shownText();
                    EXPECT_TRUE(shown.startsWith(QStringLiteral("Holiday ")) && shown.endsWith(QStringLiteral(".JPG")) &&
                                shown.contains(QChar(0x2026)))
                        << shown.toStdString();
                    EXPECT_EQ(label->toolTip(), label->text());
                }
                EXPECT_EQ(d.lblOriginalFile->text(), name);
                d.btnOK->click();
            });
            app::ShowImageCopyDialog(options, page);
            ASSERT_TRUE(step.Shown());
        }
    }
}

// The same on a desktop-size screen, where a window may take much more room than the long name's
// dialog needs (two thirds of the width of a screen of 800 pixels would hide a widening): the test
// runs again in a child process whose offscreen screen is 1920 x 1080.
TEST_F(ImageCopyDialogTest, ALongNameDoesNotWidenTheDialogOnADesktopScreen) {
    const QString configuration = Path("screen.json");
    {
        QFile f(configuration);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"screens": [{"name": "desktop", "x": 0, "y": 0, "width": 1920, "height": 1080,
                     "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + configuration);
    environment.insert(QString::fromLatin1(kScreenWidthVariable), QStringLiteral("1920"));
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    apptest::StartTestChild(child, QStringLiteral("ImageCopyDialogTest.ALongNameDoesNotWidenTheDialog"), environment);
    ASSERT_TRUE(child.waitForStarted());
    ASSERT_TRUE(child.waitForFinished(300000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

// The dialog made wide, narrow, then wide again: a name that fits is shown whole without a
// tooltip; once the window narrows so that it is shortened, the whole name is its tooltip, and when
// it widens again so that the name fits, the tooltip goes.
void CheckTooltipAsTheWindowNarrows(app::TImageCopyDialog& d, const QString& Name) {
    const app::TElidedLabel* label = d.lblOriginalFile;
    ASSERT_EQ(label->text(), Name);
    const int narrow = d.width(), wide = d.width() + label->fontMetrics().horizontalAdvance(Name);
    for (const int width : {wide, narrow, wide}) {
        SCOPED_TRACE(width);
        const bool fits = width == wide;
        d.resize(width, d.height());
        ASSERT_TRUE(apptest::WaitFor([&] { return d.width() == width && (label->shownText() == Name) == fits; }))
            << d.width() << " " << label->width() << " " << label->shownText().toStdString();
        EXPECT_EQ(label->toolTip(), fits ? QString() : Name);
    }
}

TEST_F(ImageCopyDialogTest, ANameShortenedByANarrowerWindowGetsItsTooltip) {
    const QString name = LongName();
    const QString file = Path(QStringLiteral("src/") + name);
    MakePicture(file, 40, 30, "2014:08:26 10:30:00");
    app::TImageProcessProperties options;
    options.Rename().SetActive(true);
    options.LoadParams(file);
    TWhenShown step([&](app::TImageCopyDialog& d) {
        CheckTooltipAsTheWindowNarrows(d, name);
        d.btnCancel->click();
    });
    app::ShowImageCopyDialog(options, app::TImageActivePage::iapRename);
    ASSERT_TRUE(step.Shown());
}

// Each entry puts its text into the slice (a later slice joins on to the one before), shown whole,
// and the example follows.
TEST_F(ImageCopyDialogTest, ChoosingAnEntrySetsTheSliceAndTheExample) {
    struct Case {
        int Slice, Entry;
        const char* Text;
        const char* Example;
    };
    const Case cases[] = {
        {0, 2, "[Counter]", "1 - 2014-08-26-10-30 (1).JPG"},
        {1, 2, " ([Counter])", "IMG_0001 (1) (1).JPG"},
        {1, 0, " - [Name]", "IMG_0001 - IMG_0001 (1).JPG"},
        {0, 1, "[Date:YYYY-MM-DD-hh-mm]", "2014-08-26-10-30 - 2014-08-26-10-30 (1).JPG"},
        {3, 3, "your text", "IMG_0001 - 2014-08-26-10-30 (1)your text.JPG"},
        {2, 4, "", "IMG_0001 - 2014-08-26-10-30.JPG"},
        {3, 1, " - [Date:YYYY-MM-DD-hh-mm]", "IMG_0001 - 2014-08-26-10-30 (1) - 2014-08-26-10-30.JPG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        app::TImageProcessProperties options;
        options.LoadParams(Example());
        TWhenShown step([&](app::TImageCopyDialog& d) {
            Choose(*d.rs[c.Slice], c.Entry, c.Slice);
            EXPECT_EQ(d.rs[c.Slice]->Text(), QString::fromLatin1(c.Text));
            EXPECT_TRUE(ShownWhole(*d.rs[c.Slice]));
            EXPECT_EQ(d.rs[c.Slice]->lblHint->text(), app::RenameSliceHint(QString::fromLatin1(c.Text)));
            EXPECT_EQ(d.lblRenameFile->text(), QString::fromLatin1(c.Example));
            d.btnOK->click();
        });
        ASSERT_TRUE(app::ShowImageCopyDialog(options, app::TImageActivePage::iapRename));
        EXPECT_EQ(options.Rename().GetSlice(c.Slice).FTemplate, QString::fromLatin1(c.Text));
    }
}

// "Your text" puts words of the user's language into the name, not the English ones; the
// template's field names stay as they are.
TEST_F(ImageCopyDialogTest, YourTextIsInTheUsersLanguage) {
    struct Case {
        const char* Language;
        const char* Entry;
        const char* Text;
    } cases[] = {{"de", "Ihr Text", "Ihr Text"}, {"fr", "Votre texte", "votre texte"}};
    platform::TGnuGettext gettext(QStringLiteral(GLIMMER_LOCALE_DIR));
    const platform::TTranslationOverride translated(gettext);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Language);
        gettext.UseLanguage(QString::fromLatin1(c.Language));
        const QString text = QString::fromUtf8(c.Text);
        app::TImageProcessProperties options;
        options.LoadParams(Example());
        TWhenShown step([&](app::TImageCopyDialog& d) {
            EXPECT_EQ(d.rs[3]->cbSlice->itemText(3), QString::fromUtf8(c.Entry));
            Choose(*d.rs[3], 3, 3);
            EXPECT_EQ(d.rs[3]->Text(), text);
            EXPECT_EQ(d.lblRenameFile->text(), "IMG_0001 - 2014-08-26-10-30 (1)" + text + ".JPG");
            Choose(*d.rs[0], 0, 0);
            EXPECT_EQ(d.rs[0]->Text(), "[Name]");
            d.btnOK->click();
        });
        ASSERT_TRUE(app::ShowImageCopyDialog(options, app::TImageActivePage::iapRename));
        EXPECT_EQ(options.Rename().GetSlice(3).FTemplate, text);
    }
}

// Every hint shows whole under its slice, in English, German and French, its lines one under the
// other, whichever hint the slice showed first and however small its window is made: the label is
// as tall as its words need at the slice's width.
TEST(RenameSlice, EveryHintShowsWhole) {
    platform::TGnuGettext gettext(QStringLiteral(GLIMMER_LOCALE_DIR));
    const platform::TTranslationOverride translated(gettext);
    // Each slice text with the number of lines its hint has at least.
    const std::pair<const char*, int> texts[] = {
        {"[Name]", 3}, {" - [Date:YYYY-MM-DD-hh-mm]", 6}, {" ([Counter])", 3}, {"Urlaub", 1}, {"", 1}};
    for (const char* language : {"en", "de", "fr"}) {
        gettext.UseLanguage(QString::fromLatin1(language));
        for (const auto& [text, lines] : texts) {
            SCOPED_TRACE(std::string(language) + " " + text);
            app::TImageRenameProperties rename;
            app::TRenameSliceFrame slice;
            slice.Open(rename, 0);
            slice.show();
            slice.cbSlice->setEditText(QString::fromLatin1(text));
            slice.resize(1, 1);
            QCoreApplication::processEvents();
            const QLabel& hint = *slice.lblHint;
            EXPECT_GE(hint.height(), hint.heightForWidth(hint.width())) << hint.text().toStdString();
            EXPECT_GE(hint.heightForWidth(hint.width()), lines * hint.fontMetrics().lineSpacing());
        }
    }
}

TEST(RenameSlice, HintFollowsTheText) {
    struct Case {
        const char* Text;
        const char* HintStart;
    };
    const Case cases[] = {
        {"[Name]", "You can use the part of original name."},
        {" - [original name]", "You can use the part of original name."},
        {"[name:1,3][Date]", "You can use the part of original name."},  // the first match wins
        {"[DATE:YYYY]", "YYYY - year\nMM - month"},
        {" ([Counter:100])", "You can start counter from any value"},
        {"holiday", "Enter any text. If it will contain invalid characters"},
        {"[x]", "Enter any text."},
        {"   ", "Nothing. This part will not be used"},
        {"", "Nothing. This part will not be used"},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(app::RenameSliceHint(QString::fromLatin1(c.Text)).startsWith(QString::fromLatin1(c.HintStart)))
            << c.Text << " -> " << app::RenameSliceHint(QString::fromLatin1(c.Text)).toStdString();

    // Typing into the slice updates its hint.
    app::TImageRenameProperties rename;
    app::TRenameSliceFrame slice;
    slice.Open(rename, 3);
    EXPECT_EQ(slice.lblHint->text(), app::RenameSliceHint({}));
    slice.cbSlice->setEditText(QStringLiteral("[c"));
    EXPECT_EQ(slice.lblHint->text(), app::RenameSliceHint(QStringLiteral("[c")));
}

// With the proportions kept, either side follows the other by the first file's proportions; any
// change checks "Resize"; OK writes the sizes and the check boxes back.
TEST(ImageCopyDialog, CoupledWidthAndHeight) {
    struct Case {
        const char* Name;
        platform::TSize Original;
        bool Constrain;
        bool TypeWidth;
        int Typed;
        platform::TSize Expected;
    };
    const Case cases[] = {
        {"width", {4000, 3000}, true, true, 1000, {1000, 750}},
        {"height", {4000, 3000}, true, false, 300, {400, 300}},
        {"rounded", {3000, 2000}, true, true, 1000, {1000, 667}},
        {"not kept", {4000, 3000}, false, true, 1000, {1000, 3000}},
        {"no original size", {0, 0}, true, true, 1000, {1000, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        app::TImageProcessProperties options;
        options.Resize().SetOriginalSize(c.Original);
        options.Resize().SetMaintainAspectRatio(c.Constrain);
        TWhenShown step([&](app::TImageCopyDialog& d) {
            EXPECT_FALSE(d.cbResize->isChecked());
            EXPECT_EQ(d.imgConstrain->isVisible(), c.Constrain);
            (c.TypeWidth ? d.edWidth : d.edHeight)->setValue(c.Typed);
            EXPECT_EQ(d.edWidth->value(), c.Expected.cx);
            EXPECT_EQ(d.edHeight->value(), c.Expected.cy);
            EXPECT_TRUE(d.cbResize->isChecked());
            d.cbNewFolder->setChecked(true);
            d.edNewFolder->setText(QStringLiteral("small"));
            d.btnOK->click();
        });
        ASSERT_TRUE(app::ShowImageCopyDialog(options, app::TImageActivePage::iapResize));
        EXPECT_EQ(options.Resize().Size(), c.Expected);
        EXPECT_TRUE(options.Resize().Active());
        EXPECT_EQ(options.Resize().MaintainAspectRatio(), c.Constrain);
        EXPECT_FALSE(options.Rename().Active());
        EXPECT_TRUE(options.NewFolder().Active());
        EXPECT_EQ(options.NewFolder().Folder(), QStringLiteral("small"));
    }
}

// A run from the dialog: the choices made there decide the new folder, the names and the sizes;
// the copies leave the sources as they were.
TEST_F(ImageCopyDialogTest, RunStartedFromTheDialog) {
    const QStringList files{Example(1600, 1200), Path("src/IMG_0002.jpg")};
    MakePicture(files[1], 300, 200, "2014:08:27 09:00:00");
    const QByteArray before[] = {Contents(files[0]), Contents(files[1])};
    TWhenShown step([&](app::TImageCopyDialog& d) {
        EXPECT_EQ(d.pg->currentIndex(), 2);
        EXPECT_TRUE(d.cbNewFolder->isChecked());
        d.cbRename->setChecked(true);
        d.edWidth->setValue(800);
        d.btnOK->click();
    });
    EXPECT_TRUE(app::ProcessImages(app::TImageActivePage::iapNewFolder, files, Path("out"), app::TFilePlacement::Copy));
    const QString out = Path("out/2014-08-26/");
    ASSERT_EQ(Names(out), (QStringList{"IMG_0001 - 2014-08-26-10-30 (1).JPG", "IMG_0002 - 2014-08-27-09-00 (2).jpg"}));
    const copytest::TPictureSize first = ReadPicture(out + "IMG_0001 - 2014-08-26-10-30 (1).JPG");
    EXPECT_TRUE(first.Complete);
    EXPECT_EQ(first.Width, 800);
    EXPECT_EQ(first.Height, 600);
    EXPECT_EQ(Contents(out + "IMG_0002 - 2014-08-27-09-00 (2).jpg"), before[1]);  // already fits
    EXPECT_EQ(Contents(files[0]), before[0]);
    EXPECT_EQ(Contents(files[1]), before[1]);
}

// Files the run cannot place are named to the user with the reason; the rest are done.
TEST_F(ImageCopyDialogTest, FilesLeftOutAreShown) {
    const QStringList files{Example(), Path("src/b.jpg")};
    MakePicture(files[1], 20, 20);
    MakePicture(Path("out/b.jpg"), 10, 10);  // already there: never replaced
    const QByteArray kept = Contents(Path("out/b.jpg"));
    TWhenShown step([](app::TImageCopyDialog& d) {
        d.cbNewFolder->setChecked(false);
        d.cbRename->setChecked(false);
        d.btnOK->click();
    });
    EXPECT_TRUE(app::ProcessImages(app::TImageActivePage::iapResize, files, Path("out"), app::TFilePlacement::Copy));
    ASSERT_TRUE(apptest::WaitFor([] { return !apptest::ShownMessage(QStringLiteral("FileTaskFailed")).isEmpty(); }));
    const QString text = apptest::ShownMessage(QStringLiteral("FileTaskFailed"));
    EXPECT_TRUE(text.startsWith(QStringLiteral("1 file of 2 could not be processed:"))) << text.toStdString();
    EXPECT_TRUE(text.contains(files[1] + QStringLiteral(": A file of that name exists"))) << text.toStdString();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("FileTaskFailed")) w->close();
    EXPECT_EQ(Contents(Path("out/b.jpg")), kept);
    EXPECT_TRUE(QFile::exists(Path("out/") + QFileInfo(files[0]).fileName()));
}

// The failures are shown in a box that fits a small screen (1024 x 768): a file of a long name (248
// bytes) is named by its start and its end, and a long list is cut, saying how many it leaves out.
TEST_F(ImageCopyDialogTest, FailuresAreShownInABoxThatFitsTheScreen) {
    // Fails every file, with the reason a file of that name exists.
    class TFailingTask : public app::TCustomTask {
    public:
        using TCustomTask::TCustomTask;
        uint8_t ProcessFile(const QString& FileName) override {
            Fail(FileName, QStringLiteral("A file of that name exists"));
            return StepDone;
        }
    };
    const QString longName = QString(200, u'x') + QString(44, u'y') + ".jpg";
    QStringList many;
    for (int i = 0; i < 50; ++i) many << Path(QStringLiteral("src/IMG_%1.jpg").arg(i, 4, 10, QLatin1Char('0')));
    const struct {
        const char* Name;
        QStringList Files;
        QString Starts, Ends;
    } cases[] = {
        {"long name", {Path("src/") + longName}, "1 file of 1 could not be processed:\n" + Path("src/").left(20),
         "yyyyyyyyyy.jpg: A file of that name exists"},
        {"many files", many, "50 files of 50 could not be processed:\n" + many[0] + ": A file of that name exists\n",
         "\n" + many[19] + ": A file of that name exists\n... and 30 more files"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        app::TImageProcessProperties options;
        EXPECT_TRUE(app::RunFileTaskWithProgress(std::make_shared<TFailingTask>(c.Files, options)));
        const QString text = apptest::ShownMessage(QStringLiteral("FileTaskFailed"));
        EXPECT_TRUE(text.startsWith(c.Starts)) << text.toStdString();
        EXPECT_TRUE(text.endsWith(c.Ends)) << text.toStdString();
        QMessageBox* box = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QStringLiteral("FileTaskFailed") && w->isVisible()) box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        EXPECT_LE(box->sizeHint().width(), 1024) << box->sizeHint().width();
        EXPECT_LE(box->sizeHint().height(), 768) << box->sizeHint().height();
        delete box;
    }
}

TEST_F(ImageCopyDialogTest, CancelRunsNothing) {
    const QStringList files{Example(), Path("src/b.jpg")};
    MakePicture(files[1], 20, 20);
    const QStringList sources = Names(Path("src"));
    for (app::TFilePlacement placement : {app::TFilePlacement::Copy, app::TFilePlacement::Move}) {
        TWhenShown step([](app::TImageCopyDialog& d) {
            d.cbRename->setChecked(true);
            d.btnCancel->click();
        });
        EXPECT_FALSE(app::ProcessImages(app::TImageActivePage::iapRename, files, Path("src"), placement));
        EXPECT_EQ(Names(Path("src")), sources);
    }
}

// A run that would write scaled copies over the photos themselves asks once, naming how many, with
// Cancel as the button Enter presses;
// Cancel leaves every file as it was. Copies elsewhere, and pictures that already fit, ask nothing.
TEST_F(ImageCopyDialogTest, ReplacingOriginalsAsksFirst) {
    struct Case {
        const char* Name;
        QMessageBox::StandardButton Answer;  // NoButton: no question expected
        QString Destination;
        app::TFilePlacement Placement;
        int Width;  // of each photo scaled or asked about; small.jpg already fits
        QString Question;
    } cases[] = {
        {"cancel", QMessageBox::Cancel, "src", app::TFilePlacement::ScaleOrCopy, 0,
         "Replace 2 original photos with resized copies?"},
        {"ok", QMessageBox::Ok, "src", app::TFilePlacement::ScaleOrCopy, 100,
         "Replace 2 original photos with resized copies?"},
        {"rename command", QMessageBox::Ok, "src", app::TFilePlacement::Move, 100,
         "Replace 2 original photos with resized copies?"},
        {"elsewhere", QMessageBox::NoButton, "out", app::TFilePlacement::ScaleOrCopy, 100, ""},
        {"copy command", QMessageBox::NoButton, "src", app::TFilePlacement::Copy, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString folder = Path(QString::fromUtf8(c.Name)) + "/";
        const QStringList files{folder + "src/a.jpg", folder + "src/b.jpg", folder + "src/small.jpg"};
        MakePicture(files[0], 400, 300);
        MakePicture(files[1], 400, 300);
        MakePicture(files[2], 40, 30);
        QHash<QString, QByteArray> before;
        for (const QString& f : files) before[f] = Contents(f);
        TWhenShown step([](app::TImageCopyDialog& d) {
            d.cbRename->setChecked(false);
            d.cbNewFolder->setChecked(false);
            d.edWidth->setValue(100);
            d.btnOK->click();
        });
        auto answer = apptest::AnswerBox(QStringLiteral("ReplaceOriginalsConfirm"),
                                         c.Answer == QMessageBox::NoButton ? QMessageBox::Cancel : c.Answer);
        const bool ran = app::ProcessImages(app::TImageActivePage::iapResize, files, folder + c.Destination, c.Placement);
        ASSERT_TRUE(step.Shown());
        EXPECT_EQ(ran, c.Answer != QMessageBox::Cancel);
        EXPECT_EQ(answer->Seen, c.Answer == QMessageBox::NoButton ? 0 : 1);
        EXPECT_EQ(answer->Text, c.Question);
        if (answer->Seen) {
            EXPECT_EQ(answer->Default, QMessageBox::Cancel) << "Enter would give the originals away";
        }
        answer.reset();
        if (c.Width == 0) {
            for (const QString& f : files) EXPECT_EQ(Contents(f), before[f]) << f.toStdString();
        } else {
            const QString out = folder + c.Destination + "/";
            EXPECT_EQ(ReadPicture(out + "a.jpg").Width, c.Width);
            EXPECT_EQ(ReadPicture(out + "b.jpg").Width, c.Width);
        }
        EXPECT_EQ(Contents(files[2]), before[files[2]]);
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QStringLiteral("FileTaskFailed")) w->close();
    }
}

// A first file that is no picture leaves no size to scale to; OK keeps it so.
TEST(ImageCopyDialog, AnEmptySizeStaysEmpty) {
    app::TImageProcessProperties options;
    TWhenShown step([](app::TImageCopyDialog& d) { d.btnOK->click(); });
    ASSERT_TRUE(app::ShowImageCopyDialog(options, app::TImageActivePage::iapResize));
    EXPECT_EQ(options.Resize().Size(), (platform::TSize{0, 0}));
}

TEST(ImageCopyDialog, NoFilesShowsNoDialog) {
    EXPECT_FALSE(app::ProcessImages(app::TImageActivePage::iapResize, {}, QStringLiteral("/tmp"), app::TFilePlacement::Copy));
}

} // namespace
