#include "imaging/codecs/streambytes.h"

#include "platform/rtl/streams.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include <sys/mman.h>

namespace imaging {

void TStreamBytes::TFree::operator()(uint8_t* p) const { std::free(p); }

TStreamBytes IEReadStreamBytes(platform::TStream& Stream, int64_t Count) {
    TStreamBytes bytes;
    if (Count <= 0) return bytes;
    constexpr size_t kHuge = size_t{2} << 20;
    const size_t size = static_cast<size_t>(Count);
    const bool huge = size >= 2 * kHuge;
    const size_t rounded = (size + kHuge - 1) / kHuge * kHuge;
    void* p = huge ? std::aligned_alloc(kHuge, rounded) : std::malloc(size);
    if (p == nullptr) throw std::bad_alloc();
    if (huge) ::madvise(p, rounded, MADV_HUGEPAGE);
    bytes.Buffer.reset(static_cast<uint8_t*>(p));
    bytes.Size = static_cast<size_t>(std::max<int64_t>(Stream.Read(bytes.Buffer.get(), Count), 0));
    return bytes;
}

} // namespace imaging
