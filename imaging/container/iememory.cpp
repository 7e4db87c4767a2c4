#include "imaging/container/iememory.h"

#include "imaging/container/ieblockpool.h"
#include "platform/rtl/hugepages.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace imaging {

namespace {

// The tag sits in the last byte of a header that keeps the caller's address aligned; a zeroed block
// records its capacity in the header's first bytes, for the pool of freed large blocks.
constexpr size_t kHeader = alignof(std::max_align_t) < 16 ? 16 : alignof(std::max_align_t);
constexpr int64_t kHeapLimit = 0x100000;  // 1 MiB
enum : uint8_t { kFromHeap = 0, kZeroed = 1 };

bool Fits(int64_t size, size_t extra) {
    return size >= 0 && static_cast<uint64_t>(size) <= std::numeric_limits<size_t>::max() - extra;
}

// A large zeroed block straight from the system, in huge pages where the system gives them: a
// picture's memory is first written from end to end, and small fresh pages would cost a fault
// every 4 KiB (on a virtual machine a good part of decoding a photo).
void* NewZeroed(size_t Size) {
    void* block = std::calloc(1, Size);
    platform::AdviseHugePages(block, Size);
    return block;
}

} // namespace

void* IEAutoGetMem(int64_t Size) {
    if (!Fits(Size, kHeader)) return nullptr;
    const size_t total = static_cast<size_t>(Size) + kHeader;
    uint8_t tag = kFromHeap;
    void* block = Size < kHeapLimit ? std::malloc(total) : nullptr;
    size_t capacity = total;
    if (block == nullptr) {
        tag = kZeroed;
        block = total >= kIEBlockPoolMinimum ? IEBlockPoolTake(total, capacity) : nullptr;
        if (block == nullptr) block = NewZeroed(total);
        if (block == nullptr && IEBlockPoolGetStats().Blocks > 0) {
            IEBlockPoolTrim();  // what the pool keeps may be just what is missing
            block = NewZeroed(total);
        }
        if (block == nullptr) return nullptr;
    }
    std::memcpy(block, &capacity, sizeof capacity);
    auto* p = static_cast<uint8_t*>(block) + kHeader;
    p[-1] = tag;
    return p;
}

void IEAutoFreeMem(void*& P) {
    if (P == nullptr) return;
    uint8_t* block = static_cast<uint8_t*>(P) - kHeader;
    P = nullptr;
    size_t capacity = 0;
    std::memcpy(&capacity, block, sizeof capacity);
    if (block[kHeader - 1] == kZeroed && IEBlockPoolGive(block, capacity)) return;
    std::free(block);  // both sources are released the same way
}

void* IEGlobalAllocZero(int64_t Size) {
    if (!Fits(Size, 0)) return nullptr;
    return std::calloc(1, Size == 0 ? 1 : static_cast<size_t>(Size));
}

void IEGlobalFreeNil(void*& P) {
    std::free(P);
    P = nullptr;
}

void IEGetMemOrNil(void*& P, int64_t Size) {
    P = Fits(Size, 0) ? std::malloc(Size == 0 ? 1 : static_cast<size_t>(Size)) : nullptr;
}

void IECopyTList(const std::vector<void*>& Source, std::vector<void*>& Dest) { Dest = Source; }

} // namespace imaging
