/*
 * Animates and paints the spinner. On each timer tick the current segment mixes its next colour in
 * StepIt; when that returns false, Tick moves on to the next segment and, after the last, turns
 * the direction round. SetActive recolours the segments and starts or stops the timer, resizeEvent
 * derives their size from the widget's, and paintEvent draws them from both.
 */
#include "sharing/xinfiniteprogress.h"

#include "platform/rtl/arith.h"

#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>

#include <cmath>
#include <numbers>

namespace sharing {

namespace {

// (A * B) / C rounded to the nearest integer, halves away from zero.
int MulDiv(int A, int B, int C) {
    // The product is taken in 64 bits so that it cannot overflow; C must be positive. For 63 * 3 /
    // 6 the result is (378 + 6) / 12 = 32, from 31.5.
    const int64_t n = int64_t(A) * B;
    const int64_t q = (std::llabs(n) * 2 + C) / (int64_t(C) * 2);
    return int(n < 0 ? -q : q);
}

int Channel(QRgb c, int shift) { return int((c >> shift) & 0xFF); }

} // namespace

bool TSegment::StepIt(int Dir) {
    const TProgressColors& colors = FOwner->Colors();
    const QRgb from = Dir == 1 ? colors.ActiveStart : colors.ActiveFinish;
    const QRgb to = Dir == 1 ? colors.ActiveFinish : colors.Disabled;
    QRgb result = 0xFF000000;
    for (int shift : {16, 8, 0}) {
        const int f = Channel(from, shift);
        // Step 0 gives exactly from and step 6 exactly to, hence seven calls. With the default
        // colours and Dir 1, step 3 gives red 192 - 96 = 96 and blue 192 + 32 = 224.
        result |= QRgb(f + MulDiv(Channel(to, shift) - f, FStep, 6)) << shift;
    }
    FColor = result;
    ++FStep;
    if (FStep > 6) {
        FStep = 0;
        return false;
    }
    return true;
}

TxInfiniteProgress::TxInfiniteProgress(QWidget* Owner)
    : QWidget(Owner),
      FSegments{TSegment(this), TSegment(this), TSegment(this), TSegment(this), TSegment(this), TSegment(this),
                TSegment(this), TSegment(this), TSegment(this), TSegment(this), TSegment(this), TSegment(this)} {
    connect(&FTimer, &QTimer::timeout, this, &TxInfiniteProgress::Tick);
    SetInterval(64);
}

void TxInfiniteProgress::SetInterval(int Value) {
    FInterval = Value / 6;
    FTimer.setInterval(FInterval);
}

void TxInfiniteProgress::SetActive(bool Value) {
    FTimer.stop();
    // The current segment, its step and the direction are kept, so a restart goes on from where
    // the animation stopped.
    for (TSegment& s : FSegments)
        s.FColor = Value ? FColors.ActiveStart : FColors.Disabled;
    update();
    if (Value)
        FTimer.start();
}

void TxInfiniteProgress::Tick() {
    if (!FSegments[size_t(FCurSegment)].StepIt(FDir)) {
        const bool wasLast = FCurSegment == 11;
        ++FCurSegment;
        if (wasLast) {
            FDir = -FDir;
            FCurSegment = 0;
        }
    }
    repaint();
}

void TxInfiniteProgress::resizeEvent(QResizeEvent* Event) {
    QWidget::resizeEvent(Event);
    const int side = std::min(width(), height());
    int w = int(platform::RoundHalfEven(side / 3.1459155902616464 / 3));
    if (w <= 2)
        w = 2;
    // paintEvent halves the width as an integer, so it is kept even. A side of 100 gives 10.6,
    // rounded to 11, then 10, and a segment of 10 by 15.
    if (w % 2 != 0)
        --w;
    FSegSize = QSize(w, MulDiv(w, 3, 2));
}

void TxInfiniteProgress::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = rect();
    if (OnDrawBackground)
        OnDrawBackground(this, painter, area);
    else
        painter.fillRect(area, QColor(Color.red(), Color.green(), Color.blue(), 255));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);

    const int w = FSegSize.width();
    const int h = FSegSize.height();
    // The radius of a circle whose circumference is twelve widths and a fifth more for the gaps.
    // For w = 10 it is about 22.9, and the capsule reaches from 17.9 to 42.9 above the centre.
    const double r = w * 1.2 * 12 / std::numbers::pi / 2;
    const double x0 = -(w / 2);
    const double y0 = -r - (w / 2) - h;
    // Two half discs and the rectangle between them: a capsule w wide.
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(x0, y0, w, h + w), w / 2.0, w / 2.0);
    for (int i = 0; i < 12; ++i) {
        painter.save();
        painter.translate(area.width() / 2, area.height() / 2);
        painter.rotate(i * 30.0);
        painter.fillPath(capsule, QColor::fromRgba(FSegments[size_t(i)].FColor));
        painter.restore();
    }
}

} // namespace sharing
