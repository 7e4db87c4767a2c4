// The list's scroll bars in the dark style: what a user sees of the thumb and arrows as the mouse
// moves over them, presses and drags, and where the bars stand beside the column header.
#include "app/listview/stylescrollbars.h"
#include "platform/ui/style.h"
#include "tests/app/guiapp.h"
#include "tests/app/listview/pixelcount.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QHoverEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyleOptionSlider>

#include <gtest/gtest.h>

#include <memory>

namespace {

using app::TStyleScrollBars;

// Tolerance 0 counts exact matches only, so blended edge pixels are left out and a count of 0
// means that the colour is really gone.
int Pixels(const QImage& image, const QColor& colour) { return apptest::CountNear(image, colour.rgb(), 0); }

// A shown scroll bar with the style under test. The style is declared first so that it outlives
// the bar, since QWidget::setStyle does not take ownership.
struct Bar {
    TStyleScrollBars style;
    QScrollBar bar{Qt::Vertical};
    Bar() {
        platform::TrySetStyle(QStringLiteral("Carbon"));
        bar.setStyle(&style);
        bar.setRange(0, 900);
        bar.setPageStep(100);
        bar.resize(16, 300);
        bar.show();
    }
    // Fills the style option by hand because QScrollBar::initStyleOption is protected. The
    // rectangle is valid only for the bar's current value and range, so ask again after scrolling.
    QRect Part(QStyle::SubControl part) {
        QStyleOptionSlider o;
        o.initFrom(&bar);
        o.orientation = bar.orientation();
        o.minimum = bar.minimum();
        o.maximum = bar.maximum();
        o.sliderPosition = bar.sliderPosition();
        o.sliderValue = bar.value();
        o.pageStep = bar.pageStep();
        o.singleStep = bar.singleStep();
        o.upsideDown = bar.invertedAppearance();
        o.subControls = QStyle::SC_All;
        return style.subControlRect(QStyle::CC_ScrollBar, &o, part, &bar);
    }
    // Follows Qt's convention: a move names no button as its cause, and the buttons argument is
    // the state after the event, so a release passes NoButton. sendEvent returns after delivery,
    // so a picture can be taken straight away.
    void Mouse(QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent e(type, at, bar.mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, Qt::NoModifier);
        QApplication::sendEvent(&bar, &e);
    }
    void Hover(QPoint at) {
        // No real pointer is over the bar, so the attribute is set by hand; QStyleOption::initFrom
        // derives the mouse-over state from it.
        bar.setAttribute(Qt::WA_UnderMouse, true);
        QHoverEvent e(QEvent::HoverMove, at, bar.mapToGlobal(at), at);
        QApplication::sendEvent(&bar, &e);
    }
    // Asks the style for the colour with the bar's own palette, so the tests hold for any palette
    // as long as the states differ.
    QColor Thumb(bool hot, bool pressed) { return TStyleScrollBars::ThumbColor(bar.palette(), hot, pressed); }
};

TEST(StyleScrollBars, ThumbFollowsHoverPressAndDrag) {
    Bar b;
    const QRect thumb = b.Part(QStyle::SC_ScrollBarSlider);
    ASSERT_FALSE(thumb.isEmpty());
    EXPECT_GT(Pixels(b.bar.grab().toImage(), b.Thumb(false, false)), 50);

    b.Hover(thumb.center());
    QImage shot = b.bar.grab().toImage();
    EXPECT_GT(Pixels(shot, b.Thumb(true, false)), 50);
    // No pixel may keep the resting colour, so the whole thumb has to change and not just a part
    // of it.
    EXPECT_EQ(Pixels(shot, b.Thumb(false, false)), 0);

    b.Mouse(QEvent::MouseButtonPress, thumb.center(), Qt::LeftButton);
    shot = b.bar.grab().toImage();
    EXPECT_GT(Pixels(shot, b.Thumb(false, true)), 50);
    // Dragging far past the end stops at the last full page.
    b.Mouse(QEvent::MouseMove, thumb.center() + QPoint(0, 2000), Qt::LeftButton);
    // The drag of 2000 pixels exceeds the bar's length of 300, so the value is held at its
    // maximum, 900.
    EXPECT_EQ(b.bar.value(), 900);
    b.Mouse(QEvent::MouseButtonRelease, thumb.center() + QPoint(0, 2000), Qt::NoButton);
    EXPECT_EQ(b.bar.value(), 900);
    EXPECT_EQ(Pixels(b.bar.grab().toImage(), b.Thumb(false, true)), 0);
}

TEST(StyleScrollBars, ArrowsLightUpAndPress) {
    Bar b;
    const QRect down = b.Part(QStyle::SC_ScrollBarAddLine);
    ASSERT_FALSE(down.isEmpty());
    // Each call takes a new picture and crops it to the arrow's rectangle. Without the crop, thumb
    // pixels could be counted, since arrows and thumb share the same highlight colours.
    auto inArrow = [&](const QColor& c) {
        return Pixels(b.bar.grab().toImage().copy(down), c);
    };
    EXPECT_EQ(inArrow(b.Thumb(true, false)), 0);
    b.Hover(down.center());
    EXPECT_GT(inArrow(b.Thumb(true, false)), 20);
    b.Mouse(QEvent::MouseButtonPress, down.center(), Qt::LeftButton);
    EXPECT_GT(inArrow(b.Thumb(false, true)), 20);
    EXPECT_GT(b.bar.value(), 0);  // the arrow scrolled
    b.Mouse(QEvent::MouseButtonRelease, down.center(), Qt::NoButton);
}

TEST(StyleScrollBars, BarThatCannotScrollShowsGreyArrowsAndNoThumb) {
    Bar b;
    // Minimum and maximum are equal, so there is nowhere to scroll. The widget itself stays
    // enabled, so the disabled arrow colour has to come from the range.
    b.bar.setRange(0, 0);
    const QImage shot = b.bar.grab().toImage();
    EXPECT_EQ(Pixels(shot, b.Thumb(false, false)), 0);
    EXPECT_GT(Pixels(shot, b.bar.palette().color(QPalette::Disabled, QPalette::ButtonText)), 0);
    EXPECT_EQ(Pixels(shot, b.bar.palette().color(QPalette::Active, QPalette::ButtonText)), 0);
}

TEST(StyleScrollBars, VerticalBarStartsBelowTheHeader) {
    platform::TrySetStyle(QStringLiteral("Carbon"));
    QAbstractScrollArea area;
    area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area.verticalScrollBar()->setRange(0, 500);
    area.resize(300, 200);
    // Declared after the area it points to, so it is destroyed first.
    app::TListScrollBars bars(&area);
    area.show();
    ASSERT_TRUE(apptest::WaitFor([&] { return area.verticalScrollBar()->isVisible(); }));
    // Measured once the bar is visible, as the reference for both later positions. Comparing
    // against it leaves any frame of the area out of the sum.
    const int plainTop = area.verticalScrollBar()->mapTo(&area, QPoint(0, 0)).y();

    bars.SetHeaderHeight(24);
    // The bar may move only when events are processed, so the position is polled and not read
    // once.
    ASSERT_TRUE(apptest::WaitFor([&] { return area.verticalScrollBar()->mapTo(&area, QPoint(0, 0)).y() >= plainTop + 24; }));
    EXPECT_EQ(bars.HeaderHeight(), 24);
    EXPECT_GT(Pixels(area.verticalScrollBar()->grab().toImage(), TStyleScrollBars::TrackColor(area.palette())), 100);

    // A height of zero must bring the bar back to exactly its first position, which shows that the
    // offset is replaced and not added up.
    bars.SetHeaderHeight(0);
    EXPECT_TRUE(apptest::WaitFor([&] { return area.verticalScrollBar()->mapTo(&area, QPoint(0, 0)).y() == plainTop; }));
    EXPECT_EQ(bars.HeaderHeight(), 0);
}

} // namespace
