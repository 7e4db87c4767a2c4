// The main window: its menus and what they send, its placement, the viewer it opens, and how it
// looks in the program's dark style.
#include "app/fmmain.h"

#include "Common/xmlini.h"
#include "app/application.h"
#include "app/browse/filetree.h"
#include "app/browse/frfoldertree.h"
#include "app/browse/frimagebrowse.h"
#include "app/cmdline.h"
#include "app/filestore/imagefilestore.h"
#include "app/framework/cmframes.h"
#include "app/framework/shelltreenotify.h"
#include "app/framework/windowmessages.h"
#include "app/help/dmhelp.h"
#include "app/listview/xview.h"
#include "app/thumbnails/thumbnailtask.h"
#include "app/viewer/frimageview.h"
#include "apptestutil.h"
#include "common/qtprinters.h"
#include "guiapp.h"
#include "platform/ui/style.h"
#include "thumbfixture.h"
#include "windowfixture.h"

#include <QAction>
#include <QDateTime>
#include <QFile>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

using apptest::MakeFolder;
using apptest::TBusRecorder;

// The browse page starts thumbnail work for the folder it shows: the engine runs in every test,
// and no worker may outlive the test into the process's exit.
class MainFormTest : public apptest::TWindowTest {
protected:
    // The engine starts after the base fixture and before any window exists, because Form() makes
    // the window later, on first use.
    void SetUp() override {
        TWindowTest::SetUp();
        app::InitThumbnails();
    }
    void TearDown() override {
        // Reverse of SetUp: the window goes first, since its browse page gives the thumbnail
        // engine work, then the engine, then the base fixture.
        form_.reset();
        app::FinalizeThumbnails();
        TWindowTest::TearDown();
    }
    // Makes the window on the first call and hands back the same one afterwards. A test that wants
    // to see a fresh start calls form_.reset(); the next Form() then builds a window that reads
    // what the earlier one stored. Anything the window must find at its start has to be in place
    // before the first call.
    app::TMainForm& Form() {
        if (!form_)
            form_ = std::make_unique<app::TMainForm>();
        return *form_;
    }
    // Looked up anew on each call, so the result follows form_ when a test replaces the window; a
    // reference kept across form_.reset() would dangle.
    app::TImageBrowseFrame& Page() {
        auto* page = dynamic_cast<app::TImageBrowseFrame*>(Form().CurrentFrame());
        EXPECT_NE(page, nullptr);
        return *page;
    }
    app::TFileTree& Tree() { return *Page().ShellTreeFrame->View; }
    // Reads through an ini object of its own over desktop.xml, so it sees what was written to the
    // file. The two fallback texts tell a missing key from a key that lacks the value.
    QString ReadStored(const QString& key, const QString& name) {
        common::TXMLIni ini(DataFolder() + "desktop.xml");
        return ini.OpenKey(key, false) ? ini.ReadString(name, "<none>") : "<no key>";
    }

    std::unique_ptr<app::TMainForm> form_;
};

TEST_F(MainFormTest, ShowsTheBrowsePageUnderItsTitle) {
    EXPECT_EQ(Form().windowTitle(), "Fernquill Glimmerlook");
    EXPECT_EQ(Form().objectName(), "MainForm");
    // Cast here instead of through Page(), so that ASSERT_NE can end the test before the pointer
    // is used.
    auto* page = dynamic_cast<app::TImageBrowseFrame*>(Form().CurrentFrame());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->Layout().toLower(), "browse");
    EXPECT_NE(page->ShellTreeFrame, nullptr);
}

