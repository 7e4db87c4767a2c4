#pragma once
// The CCITT Group 3/4 fax coders of the TIFF codec.

namespace imaging {

// Builds the white and black run-length code trees of the decoder (library start-up).
void CCITTBuildTrees();
// Frees them (library shut-down).
void CCITTFreeTrees();

} // namespace imaging
