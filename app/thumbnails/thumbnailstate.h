#pragma once
// The state of a thumbnail and of the loader that makes its picture.
#include <cstdint>

namespace app {

enum class TThumbnailState : uint8_t {
    tsWaiting,     // nothing produced yet
    tsLoading,     // a quick first-pass picture was stored; the final pass is queued next
    tsLowQuality,  // a quick picture is in the cache (row state 1); the final pass is still due
    tsLoaded,      // the final picture is in the cache (row state 2)
    tsError,       // the file cannot be decoded; no picture
};

} // namespace app
