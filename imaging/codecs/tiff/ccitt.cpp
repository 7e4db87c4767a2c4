#include "imaging/codecs/tiff/ccitt.h"

namespace imaging {

// The code trees come with the fax decoder.
void CCITTBuildTrees() {}
void CCITTFreeTrees() {}

} // namespace imaging
