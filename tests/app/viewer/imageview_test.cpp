// The viewer's image display, checked by what it shows: fitted and 100 % geometry, the frozen
// screen while updating, the overlay drawn over every paint, pictures shown from the back buffer,
// rotation with undo through its processing component, and timed transitions.
#include "app/viewer/imageview.h"

#include "app/browse/frbrowsepicture.h"
#include "app/guiapp.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/ielibrary.h"
#include "imaging/io/ieio.h"
#include "imaging/processing/ieproc.h"
#include "platform/rtl/streams.h"

#include <QPainter>
#include <QWheelEvent>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using imaging::TIEBitmap;

const QRgb Black = qRgb(0, 0, 0), Red = qRgb(255, 0, 0), Blue = qRgb(0, 0, 255), White = qRgb(255, 255, 255);

void SetPixel(TIEBitmap& Bitmap, int X, int Y, QRgb Colour) {
    auto* row = reinterpret_cast<imaging::TRGB*>(Bitmap.GetScanLine(Y));
    row[X] = imaging::TRGB{static_cast<uint8_t>(qBlue(Colour)), static_cast<uint8_t>(qGreen(Colour)),
                           static_cast<uint8_t>(qRed(Colour))};
}

// A 24-bit picture whose left half is Left and right half Right.
std::unique_ptr<TIEBitmap> Picture(int W, int H, QRgb Left, QRgb Right) {
    auto bitmap = std::make_unique<TIEBitmap>(W, H, imaging::TIEPixelFormat::ie24RGB);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) SetPixel(*bitmap, x, y, x < W / 2 ? Left : Right);
    return bitmap;
}

QImage Shown(app::TRovodErView& View) { return View.grab().toImage().convertToFormat(QImage::Format_RGB32); }

TEST(ImageView, FitsOrShowsAtOneHundredPercentCentred) {
    struct Case {
        const char* what;
        QSize picture;
        bool fit;
        QRect expected;
    };
    const Case cases[] = {
        {"wide picture fitted", {400, 100}, true, {0, 25, 200, 50}},
        {"tall picture fitted", {50, 200}, true, {87, 0, 25, 100}},
        {"small picture is not enlarged", {20, 10}, true, {90, 45, 20, 10}},
        {"100 % larger than the window", {400, 100}, false, {-100, 0, 400, 100}},
        {"100 % smaller than the window", {21, 11}, false, {89, 44, 21, 11}},
    };
    for (const Case& c : cases) {
        app::TRovodErView view;
        view.resize(200, 100);
        view.SetAutoFit(c.fit);
        auto picture = Picture(c.picture.width(), c.picture.height(), Red, Blue);
        view.Assign(picture.get());
        EXPECT_EQ(view.ImageRect(), c.expected) << c.what;
        const QImage shown = Shown(view);
        const QRect r = c.expected.intersected(QRect(0, 0, 200, 100));
        EXPECT_EQ(shown.pixel(r.left() + 1, r.center().y()), Red) << c.what;
        EXPECT_EQ(shown.pixel(r.right() - 1, r.center().y()), Blue) << c.what;
        if (r.top() > 0) {
            EXPECT_EQ(shown.pixel(100, r.top() - 1), Black) << c.what;
        }
        if (r.left() > 0) {
            EXPECT_EQ(shown.pixel(r.left() - 1, 50), Black) << c.what;
        }
    }
}

TEST(ImageView, FittingFollowsTheWindowAndAZoomEndsIt) {
    app::TRovodErView view;
    view.resize(200, 100);
    view.show();
    view.SetAutoFit(true);
    auto picture = Picture(400, 100, Red, Blue);
    view.Assign(picture.get());
    EXPECT_DOUBLE_EQ(view.Zoom(), 50);
    view.resize(100, 100);
    EXPECT_DOUBLE_EQ(view.Zoom(), 25);
    EXPECT_EQ(view.ImageRect(), QRect(0, 37, 100, 25));
    view.SetZoom(100);
    EXPECT_FALSE(view.AutoFit());
    view.resize(300, 100);
    EXPECT_DOUBLE_EQ(view.Zoom(), 100);
    view.SetBackgroundColor(Qt::white);
    EXPECT_EQ(view.GetBackground(), 0xFFFFFFu);
    view.Clear();
    EXPECT_TRUE(view.ImageRect().isEmpty());
    EXPECT_EQ(Shown(view).pixel(150, 50), White);
}

