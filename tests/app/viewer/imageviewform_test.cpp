// The viewer window over a folder of small photos, driven by its keys offscreen: what it shows is
// read from the painted window.
#include "app/viewer/viewerfixture.h"

#include "Common/messagebus.h"
#include "app/framework/filenotify.h"
#include "app/framework/shelltreenotify.h"
#include "app/viewer/decodeaside.h"
#include "app/viewer/helddecodes.h"
#include "app/viewer/overlaybuttons.h"
#include "app/viewer/viewerinfo.h"
#include "imaging/container/iebitmap.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QWheelEvent>

#include <functional>
#include <tuple>
#include <utility>
#include <QWheelEvent>

namespace {

using apptest::TBusRecorder;

const QColor Red(220, 30, 30), Green(30, 200, 40), Blue(30, 40, 220), Yellow(230, 220, 30);

class ViewerFormTest : public apptest::TViewerTest {
protected:
    // p1 .. p4 in red, green, blue and yellow.
    QStringList FourPhotos(const QString& folder = "photos") {
        return {Photo(folder + "/p1.jpg", Red), Photo(folder + "/p2.jpg", Green), Photo(folder + "/p3.jpg", Blue),
                Photo(folder + "/p4.jpg", Yellow)};
    }
    // Pixels that are clearly red: the error picture's text.
    int RedPixels() {
        const QImage shot = form_->grab().toImage();
        int count = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (const QColor c = shot.pixelColor(x, y); c.red() > 150 && c.green() < 80 && c.blue() < 80) ++count;
        return count;
    }
};

// Ending the program as a terminate signal does (every window closed) while the viewer's prefetch
// task is inside a decode that only a stop ends: the window goes, and its decode ends by the stop.
TEST_F(ViewerFormTest, ClosingEveryWindowStopsTheDecodeThePrefetchIsIn) {
    const QString shown = Photo("photos/a.jpg", Red);
    apptest::THeldDecodes decodes;
    ASSERT_TRUE(apptest::SaveBitmap(*apptest::SolidBitmap(64, 48, 10, 20, 30), root_ + "/photos/b.pcx"));
    decodes.Holding = true;
    Open(shown);
    ASSERT_TRUE(apptest::WaitFor([&] { return decodes.Held.load(); }));
    QApplication::closeAllWindows();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form_.isNull());
    app::WaitForDecodesAside();
    EXPECT_FALSE(decodes.Held);
    EXPECT_TRUE(decodes.EndedByStop);
}

// Moving on while the prefetch is inside a decode that cannot hear a stop (the JPEG 2000 library's
// one call for a picture of one tile): every key is handled at once, the name and place shown are
// always those of the picture on screen or of an empty view (never another file's picture under
// them), and the picture appears when its decode ends alone.
TEST_F(ViewerFormTest, MovingOnDuringADecodeThatCannotStop) {
    const QString first = Photo("deaf/a.jpg", Red);
    const QString held = root_ + "/deaf/b.pcx";
    ASSERT_TRUE(apptest::SaveBitmap(*apptest::SolidBitmap(64, 48, 10, 200, 30), held));
    Photo("deaf/c.jpg", Blue);
    apptest::THeldDecodes decodes;
    decodes.Deaf = true;
    decodes.Holding = true;
    Open(first);
    ASSERT_TRUE(Shows(Red));
    ASSERT_TRUE(apptest::WaitFor([&] { return decodes.Held.load(); }));
    const auto emptyUnder = [&](int index) {
        return Frame().FCurrentImage == index && form_->CurrentFile() == Frame().ImageList.at(index) &&
               Frame().View->IEBitmap()->IsEmpty() && Near(CentreColour(), Qt::black);
    };
    Key(Qt::Key_PageDown);
    EXPECT_TRUE(emptyUnder(1));
    // The retry looks again without waiting for the decode.
    for (int i = 0; i < 5; ++i) clock_->Advance(300);
    EXPECT_TRUE(emptyUnder(1));
    Key(Qt::Key_PageDown);
    EXPECT_TRUE(Shows(Blue));
    EXPECT_EQ(Frame().FLastCurrent, 2);
    Key(Qt::Key_PageUp);
    EXPECT_TRUE(emptyUnder(1));
    EXPECT_TRUE(decodes.Held);  // all the while
    decodes.Release = true;
    EXPECT_TRUE(Shows(Green));
    EXPECT_EQ(Frame().FLastCurrent, 1);
    app::WaitForDecodesAside();
    EXPECT_EQ(decodes.Reads, 1);
}

