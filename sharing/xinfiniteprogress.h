#pragma once
// An indeterminate progress spinner: twelve capsule segments around a centre. One after another,
// clockwise from the top, each fades over seven timer ticks from ActiveStart to ActiveFinish; after
// the twelfth the direction reverses and they fade, again one after another, to Disabled.
#include <QColor>
#include <QSize>
#include <QTimer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>

class QPainter;

namespace sharing {

class TxInfiniteProgress;

struct TProgressColors {
    QRgb Disabled = 0xFFC0C0C0;
    QRgb ActiveStart = 0xFFC0C0C0;
    QRgb ActiveFinish = 0xFF0000FF;
};

class TSegment {
public:
    explicit TSegment(TxInfiniteProgress* Owner) : FOwner(Owner) {}
    // Colours the segment for its current step of the fade in direction Dir (+1: ActiveStart to
    // ActiveFinish, else ActiveFinish to Disabled) and advances the step; false once the fade has
    // finished (the seventh call), when the step starts again at 0.
    bool StepIt(int Dir);
    QRgb FColor = 0;
    int FStep = 0;

private:
    TxInfiniteProgress* FOwner;
};

class TxInfiniteProgress : public QWidget {
public:
    explicit TxInfiniteProgress(QWidget* Owner = nullptr);

    // Writing stores Value / 6 (so the default 64 runs the timer every 10 ms).
    int Interval() const { return FInterval; }
    void SetInterval(int Value);
    bool Active() const { return FTimer.isActive(); }
    void SetActive(bool Value);
    TProgressColors& Colors() { return FColors; }
    // The background colour, as RGB (red in the high byte of 0xRRGGBB).
    QColor Color = QColor(0x33, 0x33, 0x33);
    std::function<void(TxInfiniteProgress* Sender, QPainter& Canvas, const QRect& ARect)> OnDrawBackground;

    QSize SegmentSize() const { return FSegSize; }
    int CurrentSegment() const { return FCurSegment; }
    int Direction() const { return FDir; }
    const TSegment& Segment(int Index) const { return FSegments[size_t(Index)]; }
    // One animation step (what the timer does).
    void Tick();

protected:
    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;

private:
    std::array<TSegment, 12> FSegments;
    int FCurSegment = 0;
    QSize FSegSize{2, 3};
    int FInterval = 0;
    int FDir = 1;
    QTimer FTimer;
    TProgressColors FColors;
};

} // namespace sharing
