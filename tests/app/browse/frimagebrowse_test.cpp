// The image browse page: the status text under the list, its tool buttons, and the rename and
// resize commands over the marked pictures, after which the list shows the folder as it now is.
#include "app/browse/frimagebrowse.h"
#include "app/browse/sharingcommands.h"

#include "app/browse/filetree.h"
#include "app/browse/frimagefoldertree.h"
#include "app/listview/easyselection.h"
#include "app/listview/xview.h"
#include "app/thumbnails/folderthumbnail.h"
#include "app/thumbnails/thumbnailtask.h"
#include "app/apptestutil.h"
#include "app/copyresize/copydialogstep.h"
#include "app/copyresize/copyfixture.h"
#include "app/copyresize/heldcopyrun.h"
#include "app/messageboxanswer.h"
#include "app/copyresize/renameslice.h"
#include "app/viewer/fmimageview.h"
#include "app/viewer/frimageview.h"
#include "app/viewer/imageview.h"
#include "app/windowfixture.h"
#include "common/qtprinters.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest/QTest>

#include "platform/ui/gettext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using apptest::MakeFolder;
using apptest::WaitFor;
using copytest::Names;

// Makes a folder's permissions count on this thread also for the super-user (tests may run as
// root): drops the rights to read and enter any folder while it lives.
class TFolderPermissionsApply {
public:
    TFolderPermissionsApply() {
        ::syscall(SYS_capget, &header_, saved_);
        __user_cap_data_struct dropped[2];
        std::memcpy(dropped, saved_, sizeof dropped);
        for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) dropped[cap / 32].effective &= ~(1u << (cap % 32));
        ::syscall(SYS_capset, &header_, dropped);
    }
    ~TFolderPermissionsApply() { ::syscall(SYS_capset, &header_, saved_); }
    TFolderPermissionsApply(const TFolderPermissionsApply&) = delete;
    TFolderPermissionsApply& operator=(const TFolderPermissionsApply&) = delete;

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};  // 0: this thread
    __user_cap_data_struct saved_[2]{};
};

class ImageBrowsePageTest : public apptest::TWindowTest {
protected:
    void SetUp() override {
        TWindowTest::SetUp();
        app::InitThumbnails();
        app::FolderThumbnailClass = &app::TImageFolderThumbnail::Make;
        page_ = std::make_unique<app::TImageBrowseFrame>();
        page_->resize(1100, 700);
        page_->show();
    }
    void TearDown() override {
        page_.reset();
        app::FolderThumbnailClass = nullptr;
        app::FinalizeThumbnails();
        TWindowTest::TearDown();
    }

    // A folder of small pictures named by Names.
    QString PictureFolder(const QString& Name, const QStringList& Pictures) {
        const QString folder = MakeFolder(root_ + "/" + Name);
        for (const QString& picture : Pictures) copytest::MakePicture(folder + "/" + picture, 16, 12, "2014:08:26 10:30:00");
        return folder;
    }
    // Chooses the folder in the page's tree, as the user does, and waits until the list shows it.
    void Open(const QString& Folder) {
        common::MessageBus().Send(app::TShellTreePath{Folder});
        ASSERT_TRUE(WaitFor([&] { return page_->LastFolder() == Folder + "/"; })) << Folder.toStdString();
    }
    app::TEasyItem* Item(const QString& Folder, const QString& Name) { return page_->FindItem(Folder + "/" + Name); }
    // The file names the list shows, sorted.
    QStringList Listed() {
        QStringList names;
        for (app::TEasyItem* i = page_->View->ItemCount() ? page_->View->Items(0) : nullptr; i; i = page_->View->NextItem(i))
            names << app::TLayoutBrowseFrame::EntryCaption(app::TLayoutBrowseFrame::ItemFileName(i));
        names.sort();
        return names;
    }
    QString Info() const { return page_->lblInfo->text(); }

    copytest::TImagingInUse imaging_;
    std::unique_ptr<app::TImageBrowseFrame> page_;
};