// Holding Next through a folder of pictures whose decodes cannot stop (the JPEG 2000 library's one
// call for a picture of one tile): each key moves at once, no more decodes run or even begin than the
// bound however many keys come, and the picture asked for last is the one shown once they end.
TEST_F(ViewerFormTest, HoldingNextThroughDecodesThatCannotStopRunsABoundedNumber) {
    const QString first = Photo("deaf/a.jpg", Red);
    QStringList held;
    for (int i = 0; i < 39; ++i) {
        held << root_ + QStringLiteral("/deaf/p%1.pcx").arg(i, 2, 10, QLatin1Char('0'));
        ASSERT_TRUE(apptest::SaveBitmap(*apptest::SolidBitmap(64, 48, 10, static_cast<uint8_t>(5 * i), 200), held.last()));
    }
    apptest::THeldDecodes decodes;
    decodes.Deaf = true;
    decodes.HoldEvery = true;
    Open(first);
    ASSERT_TRUE(Shows(Red));
    for (int i = 1; i <= held.size(); ++i) {
        Key(Qt::Key_Right);
        ASSERT_EQ(form_->CurrentFile(), held[i - 1]);
        // As a key repeats: the next press comes once this one's decode has begun or waits for a slot.
        ASSERT_TRUE(apptest::WaitFor([&] {
            const app::TImageCache::TImageInfo* info = Frame().FCache->Find(held[i - 1]);
            return (info && info->Loading()) || app::DecodesAsideWaiting() > 0;
        }, 60000));
        EXPECT_LE(app::DecodesAsideRunning(), app::kMaxDecodesAside);
    }
    EXPECT_EQ(decodes.Reads, app::kMaxDecodesAside);
    EXPECT_TRUE(Frame().View->IEBitmap()->IsEmpty());
    decodes.Release = true;
    EXPECT_TRUE(Shows(QColor(10, 5 * 38, 200)));
    EXPECT_EQ(Frame().FLastCurrent, held.size());
    delete form_.data();
    app::WaitForDecodesAside();
    EXPECT_LE(decodes.MostRunning, app::kMaxDecodesAside);
}

// Home and End never wait for a decode: the key returns while the picture it asks for is still being
// decoded (by a decode that cannot stop), the window goes on with its events under the new name, and
// the picture comes once ready.
TEST_F(ViewerFormTest, HomeAndEndDoNotWaitForTheDecode) {
    const QString firstHeld = root_ + "/ends/a.pcx", lastHeld = root_ + "/ends/c.pcx";
    const QColor firstColour(200, 120, 10), lastColour(10, 120, 200);
    const QString middle = Photo("ends/b.jpg", Green);
    for (const auto& [file, colour] : {std::pair{firstHeld, firstColour}, std::pair{lastHeld, lastColour}})
        ASSERT_TRUE(apptest::SaveBitmap(
            *apptest::SolidBitmap(64, 48, static_cast<uint8_t>(colour.red()), static_cast<uint8_t>(colour.green()),
                                  static_cast<uint8_t>(colour.blue())),
            file));
    apptest::THeldDecodes decodes;
    decodes.Deaf = true;
    decodes.Holding = true;  // the last one's read, whether the prefetch or End begins it
    Open(middle);
    ASSERT_TRUE(Shows(Green));
    Frame().FCache->WaitMs = 600000;  // a key that waited would wait for the decode's end
    for (const auto& [key, file, colour] : {std::tuple{Qt::Key_End, lastHeld, lastColour},
                                            std::tuple{Qt::Key_Home, firstHeld, firstColour}}) {
        SCOPED_TRACE(key);
        decodes.Release = false;
        decodes.Holding = true;
        Key(key);
        EXPECT_EQ(form_->CurrentFile(), file);
        ASSERT_TRUE(apptest::WaitFor([&] { return decodes.Held.load(); }, 60000));
        bool handled = false;
        QMetaObject::invokeMethod(&Frame(), [&handled] { handled = true; }, Qt::QueuedConnection);
        EXPECT_TRUE(apptest::WaitFor([&] { return handled; }));
        EXPECT_TRUE(decodes.Held);
        EXPECT_TRUE(Frame().View->IEBitmap()->IsEmpty());
        decodes.Release = true;
        EXPECT_TRUE(Shows(colour));
    }
    delete form_.data();
    app::WaitForDecodesAside();
}

