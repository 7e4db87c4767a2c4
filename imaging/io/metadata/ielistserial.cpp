/*
 * Writes and reads the integers and byte runs of the metadata lists. Writers pass bytes straight
 * to the stream, while readers turn every short read into one exception, and counts and lengths
 * are first compared with the bytes left.
 */
#include "imaging/io/metadata/ielistserial.h"

#include "platform/rtl/exception.h"

namespace imaging::listserial {

namespace {

[[noreturn]] void Fail() { throw platform::EReadError("Stream read error"); }

// A position past the end counts as nothing left, so callers never see a negative remainder.
int64_t Remaining(platform::TStream& Stream) {
    const int64_t position = Stream.GetPosition();
    const int64_t size = Stream.GetSize();
    return position < 0 || size < position ? 0 : size - position;
}

} // namespace

void WriteInt32(platform::TStream& Stream, int32_t Value) {
    // Goes through unsigned so the shifts take the two's complement bits: -2 is written as FE FF
    // FF FF.
    const uint32_t v = static_cast<uint32_t>(Value);
    const uint8_t bytes[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                              static_cast<uint8_t>(v >> 24)};
    Stream.WriteBuffer(bytes, 4);
}

void WriteBytes(platform::TStream& Stream, const std::string& Bytes) {
    if (!Bytes.empty()) Stream.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
}

uint8_t ReadByte(platform::TStream& Stream) {
    uint8_t b = 0;
    if (Stream.Read(&b, 1) != 1) Fail();
    return b;
}

int32_t ReadInt32(platform::TStream& Stream) {
    uint8_t bytes[4];
    if (Stream.Read(bytes, 4) != 4) Fail();
    return static_cast<int32_t>(static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                                static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24);
}

int64_t ReadCount(platform::TStream& Stream, int64_t MinItemSize) {
    const int64_t count = ReadInt32(Stream);
    // Dividing avoids the overflow a product could cause. With 35 bytes left and items of at least
    // 12, a count of 3 fails because only 2 fit.
    if (count < 0 || count > Remaining(Stream) / (MinItemSize > 0 ? MinItemSize : 1)) Fail();
    return count;
}

std::string ReadBytes(platform::TStream& Stream, int64_t Length) {
    if (Length < 0 || Length > Remaining(Stream)) Fail();
    std::string bytes(static_cast<size_t>(Length), '\0');
    // The length check does not replace this one, as the stream may still deliver fewer bytes than
    // its size promised.
    if (Length > 0 && Stream.Read(bytes.data(), Length) != Length) Fail();
    return bytes;
}

} // namespace imaging::listserial
