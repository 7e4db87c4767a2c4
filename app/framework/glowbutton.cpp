#include "app/framework/glowbutton.h"

#include "app/framework/cmframes.h"

#include <QToolButton>
#include <QWidget>

namespace app {

TGlowButtonAppearance TGlowButtonAppearance::Default() {
    const QColor accent(37, 94, 119);
    TGlowButtonAppearance a;
    a.ColorHot = a.ColorHotTo = a.ColorMirrorHot = a.ColorMirrorHotTo = a.BorderColorHot = accent;
    a.TextColorHot = Qt::white;
    a.ColorDown = a.ColorDownTo = a.ColorMirrorDown = a.ColorMirrorDownTo = a.BorderColorDown = accent;
    a.TextColorDown = Qt::white;
    a.ColorChecked = a.ColorMirrorChecked = accent;
    a.ColorCheckedTo = a.ColorMirrorCheckedTo = QColor(46, 121, 153);
    a.BorderColorChecked = QColor(27, 71, 89);
    a.TextColorChecked = QColor(166, 202, 240);
    return a;
}

namespace {

QString Rgb(const QColor& c) { return QStringLiteral("rgb(%1,%2,%3)").arg(c.red()).arg(c.green()).arg(c.blue()); }

// A vertical gradient: the upper half from Color to ColorTo, the lower ("mirror") half from
// MirrorTo to Mirror, as the glow buttons draw.
QString State(const char* selector, const QColor& color, const QColor& colorTo, const QColor& mirror,
              const QColor& mirrorTo, const QColor& border, const QColor& text) {
    return QStringLiteral("QToolButton%1 { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, "
                          "stop:0 %2, stop:0.5 %3, stop:0.501 %4, stop:1 %5); border: 1px solid %6; color: %7; }\n")
        .arg(QString::fromLatin1(selector), Rgb(color), Rgb(colorTo), Rgb(mirrorTo), Rgb(mirror), Rgb(border),
             Rgb(text));
}

} // namespace

QString TGlowButtonAppearance::StyleSheet() const {
    // Later rules win: pressed over checked over hot.
    return State(":hover", ColorHot, ColorHotTo, ColorMirrorHot, ColorMirrorHotTo, BorderColorHot, TextColorHot) +
           State(":checked", ColorChecked, ColorCheckedTo, ColorMirrorChecked, ColorMirrorCheckedTo,
                 BorderColorChecked, TextColorChecked) +
           State(":pressed", ColorDown, ColorDownTo, ColorMirrorDown, ColorMirrorDownTo, BorderColorDown,
                 TextColorDown);
}

void TGlowButtonAppearance::Apply(QToolButton& Button) const { Button.setStyleSheet(StyleSheet()); }

void TGlowButtonAppearance::ApplyToOwned(QWidget& Owner) const {
    for (QToolButton* button : Owner.findChildren<QToolButton*>()) {
        // A button inside a frame or a window nested in Owner belongs to that one.
        bool owned = true;
        for (QWidget* w = button->parentWidget(); w && w != &Owner; w = w->parentWidget()) {
            if (dynamic_cast<TCommonFrame*>(w) || w->isWindow()) {
                owned = false;
                break;
            }
        }
        if (owned) Apply(*button);
    }
}

} // namespace app
