/*
 * Answers questions about the session, the system and the screen from environment variables, the
 * library settings and Qt, and supplies the dialog font. The font is built on first use from
 * IEIsVistaOrLater and the installed families, then kept in the settings, so later calls return
 * the same object.
 */
#include "imaging/container/iesystem.h"

#include "imaging/container/iefont.h"
#include "imaging/container/iesettings.h"
#include "imaging/processing/ietext.h"
#include "platform/rtl/arith.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cstdlib>
#include <memory>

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

int32_t IEScreenPixelsPerInch() {
    // primaryScreen is asked only once a QGuiApplication exists; the lower bound of 1 covers a
    // screen that reports 0.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr)
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            return std::max(1, platform::RoundHalfEven32(screen->logicalDotsPerInchY()));
    return GlobalSettingsInstance()->SystemDPIY;
}

const TFont& IEGetDefaultDialogFont() {
    std::unique_ptr<TFont>& font = GlobalSettingsInstance()->DefaultDialogFont;
    if (!font) {
        auto made = std::make_unique<TFont>();
        made->Color = 0xFF000008;  // the window-text system colour
        // The order matters: the font database is queried only after IEFontsAvailable has agreed.
        const bool segoe = IEIsVistaOrLater() && IEFontsAvailable() &&
                           QFontDatabase::families().contains(QStringLiteral("Segoe UI"));
        made->Name = segoe ? "Segoe UI" : "Tahoma";
        made->Size = segoe ? 9 : 8;
        font = std::move(made);
    }
    return *font;
}

} // namespace imaging
