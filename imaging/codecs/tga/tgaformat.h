#pragma once
// The Targa layout shared by the reader and the writer: header, extension area and footer.
#include <cstdint>
#include <cstring>
#include <string_view>

namespace imaging::tga {

constexpr int kHeaderSize = 18;
constexpr int kExtensionSize = 495;
constexpr int kFooterSize = 26;
constexpr std::string_view kSignature = "TRUEVISION-XFILE.";

// Offsets in the extension area.
constexpr int kExtAuthor = 2, kExtDate = 367, kExtJobName = 379, kExtKeyColour = 470, kExtAspect = 474,
              kExtGamma = 478;
constexpr int kTextField = 41;  // author and job name, zero-terminated

// Header offsets.
constexpr int kIdLength = 0, kColorMapType = 1, kImageType = 2, kFirstEntry = 3, kMapLength = 5, kEntrySize = 7,
              kXOrigin = 8, kYOrigin = 10, kWidth = 12, kHeight = 14, kDepth = 16, kDescriptor = 17;

constexpr bool ValidImageType(uint8_t t) { return t == 1 || t == 2 || t == 3 || t == 9 || t == 10 || t == 11; }
constexpr bool ValidDepth(uint8_t d) { return d == 1 || d == 4 || d == 8 || d == 16 || d == 24 || d == 32; }

// A 15- or 16-bit colour (the top bit ignored) as 8-bit channels, 31 scaled to 255.
inline void Unpack555(uint16_t v, uint8_t& r, uint8_t& g, uint8_t& b) {
    auto widen = [](unsigned c) { return static_cast<uint8_t>(c * 255 / 31); };
    r = widen((v >> 10) & 31);
    g = widen((v >> 5) & 31);
    b = widen(v & 31);
}

} // namespace imaging::tga
