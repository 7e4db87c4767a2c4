#pragma once
// The strips of a page, coded on the library's worker threads and placed into the page in their
// order. Every strip is a code stream of its own, coded from its own rows by a coder that starts it
// afresh, so the page is byte for byte the same for any number of threads.
#include "imaging/codecs/tiff/tiffstripcoder.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace platform {
class TMemoryStream;
}

namespace imaging {

struct TTIFFStripJob {
    int64_t Strips = 0;
    TTIFFStripCoderOptions Coder;
    // Threads that code strips; 1 codes every strip on the calling thread straight into the page.
    // More only for options IETIFFStripsCodeInParallel allows.
    int32_t Workers = 1;
    // Gives the rows of Strip to Coder (the job finishes the strip). With more than one worker it runs
    // on the workers, several at once; OnCaller tells that it runs on the calling thread. False stops
    // the page.
    std::function<bool(int64_t Strip, TTIFFStripCoder& Coder, bool OnCaller)> Code;
    // On the calling thread once Strip is in the page, strip after strip; false stops the page.
    std::function<bool(int64_t Strip)> Placed;
};

// Appends the job's strips to Page, each at an even offset, and records where they went and their
// lengths. False when the job was stopped or a coder failed (a short write, its library). An
// exception raised while coding is raised again here once every worker has stopped.
bool IEWriteTIFFStrips(platform::TMemoryStream& Page, const TTIFFStripJob& Job, std::vector<uint32_t>& Offsets,
                       std::vector<uint32_t>& Counts);

} // namespace imaging
