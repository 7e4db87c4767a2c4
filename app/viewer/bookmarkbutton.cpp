/*
 * Draws a coloured tab with a vertical caption against the right edge of its parent and lets it
 * grow while the mouse is over it. Mouse enter and leave events start an animation between 0 and
 * 1, and each value it reports passes through SetHoverProgress, which stores the progress and
 * derives the geometry from it. Painting then reads the same stored progress for the caption's
 * size and colour, so shape and text change in step.
 */
#include "app/viewer/bookmarkbutton.h"

#include "platform/rtl/arith.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace app {

namespace {

// Mixes each channel, alpha included, on a straight line: 100 to 200 at T = 0.25 gives 125. T has
// to lie within 0 to 1 to stay between the two colours, which the clamped FHover ensures.
QColor Between(const QColor& From, const QColor& To, qreal T) {
    const auto mix = [T](int a, int b) { return platform::RoundHalfEven32(a + (b - a) * T); };
    return QColor(mix(From.red(), To.red()), mix(From.green(), To.green()), mix(From.blue(), To.blue()),
                  mix(From.alpha(), To.alpha()));
}

} // namespace

TBookmarkButton::TBookmarkButton(QWidget* Parent, const QString& Caption, const QColor& Colour,
                                 TImageOperation Operation)
    : QAbstractButton(Parent), FCaption(Caption), FColor(Colour), FOperation(Operation) {
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    resize(TabWidth, std::max(TabHeight, CaptionLength(FontPoints)));
    // Height growth is computed from this stored resting height, not from the current one, so
    // repeated steps do not compound.
    FSourceHeight = height();
    FAnimation = new QVariantAnimation(this);
    FAnimation->setStartValue(0.0);
    FAnimation->setEndValue(1.0);
    FAnimation->setDuration(HoverMs);
    connect(FAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& Value) { SetHoverProgress(Value.toReal()); });
}

void TBookmarkButton::SetHoverProgress(qreal T) {
    FHover = std::clamp<qreal>(T, 0, 1);
    const int w = platform::RoundHalfEven32(TabWidth + (HoverWidth - TabWidth) * FHover);
    const int h = HeightAt(FHover);
    const int parentWidth = parentWidget() ? parentWidget()->width() : w;
    // The left edge moves by the change in width, so the right edge stays on the parent's; without
    // a parent x is 0.
    setGeometry(parentWidth - w, y(), w, h);
    // Called after the geometry is set, so the handler sees the new size.
    if (OnResize) OnResize(*this);
    update();
}

qreal TBookmarkButton::CaptionPoints() const { return FontPoints + (HoverFontPoints - FontPoints) * FHover; }

// Grows by up to a fifth, but never below the length of the caption at that step's font size: a
// resting height of 100 at T = 0.5 gives 110, or more if the caption needs it.
int TBookmarkButton::HeightAt(qreal T) const {
    return std::max(platform::RoundHalfEven32(FSourceHeight * (1 + 0.2 * T)),
                    CaptionLength(FontPoints + (HoverFontPoints - FontPoints) * T));
}

int TBookmarkButton::CaptionLength(qreal Points) const {
    QFont captionFont = font();
    captionFont.setBold(true);
    captionFont.setPointSizeF(Points);
    // The glow's pen reaches 2 px beyond the letters; the corners' arcs stay clear of them.
    constexpr int glow = 2;
    // The width of the text becomes a height because the caption is painted rotated.
    return static_cast<int>(std::ceil(QFontMetricsF(captionFont).horizontalAdvance(FCaption))) + 2 * (CornerRadius + glow);
}

QColor TBookmarkButton::CaptionColour() const { return Between(CaptionStartColour, CaptionStopColour, FHover); }

void TBookmarkButton::Hover(bool Entered) {
    // From wherever the animation stands, towards the grown or the resting tab.
    const qreal from = FHover;
    FAnimation->stop();
    FAnimation->setDirection(Entered ? QAbstractAnimation::Forward : QAbstractAnimation::Backward);
    FAnimation->setCurrentTime(platform::RoundHalfEven32(from * HoverMs));
    FAnimation->start();
}

void TBookmarkButton::enterEvent(QEnterEvent* Event) {
    QAbstractButton::enterEvent(Event);
    Hover(true);
}

void TBookmarkButton::leaveEvent(QEvent* Event) {
    QAbstractButton::leaveEvent(Event);
    Hover(false);
}

void TBookmarkButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);

    // Rounded on the left, square on the right where the tab meets the screen's edge.
    const QRectF r = rect();
    const qreal d = 2 * CornerRadius;
    QPainterPath shape;
    shape.moveTo(r.right() + 1, r.top());
    shape.lineTo(r.left() + CornerRadius, r.top());
    shape.arcTo(QRectF(r.left(), r.top(), d, d), 90, 90);
    shape.lineTo(r.left(), r.bottom() + 1 - CornerRadius);
    shape.arcTo(QRectF(r.left(), r.bottom() + 1 - d, d, d), 180, 90);
    shape.lineTo(r.right() + 1, r.bottom() + 1);
    shape.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(FColor);
    p.drawPath(shape);

    // The caption reads from top to bottom, centred on the tab.
    QFont font = this->font();
    font.setBold(true);
    font.setPointSizeF(CaptionPoints());
    const QFontMetricsF metrics(font);
    QPainterPath text;
    // Centres the text on the origin; with ascent 12 and descent 4 the baseline lies at 4, so the
    // letters span -8 to 8.
    text.addText(-metrics.horizontalAdvance(FCaption) / 2, (metrics.ascent() - metrics.descent()) / 2, font, FCaption);
    p.translate(r.center());
    p.rotate(90);
    QColor glow = GlowColour;
    glow.setAlpha(150);
    // Half of the 4 px pen falls outside the outline, the 2 px that CaptionLength reserves. The
    // fill comes afterwards to cover the inner half.
    p.setPen(QPen(glow, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(text);
    p.setPen(Qt::NoPen);
    p.setBrush(CaptionColour());
    p.drawPath(text);
}

} // namespace app
