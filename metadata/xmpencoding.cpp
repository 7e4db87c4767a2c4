/*
 * Recognises the encoding of a packet from its first four bytes and converts UTF-16 and UTF-32
 * text to UTF-8. Both wide encodings are first brought to UTF-16 units in host order, so that
 * removing the mark and the final conversion are done once for all of them.
 */
#include "metadata/xmpencoding.h"

#include "platform/rtl/utf16.h"

#include <cstdint>

namespace metadata {

namespace {

uint8_t At(std::string_view Bytes, size_t Index) { return uint8_t(Bytes[Index]); }

} // namespace

TXMPEncoding XMPEncodingOf(std::string_view Bytes) {
    if (Bytes.size() < 4) return TXMPEncoding::Utf8;
    const uint8_t a = At(Bytes, 0), b = At(Bytes, 1), c = At(Bytes, 2), d = At(Bytes, 3);
    // The wider marks first: FF FE opens both little-endian marks.
    if (a == 0 && b == 0 && c == 0xFE && d == 0xFF) return TXMPEncoding::Utf32BigEndian;
    if (a == 0xFF && b == 0xFE && c == 0 && d == 0) return TXMPEncoding::Utf32LittleEndian;
    if (a == 0xFE && b == 0xFF) return TXMPEncoding::Utf16BigEndian;
    if (a == 0xFF && b == 0xFE) return TXMPEncoding::Utf16LittleEndian;
    // Without a mark, two characters of ASCII: a lone zero byte before UTF-8 text is not UTF-16.
    if (a == 0 && b == 0 && c == 0 && d != 0) return TXMPEncoding::Utf32BigEndian;
    // The byte pattern of '<' in the wide encodings: 3C 00 00 00 here, then 00 3C 00 3F and 3C 00
    // 3F 00 for the start of "<?".
    if (a != 0 && b == 0 && c == 0 && d == 0) return TXMPEncoding::Utf32LittleEndian;
    if (a == 0 && b != 0 && c == 0 && d != 0) return TXMPEncoding::Utf16BigEndian;
    if (a != 0 && b == 0 && c != 0 && d == 0) return TXMPEncoding::Utf16LittleEndian;
    return TXMPEncoding::Utf8;
}

std::string XMPTextAsUtf8(std::string_view Bytes) {
    const TXMPEncoding encoding = XMPEncodingOf(Bytes);
    if (encoding == TXMPEncoding::Utf8) return std::string(Bytes);
    const bool big = encoding == TXMPEncoding::Utf16BigEndian || encoding == TXMPEncoding::Utf32BigEndian;
    std::u16string units;
    if (encoding == TXMPEncoding::Utf16BigEndian || encoding == TXMPEncoding::Utf16LittleEndian) {
        units.reserve(Bytes.size() / 2);
        // The bound i + 1 leaves out an odd last byte, which would otherwise be read past the end.
        for (size_t i = 0; i + 1 < Bytes.size(); i += 2) {
            const uint8_t first = At(Bytes, i), second = At(Bytes, i + 1);
            units.push_back(char16_t(big ? first << 8 | second : second << 8 | first));
        }
    } else {
        units.reserve(Bytes.size() / 4);
        for (size_t i = 0; i + 3 < Bytes.size(); i += 4) {
            uint32_t code = 0;
            for (size_t k = 0; k < 4; ++k) code |= uint32_t(At(Bytes, i + k)) << (big ? 24 - 8 * k : 8 * k);
            // Surrogate values are no characters in UTF-32; let through, two of them could join
            // into a character the text never held.
            if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
            if (code >= 0x10000) {
                // U+1F600 leaves F600 here; its upper ten bits give D83D and its lower ten DE00.
                code -= 0x10000;
                units.push_back(char16_t(0xD800 + (code >> 10)));
                units.push_back(char16_t(0xDC00 + (code & 0x3FF)));
            } else {
                units.push_back(char16_t(code));
            }
        }
    }
    // The mark before the text told the encoding; UTF-8 text needs none.
    if (!units.empty() && units.front() == 0xFEFF) units.erase(0, 1);
    return platform::Utf16ToUtf8(units);
}

} // namespace metadata
