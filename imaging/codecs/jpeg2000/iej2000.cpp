#include "imaging/codecs/jpeg2000/iej2000.h"

namespace imaging {

// The codec library is set up by the JPEG 2000 codec on first use; until it exists there is nothing to release.
void FinalizeJ2000Library() {}

} // namespace imaging
