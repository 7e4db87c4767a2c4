/*
 * Reads a stretch of a stream into one uncleared buffer that its owner frees with std::free.
 */
#include "imaging/codecs/streambytes.h"

#include "platform/rtl/hugepages.h"
#include "platform/rtl/streams.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace imaging {

void TStreamBytes::TFree::operator()(uint8_t* p) const { std::free(p); }

TStreamBytes IEReadStreamBytes(platform::TStream& Stream, int64_t Count) {
    TStreamBytes bytes;
    if (Count <= 0) return bytes;
    bytes.Buffer.reset(static_cast<uint8_t*>(platform::AllocUncleared(static_cast<size_t>(Count))));
    // A failed read's negative result becomes 0, since Size is unsigned and would turn huge.
    bytes.Size = static_cast<size_t>(std::max<int64_t>(Stream.Read(bytes.Buffer.get(), Count), 0));
    return bytes;
}

} // namespace imaging
