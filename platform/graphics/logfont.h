#pragma once
// A logical font as Windows programs store it in their files (the 60-byte LOGFONTA record,
// little-endian): annotation marks and similar records carry one.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace platform {

struct TLogFont {
    int32_t Height = 0, Width = 0, Escapement = 0, Orientation = 0;
    int32_t Weight = 0;  // 400 normal, 700 bold
    bool Italic = false, Underline = false, StrikeOut = false;
    uint8_t CharSet = 0, OutPrecision = 0, ClipPrecision = 0, Quality = 0, PitchAndFamily = 0;
    std::string FaceName;  // up to 31 characters, as stored (no terminator needed in the record)
};

inline constexpr size_t LogFontRecordSize = 60;

// The record in Bytes.
TLogFont LogFontFromRecord(std::span<const uint8_t, LogFontRecordSize> Bytes);

} // namespace platform
