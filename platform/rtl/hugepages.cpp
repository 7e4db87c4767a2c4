/*
 * Allocates large buffers aligned to 2 MiB and asks the kernel to back them with huge pages;
 * smaller ones come from plain malloc.
 */
#include "platform/rtl/hugepages.h"

#include <cstdint>
#include <cstdlib>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

namespace platform {

namespace {
constexpr size_t kHuge = size_t{2} << 20;
}

void AdviseHugePages(void* Block, size_t Size) {
    if (Block == nullptr || Size < 2 * kHuge) return;
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto at = reinterpret_cast<uintptr_t>(Block);
    // The start rounds up and the end down, so the advice never reaches memory outside the block.
    const uintptr_t start = (at + page - 1) & ~(page - 1);
    const uintptr_t end = (at + Size) & ~(page - 1);
    if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

void* AllocUncleared(size_t Size) {
    const bool huge = Size >= 2 * kHuge;
    const size_t rounded = (Size + kHuge - 1) / kHuge * kHuge;
    // Zero bytes become one, since malloc(0) may return null, which would pass for a failure here.
    void* p = huge ? std::aligned_alloc(kHuge, rounded) : std::malloc(Size == 0 ? 1 : Size);
    if (p == nullptr) throw std::bad_alloc();
    if (huge) AdviseHugePages(p, rounded);
    return p;
}

} // namespace platform
