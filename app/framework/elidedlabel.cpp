/*
 * Draws one line of text, cut in the middle to the width at hand. Only the text is stored; sizes,
 * the drawn string and the tooltip are worked out from it with the current font and width, so a
 * change of text, width or font also renews the tooltip.
 */
#include "app/framework/elidedlabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace app {

namespace {
// The widest a label asks to be, in average characters; the layout may give it more.
constexpr int kWidestChars = 40;
const QString kEllipsis = QStringLiteral("\u2026");
} // namespace

TElidedLabel::TElidedLabel(QWidget* Parent) : QFrame(Parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void TElidedLabel::setText(const QString& Text) {
    // An unchanged text returns early and costs no new layout or repaint.
    if (Text == FText) return;
    FText = Text;
    updateGeometry();
    UpdateToolTip();
    update();
}

QString TElidedLabel::shownText() const {
    return fontMetrics().elidedText(FText, Qt::ElideMiddle, contentsRect().width());
}

QSize TElidedLabel::sizeHint() const {
    return SizeFor(std::min(fontMetrics().horizontalAdvance(FText), kWidestChars * fontMetrics().averageCharWidth()));
}

QSize TElidedLabel::minimumSizeHint() const {
    // A text narrower than the ellipsis asks for its own width; an empty one asks for the margins
    // alone.
    return SizeFor(std::min(fontMetrics().horizontalAdvance(FText), fontMetrics().horizontalAdvance(kEllipsis)));
}

QSize TElidedLabel::SizeFor(int TextWidth) const {
    const QMargins margins = contentsMargins();
    return {TextWidth + margins.left() + margins.right(), fontMetrics().height() + margins.top() + margins.bottom()};
}

void TElidedLabel::paintEvent(QPaintEvent* Event) {
    QFrame::paintEvent(Event);
    QPainter painter(this);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
}

void TElidedLabel::resizeEvent(QResizeEvent* Event) {
    QFrame::resizeEvent(Event);
    UpdateToolTip();
}

void TElidedLabel::changeEvent(QEvent* Event) {
    QFrame::changeEvent(Event);
    if (Event->type() == QEvent::FontChange) {
        updateGeometry();
        UpdateToolTip();
    }
}

void TElidedLabel::UpdateToolTip() {
    // Compares the drawn string with the whole one to tell whether anything was cut; an empty
    // tooltip shows nothing.
    setToolTip(shownText() == FText ? QString() : FText);
}

} // namespace app
