// The viewer's colour panel: sliders and number boxes that follow each other, one adjustment half
// a second after the last change, always from the picture the panel was opened on, and what the
// panel shows at the right edge of its window.
#include "app/viewer/effectsframe.h"

#include "app/viewer/imageview.h"
#include "imaging/container/iebitmap.h"
#include "imaging/processing/ietone.h"

#include "app/guiapp.h"
#include "app/thumbfixture.h"

#include <QAction>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolBar>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

using imaging::TIEBitmap;

// A picture with a strong colour, so that brightness, contrast and saturation all change it.
std::unique_ptr<TIEBitmap> Colourful(uint8_t R, uint8_t G, uint8_t B) { return apptest::SolidBitmap(40, 30, R, G, B); }

imaging::TRGB PixelOf(TIEBitmap& Bitmap) { return reinterpret_cast<imaging::TRGB*>(Bitmap.GetScanLine(5))[5]; }

bool Same(const imaging::TRGB& A, const imaging::TRGB& B) { return A.r == B.r && A.g == B.g && A.b == B.b; }

// What the adjustment makes of Picture's colour.
imaging::TRGB Adjusted(TIEBitmap& Picture, int Brightness, int Contrast, int Saturation) {
    TIEBitmap copy;
    copy.Assign(&Picture);
    imaging::IEAdjustBrightnessContrastSaturation(&copy, Brightness, Contrast, Saturation, nullptr, nullptr);
    return PixelOf(copy);
}

class EffectsPanel : public apptest::TProjectFolder {
protected:
    void SetUp() override {
        TProjectFolder::SetUp();
        Project();
        window_.resize(800, 400);
        view_ = new app::TRovodErView(&window_);
        view_->setGeometry(0, 0, 800, 400);
        panel_ = new app::TImageEffectsFrame(&window_);
        red_ = Colourful(200, 60, 40);
        view_->Assign(red_.get());
    }
    void TearDown() override {
        window_.hide();
        TProjectFolder::TearDown();
    }
    imaging::TRGB Shown() { return PixelOf(*view_->IEBitmap()); }
    void Advance(int Ms) { clock_->Advance(Ms); }

    QWidget window_;
    app::TRovodErView* view_ = nullptr;
    app::TImageEffectsFrame* panel_ = nullptr;
    std::unique_ptr<TIEBitmap> red_;
};

// A slider moves its box and the box its slider, each change signalled once (no echo), and both
// restart the one wait.
TEST_F(EffectsPanel, SliderAndNumberBoxFollowEachOther) {
    panel_->Open(view_);
    struct Row {
        QSlider* bar;
        QSpinBox* edit;
    };
    for (const Row& row : {Row{panel_->barBrightness, panel_->edBrightness}, Row{panel_->barContrast, panel_->edContrast},
                           Row{panel_->barSaturation, panel_->edSaturation}}) {
        EXPECT_EQ(row.bar->minimum(), -100);
        EXPECT_EQ(row.bar->maximum(), 100);
        EXPECT_EQ(row.edit->minimum(), -100);
        EXPECT_EQ(row.edit->maximum(), 100);
        QSignalSpy barSpy(row.bar, &QSlider::valueChanged), editSpy(row.edit, &QSpinBox::valueChanged);
        row.bar->setValue(30);
        EXPECT_EQ(row.edit->value(), 30);
        row.edit->setValue(-45);
        EXPECT_EQ(row.bar->value(), -45);
        EXPECT_EQ(barSpy.size(), 1);
        EXPECT_EQ(editSpy.size(), 1);
        row.edit->setValue(0);
    }
}

// Changes 300 ms apart apply nothing until 500 ms after the last one, then once: a mark put into
// the shown picture afterwards stays.
TEST_F(EffectsPanel, RepeatedChangesApplyOnceAfterTheLast) {
    panel_->Open(view_);
    const imaging::TRGB original = Shown();
    panel_->barBrightness->setValue(10);
    Advance(300);
    panel_->edBrightness->setValue(40);
    Advance(300);
    panel_->barContrast->setValue(20);
    Advance(499);
    EXPECT_TRUE(Same(Shown(), original));
    EXPECT_FALSE(panel_->Modified());
    Advance(1);
    EXPECT_TRUE(Same(Shown(), Adjusted(*red_, 40, 20, 0)));
    EXPECT_TRUE(panel_->Modified());
    // The file's picture is untouched: only the view changes.
    EXPECT_TRUE(Same(PixelOf(*red_), original));

    reinterpret_cast<imaging::TRGB*>(view_->IEBitmap()->GetScanLine(5))[5] = imaging::TRGB{1, 2, 3};
    Advance(5000);
    EXPECT_TRUE(Same(Shown(), imaging::TRGB{1, 2, 3}));
}