TEST_F(ImageBrowsePageTest, TheTreeOffersTheImageCommandsAndTheToolsTabHoldsTheImageTools) {
    EXPECT_NE(dynamic_cast<app::TImageShellTreeFrame*>(page_->ShellTreeFrame), nullptr);
    QWidget* tools = page_->btnRename->parentWidget();
    ASSERT_EQ(page_->btnResize->parentWidget(), tools);
    ASSERT_EQ(page_->btnSlideShow->parentWidget(), tools);
    QLayout* row = tools->layout();
    EXPECT_EQ(row->indexOf(page_->btnResize), 0);
    EXPECT_EQ(row->indexOf(page_->btnRename), 1);
    EXPECT_EQ(row->indexOf(page_->btnSlideShow), 2);
    EXPECT_EQ(page_->btnResize->text(), "Resize");
    EXPECT_EQ(page_->btnSlideShow->text(), "SlideShow");
    EXPECT_TRUE(page_->btnResize->isEnabled());
    EXPECT_TRUE(page_->btnRename->isEnabled());
    EXPECT_TRUE(page_->btnSlideShow->isEnabled());
    EXPECT_EQ(page_->pgToolbar->tabText(page_->pgToolbar->indexOf(tools)), "Tools");
    // No e-mail or sharing command was installed: the "Internet" tab is not shown.
    QStringList tabs;
    for (int i = 0; i < page_->pgToolbar->count(); ++i)
        if (page_->pgToolbar->isTabVisible(i)) tabs << page_->pgToolbar->tabText(i);
    EXPECT_EQ(tabs, (QStringList{"View", "File", "Selection", "Tools"}));
}

// The "Internet" buttons exist for the commands the program installed, hand them the marked files,
// and Twitter only the focused photo.
TEST_F(ImageBrowsePageTest, InternetButtonsHandTheMarkedPhotosToTheInstalledCommands) {
    QStringList mailed, facebook, flickr, tweeted;
    app::TSharingCommands& commands = app::SharingCommands();
    const app::TSharingCommands saved = commands;
    const auto restore = qScopeGuard([&] { commands = saved; });
    commands.SendEMail = [&](const QStringList& Files) { mailed = Files; };
    commands.PostToFacebook = [&](const QStringList& Files) { facebook = Files; };
    commands.PostToFlickr = [&](const QStringList& Files) { flickr = Files; };
    commands.PostToTwitter = [&](const QString& File) { tweeted << File; };
    page_ = std::make_unique<app::TImageBrowseFrame>();
    page_->resize(1100, 700);
    page_->show();

    QWidget* internet = page_->btnEMail->parentWidget();
    EXPECT_TRUE(page_->pgToolbar->isTabVisible(page_->pgToolbar->indexOf(internet)));
    const QList<QToolButton*> row{page_->btnEMail, page_->btnFlickr, page_->btnPicasa, page_->btnFacebook,
                                  page_->btnTwitter};
    QStringList shown;
    for (int i = 0; i < row.size(); ++i) {
        EXPECT_EQ(internet->layout()->indexOf(row[i]), i);
        if (!row[i]->isHidden()) shown << row[i]->text();
    }
    EXPECT_EQ(shown, (QStringList{"E-Mail", "Flickr", "Facebook", "Twitter"}));  // no Picasa command

    const QString folder = PictureFolder("trip", {"a.jpg", "b.jpg", "c.jpg"});
    Open(folder);
    page_->btnTwitter->click();  // nothing focused: nothing posted
    EXPECT_TRUE(tweeted.isEmpty());
    Item(folder, "a.jpg")->SetSelected(true);
    Item(folder, "c.jpg")->SetSelected(true);
    page_->View->Selection().SetFocusedItem(Item(folder, "b.jpg"));
    page_->btnEMail->click();
    page_->btnFacebook->click();
    page_->btnTwitter->click();
    const QStringList marked{folder + "/a.jpg", folder + "/c.jpg"};
    EXPECT_EQ(mailed, marked);
    EXPECT_EQ(facebook, marked);
    EXPECT_TRUE(flickr.isEmpty());
    EXPECT_EQ(tweeted, QStringList{folder + "/b.jpg"});
}

