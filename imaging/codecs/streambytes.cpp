#include "imaging/codecs/streambytes.h"

#include "platform/rtl/streams.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include <sys/mman.h>

namespace imaging {

void TStreamBytes::TFree::operator()(uint8_t* p) const { std::free(p); }

void* IEAllocUncleared(size_t Size) {
    constexpr size_t kHuge = size_t{2} << 20;
    const bool huge = Size >= 2 * kHuge;
    const size_t rounded = (Size + kHuge - 1) / kHuge * kHuge;
    void* p = huge ? std::aligned_alloc(kHuge, rounded) : std::malloc(std::max<size_t>(Size, 1));
    if (p == nullptr) throw std::bad_alloc();
    if (huge) ::madvise(p, rounded, MADV_HUGEPAGE);
    return p;
}

TStreamBytes IEReadStreamBytes(platform::TStream& Stream, int64_t Count) {
    TStreamBytes bytes;
    if (Count <= 0) return bytes;
    bytes.Buffer.reset(static_cast<uint8_t*>(IEAllocUncleared(static_cast<size_t>(Count))));
    bytes.Size = static_cast<size_t>(std::max<int64_t>(Stream.Read(bytes.Buffer.get(), Count), 0));
    return bytes;
}

} // namespace imaging