TEST_F(MainFormTest, MenuItems) {
    struct Item {
        QAction* action;
        const char* caption;
        QKeySequence shortcut;
    };
    app::TMainForm& form = Form();
    // A sub-menu is checked through its menuAction(), which carries its title. The empty braces
    // make an empty key sequence, so those rows also demand that the item has no shortcut.
    const Item items[] = {
        {form.miFile->menuAction(), "&File", {}},
        {form.miRefresh, "Refresh", QKeySequence(Qt::Key_F5)},
        {form.miClose, "&Close", QKeySequence(Qt::ALT | Qt::Key_X)},
        {form.miThumbnails->menuAction(), "&Thumbnails", {}},
        {form.miThumb64, "64 x 64", {}},
        {form.miThumb96, "96 x 96", {}},
        {form.miThumb128, "128 x 128", {}},
        {form.miThumb256, "256 x 256", {}},
        {form.miImage->menuAction(), "&Image", {}},
        {form.miFullScreenPreview, "Full screen preview", {}},
        {form.miHelpMenu->menuAction(), "&Help", {}},
        {form.Help->miHelp, "Help", QKeySequence(Qt::Key_F1)},
    };
    for (const Item& item : items) {
        EXPECT_EQ(item.action->text(), item.caption);
        EXPECT_EQ(item.action->shortcut(), item.shortcut) << item.caption;
    }
    EXPECT_EQ(form.menuBar()->actions().last(), form.miHelpMenu->menuAction());
}

TEST_F(MainFormTest, CommandsBecomeMessages) {
    // The recorders exist before the first Form() call, so the count of one below also means that
    // building the window sends no refresh or preview message.
    TBusRecorder<app::TShellTreeRefresh> refreshes;
    TBusRecorder<app::TFullScreenNotify> previews;
    TBusRecorder<app::TThumbnailSizeNotify> sizes;
    Form().miRefresh->trigger();
    Form().miFullScreenPreview->trigger();
    EXPECT_EQ(refreshes.Received.size(), 1u);
    EXPECT_EQ(previews.Received.size(), 1u);

    struct Case {
        QAction* item;
        int size;
    };
    const Case cases[] = {{Form().miThumb128, 128}, {Form().miThumb64, 64}, {Form().miThumb256, 256}};
    for (const Case& c : cases) {
        c.item->trigger();
        ASSERT_FALSE(sizes.Received.empty());
        // The recorder keeps adding up over the rounds, so the newest message is the one this item
        // sent.
        EXPECT_EQ(sizes.Received.back().Value, c.size);
        // The marks must be exclusive: after 128 is chosen, its item is checked and every other
        // entry of the menu is not.
        for (QAction* other : Form().miThumbnails->actions())
            EXPECT_EQ(other->isChecked(), other == c.item) << other->text().toStdString();
    }
    // A size from elsewhere without an item clears the marks.
    common::MessageBus().Send(app::TThumbnailSizeNotify{112});
    // The last round left 256 marked, so this shows a mark being taken away, not one that was
    // missing from the start.
    for (QAction* item : Form().miThumbnails->actions())
        EXPECT_FALSE(item->isChecked());
}

