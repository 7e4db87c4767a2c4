/*
 * Builds a set of ever more transparent copies of a PNG and steps through them on a timer when the
 * mouse enters or leaves. FIdx is the fade's position and may run one past either end, while
 * FShown is the frame really painted. Both fades move the same FIdx, so one that is reversed
 * midway continues from the frame it had reached. A picture has to be loaded before anything is
 * painted.
 */
#include "app/viewer/overlaybuttons.h"

#include "app/project/dmproject.h"
#include "app/resources/artwork.h"
#include "platform/rtl/arith.h"

#include <QFile>
#include <QMouseEvent>
#include <QPainter>

#include <atomic>

namespace app {

namespace {

constexpr int FadeStepMs = 5;

// The number keeps timer names apart for buttons that share an object name or have none.
int NextButtonNumber() {
    static std::atomic<int> number{0};
    return ++number;
}

} // namespace

TxImageButton::TxImageButton(QWidget* Parent, common::ITimers* Timers)
    : QWidget(Parent), FTimers(Timers), FNumber(NextButtonNumber()) {
    if (FTimers == nullptr) FTimers = app::Timers();
    if (FTimers == nullptr) {
        FOwnTimers = std::make_unique<common::TTimers>();
        FTimers = FOwnTimers.get();
    }
    setAttribute(Qt::WA_NoSystemBackground);
}

// Pending fades are bound to this button, so they are dropped here, while a private timer service
// still exists.
TxImageButton::~TxImageButton() { FTimers->DelTimers(this); }

bool TxImageButton::LoadRes(const QString& Name) {
    const QByteArray png = ArtworkPng(Name);
    return !png.isEmpty() && LoadFromData(png);
}

bool TxImageButton::LoadPicture(const QString& FileName) {
    QFile file(FileName);
    return file.open(QIODevice::ReadOnly) && LoadFromStream(file);
}

bool TxImageButton::LoadFromStream(QIODevice& Stream) { return LoadFromData(Stream.readAll()); }

bool TxImageButton::LoadFromData(const QByteArray& Png) {
    QImage picture;
    // A failed decode returns before anything is changed, so the previous frames stay in use.
    if (!picture.loadFromData(Png, "PNG")) return false;
    // Non-premultiplied, so that scaling the alpha keeps the colours.
    picture = picture.convertToFormat(QImage::Format_ARGB32);
    FImages.clear();
    // Each frame scales the alpha of the one before: the factors accumulate.
    for (int i = 0; i < FSteps; ++i) {
        // With 4 steps the factors are 0.80, 0.815, 0.83 and 0.845, so an alpha of 255 becomes
        // 204, 166, 138 and 117.
        const long double factor = (80 + 1.5L * i) / 100;
        for (int y = 0; y < picture.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
            for (int x = 0; x < picture.width(); ++x) {
                const QRgb p = row[x];
                row[x] = qRgba(qRed(p), qGreen(p), qBlue(p), platform::RoundHalfEven32(qAlpha(p) * factor));
            }
        }
        FImages.push_back(picture.copy());
    }
    resize(picture.size());
    FIdx = FSteps - 1;
    Show(FIdx);
    return true;
}

QString TxImageButton::TimerName() const {
    return objectName() + QStringLiteral("_ImageButton_") + QString::number(FNumber);
}

void TxImageButton::Show(int Index) {
    if (Index < 0 || Index >= FrameCount() || Index == FShown) return;
    FShown = Index;
    update();
}

void TxImageButton::enterEvent(QEnterEvent*) {
    // FadeIn decrements before it shows, so starting from FrameCount() displays the last frame
    // first; the limit drops any overshoot left by FadeOut.
    FIdx = std::min(FIdx, FrameCount());
    FTimers->AddTimer(FadeStepMs, common::TNotifyEvent::Bind(this, &TxImageButton::FadeIn), TimerName(),
                      common::toReset);
}

void TxImageButton::leaveEvent(QEvent*) {
    if (FIdx < 0) FIdx = -1;
    FTimers->AddTimer(FadeStepMs, common::TNotifyEvent::Bind(this, &TxImageButton::FadeOut), TimerName(),
                      common::toReset);
}

// Each tick arms the next one until frame 0 is reached: from rest at frame 3 the ticks show 2, 1
// and 0.
void TxImageButton::FadeIn(void*) {
    --FIdx;
    if (FIdx >= 0) Show(FIdx);
    if (FIdx > 0)
        FTimers->AddTimer(FadeStepMs, common::TNotifyEvent::Bind(this, &TxImageButton::FadeIn), TimerName(),
                          common::toReset);
}

void TxImageButton::FadeOut(void*) {
    ++FIdx;
    if (FIdx < FrameCount()) {
        Show(FIdx);
        if (FIdx < FrameCount() - 1)
            FTimers->AddTimer(FadeStepMs, common::TNotifyEvent::Bind(this, &TxImageButton::FadeOut), TimerName(),
                              common::toReset);
    }
}

void TxImageButton::paintEvent(QPaintEvent*) {
    if (FShown < 0) return;
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), FImages[static_cast<size_t>(FShown)]);
}

void TxImageButton::mousePressEvent(QMouseEvent* Event) {
    FPressed = Event->button() == Qt::LeftButton;
    Event->accept();
}

// Only a left press followed by a left release inside the button counts. The pressed state is
// cleared before OnClick runs, so the handler finds no press pending.
void TxImageButton::mouseReleaseEvent(QMouseEvent* Event) {
    const bool click = FPressed && Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint());
    FPressed = false;
    Event->accept();
    if (click && OnClick) OnClick(*this);
}

} // namespace app