// The text counts the items and, while any is selected, the marked ones (checked or selected):
// exactly the files the commands act on.
TEST_F(ImageBrowsePageTest, StatusText) {
    const QString empty = MakeFolder(root_ + "/empty");
    QStringList pictures;
    for (int i = 1; i <= 25; ++i) pictures << QStringLiteral("p%1.jpg").arg(i, 2, 10, QLatin1Char('0'));
    const QString many = PictureFolder("many", pictures);
    Open(empty);
    EXPECT_EQ(Info(), "0 images");
    // A folder the user may not read says so.
    const QString locked = PictureFolder("locked", {"a.jpg"});
    {
        TFolderPermissionsApply permissions;
        ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0), 0);
        Open(locked);
        EXPECT_EQ(Info(), "This folder cannot be read.");
        ::chmod(QFile::encodeName(locked).constData(), 0755);
    }
    Open(many);
    EXPECT_EQ(Info(), "25 images");

    const auto item = [&](int i) { return Item(many, pictures[i]); };
    struct Step {
        std::function<void()> Do;
        QString Text;
    } steps[] = {
        {[&] { for (int i : {0, 5, 9}) item(i)->SetSelected(true); }, "25 images, 3 selected"},
        {[&] { item(5)->SetChecked(true); item(12)->SetChecked(true); }, "25 images, 4 selected"},
        {[&] { item(20)->SetChecked(true); }, "25 images, 5 selected"},
        {[&] { item(0)->SetSelected(false); }, "25 images, 4 selected"},  // it was only selected
        {[&] { page_->View->Selection().ClearAll(); }, "25 images"},
        {[&] { for (int i : {5, 12, 20}) item(i)->SetChecked(false); item(3)->SetSelected(true); }, "25 images, 1 selected"},
    };
    for (const Step& s : steps) {
        s.Do();
        EXPECT_EQ(Info(), s.Text);
        if (page_->View->Selection().Count() > 0) {
            EXPECT_EQ(Info().section(u' ', 2, 2).toInt(), page_->SelectedFiles().size());
        }
    }
    const QString one = PictureFolder("one", {"a.jpg"});
    Open(one);
    Item(one, "a.jpg")->SetSelected(true);
    EXPECT_EQ(Info(), "1 image, 1 selected");
}

// Counts take the language's plural forms: German has one for 1 and one for every other count,
// French counts 0 as one.
TEST_F(ImageBrowsePageTest, StatusTextCountsInTheUsersLanguage) {
    const QString one = PictureFolder("one", {"a.jpg"});
    const QString two = PictureFolder("two", {"a.jpg", "b.jpg"});
    const QString empty = MakeFolder(root_ + "/empty");
    struct Case {
        const char* language;
        QString folder;
        int selected;
        QString text;
    } cases[] = {
        {"de", one, 1, QStringLiteral("1 Bild, 1 ausgewählt")},
        {"de", two, 2, QStringLiteral("2 Bilder, 2 ausgewählt")},
        {"de", empty, 0, QStringLiteral("0 Bilder")},
        {"fr", one, 1, QString::fromUtf8("1 image, 1 sélectionnée")},
        {"fr", two, 2, QString::fromUtf8("2 images, 2 sélectionnées")},
        {"fr", empty, 0, QStringLiteral("0 image")},
    };
    platform::TGnuGettext gettext(QStringLiteral(GLIMMER_LOCALE_DIR));
    const platform::TTranslationOverride translated(gettext);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + c.text.toStdString());
        gettext.UseLanguage(QString::fromLatin1(c.language));
        Open(c.folder);
        for (int i = 0; i < c.selected; ++i) page_->View->Items(i)->SetSelected(true);
        EXPECT_EQ(Info(), c.text);
    }
}

TEST_F(ImageBrowsePageTest, RenameAndResizeWithNothingMarkedDoNothing) {
    const QString folder = PictureFolder("trip", {"a.jpg", "b.jpg"});
    Open(folder);
    for (QToolButton* button : {page_->btnRename, page_->btnResize}) {
        copytest::TWhenShown step([](app::TImageCopyDialog& d) { d.btnCancel->click(); });
        button->click();
        EXPECT_FALSE(step.Shown());
    }
    EXPECT_EQ(Names(folder), (QStringList{"a.jpg", "b.jpg"}));
    EXPECT_FALSE(page_->Modified());
}

