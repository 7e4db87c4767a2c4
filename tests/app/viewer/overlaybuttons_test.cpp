// The viewer's floating buttons: the fade frames made from the picture, the hover fades stepped by
// a manual clock, clicks inside the button only, and what a button over a picture shows.
#include "app/viewer/overlaybuttons.h"

#include "Common/timers.h"
#include "app/guiapp.h"

#include <QBuffer>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A PNG of W x H in one colour (with its alpha).
QByteArray Png(int W, int H, QRgb Colour) {
    QImage image(W, H, QImage::Format_ARGB32);
    image.fill(Colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

struct OverlayButton : ::testing::Test {
    std::shared_ptr<common::TManualTimerClock> clock = std::make_shared<common::TManualTimerClock>();
    common::TTimers timers{clock};
    QWidget parent;
    app::TxImageButton* button = new app::TxImageButton(&parent, &timers);

    OverlayButton() { parent.resize(200, 100); }
    void Enter() {
        QEnterEvent event(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(button, &event);
    }
    void Leave() {
        QEvent event(QEvent::Leave);
        QCoreApplication::sendEvent(button, &event);
    }
    // The frames shown after each 5 ms step.
    std::vector<int> Steps(int Count) {
        std::vector<int> shown;
        for (int i = 0; i < Count; ++i) {
            clock->Advance(5);
            shown.push_back(button->Shown());
        }
        return shown;
    }
};

TEST_F(OverlayButton, FramesScaleTheAlphaStepByStep) {
    ASSERT_TRUE(button->LoadFromData(Png(6, 4, qRgba(10, 20, 30, 200))));
    EXPECT_EQ(button->size(), QSize(6, 4));
    ASSERT_EQ(button->FrameCount(), 4);
    // 200 x 0.8 = 160, x 0.815 = 130.4, x 0.83 = 107.9, x 0.845 = 91.3: the factors accumulate.
    const int alphas[] = {160, 130, 108, 91};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(qAlpha(button->FrameImage(i).pixel(3, 2)), alphas[i]) << i;
        EXPECT_EQ(qRed(button->FrameImage(i).pixel(3, 2)), 10) << i;
    }
    EXPECT_EQ(button->Shown(), 3);

    button->SetSteps(2);
    ASSERT_TRUE(button->LoadFromData(Png(3, 3, qRgba(0, 0, 0, 255))));
    EXPECT_EQ(button->FrameCount(), 2);
    EXPECT_EQ(qAlpha(button->FrameImage(1).pixel(1, 1)), 166);  // 255 x 0.8 = 204, x 0.815 = 166.3
    EXPECT_EQ(button->Shown(), 1);
}

TEST_F(OverlayButton, LoadsTheProgramsPicturesAndRefusesBrokenOnes) {
    for (const char* name : {"IMAGEBUTTONCCW", "IMAGEBUTTONCW", "IMAGEBUTTONNEXT", "IMAGEBUTTONPREV",
                             "IMAGEBUTTONCHECK", "IMAGECHECK", "IMAGEPLAY"}) {
        EXPECT_TRUE(button->LoadRes(QString::fromLatin1(name))) << name;
        EXPECT_EQ(button->size(), QSize(48, 48)) << name;
    }
    EXPECT_FALSE(button->LoadRes(QStringLiteral("NOSUCHPICTURE")));
    EXPECT_FALSE(button->LoadFromData(QByteArray("\x89PNG\r\n\x1a\n broken")));
    EXPECT_FALSE(button->LoadPicture(QStringLiteral("/nonexistent/button.png")));
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("b.png")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(Png(10, 12, qRgba(1, 2, 3, 100)));
    file.close();
    EXPECT_TRUE(button->LoadPicture(file.fileName()));
    EXPECT_EQ(button->size(), QSize(10, 12));
}

TEST_F(OverlayButton, HoverFadesInAndLeavingFadesBack) {
    ASSERT_TRUE(button->LoadRes(QStringLiteral("IMAGEBUTTONNEXT")));
    Enter();
    EXPECT_EQ(Steps(5), (std::vector<int>{2, 1, 0, 0, 0}));
    Leave();
    EXPECT_EQ(Steps(5), (std::vector<int>{1, 2, 3, 3, 3}));
    // Leaving half way turns the same fade round: one fade at a time.
    Enter();
    EXPECT_EQ(Steps(1), (std::vector<int>{2}));
    Leave();
    EXPECT_EQ(Steps(3), (std::vector<int>{3, 3, 3}));
    Enter();
    Leave();
    Enter();
    EXPECT_EQ(Steps(4), (std::vector<int>{2, 1, 0, 0}));
}

TEST_F(OverlayButton, ClickIsAPressAndReleaseInsideWithTheLeftButton) {
    ASSERT_TRUE(button->LoadRes(QStringLiteral("IMAGEBUTTONPREV")));
    button->move(20, 30);
    parent.show();
    int clicks = 0;
    button->OnClick = [&](app::TxImageButton& sender) {
        EXPECT_EQ(&sender, button);
        ++clicks;
    };
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(24, 24));
    EXPECT_EQ(clicks, 1);
    QTest::mouseClick(button, Qt::RightButton, {}, QPoint(24, 24));
    EXPECT_EQ(clicks, 1);
    // Pressed inside, released outside: no click.
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(24, 24));
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(60, 24));
    EXPECT_EQ(clicks, 1);
    // The parent beside the button gets its own clicks.
    EXPECT_EQ(parent.childAt(10, 10), nullptr);
    EXPECT_EQ(parent.childAt(21, 31), button);
    EXPECT_EQ(parent.childAt(67, 77), button);
    EXPECT_EQ(parent.childAt(68, 78), nullptr);
}

TEST_F(OverlayButton, ShowsItsFrameOverWhatIsBehind) {
    parent.setAutoFillBackground(true);
    QPalette palette;
    palette.setColor(QPalette::Window, Qt::black);
    parent.setPalette(palette);
    ASSERT_TRUE(button->LoadFromData(Png(10, 10, qRgba(255, 255, 255, 200))));
    button->move(5, 5);
    parent.show();
    auto level = [&] { return qRed(parent.grab().toImage().pixel(10, 10)); };
    EXPECT_EQ(level(), 91);  // the most transparent frame over black
    Enter();
    Steps(3);
    EXPECT_EQ(level(), 160);
    EXPECT_EQ(qRed(parent.grab().toImage().pixel(2, 2)), 0);
}

TEST(OverlayButtonTimers, FadesOnTheProgramsTimersWhenNoneAreGiven) {
    // Without a project module a button runs its own timers and still fades.
    QWidget parent;
    auto* button = new app::TxImageButton(&parent);
    ASSERT_TRUE(button->LoadRes(QStringLiteral("IMAGEPLAY")));
    QEnterEvent event(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(button, &event);
    EXPECT_TRUE(apptest::WaitFor([&] { return button->Shown() == 0; }));
}

} // namespace
