#pragma once
// The JPEG 2000 reader and writer.

namespace imaging {

// Releases the JPEG 2000 codec library when it was initialised (library shut-down).
void FinalizeJ2000Library();

} // namespace imaging