// Rename moves the marked pictures to their new names in their folder; the list then shows them so.
// A marked folder is no picture: it keeps its name and the pictures stay in their folder.
TEST_F(ImageBrowsePageTest, RenameRenamesTheMarkedFilesAndTheListShowsTheNewNames) {
    const QString folder = PictureFolder("trip", {"a.jpg", "b.jpg", "c.jpg"});
    MakeFolder(folder + "/album");
    Open(folder);
    Item(folder, "album/")->SetSelected(true);
    Item(folder, "a.jpg")->SetSelected(true);
    Item(folder, "c.jpg")->SetChecked(true);
    int shownPage = -1;
    copytest::TWhenShown step([&](app::TImageCopyDialog& d) {
        shownPage = d.pg->currentIndex();
        d.btnOK->click();
    });
    page_->btnRename->click();
    EXPECT_EQ(shownPage, 1);
    const QStringList renamed{"a - 2014-08-26-10-30 (1).jpg", "b.jpg", "c - 2014-08-26-10-30 (2).jpg"};
    EXPECT_EQ(Names(folder), renamed);
    EXPECT_TRUE(QFileInfo(folder + "/album").isDir());
    const QStringList listed{"a - 2014-08-26-10-30 (1).jpg", "album/", "b.jpg", "c - 2014-08-26-10-30 (2).jpg"};
    ASSERT_TRUE(WaitFor([&] { return Listed() == listed; })) << Listed().join(", ").toStdString();
    EXPECT_EQ(page_->LastFolder(), folder + "/");
    EXPECT_EQ(Info(), "4 images");
}

