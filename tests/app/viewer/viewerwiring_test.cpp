// The viewer in the program: started with a photo it is the main window and hands over to the
// folder window on "Return to thumbnails"; the folder window opens it modally on a file notice.
#include "app/viewer/viewerfixture.h"

#include "Common/messagebus.h"
#include "app/browse/frfoldertree.h"
#include "app/fmmain.h"
#include "app/framework/filenotify.h"
#include "app/framework/imagesnotify.h"
#include "app/framework/shelltreenotify.h"
#include "app/startup.h"
#include "app/copyresize/copyfixture.h"
#include "app/copyresize/heldcopyrun.h"
#include "app/copyresize/imagecopydialog.h"
#include "app/viewer/bookmarkbutton.h"
#include "app/viewer/bookmarkform.h"
#include "app/viewer/effectsframe.h"
#include "app/viewer/filmstrippopup.h"
#include "app/viewer/overlaybuttons.h"
#include "app/viewer/viewerinfo.h"
#include "imaging/container/iebitmap.h"
#include "imaging/io/ieio.h"
#include "imaging/processing/ietone.h"

#include <QDir>
#include <QSlider>
#include <QSpinBox>

#include <functional>
#include <tuple>
#include <vector>

#include <QAction>

namespace {

using apptest::TBusRecorder;

class ViewerWiringTest : public apptest::TViewerTest {
protected:
    void SetUp() override {
        TViewerTest::SetUp();
        // As the program's start-up names them.
        Project().FFolderView = [](QWidget* Owner) { return new app::TImageMainForm(Owner); };
        Project().FFileView = [](QWidget* Owner) { return new app::TImageViewForm(Owner); };
    }
    void TearDown() override {
        delete app::ApplicationMainForm();
        app::SetApplicationMainForm(nullptr);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        TViewerTest::TearDown();
    }

    // The folder window as the program's main window, over the folder "photos".
    void ShowFolderWindow() {
        auto* main = new app::TImageMainForm();
        app::SetApplicationMainForm(main);
        main->show();
        Project().Load(root_ + "/photos");
    }
    static QList<app::TImageViewForm*> VisibleViewers() {
        QList<app::TImageViewForm*> viewers;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* viewer = dynamic_cast<app::TImageViewForm*>(w); viewer && viewer->isVisible()) viewers << viewer;
        return viewers;
    }
    // photos/halves.png, 64 x 32: left half red, right half blue, so that a turn shows in the
    // colours' places, not only in the size.
    QString HalvesPicture() {
        QImage picture(64, 32, QImage::Format_RGB32);
        picture.fill(QColor(200, 40, 40));
        for (int y = 0; y < 32; ++y)
            for (int x = 32; x < 64; ++x) picture.setPixelColor(x, y, QColor(40, 40, 200));
        const QString file = root_ + "/photos/halves.png";
        EXPECT_TRUE(QDir().mkpath(root_ + "/photos"));
        EXPECT_TRUE(picture.save(file));
        return file;
    }
    // The viewer has laid itself out and shows its current image.
    static bool Settled(const app::TImageViewForm& Viewer) {
        const app::TImageViewFrame& frame = *Viewer.ImageViewFrame;
        return frame.FCache && frame.FLastCurrent == frame.FCurrentImage;
    }
};

TEST_F(ViewerWiringTest, StartedWithAPhotoTheViewerIsTheMainWindowAndReturnsToThumbnails) {
    Photo("photos/a.jpg", QColor(200, 30, 30));
    const QString b = Photo("photos/b.jpg", QColor(30, 200, 30));
    ASSERT_TRUE(app::ProcessViewerCommandLine({b}));
    form_ = dynamic_cast<app::TImageViewForm*>(app::ApplicationMainForm());
    ASSERT_NE(form_, nullptr);
    EXPECT_EQ(form_->CurrentFile(), b);
    form_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.data()));
    EXPECT_TRUE(Shows(QColor(30, 200, 30)));
    ASSERT_TRUE(Frame().miThumbnails->isVisible());

    TBusRecorder<app::TShellTreePath> paths;
    Key(Qt::Key_Return);
    EXPECT_TRUE(apptest::WaitFor([&] { return form_.isNull(); }));
    auto* folderWindow = dynamic_cast<app::TImageMainForm*>(app::ApplicationMainForm());
    ASSERT_NE(folderWindow, nullptr);
    EXPECT_TRUE(folderWindow->isVisible());
    ASSERT_FALSE(paths.Received.empty());
    EXPECT_EQ(paths.Received.back().Value, root_ + "/photos/");
}