// Every value back to 0 shows the picture as it was when the panel opened.
TEST_F(EffectsPanel, AllValuesBackToZeroRestoreThePicture) {
    panel_->Open(view_);
    const imaging::TRGB original = Shown();
    panel_->barBrightness->setValue(-30);
    panel_->barContrast->setValue(50);
    panel_->barSaturation->setValue(-80);
    Advance(500);
    ASSERT_FALSE(Same(Shown(), original));
    EXPECT_TRUE(Same(Shown(), Adjusted(*red_, -30, 50, -80)));
    for (QSlider* bar : {panel_->barBrightness, panel_->barContrast, panel_->barSaturation}) bar->setValue(0);
    Advance(500);
    EXPECT_TRUE(Same(Shown(), original));
    EXPECT_EQ(view_->IEBitmap()->GetWidth(), 40);
}

// Opened again on another picture: every value is 0, a change still waiting is dropped, and the
// next adjustment starts from the new picture.
TEST_F(EffectsPanel, OpeningAgainStartsFromTheNewPicture) {
    panel_->Open(view_);
    panel_->barSaturation->setValue(60);
    Advance(500);

    auto blue = Colourful(30, 80, 210);
    view_->Assign(blue.get());
    panel_->barBrightness->setValue(70);  // pending when the panel opens again
    panel_->Open(view_);
    for (QSpinBox* edit : {panel_->edBrightness, panel_->edContrast, panel_->edSaturation}) EXPECT_EQ(edit->value(), 0);
    for (QSlider* bar : {panel_->barBrightness, panel_->barContrast, panel_->barSaturation}) EXPECT_EQ(bar->value(), 0);
    EXPECT_FALSE(panel_->Modified());
    Advance(2000);
    EXPECT_TRUE(Same(Shown(), PixelOf(*blue)));

    panel_->edContrast->setValue(-40);
    Advance(500);
    EXPECT_TRUE(Same(Shown(), Adjusted(*blue, 0, -40, 0)));
}

// Hidden until opened; then 320 pixels wide at the right edge of the window, its full height,
// following the window's size; the close item hides it and the view keeps the adjustment. On
// screen: the picture to the left, the panel's own face with the close triangle to the right.
TEST_F(EffectsPanel, OpensAtTheRightEdgeAndClosesKeepingTheAdjustment) {
    EXPECT_FALSE(panel_->isVisibleTo(&window_));
    window_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
    view_->SetAutoFit(true);
    auto big = apptest::SolidBitmap(800, 400, 200, 60, 40);
    view_->Assign(big.get());
    panel_->Open(view_);
    EXPECT_TRUE(panel_->isVisible());
    EXPECT_EQ(panel_->geometry(), QRect(480, 0, 320, 400));
    EXPECT_EQ(panel_->tcEffects->count(), 2);
    EXPECT_EQ(panel_->tcEffects->currentWidget(), panel_->tiEnhancement);
    EXPECT_EQ(panel_->tcEffects->tabText(0), QStringLiteral("Enhancement"));
    EXPECT_EQ(panel_->tcEffects->tabText(1), QStringLiteral("Effects"));

    const QImage shot = window_.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shot.pixel(100, 200), qRgb(200, 60, 40));
    EXPECT_EQ(shot.pixel(470, 390), qRgb(200, 60, 40));
    int red = 0, glyph = 0;
    const QRgb text = panel_->palette().color(QPalette::ButtonText).rgb();
    for (int y = 0; y < 400; ++y)
        for (int x = 480; x < 800; ++x) red += shot.pixel(x, y) == qRgb(200, 60, 40);
    // The triangle sits in the tool bar's right end.
    const QRect bar = panel_->DockClose->geometry().translated(480, 0);
    for (int y = bar.top(); y <= bar.bottom(); ++y)
        for (int x = bar.right() - 40; x <= bar.right(); ++x) glyph += shot.pixel(x, y) == text;
    EXPECT_EQ(red, 0);
    EXPECT_GE(glyph, 20);

    window_.resize(900, 500);
    ASSERT_TRUE(apptest::WaitFor([&] { return panel_->geometry() == QRect(580, 0, 320, 500); }));

    panel_->barBrightness->setValue(50);
    Advance(500);
    const imaging::TRGB adjusted = Shown();
    panel_->miClose->trigger();
    EXPECT_FALSE(panel_->isVisible());
    EXPECT_TRUE(Same(Shown(), adjusted));
}

} // namespace
