/*
 * Stores strings and string lists behind a count and reads them back. Savers go through
 * WriteLength and loaders through ReadLength, so the same limits hold for both text forms and for
 * lists. The unit size given to ReadLength is the least a counted item occupies: 1 for bytes, 2
 * for UTF-16 units, 4 for list entries. Nothing in the stream marks which form was used, so each
 * load must match its save.
 */
#include "imaging/container/iestreamstrings.h"

#include <algorithm>
#include <cstdint>

#include "platform/rtl/exception.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/utf16.h"

namespace imaging {

namespace {

void WriteLength(platform::TStream& stream, size_t length) {
    // ReadLength takes the count as signed, so anything larger would come back negative.
    if (length > static_cast<size_t>(INT32_MAX)) throw platform::EWriteError("Stream write error: text too long");
    const auto n = static_cast<uint32_t>(length);
    // Built by shifts, so the layout does not depend on the machine: 258 is stored as 02 01 00 00.
    const uint8_t bytes[4] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
                              static_cast<uint8_t>(n >> 24)};
    stream.WriteBuffer(bytes, 4);
}

// What the stream still holds after its position, or -1 when it cannot tell.
int64_t Remaining(platform::TStream& stream) {
    const int64_t position = stream.Seek(0, platform::TSeekOrigin::soCurrent);
    if (position < 0) return -1;
    const int64_t size = stream.GetSize();
    return size < 0 ? -1 : std::max<int64_t>(0, size - position);
}

// A 32-bit count of `unitSize`-byte units that must fit in the rest of the stream.
int32_t ReadLength(platform::TStream& stream, int64_t unitSize) {
    uint8_t bytes[4];
    stream.ReadBuffer(bytes, 4);
    const auto n = static_cast<int32_t>(uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
                                        uint32_t{bytes[3]} << 24);
    const int64_t remaining = Remaining(stream);
    // Ten 2-byte units need 20 bytes and are refused when 19 remain. The product is 64-bit because
    // a large count times 4 overflows 32 bits. With an unknown remainder only the sign is checked.
    if (n < 0 || (remaining >= 0 && int64_t{n} * unitSize > remaining))
        throw platform::EReadError("Stream read error: invalid length " + std::to_string(n));
    return n;
}

// Reads `count` bytes; a stream of unknown size is read a bounded chunk at a time, so a damaged
// length allocates no more than the stream delivers.
std::string ReadBytes(platform::TStream& stream, int64_t count) {
    std::string bytes;
    constexpr int64_t kChunk = 1 << 20;
    while (static_cast<int64_t>(bytes.size()) < count) {
        const int64_t want = std::min(kChunk, count - static_cast<int64_t>(bytes.size()));
        const size_t old = bytes.size();
        bytes.resize(old + static_cast<size_t>(want));
        stream.ReadBuffer(bytes.data() + old, want);
    }
    return bytes;
}

} // namespace

void IESaveStringToStream(platform::TStream& Stream, const std::string& S) {
    WriteLength(Stream, S.size());
    Stream.WriteBuffer(S.data(), static_cast<int64_t>(S.size()));
}

void IELoadStringFromStream(platform::TStream& Stream, std::string& S) {
    const int32_t n = ReadLength(Stream, 1);
    // S is assigned only after the whole text was read, so a failed read leaves it unchanged.
    S = ReadBytes(Stream, n);
}

void IESaveStringToStreamW(platform::TStream& Stream, const std::string& S) {
    const std::u16string wide = platform::Utf8ToUtf16(S);
    // The length counts code units: a character outside the basic plane has 4 bytes in UTF-8 but
    // counts as 2 here.
    WriteLength(Stream, wide.size());
    std::string bytes;
    bytes.reserve(wide.size() * 2);
    for (char16_t c : wide) {
        // Low byte first: U+20AC is stored as AC 20.
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    Stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

void IELoadStringFromStreamW(platform::TStream& Stream, std::string& S) {
    const int32_t n = ReadLength(Stream, 2);
    const std::string bytes = ReadBytes(Stream, int64_t{n} * 2);
    std::u16string wide(static_cast<size_t>(n), u'\0');
    // The bytes go through uint8_t because a signed char such as 0xAC would spread its sign into
    // the high byte.
    for (size_t i = 0; i < wide.size(); ++i)
        wide[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) | static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
    S = platform::Utf16ToUtf8(wide);
}

void IESaveStringListToStream(platform::TStream& Stream, const std::vector<std::string>& List) {
    WriteLength(Stream, List.size());
    for (const std::string& s : List) IESaveStringToStream(Stream, s);
}

void IELoadStringListFromStream(platform::TStream& Stream, std::vector<std::string>& List) {
    const int32_t count = ReadLength(Stream, 4);  // every string takes at least its length field
    // A refused count leaves the old list intact; a failure in a later string leaves the strings
    // loaded before it.
    List.clear();
    for (int32_t i = 0; i < count; ++i) {
        std::string s;
        IELoadStringFromStream(Stream, s);
        List.push_back(std::move(s));
    }
}

} // namespace imaging
