#pragma once
// Builds small Exif blocks (TIFF structures) and JPEG files around them for the Exif tests: a main
// directory, an optional Exif sub-directory, GPS directory and second (thumbnail) directory, each given
// as a list of fields whose values are written in the block's byte order.
#include "bytebuilder.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace metadata::testing {

struct TiffField {
    uint16_t id;
    uint16_t type;
    uint32_t count;
    std::vector<uint8_t> value;  // in the block's byte order
};

class ExifBuilder {
public:
    explicit ExifBuilder(TEndianness order = TEndianness::BigEndian) : fOrder(order) {}

    TEndianness Order() const { return fOrder; }

    TiffField Ascii(uint16_t id, std::string_view text, bool terminate = true) const {
        std::vector<uint8_t> v(text.begin(), text.end());
        if (terminate) v.push_back(0);
        return {id, 2, static_cast<uint32_t>(v.size()), v};
    }
    TiffField Shorts(uint16_t id, std::initializer_list<uint16_t> values, uint16_t type = 3) const {
        ByteBuilder b(fOrder);
        for (auto v : values) b.Word(v);
        return {id, type, static_cast<uint32_t>(values.size()), b};
    }
    TiffField Longs(uint16_t id, std::initializer_list<uint32_t> values, uint16_t type = 4) const {
        ByteBuilder b(fOrder);
        for (auto v : values) b.Long(v);
        return {id, type, static_cast<uint32_t>(values.size()), b};
    }
    TiffField Rationals(uint16_t id, std::initializer_list<std::pair<uint32_t, uint32_t>> values,
                        uint16_t type = 5) const {
        ByteBuilder b(fOrder);
        for (auto [n, d] : values) b.Long(n).Long(d);
        return {id, type, static_cast<uint32_t>(values.size()), b};
    }
    static TiffField Raw(uint16_t id, uint16_t type, std::vector<uint8_t> bytes) {
        const auto count = static_cast<uint32_t>(bytes.size());
        return {id, type, count, std::move(bytes)};
    }

    std::vector<TiffField> main, exif, gps, second;
    std::vector<uint8_t> trailer;  // bytes after the directories (a thumbnail, a maker note's target...)

    // The TIFF structure: header, main directory, then the Exif, GPS and second directories.
    std::vector<uint8_t> Build() const;
    // "Exif" 0 0 followed by the structure.
    std::vector<uint8_t> App1Payload() const {
        ByteBuilder b;
        b.Text(std::string_view("Exif\0\0", 6)).Append(Build());
        return b;
    }

private:
    static size_t DirectorySize(const std::vector<TiffField>& fields);
    TEndianness fOrder;
};

inline size_t ExifBuilder::DirectorySize(const std::vector<TiffField>& fields) {
    size_t size = 2 + 12 * fields.size() + 4;
    for (const auto& f : fields)
        if (f.value.size() > 4) size += f.value.size() + (f.value.size() & 1);
    return size;
}

inline std::vector<uint8_t> ExifBuilder::Build() const {
    std::vector<TiffField> mainDir = main;
    const size_t mainPos = 8;
    // pointer tags are 4-byte values: adding them changes the main directory's size by 12 each
    const size_t pointers = (exif.empty() ? 0 : 1) + (gps.empty() ? 0 : 1);
    const size_t mainSize = DirectorySize(main) + 12 * pointers;
    const size_t exifPos = mainPos + mainSize;
    const size_t gpsPos = exifPos + (exif.empty() ? 0 : DirectorySize(exif));
    const size_t secondPos = gpsPos + (gps.empty() ? 0 : DirectorySize(gps));
    if (!exif.empty()) mainDir.push_back(Longs(34665, {static_cast<uint32_t>(exifPos)}));
    if (!gps.empty()) mainDir.push_back(Longs(34853, {static_cast<uint32_t>(gpsPos)}));
    std::stable_sort(mainDir.begin(), mainDir.end(), [](const auto& a, const auto& b) { return a.id < b.id; });

    ByteBuilder out(fOrder);
    out.Text(fOrder == TEndianness::BigEndian ? "MM" : "II").Word(42).Long(static_cast<uint32_t>(mainPos));
    auto writeDir = [&](const std::vector<TiffField>& fields, size_t pos, uint32_t next) {
        size_t dataPos = pos + 2 + 12 * fields.size() + 4;
        out.Word(static_cast<uint16_t>(fields.size()));
        for (const auto& f : fields) {
            out.Word(f.id).Word(f.type).Long(f.count);
            if (f.value.size() <= 4) {
                out.Append(f.value).Zeros(4 - f.value.size());
            } else {
                out.Long(static_cast<uint32_t>(dataPos));
                dataPos += f.value.size() + (f.value.size() & 1);
            }
        }
        out.Long(next);
        for (const auto& f : fields)
            if (f.value.size() > 4) {
                out.Append(f.value);
                if (f.value.size() & 1) out.Zeros(1);
            }
    };
    writeDir(mainDir, mainPos, second.empty() ? 0 : static_cast<uint32_t>(secondPos));
    if (!exif.empty()) writeDir(exif, exifPos, 0);
    if (!gps.empty()) writeDir(gps, gpsPos, 0);
    if (!second.empty()) writeDir(second, secondPos, 0);
    out.Append(trailer);
    return out;
}

// A JPEG file: start of image, the given segments, a start of scan and an end of image.
inline std::vector<uint8_t> MakeJpeg(const std::vector<std::pair<uint8_t, std::vector<uint8_t>>>& segments) {
    ByteBuilder b;
    b.Bytes({0xFF, 0xD8});
    for (const auto& [marker, data] : segments) b.Segment(marker, data);
    b.Segment(0xDA, {0, 1, 2}).Bytes({0x12, 0x34, 0xFF, 0xD9});
    return b;
}

} // namespace metadata::testing
