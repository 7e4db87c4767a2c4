#pragma once
// The state of a thumbnail and of the loader that makes its picture, and the stamp of the file
// it was made from.
#include <QString>
#include <cstdint>

namespace app {

enum class TThumbnailState : uint8_t {
    tsWaiting,     // nothing produced yet
    tsLoading,     // a quick first-pass picture was stored; the final pass is queued next
    tsLowQuality,  // a quick picture is in the cache (row state 1); the final pass is still due
    tsLoaded,      // the final picture is in the cache (row state 2)
    tsError,       // the file cannot be decoded; no picture
};

// What a file looked like when its thumbnail was made: a later reload compares it with the file.
// Only the size key counts, as in the cache's own key: a file rewritten at the same size finds the
// same cache row again, so making its entry anew would change nothing.
struct TxFileStamp {
    bool Known = false;
    int32_t SizeKey = 0;
    static TxFileStamp Of(const QString& FileName);
    bool operator==(const TxFileStamp&) const = default;
};

} // namespace app
