/*
 * Refills the block behind Take: leftover bytes move to the front, then the stream is read until
 * Count bytes are there or it ends.
 */
#include "imaging/codecs/streamblocks.h"

#include "platform/rtl/streams.h"

#include <algorithm>
#include <cstring>

namespace imaging {

namespace {
constexpr size_t kBlockBytes = 64 * 1024;
}

bool TStreamBlocks::Refill(size_t Count) {
    const size_t kept = fBlock.size() - fPos;
    if (int64_t(Count - kept) > fUnread) return false;
    if (kept > 0) std::memmove(fBlock.data(), fBlock.data() + fPos, kept);
    // With 100 bytes kept and plenty unread, a Count of 300 asks for 65436 more; a Count above 64
    // KiB enlarges the block.
    const size_t want = std::max(Count, std::min(kBlockBytes, kept + static_cast<size_t>(fUnread)));
    fBlock.resize(want);
    size_t have = kept;
    while (have < Count) {
        const int64_t got = fStream.Read(fBlock.data() + have, int64_t(want - have));
        if (got <= 0) {
            fUnread = 0;
            fBlock.resize(have);
            fPos = 0;
            return false;
        }
        have += size_t(got);
        fUnread -= got;
    }
    fBlock.resize(have);
    fPos = 0;
    return true;
}

} // namespace imaging
