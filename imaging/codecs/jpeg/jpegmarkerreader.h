#pragma once
// The byte reader shared by the JPEG marker walks: a buffered view of the stream with the segment
// lengths checked against what the stream still holds. Private to the JPEG codec.
#include "imaging/container/iestreams.h"

#include <cstdint>
#include <optional>
#include <string>

namespace imaging::jpegwalk {

inline constexpr int32_t kBufferSize = 8192;

// Marker codes the walks look for.
inline constexpr uint8_t kEOI = 0xD9;
inline constexpr uint8_t kDQT = 0xDB;
inline constexpr uint8_t kAPP0 = 0xE0;
inline constexpr uint8_t kAPP1 = 0xE1;
inline constexpr uint8_t kAPP2 = 0xE2;
inline constexpr uint8_t kAPP12 = 0xEC;
inline constexpr uint8_t kAPP13 = 0xED;

// Byte-wise reading of a marker walk through a buffer, with the segment lengths checked against
// what the stream still holds.
class TMarkerReader {
public:
    explicit TMarkerReader(platform::TStream& Stream) : fSize(Stream.GetSize()), fStream(Stream, kBufferSize) {}

    std::optional<uint8_t> Byte() {
        uint8_t b;
        if (fStream.Read(&b, 1) != 1) return std::nullopt;
        return b;
    }
    // The code after an 0xFF already read; fill bytes (more 0xFF) are passed over. None at the end.
    std::optional<uint8_t> Code() {
        std::optional<uint8_t> code = Byte();
        while (code && *code == 0xFF) code = Byte();
        return code;
    }
    // The payload length of a segment whose code was just read: its length field minus the field
    // itself. None when the stream ends or the field is below its own size.
    std::optional<int32_t> PayloadLength() {
        uint8_t be[2];
        if (fStream.Read(be, 2) != 2) return std::nullopt;
        const int32_t length = be[0] << 8 | be[1];
        if (length < 2) return std::nullopt;
        return length - 2;
    }
    // Reads Count bytes; false when the stream holds fewer.
    bool Read(std::string& Bytes, int32_t Count) {
        Bytes.resize(static_cast<size_t>(Count));
        return Count == 0 || fStream.Read(Bytes.data(), Count) == Count;
    }
    // Skips Count bytes; false when that goes past the end.
    bool Skip(int32_t Count) {
        const int64_t target = fStream.GetPosition() + Count;
        return target <= fSize && fStream.Seek(target, platform::TSeekOrigin::soBeginning) == target;
    }
    // The next two bytes without consuming them; fewer at the end.
    std::string Peek2() {
        std::string bytes(2, '\0');
        const int64_t got = fStream.Read(bytes.data(), 2);
        fStream.Seek(-got, platform::TSeekOrigin::soCurrent);
        bytes.resize(static_cast<size_t>(got));
        return bytes;
    }
    int64_t Position() { return fStream.GetPosition(); }

private:
    int64_t fSize;
    TIEBufferedReadStream fStream;
};

// Codes with no length field.
inline bool StandsAlone(uint8_t code) { return code == 0x00 || code == 0x01 || (code >= 0xD0 && code <= 0xD9); }

} // namespace imaging::jpegwalk
