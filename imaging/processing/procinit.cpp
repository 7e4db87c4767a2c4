#include "imaging/processing/procinit.h"

namespace imaging {

// The tables and presets come with the processing operations that use them.
void IEProcInitialize() {}
void IEProcFinalize() {}

} // namespace imaging
