/*
 * Walks UTF-8 text one code point at a time and writes exactly one byte for each code point or
 * invalid byte, so the result never outgrows the input.
 */
#include "platform/rtl/latin1.h"

#include "platform/rtl/utf8codec.h"

namespace platform {

std::string Utf8ToLatin1(std::string_view text, char fallback) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const size_t len = detail::DecodeUtf8(text, i, cp);
        if (len == 0) {
            out += text[i++];
            continue;
        }
        out += cp <= 0xFF ? static_cast<char>(cp) : fallback;
        i += len;
    }
    return out;
}

} // namespace platform