// Closing the viewer while its prefetch is inside a decode that cannot hear a stop returns at once;
// the decode ends alone afterwards, touching nothing of the window.
TEST_F(ViewerFormTest, ClosingDuringADecodeThatCannotStopDoesNotWaitForIt) {
    const QString shown = Photo("deaf/a.jpg", Red);
    ASSERT_TRUE(apptest::SaveBitmap(*apptest::SolidBitmap(64, 48, 10, 20, 30), root_ + "/deaf/b.pcx"));
    apptest::THeldDecodes decodes;
    decodes.Deaf = true;
    decodes.Holding = true;
    Open(shown);
    ASSERT_TRUE(apptest::WaitFor([&] { return decodes.Held.load(); }));
    Key(Qt::Key_Escape);
    EXPECT_TRUE(apptest::WaitFor([&] { return form_.isNull(); }));
    EXPECT_TRUE(decodes.Held);
    EXPECT_EQ(app::DecodesAsideRunning(), 1);
    decodes.Release = true;
    app::WaitForDecodesAside();
    EXPECT_FALSE(decodes.Held);
}

TEST_F(ViewerFormTest, KeysMoveThroughTheFolderAndTheWindowShowsEachPhoto) {
    const QStringList photos = FourPhotos();
    Open(photos[1]);
    EXPECT_TRUE(Shows(Green));
    EXPECT_EQ(form_->CurrentFile(), photos[1]);

    const struct {
        int key;
        QColor colour;
        int index;
    } steps[] = {{Qt::Key_PageDown, Blue, 2}, {Qt::Key_Right, Yellow, 3}, {Qt::Key_PageUp, Blue, 2},
                 {Qt::Key_Left, Green, 1},    {Qt::Key_End, Yellow, 3},  {Qt::Key_Home, Red, 0}};
    for (const auto& step : steps) {
        Key(step.key);
        EXPECT_EQ(Frame().FCurrentImage, step.index) << step.key;
        EXPECT_TRUE(Shows(step.colour)) << step.key;
        EXPECT_EQ(form_->CurrentFile(), photos[step.index]);
    }
    // Past the first photo with no folder beside: nothing happens.
    Key(Qt::Key_PageUp);
    EXPECT_EQ(Frame().FCurrentImage, 0);

    // The wheel: down is the next photo, up the previous one. The display leaves it to the frame
    // (a wheel event from the window system goes up to it; one sent here would not).
    auto wheel = [&](int delta) {
        const QPointF at(100, 100);
        QWheelEvent event(at, Frame().mapToGlobal(at), {}, QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(Frame().View, &event);
        if (!event.isAccepted()) QApplication::sendEvent(&Frame(), &event);
    };
    wheel(-120);
    EXPECT_EQ(Frame().FCurrentImage, 1);
    EXPECT_TRUE(Shows(Green));
    wheel(120);
    EXPECT_EQ(Frame().FCurrentImage, 0);
}

TEST_F(ViewerFormTest, InformationNamesThePhotoItsPlaceAndItsPixelSize) {
    const QStringList photos = FourPhotos();
    Open(photos[2]);
    ASSERT_TRUE(Shows(Blue));
    const app::TImageCache::TImageInfo* info = Frame().FCache->Find(photos[2]);
    ASSERT_NE(info, nullptr);
    ASSERT_NE(info->Params(), nullptr);
    // White text at the top left (the path and "3/4"); none while a slide show runs.
    auto whiteAtTopLeft = [&] {
        const QImage shot = form_->grab().toImage();
        int white = 0;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 200; ++x)
                if (shot.pixelColor(x, y).lightness() > 200) ++white;
        return white;
    };
    EXPECT_GT(whiteAtTopLeft(), 20);
    form_->SlideShow(true);
    EXPECT_EQ(whiteAtTopLeft(), 0);
}

TEST_F(ViewerFormTest, RotationTurnsTheShownPictureAndUndoTurnsItBack) {
    const QString file = Photo("wide/w.jpg", Red, 64, 32);
    const QByteArray before = apptest::ReadAll(file);
    Open(file);
    ASSERT_TRUE(Shows(Red));
    const auto size = [&] { return QSize(Frame().View->IEBitmap()->GetWidth(), Frame().View->IEBitmap()->GetHeight()); };
    ASSERT_EQ(size(), QSize(64, 32));
    Frame().miRotateCW->trigger();
    EXPECT_EQ(size(), QSize(32, 64));
    Key(Qt::Key_Backspace, Qt::AltModifier);
    EXPECT_EQ(size(), QSize(64, 32));
    Frame().FBtnRotateCCW->OnClick(*Frame().FBtnRotateCCW);
    EXPECT_EQ(size(), QSize(32, 64));
    EXPECT_EQ(Frame().View->ImageRect().size(), QSize(32, 64));
    EXPECT_EQ(apptest::ReadAll(file), before);  // the file is not changed
}

