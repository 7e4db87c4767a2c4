#pragma once
// The program's look: a named style, made of one palette and one style sheet, applied to the whole
// application. The only style is "Carbon", dark grey panels with light text.
#include <QColor>
#include <QString>

namespace platform {

// Applies the style called name (letter case ignored) to the running QApplication. False, and
// nothing changes, when there is no such style or no QApplication.
bool TrySetStyle(const QString& name);

// The name of the style in use; empty before TrySetStyle succeeded.
QString ActiveStyleName();

// The fill colour of panels in the active style; black when no style is in use.
QColor StylePanelColor();

} // namespace platform