// The main window over a folder of pictures, with the file store running.
class MainFormPicturesTest : public MainFormTest {
protected:
    void SetUp() override {
        MainFormTest::SetUp();
        // In time for the browse page, because the window is not made until a test first calls
        // Form().
        app::FileStoreClass = &app::TImageFileStore::Make;
    }
    void TearDown() override {
        // The base would drop the window too, but the store maker is cleared before the base runs,
        // and the window should be gone by then. The second reset in the base finds an empty
        // pointer and does nothing.
        form_.reset();
        app::FileStoreClass = nullptr;
        MainFormTest::TearDown();
    }
    // Makes a one-colour PNG in a temporary folder and returns its bytes, so a test can pad them
    // and write them under several names. The folder goes when the function returns; the result is
    // empty if the file can't be opened.
    static QByteArray PictureBytes(int w, int h, QColor colour) {
        QTemporaryDir dir;
        const QString file = dir.path() + "/p.png";
        auto bitmap = apptest::SolidBitmap(w, h, colour.red(), colour.green(), colour.blue());
        EXPECT_TRUE(apptest::SaveBitmap(*bitmap, file));
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Truncating matters when a file is replaced by shorter content: without it the old tail would
    // stay. The destructor closes the file, so the bytes are on their way to disk before the
    // caller goes on.
    static void Write(const QString& file, const QByteArray& bytes) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    app::TImageBrowseFrame& Page() { return *dynamic_cast<app::TImageBrowseFrame*>(Form().CurrentFrame()); }
    // The colour at the centre of the file's thumbnail picture; invalid while it has no final one.
    QColor PictureColour(const QString& file) {
        app::TxThumbnails& thumbs = Page().Thumbnails();
        const int index = thumbs.Find(file);
        if (index < 0) return {};
        app::TxThumbnail* thumb = thumbs.GetImage(index);
        imaging::TIEBitmap* picture = thumb->State() == app::TThumbnailState::tsLoaded ? thumb->Image() : nullptr;
        // The pixel is read below as three-byte TRGB values, which fits the 24-bit format alone;
        // any other format counts as no picture yet.
        if (!picture || picture->GetPixelFormat() != imaging::TIEPixelFormat::ie24RGB) return {};
        const imaging::TRGB c =
            reinterpret_cast<const imaging::TRGB*>(picture->GetScanLine(picture->GetHeight() / 2))[picture->GetWidth() / 2];
        return QColor(c.r, c.g, c.b);
    }
    // Gives -2 when there is no store or no record of the file. No file has that size, so a
    // missing record can't pass for an empty file.
    qint64 StoredSize(const QString& file) {
        app::TFileStore* store = Page().Store();
        return store && store->Locate(file) ? store->Data().Value(store->fieldFileSize()).toLongLong() : -2;
    }
};

// Refresh reads the folder shown again: a file deleted outside the program leaves the list and the
// viewer's list; a file replaced outside, larger or of the very same size, shows its new picture
// and size.
TEST_F(MainFormPicturesTest, RefreshReadsTheFolderAgain) {
    const QString folder = MakeFolder(root_ + "/photos");
    const QString a = folder + "/a.png", b = folder + "/b.png", c = folder + "/c.png";
    QByteArray red = PictureBytes(60, 40, Qt::red), green = PictureBytes(60, 40, Qt::green);
    // The same size for both pictures of a.png: only the time tells the new one.
    const qsizetype same = std::max(red.size(), green.size());
    red.append(same - red.size(), '\0');
    green.append(same - green.size(), '\0');
    for (const QString& file : {a, b, c}) Write(file, red);
    Form().show();
    common::MessageBus().Send(app::TShellTreePath{folder});
    ASSERT_TRUE(apptest::WaitFor([&] { return Page().LastFolder() == folder + "/"; }));
    // All three first pictures must be final before the files change. A first read that came late
    // could otherwise pick up the new content and pass the test without any refresh.
    ASSERT_TRUE(apptest::WaitFor([&] {
        return PictureColour(a) == QColor(Qt::red) && PictureColour(b) == QColor(Qt::red) &&
               PictureColour(c) == QColor(Qt::red);
    }, 60000));

    QFile::remove(b);
    // Taken before the rewrite, as the base for the new time.
    const QDateTime written = QFileInfo(a).lastModified();
    Write(a, green);
    // Opened for reading and writing, which keeps the content; the time can be set on an open
    // file. Five seconds past the old time makes the difference certain, however quickly the
    // rewrite followed and however coarse the file system's clock is.
    QFile touched(a);
    ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
    ASSERT_TRUE(touched.setFileTime(written.addSecs(5), QFileDevice::FileModificationTime));
    touched.close();
    ASSERT_EQ(QFileInfo(a).size(), same);
    const QByteArray blue = PictureBytes(90, 60, Qt::blue);
    Write(c, blue);

    Form().miRefresh->trigger();
    // The list losing b.png is the sign that the refresh has gone through; the lists and the
    // stored size are then read without further waiting.
    ASSERT_TRUE(apptest::WaitFor([&] { return Page().FindItem(b) == nullptr; }));
    // Only the members of the lists matter here, not their order.
    auto sorted = [](QStringList list) {
        list.sort();
        return list;
    };
    EXPECT_EQ(sorted(apptest::ListedPaths(Project().Files())), (QStringList{a, c}));
    EXPECT_EQ(sorted(app::ProjectImages()), (QStringList{a, c}));
    EXPECT_EQ(StoredSize(c), blue.size());
    // The new pictures are made by the thumbnail workers and may come after the list is up to
    // date, so they get a wait of their own.
    EXPECT_TRUE(apptest::WaitFor([&] {
        return PictureColour(a) == QColor(Qt::green) && PictureColour(c) == QColor(Qt::blue);
    }, 60000)) << PictureColour(a).name().toStdString() << " " << PictureColour(c).name().toStdString();
}

TEST_F(MainFormTest, FirstStartIsMaximisedOverACentredDefault) {
    app::TMainForm& form = Form();
    EXPECT_TRUE(form.windowState() & Qt::WindowMaximized);
    form.show();
    // Leaving the maximised state brings out the normal placement beneath it. The window system
    // may apply this late, hence the wait; the checks after it decide the result.
    form.showNormal();
    apptest::WaitFor([&] { return !(form.windowState() & Qt::WindowMaximized); });
    const QRect screen = form.screen()->geometry();
    EXPECT_EQ(form.size(), QSize(760, 590));
    // On a screen of 1920 by 1080 this is (580, 245).
    EXPECT_EQ(form.pos(), QPoint((screen.width() - 760) / 2, (screen.height() - 590) / 2));
}

TEST_F(MainFormTest, ClosingWritesThePlacementAndTheFolder) {
    const QString folder = MakeFolder(root_ + "/album");
    app::TMainForm& form = Form();
    form.show();
    form.showNormal();
    // Values unlike the default 760 by 590, so a window that ignored the stored placement would
    // fail below.
    form.move(30, 40);
    form.resize(700, 500);
    apptest::WaitFor([&] { return form.pos() == QPoint(30, 40) && form.size() == QSize(700, 500); });
    common::MessageBus().Send(app::TShellTreePath{folder});
    ASSERT_EQ(Tree().SelectedPath(), folder);
    // The two panes share the window's width of 700.
    Page().sp1->setSizes({260, 440});
    ASSERT_EQ(Page().ShellTreeFrame->width(), 260);
    form.miClose->trigger();
    EXPECT_FALSE(form.isVisible());

    // The numbers are left, top, width and height, not the right and bottom edges, which would be
    // 730 and 540. The window object still exists here, so the writing belongs to closing and not
    // to its destructor.
    EXPECT_EQ(ReadStored("Desktop\\MainForm", "Rect"), "[30,40,700,500]");
    EXPECT_EQ(ReadStored("Desktop\\MainForm", "Maximize"), "False");
    EXPECT_EQ(ReadStored("Desktop\\ShellTree", "Path"), folder);
    EXPECT_EQ(ReadStored("desktop\\browse", "ShellTreeWidth"), "260");

    // The next window opens where this one was, on the same folder.
    form_.reset();
    app::TMainForm& next = Form();
    EXPECT_FALSE(next.windowState() & Qt::WindowMaximized);
    EXPECT_EQ(next.pos(), QPoint(30, 40));
    EXPECT_EQ(next.size(), QSize(700, 500));
    EXPECT_EQ(Tree().SelectedPath(), folder);
    next.show();
    // The splitter gets its final sizes when the shown window is laid out, so the width is waited
    // for, while the folder was already selected before show().
    EXPECT_TRUE(apptest::WaitFor([&] { return Page().ShellTreeFrame->width() == 260; }))
        << Page().ShellTreeFrame->width();

    // A start with a folder has a window of its own placement.
    app::TImageMainForm other;
    // The placement above was stored under the object name MainForm. This window has another name
    // and nothing stored, so it starts maximised although the other was closed in its normal
    // state.
    EXPECT_EQ(other.objectName(), "ImageMainForm");
    EXPECT_TRUE(other.windowState() & Qt::WindowMaximized);
}

TEST_F(MainFormTest, MaximisedWindowKeepsTheEarlierNormalPlacement) {
    Form().show();
    Form().showNormal();
    Form().move(50, 60);
    Form().resize(640, 480);
    apptest::WaitFor([&] { return Form().pos() == QPoint(50, 60) && Form().size() == QSize(640, 480); });
    // Stores the normal placement that the second window must hand on unchanged.
    Form().close();
    form_.reset();

    Form().show();
    Form().showMaximized();
    Form().close();
    // Had the size been taken from the maximised window, the screen's measurements would stand
    // here.
    EXPECT_EQ(ReadStored("Desktop\\MainForm", "Rect"), "[50,60,640,480]");
    EXPECT_EQ(ReadStored("Desktop\\MainForm", "Maximize"), "True");
}

TEST_F(MainFormTest, ShowMessageBringsTheWindowUp) {
    app::TWindowMessage msg(app::WM_SHOWFORM);
    // sendEvent delivers at once and leaves the event with the caller, so it can live on the stack
    // and its Result can be read afterwards.
    QCoreApplication::sendEvent(&Form(), &msg);
    EXPECT_EQ(msg.Result, 1);
    EXPECT_TRUE(Form().isVisible());
}

// A viewer that shows the file it is given, moves on to another and closes itself.
class TFakeViewer : public app::TViewForm {
public:
    // Static, because the test gets no pointer to the viewer that its factory makes. The values
    // outlast each viewer, so a test sets the counter back itself.
    static inline QString shown;
    static inline QStringList checked;
    static inline int made = 0;