// A picture as wide as the screen, turned, is shrunk into the window instead of being cut at the
// top and bottom; turned back (or undone) it fills the width again.
TEST_F(ViewerFormTest, ATurnedPictureIsFittedToTheWindow) {
    Open(Photo("wide/w.jpg", Red, 3000, 1000));
    // A screen wider than high, as most are.
    form_->setWindowState(Qt::WindowNoState);
    form_->setGeometry(0, 0, 900, 600);
    ASSERT_TRUE(apptest::WaitFor([&] {
        return Frame().View->width() > Frame().View->height() && Frame().FCache &&
               Frame().View->ImageRect().width() == Frame().View->width();
    }));
    const QRect window = Frame().View->rect();
    const auto shown = [&] { return Frame().View->ImageRect(); };
    ASSERT_EQ(shown().width(), window.width());
    for (const std::function<void()>& turn :
         {std::function<void()>([&] { Frame().miRotateCW->trigger(); }),
          std::function<void()>([&] { Frame().FBtnRotateCCW->OnClick(*Frame().FBtnRotateCCW); })}) {
        turn();
        EXPECT_TRUE(window.contains(shown())) << shown().width() << "x" << shown().height() << " shown in "
                                              << window.width() << "x" << window.height();
        EXPECT_EQ(shown().height(), window.height());
        Key(Qt::Key_Backspace, Qt::AltModifier);
        EXPECT_EQ(shown().width(), window.width());
    }
}

TEST_F(ViewerFormTest, SpaceChecksTheFileAndSwapsTheCheckButtons) {
    const QStringList photos = FourPhotos();
    TBusRecorder<app::TSelectFileNotify> selected;
    Open(photos[0]);
    EXPECT_TRUE(Frame().FBtnCheck->isVisible());
    EXPECT_FALSE(Frame().FBtnChecked->isVisible());
    Key(Qt::Key_Space);
    EXPECT_TRUE(form_->CheckedFiles().Contains(photos[0]));
    EXPECT_FALSE(Frame().FBtnCheck->isVisible());
    EXPECT_TRUE(Frame().FBtnChecked->isVisible());
    ASSERT_EQ(selected.Received.size(), 1u);
    EXPECT_EQ(selected.Received[0].FFileName, photos[0]);
    // The next photo is not checked; back on the first, it still is; Space again unchecks.
    Key(Qt::Key_PageDown);
    EXPECT_TRUE(Frame().FBtnCheck->isVisible());
    Key(Qt::Key_PageUp);
    EXPECT_TRUE(Frame().FBtnChecked->isVisible());
    Frame().FBtnChecked->OnClick(*Frame().FBtnChecked);
    EXPECT_FALSE(form_->CheckedFiles().Contains(photos[0]));
    EXPECT_TRUE(Frame().FBtnCheck->isVisible());
}

TEST_F(ViewerFormTest, DeleteMovesThePhotoToTheTrashAndShowsTheNextOne) {
    const QStringList photos = FourPhotos();
    TBusRecorder<app::TFileModifiedNotify> modified;
    Open(photos[1]);
    ASSERT_TRUE(Shows(Green));
    Key(Qt::Key_Delete);
    EXPECT_FALSE(QFile::exists(photos[1]));
    // The trash of the test's own data home.
    EXPECT_TRUE(QFile::exists(home_.path() + "/Trash/files/p2.jpg"));
    ASSERT_EQ(modified.Received.size(), 1u);
    EXPECT_EQ(modified.Received[0].Value, photos[1]);
    EXPECT_EQ(Frame().ImageList, QStringList({photos[0], photos[2], photos[3]}));
    EXPECT_EQ(form_->CurrentFile(), photos[2]);
    EXPECT_TRUE(Shows(Blue));

    // Deleting the last of several shows the new last one.
    Key(Qt::Key_End);
    Key(Qt::Key_Delete);
    EXPECT_EQ(form_->CurrentFile(), photos[2]);
    EXPECT_TRUE(Shows(Blue));
}

