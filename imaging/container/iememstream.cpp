/*
 * Serves bytes from the caller's memory through the stream interface: Seek sets fPosition, Read
 * copies from there and advances it, while writing and resizing have no effect.
 */
#include "imaging/container/iememstream.h"

#include <algorithm>
#include <cstring>

namespace imaging {

int64_t TIEMemStream::Read(void* Buffer, int64_t Count) {
    // The position may lie beyond the end, where the remaining length would be negative.
    if (Count <= 0 || fPosition >= fSize) return 0;
    const int64_t n = std::min(Count, fSize - fPosition);
    std::memcpy(Buffer, fMemory + fPosition, static_cast<size_t>(n));
    fPosition += n;
    return n;
}

int64_t TIEMemStream::Write(const void*, int64_t) { return 0; }

int64_t TIEMemStream::Seek(int64_t Offset, platform::TSeekOrigin Origin) {
    const int64_t base = Origin == platform::TSeekOrigin::soBeginning ? 0
                         : Origin == platform::TSeekOrigin::soCurrent ? fPosition
                                                                       : fSize;
    // Tested before the addition, since signed overflow is undefined; a failed seek leaves the
    // position unchanged.
    if (Offset > 0 && base > INT64_MAX - Offset) return -1;
    const int64_t target = base + Offset;
    if (target < 0) return -1;
    fPosition = target;  // beyond the end is allowed; reads there give nothing
    return fPosition;
}

void TIEMemStream::SetSize(int64_t) {}

} // namespace imaging
