#include "imaging/container/iesystem.h"

#include "imaging/container/iesettings.h"

#include <cstdlib>

namespace imaging {

bool IEIsRemoteSession() {
    return std::getenv("SSH_CONNECTION") != nullptr || std::getenv("SSH_CLIENT") != nullptr;
}

bool IEIsVistaOrLater() {
    switch (GlobalSettingsInstance()->OpSys) {
        case TIEOpSys::ieosWinVista:
        case TIEOpSys::ieosWin7:
        case TIEOpSys::ieosWin8:
        case TIEOpSys::ieosUnknown: return true;
        default: return false;
    }
}

} // namespace imaging
