#pragma once
// A growable byte buffer that grows and shrinks in blocks (the LZW decoder collects bytes in one).
#include <cstdint>
#include <vector>

namespace platform {
class TStream;
}

namespace imaging {

class TIEByteArray {
public:
    // Size 0 with one block (at least one byte) allocated.
    explicit TIEByteArray(int32_t InitBlockSize);

    int32_t GetSize() const { return fSize; }
    // Growing beyond the allocation reallocates to Value + block size; shrinking below allocation -
    // block size reallocates to Value + block size; otherwise only the size changes. The bytes in
    // use are kept. A negative size raises EListError.
    void SetSize(int32_t Value);
    int32_t GetBlockSize() const { return fBlockSize; }
    void SetBlockSize(int32_t Value);
    int32_t GetAllocated() const { return static_cast<int32_t>(fData.size()); }

    uint8_t* Data() { return fData.data(); }
    const uint8_t* Data() const { return fData.data(); }

    void AddByte(uint8_t v);
    // Grows by Count, reads up to Count bytes from the stream into the new room and shrinks back by
    // what was not read; returns the bytes read.
    int32_t AppendFromStream(platform::TStream& Stream, int32_t Count);
    // Frees the bytes: size 0, one block allocated.
    void Clear();

private:
    void Reallocate(int64_t bytes);

    int32_t fSize = 0;
    int32_t fBlockSize;
    std::vector<uint8_t> fData;  // the allocation (its size is the allocated size)
};

} // namespace imaging
