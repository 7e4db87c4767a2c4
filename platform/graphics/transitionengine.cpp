#include "platform/graphics/transitionengine.h"

#include <QImage>

#include <cstring>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/transitions.h"

namespace platform {

namespace {

// The rows of a 24-bit bitmap (blue, green, red) as a picture, and back.
QImage ToImage(TBitmap& b) {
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
    bool prepared = false;
};

TTransitionEngine::TTransitionEngine() : d(std::make_unique<Impl>()) {}
TTransitionEngine::~TTransitionEngine() = default;

void TTransitionEngine::Prepare(TBitmap& Start, TBitmap& End, int32_t Effect) {
    d->start = ToImage(Start);
    d->end = ToImage(End);
    d->effect = TransitionEffectFor(Effect);
    d->prepared = true;
}

bool TTransitionEngine::Prepared() const { return d->prepared; }

void TTransitionEngine::Frame(double Progress, TBitmap& Dest) const {
    if (!d->prepared) return;
    FromImage(TransitionFrame(d->start, d->end, d->effect, Progress), Dest);
}

} // namespace platform