TEST(ImageView, UpdateLockKeepsTheScreenUntilTheLastEnd) {
    app::TRovodErView view;
    view.resize(60, 40);
    auto red = Picture(60, 40, Red, Red), blue = Picture(60, 40, Blue, Blue);
    view.Assign(red.get());
    EXPECT_EQ(Shown(view).pixel(30, 20), Red);

    view.BeginUpdate();
    view.BeginUpdate();
    view.Assign(blue.get());
    view.SetZoom(50);
    EXPECT_EQ(Shown(view).pixel(30, 20), Red);
    EXPECT_EQ(Shown(view).pixel(2, 2), Red) << "the zoom shows before the lock ends";
    view.EndUpdate();
    EXPECT_EQ(Shown(view).pixel(30, 20), Red);
    view.EndUpdate();
    const QImage after = Shown(view);
    EXPECT_EQ(after.pixel(30, 20), Blue);
    EXPECT_EQ(after.pixel(2, 2), Black);
    // An end without a begin does not unbalance the next lock.
    view.EndUpdate();
    view.BeginUpdate();
    EXPECT_TRUE(view.IsUpdating());
    view.EndUpdate();
    EXPECT_FALSE(view.IsUpdating());
}

TEST(ImageView, OverlayIsDrawnOverEveryPaint) {
    app::TRovodErView view;
    view.resize(60, 40);
    auto red = Picture(60, 40, Red, Red);
    view.Assign(red.get());
    int paints = 0;
    view.OnDrawBackBuffer = [&](app::TRovodErView& sender, QPainter& painter) {
        EXPECT_EQ(&sender, &view);
        ++paints;
        painter.fillRect(QRect(0, 0, 5, 5), Qt::white);
    };
    QImage shown = Shown(view);
    EXPECT_EQ(shown.pixel(2, 2), White);
    EXPECT_EQ(shown.pixel(30, 20), Red);
    const int before = paints;
    shown = Shown(view);
    EXPECT_GT(paints, before);
    EXPECT_EQ(shown.pixel(2, 2), White);
    // The overlay is not part of what a transition starts from.
    EXPECT_EQ(view.Frame().pixel(2, 2), Red);
}

TEST(ImageView, RepaintsComeFromTheBackBufferUntilThePictureIsUpdated) {
    app::TRovodErView view;
    view.resize(40, 40);
    auto red = Picture(40, 40, Red, Red);
    view.Assign(red.get());
    EXPECT_EQ(Shown(view).pixel(20, 20), Red);
    // Pixels changed behind the view's back are not looked at by a repaint...
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) SetPixel(*view.IEBitmap(), x, y, Blue);
    view.update();
    EXPECT_EQ(Shown(view).pixel(20, 20), Red);
    // ...until the owner says they changed.
    view.Update();
    EXPECT_EQ(Shown(view).pixel(20, 20), Blue);
    // The view shows its own copy: the caller's picture may go.
    red.reset();
    EXPECT_EQ(view.IEBitmap()->GetWidth(), 40);
}

// A picture handed over already converted for the screen shows exactly as one converted by the
// view, fitted or not; a later change of its pixels is converted again.
TEST(ImageView, APictureConvertedAheadShowsAsTheViewWouldConvertIt) {
    auto picture = Picture(300, 120, Red, Blue);
    for (int x = 0; x < 300; ++x) SetPixel(*picture, x, x % 120, qRgb(x % 256, 255 - x % 256, 77));
    for (const bool fit : {true, false}) {
        app::TRovodErView plain, ahead;
        for (app::TRovodErView* view : {&plain, &ahead}) {
            view->resize(200, 100);
            view->SetAutoFit(fit);
        }
        plain.Assign(picture.get());
        ahead.Assign(picture.get(), app::PictureToImage(*picture));
        EXPECT_EQ(Shown(ahead), Shown(plain)) << fit;
    }
    app::TRovodErView view;
    view.resize(40, 40);
    auto red = Picture(40, 40, Red, Red);
    view.Assign(red.get(), app::PictureToImage(*red));
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) SetPixel(*view.IEBitmap(), x, y, Blue);
    view.Update();
    EXPECT_EQ(Shown(view).pixel(20, 20), Blue);
}

TEST(ImageView, ProcessingComponentRotatesTheShownPictureWithUndo) {
    app::TRovodErView view;
    view.resize(100, 100);
    auto picture = Picture(40, 20, Red, Blue);
    view.Assign(picture.get());
    view.Proc().ClearAllUndo();
    // A quarter turn counter-clockwise puts the left half at the bottom.
    view.Proc().Rotate(90, imaging::TIEAntialiasMode::ierFast, view.GetBackground());
    EXPECT_EQ(view.IEBitmap()->GetWidth(), 20);
    EXPECT_EQ(view.ImageRect(), QRect(40, 30, 20, 40));
    QImage shown = Shown(view);
    EXPECT_EQ(shown.pixel(50, 35), Blue);
    EXPECT_EQ(shown.pixel(50, 65), Red);
    ASSERT_TRUE(view.Proc().GetCanUndo());
    view.Proc().Undo();
    EXPECT_EQ(view.IEBitmap()->GetWidth(), 40);
    shown = Shown(view);
    EXPECT_EQ(shown.pixel(35, 50), Red);
    EXPECT_EQ(shown.pixel(65, 50), Blue);
}

