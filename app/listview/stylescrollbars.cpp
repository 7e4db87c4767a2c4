/*
 * Replaces the painting of an area's scroll bars and keeps the vertical bar clear of a header.
 * TListScrollBars sets one shared style on both bars; Qt then calls drawComplexControl, which
 * paints track, thumb and arrows in that order. Where the parts lie still comes from the base
 * style through subControlRect, so mouse hits and painting agree. The spacer for the header is
 * made at the first positive height and resized afterwards.
 */
#include "app/listview/stylescrollbars.h"

#include <QAbstractScrollArea>
#include <QPainter>
#include <QPolygonF>
#include <QScrollBar>
#include <QStyleOptionSlider>

namespace app {

namespace {

// An empty range, such as 0 to 0, counts as unable to scroll even when the bar is enabled.
bool CanScroll(const QStyleOptionSlider& o) { return (o.state & QStyle::State_Enabled) && o.maximum > o.minimum; }

// A small triangle pointing the arrow's way, centred in R.
void DrawArrow(QPainter& Painter, const QRectF& R, Qt::ArrowType Direction, const QColor& Colour) {
    const QPointF c = R.center();
    // A quarter of the shorter side, at least 2: a 16 x 16 button gives 4, so the triangle is 8
    // across and 4 deep.
    const double s = std::max(2.0, std::min(R.width(), R.height()) / 4.0);
    QPolygonF t;
    switch (Direction) {
    case Qt::UpArrow: t << c + QPointF(-s, s / 2) << c + QPointF(s, s / 2) << c + QPointF(0, -s / 2); break;
    case Qt::DownArrow: t << c + QPointF(-s, -s / 2) << c + QPointF(s, -s / 2) << c + QPointF(0, s / 2); break;
    case Qt::LeftArrow: t << c + QPointF(s / 2, -s) << c + QPointF(s / 2, s) << c + QPointF(-s / 2, 0); break;
    default: t << c + QPointF(-s / 2, -s) << c + QPointF(-s / 2, s) << c + QPointF(s / 2, 0); break;
    }
    Painter.setPen(Qt::NoPen);
    Painter.setBrush(Colour);
    Painter.drawPolygon(t);
}

} // namespace

TStyleScrollBars::TStyleScrollBars() : QProxyStyle(nullptr) {}

QColor TStyleScrollBars::TrackColor(const QPalette& Palette) { return Palette.color(QPalette::Window).darker(125); }

QColor TStyleScrollBars::ThumbColor(const QPalette& Palette, bool Hot, bool Pressed) {
    // Pressed is tested first because a pressed part is normally hot as well.
    if (Pressed) return Palette.color(QPalette::Active, QPalette::Highlight);
    const QColor button = Palette.color(QPalette::Active, QPalette::Button);
    return Hot ? button.lighter(160) : button.lighter(120);
}

void TStyleScrollBars::drawComplexControl(ComplexControl Control, const QStyleOptionComplex* Option,
                                          QPainter* Painter, const QWidget* Widget) const {
    const auto* o = qstyleoption_cast<const QStyleOptionSlider*>(Option);
    // The cast gives null for an option of another type; such calls and all other controls go to
    // the base style.
    if (Control != CC_ScrollBar || !o) {
        QProxyStyle::drawComplexControl(Control, Option, Painter, Widget);
        return;
    }
    const bool enabled = CanScroll(*o);
    const bool horizontal = o->orientation == Qt::Horizontal;
    const QPalette& pal = o->palette;
    auto stateOf = [&](SubControl part) {
        // Mouse-over and sunken describe the whole bar, so they count for a part only while it is
        // the active one.
        const bool active = o->activeSubControls & part;
        return std::pair{active && (o->state & State_MouseOver), active && (o->state & State_Sunken)};
    };

    Painter->save();
    Painter->fillRect(o->rect, TrackColor(pal));
    Painter->setRenderHint(QPainter::Antialiasing, true);
    if (enabled) {
        const auto [hot, pressed] = stateOf(SC_ScrollBarSlider);
        const QRect thumb = subControlRect(CC_ScrollBar, o, SC_ScrollBarSlider, Widget);
        Painter->setPen(Qt::NoPen);
        Painter->setBrush(ThumbColor(pal, hot, pressed));
        Painter->drawRoundedRect(QRectF(thumb).adjusted(2, 2, -2, -2), 3, 3);
    }
    const struct {
        SubControl part;
        Qt::ArrowType direction;
    } arrows[] = {{SC_ScrollBarSubLine, horizontal ? Qt::LeftArrow : Qt::UpArrow},
                  {SC_ScrollBarAddLine, horizontal ? Qt::RightArrow : Qt::DownArrow}};
    for (const auto& a : arrows) {
        const QRect r = subControlRect(CC_ScrollBar, o, a.part, Widget);
        // A base style without line buttons may give an empty rectangle here.
        if (r.isEmpty()) continue;
        const auto [hot, pressed] = stateOf(a.part);
        if (enabled && (hot || pressed)) Painter->fillRect(r, ThumbColor(pal, hot, pressed));
        DrawArrow(*Painter, r, a.direction,
                  pal.color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    }
    Painter->restore();
}

TListScrollBars::TListScrollBars(QAbstractScrollArea* Area) : FArea(Area) {
    auto* style = new TStyleScrollBars;
    // QWidget::setStyle takes no ownership, so the area is made the parent to delete the style.
    style->setParent(Area);
    Area->verticalScrollBar()->setStyle(style);
    Area->horizontalScrollBar()->setStyle(style);
}

void TListScrollBars::SetHeaderHeight(int Height) {
    // FArea turns null once the area is destroyed, which makes a late call harmless.
    if (!FArea) return;
    if (!FSpacer) {
        if (Height <= 0) return;
        FSpacer = new QWidget;
        FSpacer->setObjectName(QStringLiteral("headerSpacer"));
        FArea->addScrollBarWidget(FSpacer, Qt::AlignTop);
    }
    FSpacer->setFixedHeight(std::max(0, Height));
    FSpacer->setVisible(Height > 0);
}

// isHidden reports an explicit hide, so the height is right even before the window is shown.
int TListScrollBars::HeaderHeight() const { return FSpacer && !FSpacer->isHidden() ? FSpacer->height() : 0; }

} // namespace app
