#pragma once
// A window's placement in the settings store: the key Section + "\" + the window's object name
// holds "Rect" = [left,top,width,height] of the normal (not maximised) window and "Maximize".
// Positions are those of move(), sizes those of resize(), so a placement read back restores the
// window where it was.
#include "Common/geometry.h"

#include <QString>

class QWidget;

namespace common {
class IXMLIni;
}

namespace app {

// With a stored key: the stored bounds when both the width and the height exceed 100 (else the
// window keeps its bounds), then maximised when "Maximize" (default DefaultMaximized) is true.
// Without one: DefaultRect (left, top, width, height) and DefaultMaximized.
void LoadFormPlacement(QWidget& Form, const common::TRect& DefaultRect, common::IXMLIni& Ini, bool DefaultMaximized,
                       const QString& Section);
// Writes "Maximize" = False, then for a normal window its "Rect"; a maximised window writes
// "Maximize" = True and keeps the "Rect" of an earlier run; a minimised one writes nothing more.
void SaveFormPlacement(const QWidget& Form, common::IXMLIni& Ini, const QString& Section);

} // namespace app
