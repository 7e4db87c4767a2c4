#pragma once
// A block of a stream read into memory in one piece, for the codecs that parse a whole file (or
// its pixel section) from memory. The memory is not cleared first, and a large block goes into huge
// pages where the system gives them: a fresh buffer of small pages costs a fault every 4 KiB,
// which is a good part of reading a large file from the page cache.
#include "platform/rtl/hugepages.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>
#include <memory>
#include <span>

namespace platform {
class TStream;
}

namespace imaging {

struct TStreamBytes {
    struct TFree {
        void operator()(uint8_t* p) const;
    };
    std::unique_ptr<uint8_t[], TFree> Buffer;
    size_t Size = 0;  // the bytes read (fewer than asked for when the stream ended first)
    std::span<const uint8_t> View() const { return {Buffer.get(), Size}; }
};

// Memory for a vector whose elements are all written before they are read (a decoder's output):
// resize() leaves new elements uninitialised, and large blocks go into huge pages.
template <typename T>
struct TIEUnclearedAllocator {
    using value_type = T;
    TIEUnclearedAllocator() = default;
    template <typename U>
    TIEUnclearedAllocator(const TIEUnclearedAllocator<U>&) {}
    T* allocate(size_t n) { return static_cast<T*>(platform::AllocUncleared(n * sizeof(T))); }
    void deallocate(T* p, size_t) { std::free(p); }
    template <typename U>
    void construct(U* p) {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <typename U>
    bool operator==(const TIEUnclearedAllocator<U>&) const { return true; }
};

// Count bytes from the stream's position (none for a Count of 0 or less). Raises std::bad_alloc
// when the memory cannot be had.
TStreamBytes IEReadStreamBytes(platform::TStream& Stream, int64_t Count);

} // namespace imaging
