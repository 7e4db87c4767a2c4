#pragma once
// The colours every glow button of the program shares when hot (under the mouse), down (pressed)
// and checked, drawn as vertical gradients. The project data module holds one appearance; a form
// applies it to its own tool buttons when it is built.
#include <QColor>
#include <QString>

class QToolButton;
class QWidget;

namespace app {

struct TGlowButtonAppearance {
    QColor ColorHot, ColorHotTo, ColorMirrorHot, ColorMirrorHotTo, BorderColorHot, TextColorHot;
    QColor ColorDown, ColorDownTo, ColorMirrorDown, ColorMirrorDownTo, BorderColorDown, TextColorDown;
    QColor ColorChecked, ColorCheckedTo, ColorMirrorChecked, ColorMirrorCheckedTo, BorderColorChecked,
        TextColorChecked;

    // The program's colours.
    static TGlowButtonAppearance Default();

    // The style sheet that draws a tool button in these colours.
    QString StyleSheet() const;
    void Apply(QToolButton& Button) const;
    // Applies to every tool button that belongs to Owner itself: buttons inside a nested frame
    // belong to that frame and are left alone.
    void ApplyToOwned(QWidget& Owner) const;
};

} // namespace app