// The neighbours' pictures are read ahead while the viewer is idle; a photo replaced on the disk
// after that shows its new picture and size, and one deleted shows the error picture and says it is
// gone, in place of a size.
TEST_F(ViewerFormTest, APhotoChangedOrDeletedAfterItWasReadAheadIsShownAsItIsNow) {
    const QStringList photos = FourPhotos();
    Open(photos[0]);
    ASSERT_TRUE(Shows(Red));
    const auto readAhead = [&](const QString& file) {
        return apptest::WaitFor([&] { return Frame().FAhead[0].FileName == file && Frame().FAhead[0].Picture; });
    };
    const auto photoLine = [&] {
        apptest::WaitFor([&] {
            form_->grab();
            return !Frame().PhotoLine().isEmpty();
        });
        return Frame().PhotoLine();
    };
    ASSERT_TRUE(readAhead(photos[1]));
    Photo("photos/p2.jpg", Yellow, 100, 80);
    Key(Qt::Key_PageDown);
    EXPECT_TRUE(Shows(Yellow));
    const app::TImageCache::TImageInfo* info = Frame().FCache->Find(photos[1]);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(photoLine(), app::ViewerPhotoLine(info->Date(), QFileInfo(photos[1]).size(), 100, 80));

    ASSERT_TRUE(readAhead(photos[2]));
    ASSERT_TRUE(QFile::remove(photos[2]));
    Key(Qt::Key_PageDown);
    EXPECT_TRUE(apptest::WaitFor([&] {
        clock_->Advance(300);
        return Frame().FLastCurrent == 2 && RedPixels() > 50;  // the error picture
    }));
    EXPECT_EQ(photoLine(), "Deleted or moved: the file is no longer there");
}

TEST_F(ViewerFormTest, AFailedDeletionChangesNothing) {
    const QStringList photos = FourPhotos();
    Open(photos[0]);
    ASSERT_TRUE(QFile::remove(photos[0]));  // gone behind the viewer's back
    Key(Qt::Key_Delete);
    EXPECT_EQ(Frame().ImageList.size(), 4);
    EXPECT_EQ(form_->CurrentFile(), photos[0]);
    EXPECT_TRUE(apptest::ShownMessage("DeleteFailed").endsWith(photos[0] + ": No such file or folder"))
        << apptest::ShownMessage("DeleteFailed").toStdString();
}

