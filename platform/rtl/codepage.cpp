/*
 * Converts 8-bit text between UTF-8, Windows-1252 and Latin-1, with one table covering the bytes
 * where the last two differ. UTF-8 input is walked by DecodeUtf8, whose result of 0 marks a
 * malformed sequence; each caller decides whether that ends the walk or costs one byte. Foreign
 * text is tested as UTF-8 first and read as Windows-1252 only when that fails.
 */
#include "platform/rtl/codepage.h"
#include "platform/rtl/utf8codec.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace platform {

using detail::AppendUtf8;
using detail::DecodeUtf8;

namespace {
// Code points of the bytes 0x80..0x9F in Windows-1252; undefined bytes keep their C1 code point.
constexpr char32_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

} // namespace

bool IsValidUtf8(std::string_view text) {
    char32_t cp;
    for (size_t i = 0; i < text.size();) {
        size_t n = DecodeUtf8(text, i, cp);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string Cp1252ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto b = static_cast<uint8_t>(c);
        // Outside 0x80..0x9F the byte is its own code point; inside, 0x80 becomes U+20AC, three
        // bytes in UTF-8, so the output may outgrow the reserve.
        AppendUtf8(out, b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : char32_t(b));
    }
    return out;
}

std::string Latin1ToUtf8(std::string_view text) {
    // Sized once, plain ASCII copied eight bytes at a time: texts of megabytes (PNG comments)
    // convert in one quick pass.
    constexpr uint64_t kHighBits = 0x8080808080808080ull;
    const char* in = text.data();
    const size_t n = text.size();
    size_t high = 0, i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, in + i, 8);
        // Each set top bit is a byte that needs two in UTF-8, so n + high is the exact output size
        // and the writes through p need no bounds check.
        high += static_cast<size_t>(std::popcount(w & kHighBits));
    }
    for (; i < n; ++i) high += static_cast<uint8_t>(in[i]) >> 7;
    std::string out(n + high, '\0');
    char* p = out.data();
    for (i = 0; i < n;) {
        uint64_t w;
        if (i + 8 <= n && (std::memcpy(&w, in + i, 8), (w & kHighBits) == 0)) {
            std::memcpy(p, in + i, 8);
            p += 8;
            i += 8;
            continue;
        }
        // A block holding a high byte advances by one byte, then the eight-byte test is tried
        // again. 0xE9 is written as 0xC3 0xA9.
        const auto b = static_cast<uint8_t>(in[i++]);
        if (b < 0x80) {
            *p++ = static_cast<char>(b);
        } else {
            *p++ = static_cast<char>(0xC0 | (b >> 6));
            *p++ = static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

namespace {
// The Windows-1252 byte of a code point, or -1 when the code page has none.
int Cp1252Byte(char32_t cp) {
    // U+0080..U+009F must go through the table: U+0081 has a byte there, U+0080 has none and gives
    // -1.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
    for (int k = 0; k < 32; ++k)
        if (kHigh[k] == cp) return 0x80 + k;
    return -1;
}
} // namespace

std::string Utf8ToCp1252(std::string_view text, char fallback) {
    std::string out;
    out.reserve(text.size());
    char32_t cp;
    for (size_t i = 0; i < text.size();) {
        size_t n = DecodeUtf8(text, i, cp);
        if (n == 0) {  // not UTF-8: keep the byte
            out += text[i++];
            continue;
        }
        i += n;
        const int mapped = Cp1252Byte(cp);
        out += mapped < 0 ? fallback : static_cast<char>(mapped);
    }
    return out;
}

bool Utf8FitsCp1252(std::string_view text) {
    char32_t cp;
    for (size_t i = 0; i < text.size();) {
        const size_t n = DecodeUtf8(text, i, cp);
        if (n == 0) {  // kept as it is
            ++i;
            continue;
        }
        i += n;
        if (Cp1252Byte(cp) < 0) return false;
    }
    return true;
}

std::string ForeignTextToUtf8(std::string_view text) {
    // The choice is made for the whole text: a single malformed byte turns a valid 0xC3 0xA9
    // elsewhere in it into two characters.
    return IsValidUtf8(text) ? std::string(text) : Cp1252ToUtf8(text);
}

} // namespace platform
