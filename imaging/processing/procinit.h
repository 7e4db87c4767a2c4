#pragma once
// Start-up and shut-down of the processing unit, run by the library's start-up (ielibrary.h).

namespace imaging {

// Builds the 1-bit to 24-bit expansion table, then the list of filter presets (iefilterpresets.h).
void IEProcInitialize();
// Frees the filter presets and their names.
void IEProcFinalize();

} // namespace imaging
