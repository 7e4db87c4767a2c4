/*
 * Shows a bitmap through two cached images: FPicture, the bitmap converted for the screen, and
 * FBackBuffer, the background and scaled picture at the widget's size. Picture, zoom and colour
 * changes set dirty flags and ask for a repaint; converting and scaling wait until a paint, Frame
 * or PrepareTransition calls EnsureBackBuffer. Between BeginUpdate and EndUpdate a repaint request
 * is only noted. A transition runs from a saved buffer to the current one, so the order is
 * PrepareTransition, change the picture, RunTransition.
 */
#include "app/viewer/imageview.h"

#include "app/browse/frbrowsepicture.h"
#include "imaging/container/iebitmap.h"
#include "imaging/processing/ieproc.h"
#include "platform/rtl/arith.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>

namespace app {

TRovodErView::TRovodErView(QWidget* Parent) : QWidget(Parent), FBitmap(std::make_unique<imaging::TIEBitmap>()) {
    // Every pixel is painted from the back buffer: no erasing first, which would flicker.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

// The processing component goes first, while the bitmap and both registration lists still exist;
// then the change handlers are called, and the registered users last.
TRovodErView::~TRovodErView() {
    AbortTransition();
    FProc.reset();
    // Handlers may remove themselves while being called: call a copy.
    const auto handlers = FBitmapChange;
    // The lookup in the live map skips a handler that an earlier one has just removed, which the
    // copy still holds.
    for (const auto& [handle, callback] : handlers)
        if (FBitmapChange.count(handle) != 0 && callback) callback(this, true);
    const auto notified = FNotified;
    for (imaging::TIEControlUser* user : notified)
        if (std::find(FNotified.begin(), FNotified.end(), user) != FNotified.end()) user->Notification(this);
}

void TRovodErView::Assign(imaging::TIEBitmap* Picture) {
    if (Picture == nullptr) {
        Clear();
        return;
    }
    FBitmap->Assign(Picture);
    PictureChanged();
}

// The plain Assign has to come first: it marks FPicture as outdated, and clearing the flag
// afterwards makes the next rebuild use Converted. FBufferDirty stays set, so the back buffer is
// still composed anew.
void TRovodErView::Assign(imaging::TIEBitmap* Picture, QImage Converted) {
    Assign(Picture);
    if (Picture != nullptr && !Converted.isNull()) {
        FPicture = std::move(Converted);
        FPictureDirty = false;
    }
}

void TRovodErView::Clear() {
    FBitmap->FreeImage(true);
    PictureChanged();
}

imaging::TRovodErProc& TRovodErView::Proc() {
    if (!FProc) {
        FProc = std::make_unique<imaging::TRovodErProc>(static_cast<QWidget*>(this));
        FProc->SetAttachedRovodEr(this);
    }
    return *FProc;
}

void TRovodErView::SetAutoFit(bool Value) {
    FAutoFit = Value;
    if (Value) FitNow();
}

// Auto-fit goes off even when the value is then ignored. The negated comparison rejects NaN as
// well as zero and negative numbers.
void TRovodErView::SetZoom(double Percent) {
    FAutoFit = false;
    if (!(Percent > 0) || Percent == FZoom) return;
    FZoom = Percent;
    FBufferDirty = true;
    Repaint();
}

void TRovodErView::Fit() { FitNow(); }

// The smallest of three percentages wins: a 4000 x 3000 picture in a 1000 x 600 widget gives 100,
// 25 and 20, so the zoom becomes 20. Without a picture or a widget area it is 100.
void TRovodErView::FitNow() {
    const int w = FBitmap->GetWidth(), h = FBitmap->GetHeight();
    double zoom = 100;
    if (w > 0 && h > 0 && width() > 0 && height() > 0)
        zoom = std::min({100.0, width() * 100.0 / w, height() * 100.0 / h});
    if (zoom != FZoom) {
        FZoom = zoom;
        FBufferDirty = true;
    }
    Repaint();
}

// At 20 % a 4000 x 3000 picture is 800 x 600, placed at (100, 0) in a 1000 x 600 widget. A picture
// larger than the widget gets a negative corner, so its middle is what shows. The minimum of 1
// keeps a very thin picture from vanishing when its scaled side rounds to 0.
QRect TRovodErView::ImageRect() const {
    const int w = FBitmap->GetWidth(), h = FBitmap->GetHeight();
    if (w <= 0 || h <= 0) return {};
    const int dw = std::max(1, platform::RoundHalfEven32(w * FZoom / 100));
    const int dh = std::max(1, platform::RoundHalfEven32(h * FZoom / 100));
    return QRect((width() - dw) / 2, (height() - dh) / 2, dw, dh);
}

void TRovodErView::SetBackgroundColor(const QColor& Value) {
    if (Value == FBackground) return;
    FBackground = Value;
    FBufferDirty = true;
    Repaint();
}

void TRovodErView::BeginUpdate() { ++FUpdateDepth; }

// An EndUpdate without a matching BeginUpdate is ignored. When calls are nested, only the one that
// brings the depth back to 0 paints, and only if a repaint was asked for meanwhile.
void TRovodErView::EndUpdate(bool PaintNow) {
    if (FUpdateDepth == 0) return;
    if (--FUpdateDepth == 0 && FRepaintPending) {
        FRepaintPending = false;
        if (PaintNow && isVisible()) repaint();
        else update();
    }
}

// Call this before the picture changes, or while updates are frozen: otherwise EnsureBackBuffer
// would rebuild a dirty buffer and the new picture would become the start image.
void TRovodErView::PrepareTransition() {
    AbortTransition();
    // What is on screen: the back buffer as it was last painted, unless there is none yet.
    EnsureBackBuffer();
    // This shares the pixels instead of copying them. RebuildBackBuffer then finds its buffer not
    // detached and allocates another, which keeps the start image intact.
    FTransitionFrom = FBackBuffer;
}

void TRovodErView::RunTransition(TIETransitionType Effect, int Milliseconds) {
    // Unlike AbortTransition, this keeps FTransitionFrom, which the new effect needs.
    StopAnimation();
    if (FTransitionFrom.isNull() || FTransitionFrom.size() != size() || Milliseconds <= 0 || Effect < 1 ||
        Effect > platform::TransitionEffectCount) {
        FTransitionFrom = {};
        Repaint();
        return;
    }
    FTransitionEffect = platform::TransitionEffectFor(Effect);
    FAnimation = new QVariantAnimation(this);
    FAnimation->setStartValue(0.0);
    FAnimation->setEndValue(1.0);
    FAnimation->setDuration(Milliseconds);
    QObject::connect(FAnimation, &QVariantAnimation::valueChanged, this, [this] { Repaint(); });
    QObject::connect(FAnimation, &QVariantAnimation::finished, this, [this] {
        // Deletion is deferred because this runs inside the animation's own signal.
        FAnimation->deleteLater();
        FAnimation = nullptr;
        FTransitionFrom = {};
        Repaint();
    });
    FAnimation->start();
    Repaint();
}

bool TRovodErView::TransitionRunning() const { return FAnimation != nullptr; }

void TRovodErView::AbortTransition() {
    StopAnimation();
    FTransitionFrom = {};
}

// The handlers are disconnected before the stop, since the finished handler uses FAnimation, which
// is already null by then.
void TRovodErView::StopAnimation() {
    if (FAnimation == nullptr) return;
    QVariantAnimation* animation = FAnimation;
    FAnimation = nullptr;
    animation->disconnect(this);
    animation->stop();
    animation->deleteLater();
    Repaint();
}

QImage TRovodErView::Frame() {
    EnsureBackBuffer();
    if (FAnimation == nullptr) return FBackBuffer;
    return platform::TransitionFrame(FTransitionFrom, FBackBuffer, FTransitionEffect, FAnimation->currentValue().toDouble());
}

void TRovodErView::FreeNotification(imaging::TIEControlUser* User) {
    if (std::find(FNotified.begin(), FNotified.end(), User) == FNotified.end()) FNotified.push_back(User);
}

void TRovodErView::RemoveFreeNotification(imaging::TIEControlUser* User) { std::erase(FNotified, User); }

void TRovodErView::SetDpi(int32_t DpiX, int32_t DpiY) {
    FDpiX = DpiX;
    FDpiY = DpiY;
}

// Handles count up from 1 and are not reused, so an old handle cannot remove a later registration.
imaging::TIEView::TBitmapChangeHandle TRovodErView::RegisterBitmapChangeEvent(TBitmapChangeEvent Callback) {
    const TBitmapChangeHandle handle = FNextHandle++;
    FBitmapChange.emplace(handle, std::move(Callback));
    return handle;
}

void TRovodErView::RemoveBitmapChangeEvent(TBitmapChangeHandle Handle) { FBitmapChange.erase(Handle); }

void TRovodErView::Update() { PictureChanged(); }

void TRovodErView::ImageChange() { PictureChanged(); }

// Red sits in the lowest byte: red 255, green 128, blue 0 gives 0x0080FF.
platform::TColor TRovodErView::GetBackground() {
    return platform::TColor(FBackground.red()) | (platform::TColor(FBackground.green()) << 8) |
           (platform::TColor(FBackground.blue()) << 16);
}

void TRovodErView::SetBackground(platform::TColor Value) {
    SetBackgroundColor(QColor(Value & 0xFF, (Value >> 8) & 0xFF, (Value >> 16) & 0xFF));
}

void TRovodErView::paintEvent(QPaintEvent*) {
    if (width() <= 0 || height() <= 0) return;
    EnsureBackBuffer();
    QPainter painter(this);
    if (FAnimation != nullptr)
        platform::DrawTransitionFrame(painter, rect(), FTransitionFrom, FBackBuffer, FTransitionEffect,
                            FAnimation->currentValue().toDouble());
    else
        painter.drawImage(QPoint(0, 0), FBackBuffer);
    if (OnDrawBackBuffer) OnDrawBackBuffer(*this, painter);
}

// The start image of a transition has the old size and cannot be combined with the new buffer, so
// the effect ends here.
void TRovodErView::resizeEvent(QResizeEvent*) {
    AbortTransition();
    FBufferDirty = true;
    if (FAutoFit) FitNow();
}

void TRovodErView::mouseMoveEvent(QMouseEvent* Event) {
    if (OnMouseMove) OnMouseMove(*this, Event->position().toPoint());
    QWidget::mouseMoveEvent(Event);
}

void TRovodErView::PictureChanged() {
    FPictureDirty = true;
    FBufferDirty = true;
    if (FAutoFit) FitNow();
    Repaint();
}

void TRovodErView::Repaint() {
    if (IsUpdating()) FRepaintPending = true;
    else update();
}

// The 1 x 1 minimum gives a widget without area a valid image to paint on. A resize during a
// freeze does rebuild, with whatever picture and zoom are set at that moment.
void TRovodErView::EnsureBackBuffer() {
    // While frozen the last back buffer stays on screen, unless it no longer fits the widget.
    if ((FBufferDirty && !IsUpdating()) || FBackBuffer.size() != size().expandedTo(QSize(1, 1))) RebuildBackBuffer();
}

void TRovodErView::RebuildBackBuffer() {
    if (FPictureDirty) {
        FPicture = FBitmap->IsEmpty() ? QImage() : PictureToImage(*FBitmap);
        FPictureDirty = false;
    }
    // The buffer of the last picture is reused when it is the size and no one shares it (a
    // transition keeps the old frame): a fresh screen-sized buffer costs its page faults every time.
    const QSize bufferSize = size().expandedTo(QSize(1, 1));
    if (FBackBuffer.size() != bufferSize || !FBackBuffer.isDetached())
        FBackBuffer = QImage(bufferSize, QImage::Format_RGB32);
    // A reused buffer still holds the previous picture, so the whole area is filled before
    // drawing.
    FBackBuffer.fill(FBackground);
    if (!FPicture.isNull()) {
        QPainter painter(&FBackBuffer);
        const QRect target = ImageRect();
        // Scaled once here, smoothly; at 100 % the pixels are copied as they are.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, target.size() != FPicture.size());
        painter.drawImage(target, FPicture);
    }
    FBufferDirty = false;
}

} // namespace app
