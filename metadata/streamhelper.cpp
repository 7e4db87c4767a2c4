/*
 * Turns numbers and text into stream bytes and back in a chosen byte order. The host is
 * little-endian, so a SmallEndian value passes through as it is and a BigEndian one is swapped
 * once, after the read or before the write. The Try readers rest on TryReadBuffer, which undoes a
 * short read, so a parser can probe and then try something else at the same place. The plain
 * readers and the writers go through ReadBuffer and WriteBuffer and leave failures to their
 * exceptions.
 */
#include "metadata/streamhelper.h"

#include "platform/rtl/exception.h"

#include <bit>
#include <cstring>

namespace metadata {

// FromEndian and the writers swap for BigEndian alone; on a big-endian host both orders would come
// out reversed, so such a build stops here.
static_assert(std::endian::native == std::endian::little, "SmallEndian is taken as the host order");

using platform::TSeekOrigin;

int32_t SwapLongInt(int32_t value) {
    // The swap runs on the unsigned type, where a right shift brings in zeros; shifting a negative
    // int32_t would bring in copies of the sign bit.
    return static_cast<int32_t>(SwapLongWord(static_cast<uint32_t>(value)));
}

uint32_t SwapLongWord(uint32_t value) {
    // Each byte moves to its mirrored place: 0x11223344 becomes 0x44332211.
    return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

uint16_t SwapWord(uint16_t value) { return static_cast<uint16_t>((value >> 8) | (value << 8)); }

double SwapDouble(double value) {
    uint8_t bytes[8];
    std::memcpy(bytes, &value, 8);
    for (int i = 0; i < 4; ++i) std::swap(bytes[i], bytes[7 - i]);
    double result;
    std::memcpy(&result, bytes, 8);
    return result;
}

bool TryReadBuffer(TStream& stream, void* buffer, int64_t count) {
    // A count of zero succeeds without touching the stream; a negative one fails.
    if (count <= 0) return count == 0;
    const int64_t read = stream.Read(buffer, count);
    if (read == count) return true;
    // Moves back by what was really read, not by count: 3 of 4 bytes read means 3 back.
    if (read > 0) stream.Seek(-read, TSeekOrigin::soCurrent);
    return false;
}

bool TryReadWord(TStream& stream, TEndianness endianness, uint16_t& value) {
    uint16_t raw;
    if (!TryReadBuffer(stream, &raw, 2)) return false;
    value = FromEndian(raw, endianness);
    return true;
}

bool TryReadLongWord(TStream& stream, TEndianness endianness, uint32_t& value) {
    uint32_t raw;
    // On a short read value keeps what the caller had in it.
    if (!TryReadBuffer(stream, &raw, 4)) return false;
    value = FromEndian(raw, endianness);
    return true;
}

bool TryReadLongInt(TStream& stream, TEndianness endianness, int32_t& value) {
    uint32_t raw;
    if (!TryReadLongWord(stream, endianness, raw)) return false;
    value = static_cast<int32_t>(raw);
    return true;
}

bool TryReadHeader(TStream& stream, std::string_view expected, bool alwaysRewind) {
    uint8_t buffer[256];
    const int64_t length = static_cast<int64_t>(expected.size() > 255 ? 255 : expected.size());
    const int64_t read = stream.Read(buffer, length);
    const bool ok = read == length && std::memcmp(buffer, expected.data(), static_cast<size_t>(length)) == 0;
    // A signature cut off by the end of the stream is a mismatch too, and only the bytes that were
    // read are taken back.
    if ((!ok || alwaysRewind) && read > 0) stream.Seek(-read, TSeekOrigin::soCurrent);
    return ok;
}

uint8_t ReadByte(TStream& stream) {
    uint8_t b;
    stream.ReadBuffer(&b, 1);
    return b;
}

uint16_t ReadWord(TStream& stream, TEndianness endianness) {
    uint16_t raw;
    stream.ReadBuffer(&raw, 2);
    return FromEndian(raw, endianness);
}

uint32_t ReadLongWord(TStream& stream, TEndianness endianness) {
    uint32_t raw;
    stream.ReadBuffer(&raw, 4);
    return FromEndian(raw, endianness);
}

int32_t ReadLongInt(TStream& stream, TEndianness endianness) {
    // The cast keeps the bit pattern, so FF FF FF FF reads as -1 in either order.
    return static_cast<int32_t>(ReadLongWord(stream, endianness));
}

double ReadDouble(TStream& stream, TEndianness endianness) {
    double value;
    stream.ReadBuffer(&value, 8);
    return endianness == TEndianness::BigEndian ? SwapDouble(value) : value;
}

void WriteWord(TStream& stream, uint16_t value, TEndianness endianness) {
    const uint16_t raw = endianness == TEndianness::BigEndian ? SwapWord(value) : value;
    stream.WriteBuffer(&raw, 2);
}

void WriteSmallInt(TStream& stream, int16_t value, TEndianness endianness) {
    WriteWord(stream, static_cast<uint16_t>(value), endianness);
}

void WriteLongWord(TStream& stream, uint32_t value, TEndianness endianness) {
    const uint32_t raw = endianness == TEndianness::BigEndian ? SwapLongWord(value) : value;
    stream.WriteBuffer(&raw, 4);
}

void WriteLongInt(TStream& stream, int32_t value, TEndianness endianness) {
    WriteLongWord(stream, static_cast<uint32_t>(value), endianness);
}

void WriteDouble(TStream& stream, TEndianness endianness, double value) {
    const double raw = endianness == TEndianness::BigEndian ? SwapDouble(value) : value;
    stream.WriteBuffer(&raw, 8);
}

void WriteWideChars(TStream& stream, std::u16string_view text, TEndianness endianness) {
    if (text.empty()) return;
    if (endianness == TEndianness::SmallEndian) {
        stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size() * 2));
        return;
    }
    // The view is read-only, so the units are swapped in a copy, which then goes out in one write.
    // U+0041 is sent as 00 41; a surrogate pair keeps the order of its two units.
    std::u16string swapped(text);
    for (char16_t& c : swapped) c = static_cast<char16_t>(SwapWord(static_cast<uint16_t>(c)));
    stream.WriteBuffer(swapped.data(), static_cast<int64_t>(swapped.size() * 2));
}

void WriteBytes(TStream& stream, const std::vector<uint8_t>& bytes) {
    // The data pointer of an empty vector may be null, so nothing is passed on.
    if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

void WriteUTF8Chars(TStream& stream, std::string_view text) {
    if (!text.empty()) stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

} // namespace metadata
