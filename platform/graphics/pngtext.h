#pragma once
// The text chunks of a PNG file (tEXt, zTXt, iTXt), decoded from a chunk's data with the inflated
// text bounded by the caller: a few bytes of compressed text may stand for gigabytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

struct TPngText {
    std::string Key;    // as in the file (Latin-1), 1 to 79 bytes
    std::string Value;  // as in the file: Latin-1, or UTF-8 when International
    bool International = false;  // an iTXt chunk
};

enum class TPngTextResult {
    Ok,
    TooLong,  // the text is longer than the bound given; nothing was kept
    Damaged,  // no valid text chunk (bad key, unknown compression, broken compressed data)
};

// True for the four-byte types "tEXt", "zTXt" and "iTXt".
bool IsPngTextChunk(const uint8_t* Type);

// The key of a text chunk's data (the bytes before the first zero); empty when there is none or
// it is longer than 79 bytes.
std::string_view PngTextChunkKey(const uint8_t* Data, size_t Size);

// Decodes the data of a text chunk of Type into Text. The value may hold at most MaxValueBytes:
// compressed text is inflated no further than that. Inflated, when given, receives the bytes of
// compressed text inflated whatever the result (a stream cut short or with a wrong checksum gives
// its text before failing): the work a caller's budget must charge even for text it does not keep.
TPngTextResult DecodePngTextChunk(const uint8_t* Type, const uint8_t* Data, size_t Size, size_t MaxValueBytes,
                                  TPngText& Text, size_t* Inflated = nullptr);

} // namespace platform
