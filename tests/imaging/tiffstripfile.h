#pragma once
// Test helpers: a one-strip TIFF around coded data, and its pixels as ImageMagick (over libtiff)
// decodes them, so that an independent decoder checks what our coders write.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace tifftest {

// A little-endian TIFF of one strip: Tags are (tag, value) pairs written as single LONG values, in
// ascending order; StripOffsets (273) and StripByteCounts (279) are added here.
inline std::vector<uint8_t> OneStripTIFF(std::vector<std::pair<uint16_t, uint32_t>> Tags,
                                         const std::vector<uint8_t>& Strip) {
    const uint32_t count = static_cast<uint32_t>(Tags.size() + 2);
    const uint32_t dataStart = 8 + 2 + count * 12 + 4;
    Tags.emplace_back(273, dataStart);
    Tags.emplace_back(279, static_cast<uint32_t>(Strip.size()));
    std::sort(Tags.begin(), Tags.end());
    std::vector<uint8_t> tiff = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto put16 = [&](uint32_t v) { tiff.insert(tiff.end(), {uint8_t(v), uint8_t(v >> 8)}); };
    auto put32 = [&](uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
    put16(count);
    for (const auto& [tag, value] : Tags) {
        put16(tag);
        put16(4);  // LONG
        put32(1);
        put32(value);
    }
    put32(0);
    tiff.insert(tiff.end(), Strip.begin(), Strip.end());
    return tiff;
}

inline bool HaveImageMagick() { return std::system("command -v convert >/dev/null 2>&1") == 0; }

// The file converted by ImageMagick to Format ("pbm", "pgm"); empty when that fails.
inline std::vector<uint8_t> ConvertByImageMagick(const std::vector<uint8_t>& File, const std::string& Format) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("tiffstrip_" + std::to_string(::getpid()) + ".tif");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(File.data()), std::streamsize(File.size()));
    std::vector<uint8_t> out;
    if (FILE* f = ::popen(("convert '" + path.string() + "' -depth 8 " + Format + ":- 2>/dev/null").c_str(), "r")) {
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.insert(out.end(), buf, buf + n);
        ::pclose(f);
    }
    std::filesystem::remove(path);
    return out;
}

} // namespace tifftest
