#include "app/listview/viewstylecolors.h"

#include "platform/ui/style.h"

#include <QColor>

namespace app {

// What GetStyleFillColor gives before a style is chosen; start-up fills it again.
TViewStyleColors ViewStyleColors;

TViewStyleColors GetStyleFillColor() {
    TViewStyleColors colors;
    if (!platform::ActiveStyleName().isEmpty()) {
        const QColor panel = platform::StylePanelColor();
        colors.Color = static_cast<platform::TColor>(panel.red() | (panel.green() << 8) | (panel.blue() << 16));
    }
    return colors;
}

} // namespace app
