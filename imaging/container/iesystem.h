#pragma once
// Questions about the system the library runs on, and the library's dialog font.

#include <cstdint>

namespace imaging {

struct TFont;

// True when the program is used from another machine (an SSH session, possibly with a forwarded
// display), where painting is slow and should be kept simple.
bool IEIsRemoteSession();

// True on every system the library now runs on: the settings' OpSys is ieosWinVista or later, or
// ieosUnknown.
bool IEIsVistaOrLater();

// The screen's logical pixels per inch (vertical): the primary screen's while a QGuiApplication
// runs, else the settings' SystemDPIY.
int32_t IEScreenPixelsPerInch();

// The font of the library's dialogs, kept in the settings' DefaultDialogFont and made on the first
// call: "Segoe UI" of 9 points (12 pixels) when IEIsVistaOrLater and the desktop has that family
// (which needs a QGuiApplication), else "Tahoma" of 8 points (11 pixels, the desktop's font
// configuration standing in for it when it is missing); the window-text colour, no style.
const TFont& IEGetDefaultDialogFont();

} // namespace imaging
