#pragma once
// The pixel section of a stream walked a few bytes at a time, read in blocks of 64 KiB as the walk
// goes: decoders of plain or run-length rows (PCX, Targa) neither hold a large picture's data
// twice nor read all of it before the first row, so a stop asked of the read is answered at once.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace platform {
class TStream;
}

namespace imaging {

class TStreamBlocks {
public:
    // The Length bytes of Stream from its current position on (fewer when the stream ends first).
    TStreamBlocks(platform::TStream& Stream, int64_t Length) : fStream(Stream), fUnread(Length) {}

    // The next Count bytes, one after the other in memory; nullptr when the data ends before them.
    // They stay there only until the next Take or Byte, which may read the next block over them:
    // use or copy them first (a byte wanted after a later read is taken with Byte).
    const uint8_t* Take(size_t Count) {
        if (fBlock.size() - fPos >= Count) {
            fPos += Count;
            return fBlock.data() + fPos - Count;
        }
        return Refill(Count) ? Take(Count) : nullptr;
    }
    // The next byte, as a value that outlives later reads; none when the data has ended.
    std::optional<uint8_t> Byte() {
        if (fPos < fBlock.size()) return fBlock[fPos++];
        const uint8_t* b = Take(1);
        return b != nullptr ? std::optional<uint8_t>(*b) : std::nullopt;
    }

private:
    // Keeps the bytes not taken yet and reads on until Count of them are there.
    bool Refill(size_t Count);

    platform::TStream& fStream;
    int64_t fUnread;
    std::vector<uint8_t> fBlock;
    size_t fPos = 0;
};

} // namespace imaging