// A checked photo keeps its check under its new name; a photo whose rename fails keeps its own, and
// the file already holding the name it wanted does not take it.
TEST_F(ImageBrowsePageTest, RenameKeepsTheChecksOfTheRenamedPhotos) {
    struct Case {
        const char* name;
        const char* checked;      // of a.jpg and b.jpg; the other is only selected
        const char* text;         // the first slice's text, the others empty; null: the dialog as it opens
        QStringList listed;       // after the run
        QStringList checkedAfter;
    } cases[] = {
        {"both renamed, a checked", "a.jpg", nullptr,
         {"a - 2014-08-26-10-30 (1).jpg", "b - 2014-08-26-10-30 (2).jpg"}, {"a - 2014-08-26-10-30 (1).jpg"}},
        {"both renamed, b checked", "b.jpg", nullptr,
         {"a - 2014-08-26-10-30 (1).jpg", "b - 2014-08-26-10-30 (2).jpg"}, {"b - 2014-08-26-10-30 (2).jpg"}},
        // one name for both: a (first by name) takes it, b's rename fails
        {"the second fails, a checked", "a.jpg", "same", {"b.jpg", "same.jpg"}, {"same.jpg"}},
        {"the second fails, b checked", "b.jpg", "same", {"b.jpg", "same.jpg"}, {"b.jpg"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = PictureFolder(QString::fromLatin1(c.name).replace(u' ', u'_'), {"a.jpg", "b.jpg"});
        Open(folder);
        for (const char* name : {"a.jpg", "b.jpg"}) {
            if (std::strcmp(name, c.checked) == 0)
                Item(folder, name)->SetChecked(true);
            else
                Item(folder, name)->SetSelected(true);
        }
        copytest::TWhenShown step([&](app::TImageCopyDialog& d) {
            if (c.text) {
                d.rs[0]->cbSlice->setEditText(QString::fromLatin1(c.text));
                for (int i = 1; i < 4; ++i) d.rs[i]->cbSlice->setEditText("");
            }
            d.btnOK->click();
        });
        page_->btnRename->click();
        ASSERT_TRUE(step.Shown());
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QStringLiteral("FileTaskFailed")) w->close();
        const auto checked = [&] {
            QStringList names;
            for (app::TEasyItem* item : page_->View->CheckManager().CheckedToArray())
                names << app::TLayoutBrowseFrame::EntryCaption(app::TLayoutBrowseFrame::ItemFileName(item));
            return names;
        };
        EXPECT_TRUE(WaitFor([&] { return !page_->Modified() && Listed() == c.listed && checked() == c.checkedAfter; }))
            << Listed().join(", ").toStdString() << " / " << checked().join(", ").toStdString();
    }
}

// Resize scales the marked pictures in place and leaves those already small enough as they were.
TEST_F(ImageBrowsePageTest, ResizeScalesTheMarkedPicturesInPlace) {
    const QString folder = MakeFolder(root_ + "/trip");
    copytest::MakePicture(folder + "/big.jpg", 400, 300);
    copytest::MakePicture(folder + "/other.jpg", 400, 300);
    copytest::MakePicture(folder + "/small.jpg", 40, 30);
    const QByteArray small = copytest::Contents(folder + "/small.jpg");
    Open(folder);
    Item(folder, "big.jpg")->SetSelected(true);
    Item(folder, "small.jpg")->SetSelected(true);
    copytest::TWhenShown step([&](app::TImageCopyDialog& d) {
        EXPECT_EQ(d.pg->currentIndex(), 0);
        d.edWidth->setValue(200);
        d.btnOK->click();
    });
    // Only big.jpg is written over: small.jpg already fits.
    auto answer = apptest::AnswerBox(QStringLiteral("ReplaceOriginalsConfirm"), QMessageBox::Ok);
    page_->btnResize->click();
    ASSERT_TRUE(step.Shown());
    EXPECT_EQ(answer->Seen, 1);
    EXPECT_EQ(answer->Text, "Replace the original photo with a resized copy?");
    answer.reset();
    EXPECT_EQ(Names(folder), (QStringList{"big.jpg", "other.jpg", "small.jpg"}));
    const copytest::TPictureSize big = copytest::ReadPicture(folder + "/big.jpg");
    EXPECT_TRUE(big.Complete);
    EXPECT_EQ(big.Width, 200);
    EXPECT_EQ(big.Height, 150);
    EXPECT_EQ(copytest::ReadPicture(folder + "/other.jpg").Width, 400);
    EXPECT_EQ(copytest::Contents(folder + "/small.jpg"), small);
    EXPECT_FALSE(page_->Modified());  // read again
}

// Resizing a long file in place shows its pages going by in the run's window, and Cancel there ends
// the copy within the file: the picture stays byte for byte as it was and nothing is left beside it.
TEST_F(ImageBrowsePageTest, ResizeShowsItsWayThroughALongFileAndCancelLeavesItAsItWas) {
    const QString folder = MakeFolder(root_ + "/scans");
    copytest::GreyPages(folder + "/pages.tif", 6);
    const QByteArray before = copytest::Contents(folder + "/pages.tif");
    Open(folder);
    Item(folder, "pages.tif")->SetSelected(true);
    copytest::TCancelInsideFile run(3, 200, QStringLiteral("\"pages.tif\", picture 4 of 6"));
    auto answer = apptest::AnswerBox(QStringLiteral("ReplaceOriginalsConfirm"), QMessageBox::Ok);
    page_->btnResize->click();
    answer.reset();
    copytest::ExpectCancelledAtPage(run, 3, 6);
    EXPECT_EQ(copytest::Contents(folder + "/pages.tif"), before);
    EXPECT_EQ(Names(folder), QStringList{"pages.tif"});
}

// The slide show opens a viewer window of its own on the folder's first picture, in the order the
// list shows (here by name, descending).
TEST_F(ImageBrowsePageTest, SlideShowStartsAtTheFirstPicture) {
    const QString folder = PictureFolder("trip", {"a.jpg", "b.jpg", "c.jpg"});
    MakeFolder(folder + "/album");
    Open(folder);
    page_->btnSortName->click();
    if (page_->SortNameImage() != 3) page_->btnSortName->click();
    ASSERT_EQ(page_->SortNameImage(), 3);
    page_->btnSlideShow->click();
    QPointer<app::TImageViewForm> viewer;
    ASSERT_TRUE(WaitFor([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* v = dynamic_cast<app::TImageViewForm*>(w); v && v->isVisible()) viewer = v;
        return viewer != nullptr;
    }));
    EXPECT_EQ(viewer->parent(), nullptr);
    EXPECT_TRUE(viewer->SlideShowRunning());
    EXPECT_EQ(viewer->CurrentFile(), folder + "/c.jpg");
    viewer->close();
    EXPECT_TRUE(WaitFor([&] { return viewer.isNull(); }));
}

