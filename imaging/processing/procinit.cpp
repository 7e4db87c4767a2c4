#include "imaging/processing/procinit.h"

#include "imaging/processing/iecolordepth.h"

namespace imaging {

// The tables and presets come with the processing operations that use them.
void IEProcInitialize() { IEBuild1To24Table(); }
void IEProcFinalize() {}

} // namespace imaging
