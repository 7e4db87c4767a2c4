#pragma once
// A block of a stream read into memory in one piece, for the codecs that parse a whole file (or
// its pixel section) from memory. The memory is not cleared first, and a large block goes into huge
// pages where the system gives them: a fresh buffer of small pages costs a fault every 4 KiB,
// which is a good part of reading a large file from the page cache.
#include <cstddef>
#include <cstdint>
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

// Count bytes from the stream's position (none for a Count of 0 or less). Raises std::bad_alloc
// when the memory cannot be had.
TStreamBytes IEReadStreamBytes(platform::TStream& Stream, int64_t Count);

} // namespace imaging
