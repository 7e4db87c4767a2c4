/*
 * Makes single frames of a transition between two bitmaps by copying them into Qt pictures,
 * drawing from those and copying the result back. Prepare must come before Frame, which does
 * nothing until then; timing, background and the pan-zoom picture are held separately and may be
 * set before or after it. Frame first bends the progress by the timing, then either samples the
 * pan-zoom picture or leaves the drawing to TransitionFrame.
 */
#include "platform/graphics/transitionengine.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/transitions.h"

namespace platform {

namespace {

// The rows of a 24-bit bitmap (blue, green, red) as a picture, and back.
QImage ToImage(TBitmap& b) {
    // This switches the caller's own bitmap to 24 bits. Rows are copied one by one because QImage
    // pads them to four bytes: 5 pixels fill 15 bytes of a 16-byte row.
    b.SetPixelFormat(TPixelFormat::pf24bit);
    QImage image(b.Width(), b.Height(), QImage::Format_BGR888);
    for (int32_t y = 0; y < b.Height(); ++y) std::memcpy(image.scanLine(y), b.ScanLine(y), size_t(b.Width()) * 3);
    return image;
}

void FromImage(const QImage& source, TBitmap& b) {
    const QImage image = source.convertToFormat(QImage::Format_BGR888);
    b.SetPixelFormat(TPixelFormat::pf24bit);
    b.SetSize(image.width(), image.height());
    for (int32_t y = 0; y < b.Height(); ++y) std::memcpy(b.ScanLine(y), image.constScanLine(y), size_t(b.Width()) * 3);
}

} // namespace

struct TTransitionEngine::Impl {
    QImage start, end;
    TTransitionEffect effect;
    bool panZoom = false;
    TIETransitionTiming timing = TIETransitionTiming::iettLinear;
    QColor background = Qt::black;
    QImage full;
    TRect startRect, endRect;
    bool prepared = false;

    void PanZoomFrame(double t, TBitmap& Dest) const;
};

void TTransitionEngine::Impl::PanZoomFrame(double t, TBitmap& Dest) const {
    const int32_t w = start.width(), h = start.height();
    Dest.SetPixelFormat(TPixelFormat::pf24bit);
    Dest.SetSize(w, h);
    // Without a picture from SetPanZoom, Dest gets its format and size but no pixels are written.
    if (full.isNull() || w < 1 || h < 1) return;
    auto edge = [t](int32_t a, int32_t b) { return a + (b - a) * t; };
    const double left = edge(startRect.Left, endRect.Left), right = edge(startRect.Right, endRect.Right);
    const double top = edge(startRect.Top, endRect.Top), bottom = edge(startRect.Bottom, endRect.Bottom);
    auto source = [](double from, double extent, int32_t i, int32_t n, int32_t limit) {
        // With from 100, extent 50 and 200 frame pixels, pixel 3 gives 100.75 and so source pixel
        // 100. The clamp makes a rectangle reaching outside the picture repeat its edge pixels.
        const double v = std::trunc(from + extent * i / n);
        return static_cast<int32_t>(std::clamp(v, 0.0, static_cast<double>(limit - 1)));
    };
    // The source columns are the same for every row, so they are worked out once.
    std::vector<int32_t> columns(static_cast<size_t>(w));
    for (int32_t x = 0; x < w; ++x) columns[size_t(x)] = source(left, right - left, x, w, full.width());
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* from = full.constScanLine(source(top, bottom - top, y, h, full.height()));
        uint8_t* to = Dest.ScanLine(y);
        for (int32_t x = 0; x < w; ++x) std::memcpy(to + size_t(x) * 3, from + size_t(columns[size_t(x)]) * 3, 3);
    }
}

TTransitionEngine::TTransitionEngine() : d(std::make_unique<Impl>()) {}
TTransitionEngine::~TTransitionEngine() = default;

void TTransitionEngine::Prepare(TBitmap& Start, TBitmap& End, int32_t Effect) {
    d->start = ToImage(Start);
    d->end = ToImage(End);
    d->effect = TransitionEffectFor(Effect);
    // Frame tests this flag first, so the stored effect goes unused for iettPanZoom.
    d->panZoom = Effect == iettPanZoom;
    d->prepared = true;
}

void TTransitionEngine::SetTiming(TIETransitionTiming Timing) { d->timing = Timing; }

void TTransitionEngine::SetBackground(TColor Color) {
    const TColor rgb = ColorToRGB(Color);  // 0x00BBGGRR
    // For example, 0x00FF8000 becomes red 0, green 128, blue 255.
    d->background = QColor(int(rgb & 0xFF), int((rgb >> 8) & 0xFF), int((rgb >> 16) & 0xFF));
}

void TTransitionEngine::SetPanZoom(TBitmap& Full, const TRect& StartRect, const TRect& EndRect) {
    d->full = ToImage(Full);
    d->startRect = StartRect;
    d->endRect = EndRect;
}

bool TTransitionEngine::Prepared() const { return d->prepared; }

void TTransitionEngine::Frame(double Progress, TBitmap& Dest) const {
    if (!d->prepared) return;
    // Progress is clamped here for both branches, with NaN counting as 0.
    const double t = TransitionTimingProgress(d->timing, Progress);
    if (d->panZoom)
        d->PanZoomFrame(t, Dest);
    else
        FromImage(TransitionFrame(d->start, d->end, d->effect, t, d->background), Dest);
}

} // namespace platform
