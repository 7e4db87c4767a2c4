/*
 * Copies, decodes, pads and searches streams for the codecs, keeping no state but the stream's own
 * position. Failures surface in two ways: the checked write and the padding raise a flag that the
 * caller has to test, while text lines and copies raise through ReadBuffer and WriteBuffer. The
 * integer readers share one template and answer 0 for a truncated value, which looks the same as a
 * stored 0.
 */
#include "imaging/container/iestreamroutines.h"

#include <algorithm>
#include <string>
#include <vector>

#include "imaging/container/iehashstream.h"

namespace imaging {

void IEWriteChecked(platform::TStream& Stream, bool& Aborting, const void* Buffer, int64_t Len) {
    if (Stream.Write(Buffer, Len) < Len) Aborting = true;
}

void IEWriteTextLine(platform::TStream& Stream, std::string_view S) {
    std::string line(S);
    line += "\r\n";
    Stream.WriteBuffer(line.data(), static_cast<int64_t>(line.size()));
}

int64_t IEStreamCopy(platform::TStream& Dest, platform::TStream& Source, int64_t Count) {
    // A caller whose computed length can be 0 must skip the call, since 0 rewinds the source and
    // copies all of it.
    if (Count == 0) {
        Source.SetPosition(0);
        Count = Source.GetSize();
    }
    // A digest stream cannot tell its size or position.
    if (dynamic_cast<TIEHashStream*>(&Source) == nullptr) {
        // With size 100 and position 90, a Count of 50 becomes 10.
        const int64_t position = Source.GetPosition();
        const int64_t size = Source.GetSize();
        if (position >= 0 && size >= 0) Count = std::min(Count, std::max<int64_t>(0, size - position));
    }
    if (Count <= 0) return 0;
    constexpr int64_t kMaxBuffer = 196607;
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min(Count, kMaxBuffer)));
    for (int64_t left = Count; left > 0;) {
        const int64_t n = std::min(left, static_cast<int64_t>(buffer.size()));
        Source.ReadBuffer(buffer.data(), n);
        Dest.WriteBuffer(buffer.data(), n);
        left -= n;
    }
    return Count;
}

namespace {
template <typename T>
T ReadValue(platform::TStream& stream, bool bigEndian) {
    uint8_t bytes[sizeof(T)] = {};
    // A short read still leaves the stream past the bytes it did get.
    if (stream.Read(bytes, sizeof(T)) != static_cast<int64_t>(sizeof(T))) return 0;
    T value = 0;
    for (size_t i = 0; i < sizeof(T); ++i) {
        // Bytes 12 34 (hex) give 0x1234 with shifts 8, 0 and 0x3412 with shifts 0, 8.
        const size_t shift = 8 * (bigEndian ? sizeof(T) - 1 - i : i);
        value = static_cast<T>(value | static_cast<T>(T{bytes[i]} << shift));
    }
    return value;
}
} // namespace

uint16_t IEReadWord(platform::TStream& Stream, bool BigEndian) { return ReadValue<uint16_t>(Stream, BigEndian); }
uint32_t IEReadDWord(platform::TStream& Stream, bool BigEndian) { return ReadValue<uint32_t>(Stream, BigEndian); }
uint64_t IEReadInt64(platform::TStream& Stream, bool BigEndian) { return ReadValue<uint64_t>(Stream, BigEndian); }

int64_t IEStreamPadToWord(platform::TStream& Stream, bool& Aborting) {
    int64_t position = Stream.GetPosition();
    if (position % 2 != 0) {
        const uint8_t zero = 0;
        IEWriteChecked(Stream, Aborting, &zero, 1);
        // Counted even if the write failed; only Aborting tells the difference.
        ++position;
    }
    return position;
}

int64_t IEStreamSearch(platform::TStream& Stream, std::string_view Pattern, int64_t Limit) {
    if (Pattern.empty()) return -1;
    // Knuth-Morris-Pratt: the stream is read strictly forward, and a match that overlaps a failed
    // partial match ("aab" in "aaab") is still found.
    const size_t m = Pattern.size();
    // fallback[i] is the length of the longest proper prefix of Pattern that also ends at i: 0, 1,
    // 0 for "aab".
    std::vector<size_t> fallback(m, 0);
    for (size_t i = 1, k = 0; i < m; ++i) {
        while (k > 0 && Pattern[i] != Pattern[k]) k = fallback[k - 1];
        if (Pattern[i] == Pattern[k]) ++k;
        fallback[i] = k;
    }
    // position - matched is where the current partial match starts.
    int64_t position = Stream.GetPosition();
    size_t matched = 0;
    uint8_t byte = 0;
    // A match may run past Limit as long as it starts before it.
    while (position - static_cast<int64_t>(matched) < Limit && Stream.Read(&byte, 1) == 1) {
        ++position;
        const char c = static_cast<char>(byte);
        while (matched > 0 && c != Pattern[matched]) matched = fallback[matched - 1];
        if (c == Pattern[matched]) ++matched;
        // For "aab" in "aaab" read from 0, position is 4 here and the result 1.
        if (matched == m) return position - static_cast<int64_t>(m);
    }
    return -1;
}

} // namespace imaging
