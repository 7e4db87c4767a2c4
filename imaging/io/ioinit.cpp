#include "imaging/io/ioinit.h"

namespace imaging {

// The format registry, the LZW coders and the plug-ins come with the input/output unit; until then
// there is nothing to set up or free.
void IEIOInitialize() {}
void IEIOFinalize() {}

} // namespace imaging
