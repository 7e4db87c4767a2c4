#pragma once
// PNG files built chunk by chunk, for tests that need chunks no writer makes (damaged compressed
// text, thousands of text chunks).
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>

namespace testpng {

// A PNG chunk of Type holding Data, with its CRC.
inline std::string PngChunk(const char* Type, const std::string& Data) {
    std::string chunk;
    const auto length = uint32_t(Data.size());
    for (int shift = 24; shift >= 0; shift -= 8) chunk += char((length >> shift) & 0xFF);
    chunk += std::string(Type, 4) + Data;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(chunk.data() + 4), uInt(chunk.size() - 4));
    for (int shift = 24; shift >= 0; shift -= 8) chunk += char((crc >> shift) & 0xFF);
    return chunk;
}

// Text as a zlib stream, packed as tightly as zlib can (a run of one letter: about a thousandth).
inline std::string Deflated(const std::string& Text) {
    uLongf size = compressBound(uLong(Text.size()));
    std::string packed(size, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(Text.data()),
                        uLong(Text.size()), 9),
              Z_OK);
    packed.resize(size);
    return packed;
}

// Four bytes, most significant first.
inline std::string Be32(uint32_t Value) {
    return {char(Value >> 24), char(Value >> 16), char(Value >> 8), char(Value)};
}

// The chunks of an animation: its control chunk declaring Frames (played endlessly), and the
// control chunk of a Width x Height frame at the top left, shown for a tenth of a second.
inline std::string AnimationControl(uint32_t Frames) { return PngChunk("acTL", Be32(Frames) + Be32(0)); }
inline std::string FrameControl(uint32_t Sequence, uint32_t Width = 8, uint32_t Height = 4) {
    return PngChunk("fcTL", Be32(Sequence) + Be32(Width) + Be32(Height) + Be32(0) + Be32(0) + std::string("\0\1\0\12\0\0", 6));
}

// An 8 x 4 RGB picture of one grey (0x5A) with Chunks between its header and its image data.
inline std::string PngWithChunks(const std::string& Chunks) {
    const std::string header = {0, 0, 0, 8, 0, 0, 0, 4, 8, 2, 0, 0, 0};  // 8 x 4, 8-bit RGB
    std::string rows;
    for (int y = 0; y < 4; ++y) rows += std::string(1, '\0') + std::string(8 * 3, '\x5A');
    return std::string("\x89PNG\r\n\x1A\n", 8) + PngChunk("IHDR", header) + Chunks + PngChunk("IDAT", Deflated(rows)) +
           PngChunk("IEND", {});
}

} // namespace testpng