TEST(ImageView, AComponentAttachedFromOutsideSurvivesTheView) {
    imaging::TRovodErProc proc;
    {
        app::TRovodErView view;
        auto picture = Picture(8, 8, Red, Blue);
        view.Assign(picture.get());
        proc.SetAttachedRovodEr(&view);
        EXPECT_EQ(proc.GetAttachedIEBitmap(), view.IEBitmap());
        view.Proc();  // the view's own component goes first when it is destroyed
    }
    EXPECT_EQ(proc.GetAttachedRovodEr(), nullptr);
    ASSERT_NE(proc.GetAttachedIEBitmap(), nullptr);
    EXPECT_TRUE(proc.GetAttachedIEBitmap()->IsEmpty());
}

// The owner scrolls through pictures with the wheel: the view leaves the wheel to it.
TEST(ImageView, WheelIsLeftToTheOwnerAndMovesAreReported) {
    QWidget owner;
    auto* view = new app::TRovodErView(&owner);
    view->resize(50, 50);
    owner.show();
    QPoint moved(-1, -1);
    view->OnMouseMove = [&](app::TRovodErView&, QPoint At) { moved = At; };
    QTest::mouseMove(view, QPoint(12, 34));
    EXPECT_TRUE(apptest::WaitFor([&] { return moved == QPoint(12, 34); }));
    QWheelEvent wheel(QPointF(10, 10), view->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view, &wheel);
    EXPECT_FALSE(wheel.isAccepted()) << "an accepted wheel event never reaches the owner";
}

TEST(ImageView, TransitionEndsOnTheNewPicture) {
    app::TRovodErView view;
    view.resize(80, 60);
    auto red = Picture(80, 60, Red, Red), blue = Picture(80, 60, Blue, Blue);
    view.Assign(red.get());
    view.show();
    EXPECT_EQ(Shown(view).pixel(40, 30), Red);

    view.BeginUpdate();
    view.PrepareTransition();
    view.Assign(blue.get());
    view.RunTransition(2, 150);
    view.EndUpdate();
    EXPECT_TRUE(view.TransitionRunning());
    EXPECT_TRUE(apptest::WaitFor([&] { return !view.TransitionRunning(); }));
    EXPECT_EQ(Shown(view).pixel(40, 30), Blue);

    // No effect (0) or nothing prepared: the picture shows at once.
    struct Case {
        bool prepare;
        app::TIETransitionType effect;
        int ms;
    };
    for (const Case& c : {Case{true, 0, 150}, Case{false, 5, 150}, Case{true, 250, 150}, Case{true, 5, 0}}) {
        if (c.prepare) view.PrepareTransition();
        view.Assign(c.effect % 2 ? red.get() : blue.get());
        view.RunTransition(c.effect, c.ms);
        EXPECT_FALSE(view.TransitionRunning()) << c.effect;
        EXPECT_EQ(Shown(view).pixel(40, 30), c.effect % 2 ? Red : Blue) << c.effect;
    }
    // A resize ends a running transition on the current picture.
    view.PrepareTransition();
    view.Assign(blue.get());
    view.RunTransition(1, 60000);
    EXPECT_TRUE(view.TransitionRunning());
    view.resize(90, 60);
    EXPECT_FALSE(view.TransitionRunning());
    EXPECT_EQ(Shown(view).pixel(40, 30), Blue);
}

} // namespace

namespace {

// The image library started for one test.
struct TImagingStarted {
    TImagingStarted() { imaging::IELibraryStartup(); }
    ~TImagingStarted() { imaging::IELibraryShutdown(); }
};

} // namespace

// The viewer's view works attached to the I/O component: a load fills and shows the view's picture
// and gives the view the picture's resolution; a view that goes first leaves the component on an
// image of its own.
TEST(ImageView, WorksAttachedToTheIOComponent) {
    TImagingStarted started;
    platform::TMemoryStream encoded;
    {
        imaging::TRovodErIO writer;
        auto picture = Picture(30, 20, Red, Red);
        writer.GetIEBitmap()->Assign(picture.get());
        writer.Params().SetDpiX(200);
        writer.Params().SetDpiY(100);
        writer.SaveToStreamBMP(encoded);
        encoded.SetPosition(0);
    }
    auto view = std::make_unique<app::TRovodErView>();
    view->resize(60, 40);
    imaging::TRovodErIO io;
    io.SetAttachedRovodEr(view.get());
    EXPECT_EQ(io.GetIEBitmap(), view->IEBitmap());
    ASSERT_TRUE(io.LoadFromStreamBMP(encoded));
    EXPECT_EQ(view->IEBitmap()->GetWidth(), 30);
    EXPECT_EQ(view->GetDpiX(), 200);
    EXPECT_EQ(view->GetDpiY(), 100);
    EXPECT_EQ(Shown(*view).pixel(view->ImageRect().center()), Red);

    view.reset();
    EXPECT_EQ(io.GetAttachedRovodEr(), nullptr);
    ASSERT_NE(io.GetIEBitmap(), nullptr);
    EXPECT_TRUE(io.GetIEBitmap()->IsEmpty());
}