// On the first visit to a folder the list learns the photos' dates only as the thumbnail engine
// reads them, and sorts again; the viewer and the slide show follow the list as it is then shown,
// not the order the folder listed the files in.
TEST_F(ImageBrowsePageTest, TheViewerStepsThroughTheFilesInTheOrderTheListShowsAfterTheDatesArrive) {
    const QString folder = MakeFolder(root_ + "/trip");
    // By name a, b, c, d; by date b, d, a, c (or backwards): in neither direction is the name
    // order's next file the list's next one.
    const std::pair<const char*, const char*> photos[] = {{"a.jpg", "2014:08:26 10:30:00"},
                                                          {"b.jpg", "2010:03:03 09:00:00"},
                                                          {"c.jpg", "2016:05:05 12:00:00"},
                                                          {"d.jpg", "2012:01:01 08:00:00"}};
    for (const auto& [name, date] : photos) copytest::MakePicture(folder + "/" + name, 16, 12, date);
    const QStringList byDate{folder + "/b.jpg", folder + "/d.jpg", folder + "/a.jpg", folder + "/c.jpg"};
    QStringList backwards = byDate;
    std::reverse(backwards.begin(), backwards.end());
    ASSERT_EQ(page_->View->SortStyle(), app::TxViewSortStyle::vssDate);
    Open(folder);
    const auto shown = [&] {
        QStringList files;
        for (app::TEasyItem* i = page_->View->ItemCount() ? page_->View->Items(0) : nullptr; i; i = page_->View->NextItem(i))
            files << app::TLayoutBrowseFrame::ItemFileName(i);
        return files;
    };
    // Every photo under the band of its day.
    ASSERT_TRUE(WaitFor([&] { return page_->View->GroupCount() == 4 && (shown() == byDate || shown() == backwards); }, 60000))
        << shown().join(", ").toStdString();
    const QStringList list = shown();

    const auto settledViewer = [](app::TImageViewForm* Viewer) {
        const app::TImageViewFrame& frame = *Viewer->ImageViewFrame;
        return WaitFor([&] { return frame.FCache && frame.FLastCurrent == frame.FCurrentImage; });
    };
    QPointer<app::TImageViewForm> viewer = new app::TImageViewForm();
    viewer->ViewFile(list[1]);
    viewer->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer.data()));
    ASSERT_TRUE(settledViewer(viewer));
    QTest::keyClick(viewer->ImageViewFrame->View, Qt::Key_Right);
    EXPECT_EQ(viewer->CurrentFile(), list[2]) << list.join(", ").toStdString();
    QTest::keyClick(viewer->ImageViewFrame->View, Qt::Key_Home);
    EXPECT_EQ(viewer->CurrentFile(), list[0]);
    delete viewer.data();

    EXPECT_EQ(app::ProjectImages(), list) << app::ProjectImages().join(", ").toStdString();
    page_->btnSlideShow->click();
    ASSERT_TRUE(WaitFor([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* v = dynamic_cast<app::TImageViewForm*>(w); v && v->isVisible()) viewer = v;
        return viewer != nullptr;
    }));
    EXPECT_EQ(viewer->CurrentFile(), list[0]) << list.join(", ").toStdString();
    viewer->close();
    EXPECT_TRUE(WaitFor([&] { return viewer.isNull(); }));
}

// Finds the rename run's failure box when the page asks the tree to refresh, just before the list
// reads the folder again, and brings it in front when asked (as a window manager does, now and then,
// before the list reads the folder) or leaves the page in front.
class TFailureBoxAtReload {
public:
    TFailureBoxAtReload(QWidget* Page, bool BoxInFront) : FPage(Page), FBoxInFront(BoxInFront) {
        common::MessageBus().Subscribe<app::TShellTreeRefresh>(this, &TFailureBoxAtReload::Refresh);
    }
    ~TFailureBoxAtReload() { common::MessageBus().Unsubscribe(this); }
    TFailureBoxAtReload(const TFailureBoxAtReload&) = delete;
    TFailureBoxAtReload& operator=(const TFailureBoxAtReload&) = delete;

    QPointer<QWidget> Box;
    QPointer<QWidget> Active;  // the window in front when the list read the folder again

private:
    void Refresh(common::TMessageBus2*) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QStringLiteral("FileTaskFailed") && w->isVisible()) Box = w;
        if (!Box) return;
        // Whatever the platform does with a new window first, then the chosen one in front.
        QCoreApplication::processEvents();
        QWidget* front = FBoxInFront ? Box.data() : FPage;
        front->activateWindow();
        WaitFor([&] { return QApplication::activeWindow() == front; });
        Active = QApplication::activeWindow();
    }
    QWidget* const FPage;
    const bool FBoxInFront;
};

