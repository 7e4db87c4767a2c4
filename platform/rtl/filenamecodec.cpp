/*
 * Converts file names between bytes and UTF-16 so that bytes which are not valid UTF-8 survive the
 * trip. Decoding turns each such byte into one unit of the escape range, and encoding subtracts
 * the same base to get it back. Both write into buffers the caller has sized for the worst case
 * and return the length used, with no terminator.
 */
#include "platform/rtl/filenamecodec.h"

#include "platform/rtl/utf8codec.h"

#include <cstdint>

namespace platform {

namespace {

constexpr char16_t kEscapeFirst = 0xDC80;  // the escape of byte 0x80; 0xFF is U+DCFF
constexpr char16_t kEscapeLast = 0xDCFF;

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

} // namespace

size_t DecodeFileNameTo(std::string_view bytes, char16_t* out) {
    size_t n = 0;
    for (size_t i = 0; i < bytes.size();) {
        char32_t cp = 0;
        const size_t length = detail::DecodeUtf8(bytes, i, cp);
        if (length == 0) {  // one byte of an invalid sequence (always 0x80 or above)
            // A lone byte 0xE9 becomes 0xDC80 + 0x69 = U+DCE9. Only this one byte is consumed, so
            // decoding resumes at the very next one.
            out[n++] = static_cast<char16_t>(kEscapeFirst + (static_cast<uint8_t>(bytes[i]) - 0x80));
            ++i;
            continue;
        }
        i += length;
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600 after the subtraction, which splits into 0xD83D and 0xDE00.
            out[n++] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out[n++] = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out[n++] = static_cast<char16_t>(cp);
        }
    }
    return n;
}

size_t EncodeFileNameTo(std::u16string_view text, char* out) {
    char* const start = out;
    std::string utf8;  // one code point at a time, through the shared encoder
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c < 0x80) {
            *out++ = static_cast<char>(c);
            continue;
        }
        char32_t cp = c;
        // Pairs are tested before escapes because the second half of a real pair can lie in the
        // escape range: U+10080 is 0xD800 0xDC80 and must not end up as a byte 0x80.
        if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            cp = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= kEscapeFirst && c <= kEscapeLast) {
            *out++ = static_cast<char>(0x80 + (c - kEscapeFirst));
            continue;
        } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
            cp = 0xFFFD;  // no name decodes to it; it must never become "/" or a NUL
        }
        utf8.clear();
        detail::AppendUtf8(utf8, cp);
        for (const char b : utf8) *out++ = b;
    }
    return static_cast<size_t>(out - start);
}

bool HasEscapedBytes(std::u16string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        // Whole pairs are skipped for the same reason as in EncodeFileNameTo: their low half may
        // look like an escape.
        if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            ++i;
            continue;
        }
        if (text[i] >= kEscapeFirst && text[i] <= kEscapeLast) return true;
    }
    return false;
}

} // namespace platform
