/*
 * Converts text between UTF-8 and UTF-16 in one pass each way, putting U+FFFD in place of
 * malformed input instead of failing.
 */
#include "platform/rtl/utf16.h"

#include "platform/rtl/utf8codec.h"

namespace platform {

namespace {
constexpr char32_t kReplacement = 0xFFFD;
}

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    // Enough for any input: one to three bytes give one unit and four give two, so the appends
    // below never reallocate.
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const size_t n = detail::DecodeUtf8(text, i, cp);
        if (n == 0) {  // one invalid byte, one replacement character
            cp = kReplacement;
            ++i;
        } else {
            i += n;
        }
        if (cp >= 0x10000) {
            // U+1F600 less 0x10000 is 0xF600: its upper ten bits, 0x3D, give 0xD83D and its lower
            // ten, 0x200, give 0xDE00.
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = kReplacement;
        }
        detail::AppendUtf8(out, cp);
    }
    return out;
}

} // namespace platform