// A photo of a long name (248 bytes) that cannot go to the trash stays, and the viewer says why, in
// a box that fits a small screen.
TEST_F(ViewerFormTest, ADeletionThatFailsSaysWhyInABoxThatFitsTheScreen) {
    const QString photo = Photo("photos/" + QString(244, u'x') + ".jpg", Red);
    Photo("photos/other.jpg", Blue);
    apptest::MakeFile(home_.path() + "/Trash", "where the trash should be");
    Open(photo);
    Key(Qt::Key_Delete);
    EXPECT_TRUE(QFile::exists(photo));
    EXPECT_EQ(Frame().ImageList.size(), 2);
    EXPECT_EQ(form_->CurrentFile(), photo);
    const QString text = apptest::ShownMessage("DeleteFailed");
    EXPECT_TRUE(text.startsWith("1 file of 1 could not be moved to the trash.\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("No trash could be made or used at")) << text.toStdString();
    QMessageBox* box = form_->findChild<QMessageBox*>("DeleteFailed");
    ASSERT_NE(box, nullptr);
    const QSize hint = box->sizeHint();
    EXPECT_LE(hint.width(), 1024) << hint.width();
    EXPECT_LE(hint.height(), 768) << hint.height();
    EXPECT_LE(box->width(), 1024);
}

TEST_F(ViewerFormTest, DeletingTheOnlyPhotoClosesTheViewer) {
    const QString only = Photo("one/only.jpg", Red);
    Open(only);
    Key(Qt::Key_Delete);
    EXPECT_TRUE(apptest::WaitFor([&] { return form_.isNull(); }));
    EXPECT_FALSE(QFile::exists(only));
}

TEST_F(ViewerFormTest, EscapeClosesTheViewer) {
    Open(FourPhotos()[0]);
    Key(Qt::Key_Escape);
    EXPECT_TRUE(apptest::WaitFor([&] { return form_.isNull(); }));
}

TEST_F(ViewerFormTest, ACorruptFileShowsTheErrorPictureAndTheViewerGoesOn) {
    const QString first = Photo("mixed/a.jpg", Red);
    const QString broken = root_ + "/mixed/b.jpg";
    apptest::MakeFile(broken, QByteArray("\xFF\xD8\xFF\xE0 not really a photo", 24));
    const QString last = Photo("mixed/c.jpg", Blue);
    Open(first);
    ASSERT_TRUE(Shows(Red));
    Key(Qt::Key_PageDown);
    EXPECT_TRUE(apptest::WaitFor([&] {
        clock_->Advance(300);
        return Frame().FLastCurrent == 1 && !Frame().View->TransitionRunning();
    }));
    EXPECT_GT(RedPixels(), 50);  // "Error loading image" in red on black
    Key(Qt::Key_PageDown);
    EXPECT_TRUE(Shows(Blue));
    EXPECT_EQ(form_->CurrentFile(), last);
}

TEST_F(ViewerFormTest, SlideShowStepsEveryThreeSecondsAndClosesAfterTheLastPhoto) {
    const QStringList photos = FourPhotos();
    Open(photos[1]);
    ASSERT_TRUE(Shows(Green));
    Key(Qt::Key_F11);
    ASSERT_TRUE(form_->SlideShowRunning());
    EXPECT_FALSE(Frame().FBtnNext->isVisible());
    EXPECT_FALSE(Frame().FBtnRotateCW->isVisible());
    clock_->Advance(2999);
    EXPECT_EQ(Frame().FCurrentImage, 1);
    clock_->Advance(1);
    EXPECT_EQ(Frame().FCurrentImage, 2);
    EXPECT_TRUE(Shows(Blue));  // after the transition
    clock_->Advance(3000);
    EXPECT_EQ(Frame().FCurrentImage, 3);
    EXPECT_TRUE(Shows(Yellow));
    // At the end of the folder the slide show closes the viewer instead of asking.
    Photo("photos2/x.jpg", Red);
    clock_->Advance(3000);
    EXPECT_TRUE(apptest::WaitFor([&] { return form_.isNull(); }));
}

TEST_F(ViewerFormTest, EscapeStopsARunningSlideShow) {
    Open(FourPhotos()[0]);
    Key(Qt::Key_F11);
    Key(Qt::Key_Escape);
    EXPECT_TRUE(apptest::WaitFor([&] { return form_.isNull(); }));
    clock_->Advance(3000);  // no step runs for a window that is gone
}

TEST_F(ViewerFormTest, SlideShowFromTheFirstFileShowsTheWindow) {
    const QStringList photos = FourPhotos();
    Project().Load(root_ + "/photos");
    form_ = new app::TImageViewForm();
    form_->SlideShow(false);
    EXPECT_TRUE(form_->isVisible());
    EXPECT_EQ(form_->CurrentFile(), photos[0]);
    EXPECT_TRUE(Shows(Red));
    clock_->Advance(3000);
    EXPECT_EQ(form_->CurrentFile(), photos[1]);
}

class SiblingFolderTest : public ViewerFormTest {
protected:
    void SetUp() override {
        ViewerFormTest::SetUp();
        // Natural order: f2 before f10.
        a_ = Photo("parent/f2/a.jpg", Red);
        b_ = Photo("parent/f10/b.jpg", Green);
        Photo("parent/f10/b2.jpg", Blue);
    }
    QString a_, b_;
};

TEST_F(SiblingFolderTest, AtTheEndTheViewerAsksAndOkMovesToTheNextFolder) {
    TBusRecorder<app::TShellTreePath> paths;
    Open(a_);
    auto answer = apptest::AnswerBox("SiblingFolderQuestion", QMessageBox::Ok);
    Key(Qt::Key_PageDown);
    EXPECT_EQ(answer->Seen, 1);
    EXPECT_EQ(answer->Text, "This is a last photo in this folder\nDo you want to go to next folder?");
    ASSERT_EQ(paths.Received.size(), 1u);
    EXPECT_EQ(paths.Received[0].Value, root_ + "/parent/f10/");
    EXPECT_EQ(form_->CurrentFile(), b_);
    EXPECT_TRUE(Shows(Green));
}

TEST_F(SiblingFolderTest, CancelStays) {
    Open(a_);
    auto answer = apptest::AnswerBox("SiblingFolderQuestion", QMessageBox::Cancel);
    Key(Qt::Key_End);
    Key(Qt::Key_PageDown);
    EXPECT_EQ(answer->Seen, 1);
    EXPECT_EQ(form_->CurrentFile(), a_);
}

TEST_F(SiblingFolderTest, BeforeTheFirstPhotoTheViewerOffersThePreviousFolder) {
    Open(b_);
    auto answer = apptest::AnswerBox("SiblingFolderQuestion", QMessageBox::Ok);
    Key(Qt::Key_PageUp);
    EXPECT_EQ(answer->Text, "This is a last photo in this folder\nDo you want to go to previous folder?");
    EXPECT_EQ(form_->CurrentFile(), a_);
}

TEST_F(SiblingFolderTest, TheLastFolderOfItsParentDoesNothing) {
    Open(b_);
    auto answer = apptest::AnswerBox("SiblingFolderQuestion", QMessageBox::Cancel);
    Key(Qt::Key_End);
    Key(Qt::Key_PageDown);
    apptest::WaitFor([] { return false; }, 100);
    EXPECT_EQ(answer->Seen, 0);
    EXPECT_EQ(form_->CurrentFile(), root_ + "/parent/f10/b2.jpg");
}

TEST_F(SiblingFolderTest, ASlideShowClosesInsteadOfAsking) {
    Open(a_);
    auto answer = apptest::AnswerBox("SiblingFolderQuestion", QMessageBox::Ok);
    form_->SlideShow(true);
    Frame().Next();
    EXPECT_TRUE(apptest::WaitFor([&] { return form_.isNull(); }));
    EXPECT_EQ(answer->Seen, 0);
}

TEST_F(ViewerFormTest, ButtonsSitAtTheirEdges) {
    Open(FourPhotos()[0]);
    const app::TImageViewFrame& f = Frame();
    const int w = f.View->width(), h = f.View->height();
    EXPECT_EQ(f.FBtnRotateCCW->geometry().left(), w / 2);
    EXPECT_EQ(f.FBtnRotateCW->geometry().right() + 1, w / 2);
    EXPECT_EQ(f.FBtnRotateCW->y(), 2);
    EXPECT_EQ(f.FBtnRotateCCW->y(), 2);
    EXPECT_EQ(f.FBtnPrev->x(), 2);
    EXPECT_EQ(f.FBtnNext->geometry().right() + 1, w - 2);
    EXPECT_EQ(f.FBtnPrev->y(), (h - f.FBtnPrev->height()) / 2);
    EXPECT_EQ(f.FBtnNext->y(), (h - f.FBtnNext->height()) / 2);
    for (const app::TxImageButton* check : {f.FBtnCheck, f.FBtnChecked}) {
        EXPECT_EQ(check->geometry().right() + 1, w - 11);
        EXPECT_EQ(check->geometry().bottom() + 1, h - 11);
    }
    EXPECT_FALSE(f.FBtnPlay->isVisible());
    // "Return to thumbnails" only for the program's main window; the bookmark panel has its key.
    EXPECT_FALSE(f.miThumbnails->isVisible());
    EXPECT_EQ(f.miBookmarks->text(), "Tools");
    EXPECT_EQ(f.miBookmarks->shortcut(), QKeySequence(Qt::Key_T));
}

// The photo is larger than the window: after a resize the whole photo is shown fitted to the new
// size, without waiting for a key or the retry timer.
TEST_F(ViewerFormTest, AResizeShowsThePhotoAgainAtOnceWithANewCache) {
    const QStringList photos = {Photo("photos/p1.jpg", Red, 1200, 900), Photo("photos/p2.jpg", Green, 1200, 900),
                                Photo("photos/p3.jpg", Blue, 1200, 900)};
    Open(photos[2]);
    ASSERT_TRUE(Shows(Blue));
    form_->showNormal();
    form_->resize(500, 400);
    ASSERT_TRUE(apptest::WaitFor([&] { return Frame().FCache && Frame().FCache->Size() == Frame().View->size(); }));
    EXPECT_EQ(form_->CurrentFile(), photos[2]);
    // What the window shows: blue exactly over the photo's place, which fits the new view.
    const QRect view = Frame().View->rect();
    const QRect image = Frame().View->ImageRect();
    EXPECT_TRUE(view.contains(image)) << image.width() << "x" << image.height();
    EXPECT_TRUE(image.width() == view.width() || image.height() == view.height());
    EXPECT_LE(std::abs(image.width() * 3 - image.height() * 4), 4);  // the photo's 4:3, not cut
    const QImage shot = Frame().View->grab().toImage();
    for (const QPoint at : {image.topLeft() + QPoint(2, 2), image.bottomRight() - QPoint(2, 2), image.center()})
        EXPECT_TRUE(Near(shot.pixelColor(at), Blue)) << at.x() << "," << at.y();
    if (image.left() > 2) {
        EXPECT_FALSE(Near(shot.pixelColor(image.left() - 2, image.center().y()), Blue));
    }
    if (image.top() > 2) {
        EXPECT_FALSE(Near(shot.pixelColor(image.center().x(), image.top() - 2), Blue));
    }
}

// The next photo is put in hand (read out of the cache and converted for the screen) as soon as the
// cache has it, without waiting for a key; the key then shows it.
TEST_F(ViewerFormTest, TheNextPhotoIsInHandBeforeTheKey) {
    // Large enough that the next one is still being decoded when the first is painted.
    const QStringList photos = {Photo("big/p1.jpg", Green, 4000, 3000), Photo("big/p2.jpg", Blue, 4000, 3000)};
    Open(photos[0]);
    ASSERT_TRUE(Shows(Green));
    const auto& next = Frame().FAhead[0];
    ASSERT_TRUE(apptest::WaitFor([&] { return next.Picture && next.FileName == photos[1]; }));
    EXPECT_FALSE(next.Converted.isNull());
    Key(Qt::Key_PageDown);
    EXPECT_TRUE(Shows(Blue));
}

// The cache is filled from the photo shown onwards: 30 photos from the first, the rest of the folder
// from one near its end.
TEST_F(ViewerFormTest, PrefetchCoversThePhotosFromTheCurrentOneWhereverItIs) {
    QStringList photos;
    for (int i = 0; i < 40; ++i) photos << Photo(QStringLiteral("many/p%1.jpg").arg(i, 2, 10, QLatin1Char('0')), Red, 16, 12);
    Open(photos[0]);
    EXPECT_EQ(Frame().FCache->FileNames(), photos.mid(0, 30));

    delete form_.data();
    Open(photos[34]);
    EXPECT_EQ(Frame().FCache->FileNames(), photos.mid(34));
    Key(Qt::Key_PageDown);
    ASSERT_EQ(Frame().FCurrentImage, 35);
    EXPECT_EQ(Frame().FCache->FileNames(), photos.mid(34));
}

TEST_F(ViewerFormTest, AMovieThumbnailShowsThePlayButtonAndTheNote) {
    Photo("movies/a.jpg", Red);
    // A camera's thumbnail is a JPEG under another extension.
    const QString thm = root_ + "/movies/MVI_0001.thm";
    ASSERT_TRUE(QFile::rename(Photo("movies/MVI_0001.jpg", Green), thm));
    Open(thm);
    ASSERT_TRUE(Shows(Green));
    const QRect image = Frame().View->ImageRect();
    ASSERT_TRUE(Frame().FBtnPlay->isVisible());
    EXPECT_EQ(Frame().FBtnPlay->y(), image.bottom() + 1 + 32);
    EXPECT_EQ(Frame().FBtnPlay->x(), (Frame().View->width() - Frame().FBtnPlay->width()) / 2);
    // White text a little below the picture.
    auto whiteBelow = [&] {
        const QImage shot = form_->grab().toImage();
        int white = 0;
        for (int y = image.bottom() + 4; y < image.bottom() + 30; ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (shot.pixelColor(x, y).lightness() > 200) ++white;
        return white;
    };
    EXPECT_GT(whiteBelow(), 20);
    Key(Qt::Key_PageUp);
    ASSERT_TRUE(Shows(Red));
    EXPECT_FALSE(Frame().FBtnPlay->isVisible());
    EXPECT_EQ(whiteBelow(), 0);
}

TEST_F(ViewerFormTest, AFileMissingFromTheProjectListBringsItsOwnFolder) {
    const QStringList photos = FourPhotos();
    const QString other = Photo("elsewhere/e.jpg", Yellow);
    Project().Load(root_ + "/photos");
    form_ = new app::TImageViewForm();
    form_->ViewFile(other);
    EXPECT_EQ(Frame().ImageList, QStringList({other}));
    EXPECT_EQ(form_->CurrentFile(), other);
    form_->show();
    EXPECT_TRUE(Shows(Yellow));
}

TEST_F(ViewerFormTest, FolderEntriesOfTheProjectListAreNoPictures) {
    const QStringList photos = FourPhotos();
    apptest::MakeFolder(root_ + "/photos/sub");
    Project().LoadItem(root_ + "/photos/");
    ASSERT_EQ(Project().Files().Count(), 5);
    QStringList pictures;  // in the list's order, the folder left out
    for (int i = 0; i < Project().Files().Count(); ++i)
        if (!Project().Files().GetPath(i).endsWith(u'/')) pictures << Project().Files().GetPath(i);
    ASSERT_EQ(pictures.size(), photos.size());
    form_ = new app::TImageViewForm();
    form_->ViewFile(photos[0]);
    EXPECT_EQ(Frame().ImageList, pictures);
}

} // namespace
