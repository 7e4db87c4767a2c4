#pragma once
// Builds small binary fixtures (JPEG segments, TIFF directories, resource blocks) inside the tests.
#include "metadata/streamhelper.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace metadata::testing {

class ByteBuilder {
public:
    explicit ByteBuilder(TEndianness order = TEndianness::BigEndian) : fOrder(order) {}

    ByteBuilder& Bytes(std::initializer_list<uint8_t> bytes) {
        fData.insert(fData.end(), bytes.begin(), bytes.end());
        return *this;
    }
    ByteBuilder& Text(std::string_view text) {
        fData.insert(fData.end(), text.begin(), text.end());
        return *this;
    }
    ByteBuilder& Zeros(size_t count) {
        fData.insert(fData.end(), count, 0);
        return *this;
    }
    ByteBuilder& Word(uint16_t v) {
        return fOrder == TEndianness::BigEndian ? Bytes({uint8_t(v >> 8), uint8_t(v)}) : Bytes({uint8_t(v), uint8_t(v >> 8)});
    }
    ByteBuilder& Long(uint32_t v) {
        if (fOrder == TEndianness::BigEndian) return Bytes({uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
        return Bytes({uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
    }
    // Text as UTF-16 (Width 2, surrogate pairs beyond the first plane) or UTF-32 (Width 4) code units.
    ByteBuilder& Wide(std::u32string_view text, int width) {
        for (const char32_t c : text) {
            if (width == 4)
                Long(uint32_t(c));
            else if (c >= 0x10000)
                Word(uint16_t(0xD800 + ((c - 0x10000) >> 10))).Word(uint16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
            else
                Word(uint16_t(c));
        }
        return *this;
    }
    ByteBuilder& Append(const std::vector<uint8_t>& bytes) {
        fData.insert(fData.end(), bytes.begin(), bytes.end());
        return *this;
    }
    // A TIFF directory entry: tag, type, count and the 4-byte value or offset field.
    ByteBuilder& Entry(uint16_t id, uint16_t type, uint32_t count, uint32_t value) {
        return Word(id).Word(type).Long(count).Long(value);
    }
    // A JPEG segment with a length field.
    ByteBuilder& Segment(uint8_t marker, const std::vector<uint8_t>& data) {
        Bytes({0xFF, marker});
        const auto length = static_cast<uint16_t>(data.size() + 2);
        Bytes({uint8_t(length >> 8), uint8_t(length)});
        return Append(data);
    }

    size_t Size() const { return fData.size(); }
    const std::vector<uint8_t>& Data() const { return fData; }
    operator std::vector<uint8_t>() const { return fData; }

private:
    TEndianness fOrder;
    std::vector<uint8_t> fData;
};

inline std::vector<uint8_t> BytesOf(std::string_view text) { return {text.begin(), text.end()}; }

// All bytes of a stream; its position is kept.
inline std::vector<uint8_t> AllBytes(platform::TStream& stream) {
    const int64_t position = stream.GetPosition();
    std::vector<uint8_t> bytes(static_cast<size_t>(stream.GetSize()));
    stream.SetPosition(0);
    stream.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream.SetPosition(position);
    return bytes;
}

} // namespace metadata::testing
