#pragma once
// Questions about the system the library runs on.

namespace imaging {

// True when the program is used from another machine (an SSH session, possibly with a forwarded
// display), where painting is slow and should be kept simple.
bool IEIsRemoteSession();

// True on every system the library now runs on: the settings' OpSys is ieosWinVista or later, or
// ieosUnknown.
bool IEIsVistaOrLater();

} // namespace imaging
