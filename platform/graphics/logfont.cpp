/*
 * Turns a fixed 60-byte record into a TLogFont, reading each field at its set offset.
 */
#include "platform/graphics/logfont.h"

#include <cstring>

namespace platform {

namespace {

// Joins the bytes lowest first, so neither alignment nor host byte order matters: F4 FF FF FF
// gives -12.
int32_t Int32At(std::span<const uint8_t, LogFontRecordSize> b, size_t at) {
    return static_cast<int32_t>(uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
                                uint32_t(b[at + 3]) << 24);
}

} // namespace

TLogFont LogFontFromRecord(std::span<const uint8_t, LogFontRecordSize> Bytes) {
    TLogFont f;
    f.Height = Int32At(Bytes, 0);
    f.Width = Int32At(Bytes, 4);
    f.Escapement = Int32At(Bytes, 8);
    f.Orientation = Int32At(Bytes, 12);
    f.Weight = Int32At(Bytes, 16);
    f.Italic = Bytes[20] != 0;
    f.Underline = Bytes[21] != 0;
    f.StrikeOut = Bytes[22] != 0;
    f.CharSet = Bytes[23];
    f.OutPrecision = Bytes[24];
    f.ClipPrecision = Bytes[25];
    f.Quality = Bytes[26];
    f.PitchAndFamily = Bytes[27];
    const char* face = reinterpret_cast<const char*>(Bytes.data() + 28);
    // The bound of 32 ends the scan at the record's last byte when the name has no zero.
    f.FaceName.assign(face, strnlen(face, 32));
    return f;
}

} // namespace platform