TEST_F(ViewerWiringTest, TheFolderWindowOpensTheViewerModallyAndLearnsTheFileShownLast) {
    const QString a = Photo("photos/a.jpg", QColor(200, 30, 30));
    const QString b = Photo("photos/b.jpg", QColor(30, 200, 30));
    ShowFolderWindow();

    // Inside the modal run: the viewer shows a, moves on to b and is closed with Escape.
    bool sawViewer = false;
    QString shownFirst;
    std::function<void()> drive = [&] {
        for (app::TImageViewForm* viewer : VisibleViewers()) {
            if (!Settled(*viewer) || !viewer->isActiveWindow()) break;
            app::TImageViewFrame& frame = *viewer->ImageViewFrame;
            sawViewer = true;
            shownFirst = viewer->CurrentFile();
            EXPECT_FALSE(frame.miThumbnails->isVisible());  // not the main window
            QTest::keyClick(frame.View, Qt::Key_End);
            QTest::keyClick(frame.View, Qt::Key_Escape);
            return;
        }
        QTimer::singleShot(10, drive);
    };
    QTimer::singleShot(10, drive);
    app::TFileNotify msg = app::TFileNotify::Create(a, QString());
    common::MessageBus().DoSend(msg);
    EXPECT_TRUE(sawViewer);
    EXPECT_EQ(shownFirst, a);
    EXPECT_EQ(msg.ViewFile, b);
}

// A file handed over while the modal viewer is open (a second start) is shown in that viewer; no
// second viewer opens over it.
TEST_F(ViewerWiringTest, AFileNoticeWhileTheViewerIsOpenGoesToThatViewer) {
    const QString a = Photo("photos/a.jpg", QColor(200, 30, 30));
    const QString b = Photo("photos/b.jpg", QColor(30, 200, 30));
    ShowFolderWindow();

    int viewers = 0;
    bool handedOver = false;
    std::function<void()> drive = [&] {
        const QList<app::TImageViewForm*> open = VisibleViewers();
        for (app::TImageViewForm* viewer : open) {
            if (!Settled(*viewer)) continue;
            if (!handedOver) {
                handedOver = true;
                // In a callback of its own: a viewer opened by the notice would run its modal loop
                // there, and this poll goes on to find it.
                QTimer::singleShot(0, [b] { common::MessageBus().Send(app::TFileNotify::Create(b, QString())); });
                break;
            }
            if (viewer->CurrentFile() != b) continue;
            viewers = static_cast<int>(open.size());
            for (app::TImageViewForm* v : open) v->close();
            return;
        }
        QTimer::singleShot(10, drive);
    };
    QTimer::singleShot(10, drive);
    app::TFileNotify msg = app::TFileNotify::Create(a, QString());
    common::MessageBus().DoSend(msg);
    EXPECT_TRUE(handedOver);
    EXPECT_EQ(viewers, 1);
    EXPECT_EQ(msg.ViewFile, b);
}

TEST_F(ViewerWiringTest, TheToolsKeyShowsAndHidesTheBookmarkPanel) {
    Open(Photo("photos/a.jpg", QColor(200, 30, 30)));
    TBusRecorder<app::TShowImageBookmarks> requests;
    Key(Qt::Key_T);
    ASSERT_EQ(requests.Received.size(), 1u);
    EXPECT_TRUE(requests.Received[0].Value);
    EXPECT_TRUE(app::TBookmarkForm::Exists());
    Key(Qt::Key_T);
    ASSERT_EQ(requests.Received.size(), 2u);
    EXPECT_FALSE(requests.Received[1].Value);
    EXPECT_FALSE(app::TBookmarkForm::Exists());
    EXPECT_TRUE(apptest::WaitFor([&] { return form_->isActiveWindow(); }));
}