// Renaming two files to one name: the second is refused, and the box that says so opens just
// before the list reads the folder again. Whichever window is in front then, and whether or not
// the page's window comes in front again after the box (without a window manager nothing brings
// it there), the list reads every file: the renamed one gets its picture and its date group while
// the box is still open, and keeps them after it is closed.
TEST_F(ImageBrowsePageTest, AReloadWhileTheFailureBoxIsOpenReadsEveryFile) {
    for (const bool boxInFront : {true, false}) {
        SCOPED_TRACE(boxInFront ? "box in front" : "page in front");
        const QString folder = PictureFolder(boxInFront ? "front" : "behind", {"a.jpg", "b.jpg", "c.jpg"});
        Open(folder);
        page_->activateWindow();
        ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == page_.get(); }));
        // Shown as the list shows it: in the group of its day, with its picture.
        const auto settled = [&](const QString& Name) {
            app::TEasyItem* item = Item(folder, Name);
            app::TEasyItem* other = Item(folder, "c.jpg");
            const app::TxThumbnail* thumb = item ? app::TxView::InfoOf(item)->Data : nullptr;
            return thumb && other && item->OwnerGroup() == other->OwnerGroup() &&
                   app::TxView::InfoOf(item)->Date == app::TxView::InfoOf(other)->Date &&
                   thumb->State() == app::TThumbnailState::tsLoaded && thumb->Info();
        };
        ASSERT_TRUE(WaitFor([&] { return settled("a.jpg") && settled("b.jpg"); }, 60000));

        copytest::TWhenShown step([&](app::TImageCopyDialog& d) {
            d.rs[0]->cbSlice->setEditText("same");
            for (int i = 1; i < 4; ++i) d.rs[i]->cbSlice->setEditText("");
            d.btnOK->click();
        });
        Item(folder, "a.jpg")->SetSelected(true);
        Item(folder, "b.jpg")->SetSelected(true);
        TFailureBoxAtReload box(page_.get(), boxInFront);
        page_->btnRename->click();
        ASSERT_TRUE(step.Shown());
        ASSERT_TRUE(box.Box);
        EXPECT_EQ(box.Active, boxInFront ? box.Box.data() : page_.get());
        // One of the two was renamed, the other kept its name.
        const QStringList names = Names(folder);
        ASSERT_EQ(names.size(), 3);
        ASSERT_TRUE(names.contains("same.jpg") && names.contains("c.jpg")) << names.join(", ").toStdString();
        const QString kept = names.contains("a.jpg") ? "a.jpg" : "b.jpg";
        EXPECT_TRUE(WaitFor([&] { return settled("same.jpg") && settled(kept); }, 60000));
        EXPECT_TRUE(box.Box->isVisible());
        box.Box->close();
        ASSERT_TRUE(WaitFor([&] { return box.Box.isNull() || !box.Box->isVisible(); }));
        EXPECT_TRUE(settled("same.jpg") && settled(kept));
        EXPECT_EQ(page_->View->GroupCount(), 1);
    }
}

// Photos stand in one order from the list's first show on: in Thumbnails view by date, those of
// one date by name (whatever order the folder lists them in); in List view by name within each day.
TEST_F(ImageBrowsePageTest, PhotosOfOneDateStandInNameOrderFromTheFirstShow) {
    const QString folder = MakeFolder(root_ + "/trip");
    // Made out of name order, all with one write time: before their dates are read they compare
    // equal too.
    const std::pair<const char*, const char*> photos[] = {{"d.jpg", "2014:08:26 10:30:00"},
                                                          {"b.jpg", "2014:08:26 10:30:00"},
                                                          {"c.jpg", "2014:08:26 09:00:00"},
                                                          {"a.jpg", "2014:08:26 10:30:00"}};
    const QDateTime written = QDateTime::currentDateTimeUtc().addSecs(-3600);
    for (const auto& [name, date] : photos) {
        copytest::MakePicture(folder + "/" + name, 16, 12, date);
        QFile file(folder + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite) && file.setFileTime(written, QFileDevice::FileModificationTime));
    }
    ASSERT_NE(page_->View->SortDirection(), app::esdDescending);
    const auto shown = [&] {
        QStringList names;
        for (app::TEasyItem* i = page_->View->ItemCount() ? page_->View->Items(0) : nullptr; i; i = page_->View->NextItem(i))
            names << app::TLayoutBrowseFrame::EntryCaption(app::TLayoutBrowseFrame::ItemFileName(i));
        return names;
    };
    const QStringList byName{"a.jpg", "b.jpg", "c.jpg", "d.jpg"};
    Open(folder);
    EXPECT_EQ(shown(), byName);
    // The dates read: c.jpg is the day's first.
    const QStringList byDate{"c.jpg", "a.jpg", "b.jpg", "d.jpg"};
    const auto dated = [&] {
        for (app::TEasyItem* i = page_->View->ItemCount() ? page_->View->Items(0) : nullptr; i; i = page_->View->NextItem(i))
            if (!app::TxView::InfoOf(i)->Data->Info()) return false;
        return page_->View->GroupCount() == 1;
    };
    ASSERT_TRUE(WaitFor([&] { return dated() && shown() == byDate; }, 60000)) << shown().join(", ").toStdString();
    page_->btnList->click();
    EXPECT_EQ(shown(), byName);
    page_->btnThumbnails->click();
    EXPECT_EQ(shown(), byDate);
}

