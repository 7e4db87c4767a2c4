#include "app/copyresize/jfifdensity.h"

#include <cstring>
#include <optional>

namespace app {

namespace {

// Where the five density bytes (unit, horizontal, vertical) of the file's JFIF header lie: the
// first APP0 segment named "JFIF" among the segments before the first scan.
std::optional<size_t> DensityAt(std::span<const uint8_t> File) {
    if (File.size() < 4 || File[0] != 0xFF || File[1] != 0xD8) return std::nullopt;
    size_t pos = 2;
    while (pos + 4 <= File.size()) {
        if (File[pos] != 0xFF) return std::nullopt;
        const uint8_t marker = File[pos + 1];
        if (marker == 0xFF) {  // fill byte
            ++pos;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) return std::nullopt;
        const size_t length = size_t(File[pos + 2]) << 8 | File[pos + 3];
        if (length < 2 || pos + 2 + length > File.size()) return std::nullopt;
        // APP0: length, "JFIF\0", version (2), unit (1), densities (2 + 2), thumbnail size (2)
        if (marker == 0xE0 && length >= 16 && std::memcmp(&File[pos + 4], "JFIF", 5) == 0) return pos + 11;
        pos += 2 + length;
    }
    return std::nullopt;
}

} // namespace

void KeepJfifDensity(std::span<const uint8_t> Source, std::vector<uint8_t>& Copy) {
    const std::optional<size_t> from = DensityAt(Source), to = DensityAt(Copy);
    if (from && to) std::memcpy(&Copy[*to], &Source[*from], 5);
}

} // namespace app