// Opened modally by the folder window (a double click in the list), the viewer's own panel still
// answers the mouse: a click on its "Enhance" tab, delivered as the system delivers it (to the
// window, where a modal window's block applies), opens the colour panel.
TEST_F(ViewerWiringTest, TheBookmarkPanelOfAModalViewerAnswersTheMouse) {
    const QString a = Photo("photos/a.jpg", QColor(200, 30, 30));
    ShowFolderWindow();
    TBusRecorder<app::TImageEffectNotify> effects;
    bool clicked = false, colourPanel = false;
    std::function<void()> drive = [&] {
        for (app::TImageViewForm* viewer : VisibleViewers()) {
            if (!Settled(*viewer) || !viewer->isActiveWindow()) break;
            QTest::keyClick(viewer->ImageViewFrame->View, Qt::Key_T);
            app::TBookmarkForm* panel = app::TBookmarkForm::Instance();
            EXPECT_NE(panel, nullptr);
            if (panel && QTest::qWaitForWindowExposed(panel) && apptest::WaitFor([&] { return panel->SlidIn(); })) {
                QWidget* enhance = panel->Tabs()[0];
                QTest::mouseClick(panel->windowHandle(), Qt::LeftButton, {}, enhance->mapTo(panel, QPoint(40, 70)));
                clicked = true;
                colourPanel = viewer->ImageEffectsFrame->isVisible();
            }
            viewer->close();
            return;
        }
        QTimer::singleShot(10, drive);
    };
    QTimer::singleShot(10, drive);
    app::TFileNotify msg = app::TFileNotify::Create(a, QString());
    common::MessageBus().DoSend(msg);
    ASSERT_TRUE(clicked);
    ASSERT_EQ(effects.Received.size(), 1u);
    EXPECT_EQ(effects.Received[0].Value, app::TImageOperation::tioEnhance);
    EXPECT_TRUE(colourPanel);
    EXPECT_FALSE(app::TBookmarkForm::Exists());
}

TEST_F(ViewerWiringTest, TheFilmStripComesUpAtTheBottomEdgeAndItsChoiceIsShown) {
    Photo("photos/a.jpg", QColor(200, 30, 30));
    const QString b = Photo("photos/b.jpg", QColor(30, 200, 30));
    const QString c = Photo("photos/c.jpg", QColor(30, 30, 200));
    Open(b);
    const int w = Frame().View->width(), h = Frame().View->height();
    Frame().View->OnMouseMove(*Frame().View, QPoint(w - 97, h - 49));  // above the bottom 48 rows
    EXPECT_FALSE(app::SelectPreviewExists());
    Frame().View->OnMouseMove(*Frame().View, QPoint(w - 50, h - 10));  // in the check button's corner
    EXPECT_FALSE(app::SelectPreviewExists());
    Frame().View->OnMouseMove(*Frame().View, QPoint(w - 97, h - 10));
    ASSERT_TRUE(app::SelectPreviewExists());

    app::FocusSelectPreview(c);
    app::SelectPreviewSelectCurrentImage();
    EXPECT_EQ(form_->CurrentFile(), c);
    EXPECT_TRUE(Shows(QColor(30, 30, 200)));

    // Well above the bottom the strip goes; the viewer frees it when it goes itself.
    Frame().View->OnMouseMove(*Frame().View, QPoint(10, h - 161));
    EXPECT_TRUE(apptest::WaitFor([] { return !app::SelectPreviewActive(); }));
    delete form_.data();
    EXPECT_FALSE(app::SelectPreviewExists());
}

TEST_F(ViewerWiringTest, EnhanceOpensTheColourPanelAtTheRightEdge) {
    Open(Photo("photos/a.jpg", QColor(200, 30, 30)));
    common::MessageBus().Send(app::TImageEffectNotify{app::TImageOperation::tioEnhance});
    ASSERT_TRUE(form_->ImageEffectsFrame->isVisible());
    EXPECT_EQ(form_->ImageEffectsFrame->geometry().right() + 1, form_->width());
    EXPECT_TRUE(Frame().View->AutoFit());
    // While the colour panel is up, the bookmark panel is not shown again.
    common::MessageBus().Send(app::TShowImageBookmarks{true});
    EXPECT_FALSE(app::TBookmarkForm::Exists());
}

