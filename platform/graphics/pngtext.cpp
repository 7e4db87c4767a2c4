/*
 * Reads the key and value out of the data of one PNG text chunk, holding the value to the caller's
 * bound. The key is taken first because its length tells where the rest begins; the chunk type
 * then decides which header bytes are skipped and whether the remainder is inflated or copied.
 * Nothing is kept between calls.
 */
#include "platform/graphics/pngtext.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

constexpr size_t kMaxKeyBytes = 79;

// Inflates a zlib stream into Out, stopping once it would pass Limit bytes. Inflated receives the
// bytes produced, kept or not.
TPngTextResult Inflate(const uint8_t* Data, size_t Size, size_t Limit, std::string& Out, size_t& Inflated) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return TPngTextResult::Damaged;
    z.next_in = const_cast<Bytef*>(Data);
    // zlib counts its input in 32 bits, so a larger size is capped rather than wrapped.
    z.avail_in = static_cast<uInt>(std::min<size_t>(Size, UINT32_MAX));
    Out.clear();
    char piece[16384];
    TPngTextResult result = TPngTextResult::Damaged;
    for (;;) {
        z.next_out = reinterpret_cast<Bytef*>(piece);
        z.avail_out = sizeof piece;
        const int rc = inflate(&z, Z_NO_FLUSH);
        const size_t produced = sizeof piece - z.avail_out;
        // Out never exceeds Limit, so the subtraction cannot wrap. With a Limit of 65536, four
        // full pieces fit and one more byte gives TooLong, while a stream of exactly 65536 bytes
        // still ends as Ok.
        if (produced > Limit - Out.size()) {
            result = TPngTextResult::TooLong;
            break;
        }
        Out.append(piece, produced);
        if (rc == Z_STREAM_END) {
            result = TPngTextResult::Ok;
            break;
        }
        // Out of input before the end, or no progress: the stream is cut or broken.
        if (rc != Z_OK || (produced == 0 && z.avail_in == 0)) break;
    }
    // Read before inflateEnd releases the stream. The count includes a refused piece, so it can
    // pass Limit by up to 16384.
    Inflated = z.total_out;
    inflateEnd(&z);
    if (result != TPngTextResult::Ok) Out.clear();
    return result;
}

// The bytes from Pos up to the next zero, moving Pos past that zero; false without one.
bool TakeZeroEnded(const uint8_t* Data, size_t Size, size_t& Pos, std::string_view& Part) {
    const void* zero = Pos < Size ? std::memchr(Data + Pos, 0, Size - Pos) : nullptr;
    if (zero == nullptr) return false;
    const size_t end = static_cast<size_t>(static_cast<const uint8_t*>(zero) - Data);
    Part = std::string_view(reinterpret_cast<const char*>(Data + Pos), end - Pos);
    Pos = end + 1;
    return true;
}

} // namespace

bool IsPngTextChunk(const uint8_t* Type) {
    return std::memcmp(Type, "tEXt", 4) == 0 || std::memcmp(Type, "zTXt", 4) == 0 || std::memcmp(Type, "iTXt", 4) == 0;
}

std::string_view PngTextChunkKey(const uint8_t* Data, size_t Size) {
    size_t pos = 0;
    std::string_view key;
    // The extra byte leaves room for the zero after a key of 79 bytes.
    if (!TakeZeroEnded(Data, std::min(Size, kMaxKeyBytes + 1), pos, key)) return {};
    return key;
}

TPngTextResult DecodePngTextChunk(const uint8_t* Type, const uint8_t* Data, size_t Size, size_t MaxValueBytes,
                                  TPngText& Text, size_t* Inflated) {
    Text = TPngText{};
    size_t unasked = 0;
    size_t& inflated = Inflated != nullptr ? *Inflated : unasked;
    inflated = 0;
    const std::string_view key = PngTextChunkKey(Data, Size);
    if (key.empty()) return TPngTextResult::Damaged;
    // A key was found, so its zero lies inside Data: pos is at most Size and Size - pos below
    // cannot wrap.
    size_t pos = key.size() + 1;
    bool compressed = false;
    if (std::memcmp(Type, "zTXt", 4) == 0) {
        if (pos >= Size || Data[pos] != 0) return TPngTextResult::Damaged;  // method 0: deflate
        compressed = true;
        ++pos;
    } else if (std::memcmp(Type, "iTXt", 4) == 0) {
        // The compression flag must be 0 or 1; the method byte after it counts only when the flag
        // is 1.
        if (Size - pos < 2 || Data[pos] > 1 || (Data[pos] == 1 && Data[pos + 1] != 0)) return TPngTextResult::Damaged;
        compressed = Data[pos] == 1;
        pos += 2;
        std::string_view language, translatedKey;
        if (!TakeZeroEnded(Data, Size, pos, language) || !TakeZeroEnded(Data, Size, pos, translatedKey))
            return TPngTextResult::Damaged;
        Text.International = true;
    } else if (std::memcmp(Type, "tEXt", 4) != 0) {
        return TPngTextResult::Damaged;
    }
    const uint8_t* value = Data + pos;
    const size_t valueSize = Size - pos;
    if (compressed) {
        const TPngTextResult r = Inflate(value, valueSize, MaxValueBytes, Text.Value, inflated);
        if (r != TPngTextResult::Ok) return r;
    } else {
        if (valueSize > MaxValueBytes) return TPngTextResult::TooLong;
        Text.Value.assign(reinterpret_cast<const char*>(value), valueSize);
    }
    // Set last, so a failed decode leaves Key empty.
    Text.Key.assign(key);
    return TPngTextResult::Ok;
}

} // namespace platform
