/*
 * Keeps the bytes in use at the front of a larger vector, with fSize never above the vector's
 * size. AddByte and AppendFromStream change the size through SetSize, which reallocates when
 * needed. A pointer from Data() may be stale after such a call.
 */
#include "imaging/container/iebytearray.h"

#include <algorithm>
#include <limits>

#include "platform/rtl/exception.h"
#include "platform/rtl/streams.h"

namespace imaging {

// At least 1, so that Clear, which allocates one block, leaves room for a byte.
TIEByteArray::TIEByteArray(int32_t InitBlockSize) : fBlockSize(std::max(InitBlockSize, 1)) { Clear(); }

// Copies by the old fSize, so SetSize must update fSize only afterwards.
void TIEByteArray::Reallocate(int64_t bytes) {
    if (bytes > std::numeric_limits<int32_t>::max()) throw platform::EListError("Byte array too large");
    std::vector<uint8_t> block(static_cast<size_t>(bytes));
    std::copy_n(fData.begin(), std::min<int64_t>(fSize, bytes), block.begin());
    fData.swap(block);
}

void TIEByteArray::SetSize(int32_t Value) {
    if (Value < 0) throw platform::EListError::IndexOutOfBounds(Value);
    const int64_t allocated = GetAllocated();
    // With blocks of 1024 and 2049 bytes allocated, sizes 1025 to 2049 keep the allocation; 2050
    // reallocates to 3074. The sum is 64-bit so it cannot overflow.
    if (Value > allocated || Value < allocated - fBlockSize) Reallocate(int64_t{Value} + fBlockSize);
    fSize = Value;
}

// Takes effect at the next SetSize or Clear.
void TIEByteArray::SetBlockSize(int32_t Value) { fBlockSize = std::max(Value, 1); }

void TIEByteArray::AddByte(uint8_t v) {
    if (fSize == std::numeric_limits<int32_t>::max()) throw platform::EListError("Byte array too large");
    SetSize(fSize + 1);
    fData[static_cast<size_t>(fSize - 1)] = v;
}

int32_t TIEByteArray::AppendFromStream(platform::TStream& Stream, int32_t Count) {
    if (Count <= 0) return 0;
    if (int64_t{fSize} + Count > std::numeric_limits<int32_t>::max()) throw platform::EListError("Byte array too large");
    // Grow a chunk at a time, so that a count taken from a damaged file cannot allocate more than
    // the stream actually holds.
    constexpr int32_t kChunk = 1 << 20;
    int32_t total = 0;
    while (total < Count) {
        const int32_t want = std::min(Count - total, kChunk);
        const int32_t old = fSize;
        SetSize(old + want);
        // A negative result from Read counts as 0 bytes.
        const auto got = static_cast<int32_t>(std::clamp<int64_t>(Stream.Read(fData.data() + old, want), 0, want));
        SetSize(old + got);
        total += got;
        if (got < want) break;
    }
    return total;
}

void TIEByteArray::Clear() {
    fSize = 0;
    fData.assign(static_cast<size_t>(fBlockSize), 0);
}

} // namespace imaging
