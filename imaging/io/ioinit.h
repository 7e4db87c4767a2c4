#pragma once
// Start-up and shut-down of the image input/output unit, run by the library's start-up (ielibrary.h).

namespace imaging {

// Installs the LZW coders into the settings, builds the format registry and the plug-in list, and
// hands TIEBitmap its Read and Write (iebitmapfiles.h).
void IEIOInitialize();
// Frees what IEIOInitialize built and the print log. The two colour-conversion profiles (iecmyk.h)
// are kept for the life of the process: a worker thread may still be converting.
void IEIOFinalize();

} // namespace imaging