    TFakeViewer() { ++made; }
    void ViewFile(const QString& FileName) override {
        shown = FileName;
        // Copied at this moment, so the test also demands that the checked files are handed over
        // before ViewFile is called.
        checked = CheckedFiles().Items();
        current_ = FileName;
    }
    QString CurrentFile() const override { return current_; }

protected:
    void showEvent(QShowEvent* Event) override {
        app::TViewForm::showEvent(Event);
        // The zero timer fires once the event loop runs again, after the show event is done, so
        // the viewer is not closed in the middle of being shown. With the viewer as its context,
        // the timer is dropped if the viewer goes first.
        QTimer::singleShot(0, this, [this] {
            current_ = "/photos/fifth.jpg";
            close();
        });
    }

private:
    QString current_;
};

TEST_F(MainFormTest, FileNoticeOpensTheViewerAndReturnsTheFileShownLast) {
    // Called for its effect: the window has to exist to answer the notice.
    Form();
    app::TFileNotify msg = app::TFileNotify::Create("/photos/third.jpg", "/photos/a.jpg\r\n/photos/b.jpg");
    // No viewer window class: nothing opens and nothing changes.
    common::MessageBus().DoSend(msg);
    EXPECT_EQ(msg.ViewFile, "/photos/third.jpg");

    TFakeViewer::made = 0;
    Project().FFileView = [](QWidget*) { return new TFakeViewer; };
    // The same message again, still naming third.jpg. The answer comes back in the message itself,
    // so DoSend must not return before the viewer has closed.
    common::MessageBus().DoSend(msg);
    EXPECT_EQ(TFakeViewer::made, 1);
    EXPECT_EQ(TFakeViewer::shown, "/photos/third.jpg");
    EXPECT_EQ(TFakeViewer::checked, QStringList({"/photos/a.jpg", "/photos/b.jpg"}));
    EXPECT_EQ(msg.ViewFile, "/photos/fifth.jpg");
    Project().FFileView = nullptr;
}

// The brightness of a pixel, 0 to 255.
int Lightness(QRgb pixel) {
    return qGray(pixel);
}

TEST_F(MainFormTest, ScreenshotInTheDarkStyle) {
    // The style changes these for the whole application, so they are kept and put back at the end
    // for later tests.
    const QPalette oldPalette = QApplication::palette();
    const QString oldSheet = qApp->styleSheet();
    ASSERT_TRUE(platform::TrySetStyle("Carbon"));
    MakeFolder(root_ + "/Holidays 2024");
    MakeFolder(root_ + "/Holidays 2025/Beach");
    MakeFolder(root_ + "/Family");
    {
        // A window of its own in a block, so that it is gone before the old style returns.
        app::TMainForm form;
        form.show();
        form.showNormal();
        form.setGeometry(0, 0, 800, 560);
        auto* page = dynamic_cast<app::TImageBrowseFrame*>(form.CurrentFrame());
        ASSERT_NE(page, nullptr);
        common::MessageBus().Send(app::TShellTreePath{root_ + "/Holidays 2025"});
        // Folder names and dates arrive from a thread, the window's layout from the event loop.
        app::TFileTree* view = page->ShellTreeFrame->View;
        ASSERT_TRUE(apptest::WaitFor([&] {
            const QModelIndex parent = view->IndexOf(root_);
            // The three folders made above; Beach lies one level deeper and does not count.
            return view->SelectedPath() == root_ + "/Holidays 2025" && view->model()->rowCount(parent) == 3 &&
                   view->viewport()->height() > form.height() / 2 &&
                   page->pnBrowse->width() > 0;
        }));

        const QImage shot = form.grab().toImage();
        const QString file = QCoreApplication::applicationDirPath() + "/mainwindow.png";
        EXPECT_TRUE(shot.save(file));
        std::printf("screenshot: %s\n", qPrintable(file));

        // Dark: most of the window is dark grey (the thumbnail list's own grey included).
        qint64 dark = 0;
        // Every fourth pixel in both directions: an 800 by 560 picture gives 200 times 140, or
        // 28000 samples, and more than 14000 of them must be dark.
        for (int y = 0; y < shot.height(); y += 4)
            for (int x = 0; x < shot.width(); x += 4)
                dark += Lightness(shot.pixel(x, y)) < 110;
        EXPECT_GT(dark * 2, qint64(shot.width() / 4) * (shot.height() / 4));

        // The tree is the left pane, in the style's panel colour, beside the list area.
        const QWidget* tree = page->ShellTreeFrame->View->viewport();
        // Mapped into the window's coordinates, which are those of the grabbed picture.
        const QRect treeArea(tree->mapTo(&form, QPoint(0, 0)), tree->size());
        EXPECT_LT(treeArea.left(), 20);
        EXPECT_LT(treeArea.right(), form.width() / 2);
        EXPECT_GT(treeArea.height(), form.height() / 2);
        // Mostly: the folders around the test's (other people's, in the temporary folder) may
        // have names long enough to reach the right edge.
        int panel = 0;
        for (int y = treeArea.top(); y <= treeArea.bottom(); ++y)
            panel += shot.pixel(treeArea.right() - 2, y) == platform::StylePanelColor().rgb();
        // More than eight rows in ten: of 400 rows, at least 321 must have the panel colour.
        EXPECT_GT(panel * 10, treeArea.height() * 8);
        const QRect listArea(page->pnBrowse->mapTo(&form, QPoint(0, 0)), page->pnBrowse->size());
        EXPECT_GT(listArea.left(), treeArea.right());
        // The list's bottom right corner is empty list background.
        const app::TxView* list = page->View;
        const QPoint corner = list->viewport()->mapTo(&form, list->viewport()->rect().bottomRight() - QPoint(4, 4));
        // Checked first, so that the colours below are known to come from the list's pane.
        EXPECT_TRUE(listArea.contains(corner));
        EXPECT_EQ(QColor(shot.pixel(corner)), list->Color());
        EXPECT_LT(Lightness(shot.pixel(corner)), 110);
        form.close();
    }
    qApp->setStyleSheet(oldSheet);
    QApplication::setPalette(oldPalette);
}

} // namespace