// A folder shown and then removed by another program gives way to the nearest folder still there,
// whether the tree saw it go (it watches the folders it shows) or the user pressed F5 first; none
// of its pictures stays listed.
TEST_F(ImageBrowsePageTest, AShownFolderRemovedFromOutsideGivesWayToItsNearestParent) {
    struct Case {
        const char* name;
        const char* shown;
        const char* removed;
        bool f5;
    } cases[] = {
        {"the folder, seen by the tree", "alps", "alps", false},
        {"the folder, then F5", "alps", "alps", true},
        {"its parent, seen by the tree", "coast/day1", "coast", false},
        {"its parent, then F5", "coast/day1", "coast", true},
    };
    // Folders as plain entries: drawing their collages is not what this is about.
    app::FolderThumbnailClass = nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString trips = PictureFolder("trips", {"t.jpg"});
        PictureFolder("trips/alps", {"a.jpg"});
        PictureFolder("trips/coast", {"c.jpg"});
        PictureFolder("trips/coast/day1", {"d.jpg"});
        PictureFolder("trips/sea", {"s.jpg"});
        Open(trips + "/" + QString::fromLatin1(c.shown));
        ASSERT_TRUE(QDir(trips + "/" + QString::fromLatin1(c.removed)).removeRecursively());
        if (c.f5) {
            common::MessageBus().Send(app::TFileModifiedNotify{});
            common::MessageBus().Send(app::TShellTreeRefresh{});
            common::MessageBus().Send(app::TShellFolderRefresh{});
        }
        QStringList there = QDir(trips).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (QString& folder : there) folder += u'/';
        there << Names(trips);
        there.sort();
        EXPECT_TRUE(WaitFor([&] { return page_->LastFolder() == trips + "/" && Listed() == there; }))
            << page_->LastFolder().toStdString() << ": " << Listed().join(", ").toStdString();
        EXPECT_EQ(page_->ShellTreeFrame->View->SelectedPath().toStdString(), trips.toStdString());
        ASSERT_TRUE(QDir(trips).removeRecursively());
    }
}

// A picture that cannot be read is named to the user, and the list shows the files the run made.
TEST_F(ImageBrowsePageTest, APictureThatCannotBeReadIsNamedAndTheListReloads) {
    const QString folder = MakeFolder(root_ + "/trip");
    copytest::MakePicture(folder + "/a.jpg", 40, 30, "2014:08:26 10:30:00");
    // b.bmp keeps its header (the size that asks for scaling) and loses its picture data.
    copytest::MakePicture(folder + "/b.bmp", 400, 300);
    ASSERT_TRUE(QFile::resize(folder + "/b.bmp", 100));
    Open(folder);
    Item(folder, "a.jpg")->SetSelected(true);
    Item(folder, "b.bmp")->SetSelected(true);
    copytest::TWhenShown step([&](app::TImageCopyDialog& d) {
        d.edWidth->setValue(20);  // checks "Resize" too
        d.btnOK->click();
    });
    page_->ProcessSelectedImages(app::TImageActivePage::iapRename);
    // The error is shown, not thrown into the event loop.
    ASSERT_TRUE(WaitFor([] { return !apptest::ShownMessage(QStringLiteral("FileTaskFailed")).isEmpty(); }));
    EXPECT_TRUE(apptest::ShownMessage(QStringLiteral("FileTaskFailed")).contains(folder + "/b.bmp: "));
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("FileTaskFailed")) w->close();
    const QString made = "a - 2014-08-26-10-30 (1).jpg";
    EXPECT_EQ(copytest::ReadPicture(folder + "/" + made).Width, 20);
    ASSERT_TRUE(WaitFor([&] { return Item(folder, made) != nullptr; }));
}

} // namespace
