#pragma once
// The image library's start and the format plug-ins the program brings along, registered by their
// absolute path beside the executable (never searched for on the library path).
#include <QString>

namespace app {

// Starts the image library and registers the camera-raw plug-in found beside ExecutablePath,
// replacing the library's own camera-raw row. False, with a log line saying why, when the plug-in
// is missing or broken: raw photos are then not offered at all.
bool RegisterImagePlugins(const QString& ExecutablePath);

// Gives back the image library start taken by RegisterImagePlugins. The plug-ins are unloaded with
// the library when no one else still uses it (a thumbnail worker still decoding keeps them loaded).
void ReleaseImagePlugins();

} // namespace app