// The colour panel follows the photo shown: on the next photo it starts from that photo with every
// value at 0, and a change then adjusts that photo, never the one the panel was first opened on.
TEST_F(ViewerWiringTest, TheColourPanelFollowsThePhotoShown) {
    const QColor red(200, 40, 40), green(40, 180, 60);
    const QString first = Photo("photos/a.jpg", red);
    Photo("photos/b.jpg", green);
    Open(first);
    common::MessageBus().Send(app::TImageEffectNotify{app::TImageOperation::tioEnhance});
    app::TImageEffectsFrame& panel = *form_->ImageEffectsFrame;
    ASSERT_TRUE(panel.isVisible());
    panel.barBrightness->setValue(40);
    panel.barSaturation->setValue(-90);
    clock_->Advance(app::TImageEffectsFrame::ApplyDelayMs);
    ASSERT_TRUE(panel.Modified());

    Key(Qt::Key_Right);
    ASSERT_TRUE(Shows(green));
    EXPECT_TRUE(panel.isVisible());
    for (const QSpinBox* edit : {panel.edBrightness, panel.edContrast, panel.edSaturation}) EXPECT_EQ(edit->value(), 0);
    EXPECT_FALSE(panel.Modified());
    const auto pixel = [&] { return reinterpret_cast<imaging::TRGB*>(Frame().View->IEBitmap()->GetScanLine(5))[5]; };
    imaging::TIEBitmap expected;
    expected.Assign(Frame().View->IEBitmap());
    imaging::IEAdjustBrightnessContrastSaturation(&expected, 40, 0, -90, nullptr, nullptr);
    const imaging::TRGB want = reinterpret_cast<imaging::TRGB*>(expected.GetScanLine(5))[5];

    panel.barBrightness->setValue(40);
    panel.barSaturation->setValue(-90);
    clock_->Advance(app::TImageEffectsFrame::ApplyDelayMs);
    const imaging::TRGB shown = pixel();
    EXPECT_EQ(std::tuple(shown.r, shown.g, shown.b), std::tuple(want.r, want.g, want.b));
    EXPECT_EQ(Frame().CurrentFileName(), root_ + "/photos/b.jpg");
}

// A turn made while the colour panel is open stays when the next value is applied, either way
// and after an adjustment was already shown; the turned pixels are those of the adjusted photo.
TEST_F(ViewerWiringTest, ATurnMadeWithTheColourPanelOpenSurvivesTheNextChange) {
    const QString file = HalvesPicture();
    Open(file);
    ASSERT_TRUE(apptest::WaitFor([&] { return Frame().View->IEBitmap()->GetWidth() == 64; }));
    common::MessageBus().Send(app::TImageEffectNotify{app::TImageOperation::tioEnhance});
    app::TImageEffectsFrame& panel = *form_->ImageEffectsFrame;
    ASSERT_TRUE(panel.isVisible());
    const auto size = [&] { return QSize(Frame().View->IEBitmap()->GetWidth(), Frame().View->IEBitmap()->GetHeight()); };
    const auto pixel = [&](int x, int y) {
        const imaging::TRGB c = reinterpret_cast<imaging::TRGB*>(Frame().View->IEBitmap()->GetScanLine(y))[x];
        return QColor(c.r, c.g, c.b);
    };
    struct Step {
        std::function<void()> turn;
        QSize size;
        bool redOnTop;  // after a clockwise turn the left (red) half is on top
    };
    const std::vector<Step> steps{{[&] { Frame().miRotateCW->trigger(); }, {32, 64}, true},
                                  {[&] { Frame().FBtnRotateCW->OnClick(*Frame().FBtnRotateCW); }, {64, 32}, false},
                                  {[&] { Frame().miRotateCCW->trigger(); }, {32, 64}, true}};
    int brightness = 0;
    for (const Step& step : steps) {
        step.turn();
        ASSERT_EQ(size(), step.size);
        brightness += 10;
        panel.barBrightness->setValue(brightness);
        clock_->Advance(app::TImageEffectsFrame::ApplyDelayMs);
        ASSERT_TRUE(panel.Modified());
        EXPECT_EQ(size(), step.size) << "after brightness " << brightness;
        if (step.size.width() == 32) {
            const QColor top = pixel(16, 4), bottom = pixel(16, 60);
            EXPECT_EQ(top.red() > top.blue(), step.redOnTop) << "brightness " << brightness;
            EXPECT_EQ(bottom.red() > bottom.blue(), !step.redOnTop) << "brightness " << brightness;
        } else {
            const QColor left = pixel(4, 16);
            EXPECT_GT(left.blue(), left.red()) << "turned twice, red is on the right";
        }
    }
}

