/*
 * Starts the image library, puts the plug-in beside the executable in place of the library's raw
 * format, and shuts the library down again.
 */
#include "app/imageplugins.h"

#include "imaging/container/ielibrary.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ieplugins.h"

#include <QFileInfo>

namespace app {

bool RegisterImagePlugins(const QString& ExecutablePath) {
    imaging::IELibraryStartup();
    // Removed before the plug-in is tried, so a failed registration leaves no raw format behind.
    imaging::IEFormatRegistryRemove(imaging::ieftRAW);
    const QString path =
        QFileInfo(ExecutablePath).absolutePath() + u'/' + QString::fromUtf8(imaging::IECameraRawPluginFileName);
    std::string error;
    if (imaging::IERegisterIOPlugin(path.toStdString(), &error) == 0) {
        qWarning("Camera raw photos cannot be shown: %s", error.c_str());
        return false;
    }
    return true;
}

void ReleaseImagePlugins() {
    imaging::IELibraryShutdown();
}

} // namespace app
