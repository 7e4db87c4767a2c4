#pragma once
// Start-up and shut-down of the image input/output unit, run by the library's start-up (ielibrary.h).

namespace imaging {

// Installs the LZW coders into the settings, builds the format registry and the plug-in list.
void IEIOInitialize();
// Frees what IEIOInitialize built, the colour-conversion profiles and the print log.
void IEIOFinalize();

} // namespace imaging