// Undo (Alt+Backspace) with the colour panel open takes back the view's last change, and the next
// adjustment starts from the picture as it then lies: a turn taken back does not come again, an
// adjustment taken back leaves an earlier turn in place.
TEST_F(ViewerWiringTest, ATurnUndoneWithTheColourPanelOpenStaysUndoneAtTheNextChange) {
    const QString file = HalvesPicture();
    enum TStep { CW, CCW, Adjust, Undo };
    struct TCase {
        const char* name;
        std::vector<TStep> steps;
        int quarterTurnsCW;  // of the picture shown after one more adjustment
    } cases[] = {
        {"turn, undo", {CW, Undo}, 0},
        {"counter-clockwise turn, undo", {CCW, Undo}, 0},
        {"turn, adjust, undo", {CW, Adjust, Undo}, 1},
        {"adjust, turn, undo", {Adjust, CW, Undo}, 0},
        {"turn, turn, undo", {CW, CW, Undo}, 1},
        {"turn, undo, undo", {CW, Undo, Undo}, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        delete form_.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Open(file);
        ASSERT_TRUE(apptest::WaitFor([&] { return Frame().View->IEBitmap()->GetWidth() == 64; }));
        common::MessageBus().Send(app::TImageEffectNotify{app::TImageOperation::tioEnhance});
        app::TImageEffectsFrame& panel = *form_->ImageEffectsFrame;
        ASSERT_TRUE(panel.isVisible());
        int brightness = 0;
        const auto adjust = [&] {
            brightness += 10;
            panel.barBrightness->setValue(brightness);
            clock_->Advance(app::TImageEffectsFrame::ApplyDelayMs);
        };
        for (TStep step : c.steps) {
            switch (step) {
            case CW: Frame().miRotateCW->trigger(); break;
            case CCW: Frame().miRotateCCW->trigger(); break;
            case Adjust: adjust(); break;
            case Undo: Key(Qt::Key_Backspace, Qt::AltModifier); break;
            }
        }
        adjust();
        ASSERT_TRUE(panel.Modified());
        imaging::TIEBitmap& shown = *Frame().View->IEBitmap();
        const auto pixel = [&](int x, int y) {
            const imaging::TRGB p = reinterpret_cast<imaging::TRGB*>(shown.GetScanLine(y))[x];
            return QColor(p.r, p.g, p.b);
        };
        // Red is on the left unturned, on top after a clockwise turn, on the right after two.
        const QPoint red[] = {{4, 16}, {16, 4}, {60, 16}, {16, 60}};
        const QSize size = c.quarterTurnsCW % 2 ? QSize(32, 64) : QSize(64, 32);
        ASSERT_EQ(QSize(shown.GetWidth(), shown.GetHeight()), size);
        const QColor at = pixel(red[c.quarterTurnsCW].x(), red[c.quarterTurnsCW].y());
        EXPECT_GT(at.red(), at.blue());
    }
}

// The information line gives the size of the picture as it is shown: a page stored 300 pixels wide
// and 400 high, shown turned upright by its orientation tag, is 400 x 300.
TEST_F(ViewerWiringTest, TheInformationGivesTheSizeOfThePictureAsShown) {
    apptest::MakeFolder(root_ + "/turned");
    const QString page = root_ + "/turned/page.tif";
    auto bitmap = apptest::SolidBitmap(300, 400, 30, 200, 30);
    auto io = imaging::TRovodErIO::CreateFromBitmap(bitmap.get());
    io->Params().EXIF_HasEXIFData = true;
    io->Params().SetTIFF_Orientation(6);
    io->SaveToFile(page.toStdString());
    ASSERT_FALSE(io->GetAborting());
    Open(page);
    ASSERT_TRUE(Shows(QColor(30, 200, 30)));
    ASSERT_TRUE(apptest::WaitFor([&] {
        Frame().grab();
        return !Frame().PhotoLine().isEmpty();
    }));
    EXPECT_TRUE(Frame().PhotoLine().endsWith(QStringLiteral(", 400x300"))) << Frame().PhotoLine().toStdString();
}

TEST_F(ViewerWiringTest, ResizeScalesThePhotoInItsOwnFolderNotTheWorkingFolder) {
    const QString photo = Photo("photos/big.jpg", QColor(30, 30, 200), 640, 480);
    Open(photo);
    QTemporaryDir elsewhere;
    const QString oldCurrent = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
    ASSERT_TRUE(Shows(QColor(30, 30, 200)));
    Frame().grab();  // the information is drawn, and learns the photo's size
    ASSERT_TRUE(Frame().PhotoLine().endsWith(QStringLiteral(", 640x480"))) << Frame().PhotoLine().toStdString();
    QString title;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = dynamic_cast<app::TImageCopyDialog*>(w); d && d->isVisible()) {
                poll.stop();
                title = d->windowTitle();
                d->edWidth->setValue(320);
                d->btnOK->click();
            }
    });
    poll.start(5);
    auto replace = apptest::AnswerBox(QStringLiteral("ReplaceOriginalsConfirm"), QMessageBox::Ok);
    TBusRecorder<app::TFileModifiedNotify> modified;
    common::MessageBus().Send(app::TImageEffectNotify{app::TImageOperation::tioResize});
    EXPECT_EQ(replace->Seen, 1);
    // The list behind the viewer is told, so that it reads the photo's entry again.
    ASSERT_EQ(modified.Received.size(), 1u);
    EXPECT_EQ(modified.Received[0].Value, photo);
    replace.reset();
    QDir::setCurrent(oldCurrent);
    EXPECT_FALSE(poll.isActive());  // the dialog was shown and answered
    EXPECT_TRUE(QDir(elsewhere.path()).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(QDir(root_ + "/photos").entryList(QDir::Files), QStringList({"big.jpg"}));
    imaging::TIEBitmap bitmap;
    auto io = imaging::TRovodErIO::CreateFromBitmap(&bitmap);
    io->LoadFromFile(photo.toStdString());
    EXPECT_EQ(bitmap.GetWidth(), 320);
    EXPECT_EQ(bitmap.GetHeight(), 240);
    // Scaled where it is, not copied; the viewer shows the photo as it is now, with its new sizes.
    EXPECT_EQ(title, QStringLiteral("Resize"));
    ASSERT_TRUE(apptest::WaitFor([&] {
        Frame().grab();
        return Frame().PhotoLine().endsWith(QStringLiteral(", 320x240"));
    })) << Frame().PhotoLine().toStdString();
    const app::TImageCache::TImageInfo* info = Frame().FCache->Find(photo);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(Frame().PhotoLine(), app::ViewerPhotoLine(info->Date(), QFileInfo(photo).size(), 320, 240));
    EXPECT_EQ(Frame().View->IEBitmap()->GetWidth(), 320);
}

// The Resize tab's copy of a long file runs behind the run's window, which shows its pages going by,
// and Cancel there ends it within the file: the picture stays byte for byte as it was and nothing is
// left beside it.
TEST_F(ViewerWiringTest, ResizeShowsItsWayThroughALongFileAndCancelLeavesThePictureAsItWas) {
    const QString folder = apptest::MakeFolder(root_ + "/scans");
    copytest::GreyPages(folder + "/pages.tif", 6);
    const QByteArray before = copytest::Contents(folder + "/pages.tif");
    Open(folder + "/pages.tif");
    ASSERT_TRUE(Shows(QColor(40, 40, 40)));
    copytest::TCancelInsideFile run(3, 200, QStringLiteral("\"pages.tif\", picture 4 of 6"));
    auto replace = apptest::AnswerBox(QStringLiteral("ReplaceOriginalsConfirm"), QMessageBox::Ok);
    common::MessageBus().Send(app::TImageEffectNotify{app::TImageOperation::tioResize});
    replace.reset();
    copytest::ExpectCancelledAtPage(run, 3, 6);
    EXPECT_EQ(copytest::Contents(folder + "/pages.tif"), before);
    EXPECT_EQ(copytest::Names(folder), QStringList{"pages.tif"});
}

} // namespace
