/*
 * Formats and parses numbers through to_chars and from_chars, which ignore the locale. The
 * formatters deal with NaN and infinity first and then reshape the digits. The parsers strip what
 * from_chars refuses, such as blanks and a plus sign, and report failure as an empty optional.
 * ParseInt32 builds on ParseInt and adds only the 32-bit rules.
 */
#include "platform/rtl/numformat.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace platform {

std::string FormatFixed(double value, int decimals) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals < 0 ? 0 : decimals);
    std::string s(buf, r.ptr);
    // With two decimals, -0.001 comes out as "-0.00"; text with no digit other than zero loses its
    // sign.
    if (s.size() > 1 && s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);  // no "-0.00"
    return s;
}

std::string FloatToStr(double value) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
    // Zero would fail the magnitude test below and come out as "0E0". Negative zero also ends
    // here, without a sign.
    if (value == 0) return "0";
    // 15 significant digits, then strip the zeros that carry no information.
    char buf[64];
    // Precision 14 counts the digits after the point, so with the one before it there are 15.
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
    std::string sci(buf, r.ptr);
    const bool negative = sci[0] == '-';
    if (negative) sci.erase(0, 1);
    const auto ePos = sci.find('e');
    int exponent = std::stoi(sci.substr(ePos + 1));
    // Drops the point: "1.50000000000000e-07" gives the digits 15 once the zeros are stripped,
    // with exponent -7.
    std::string digits = sci.substr(0, 1) + sci.substr(2, ePos - 2);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    std::string out;
    // The exponent is read after rounding, so 999999999999999.9 has become 1 with exponent 15 and
    // is written as "1E15".
    if (exponent < 15 && std::fabs(value) >= 0.00001) {
        if (exponent < 0) {
            // 0.00123 has digits 123 and exponent -3, so two zeros go between the point and the
            // digits.
            out = "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
        } else if (static_cast<int>(digits.size()) <= exponent + 1) {
            // A whole number gets back its stripped zeros: 1200 has digits 12 and exponent 3, so
            // two are added.
            out = digits + std::string(static_cast<size_t>(exponent + 1 - static_cast<int>(digits.size())), '0');
        } else {
            // The point falls inside the digits: 12.5 has digits 125 and exponent 1, so two stay
            // before it.
            out = digits.substr(0, static_cast<size_t>(exponent + 1)) + "." + digits.substr(static_cast<size_t>(exponent + 1));
        }
    } else {
        out = digits.substr(0, 1);
        if (digits.size() > 1) out += "." + digits.substr(1);
        out += "E" + std::to_string(exponent);
    }
    return negative ? "-" + out : out;
}

std::optional<int64_t> ParseInt(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // A lone sign or prefix such as "$" or "0x" is no number.
    if (i >= text.size()) return std::nullopt;
    uint64_t magnitude = 0;
    // Reading into an unsigned type makes from_chars refuse a second sign, as in "--5". Overflow
    // past 64 bits and trailing characters fail in the next test.
    auto r = std::from_chars(text.data() + i, text.data() + text.size(), magnitude, base);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
    if (base == 16 && !negative) {
        // Hexadecimal text may spell the full bit pattern of a negative 64-bit value.
        return static_cast<int64_t>(magnitude);
    }
    // The negative side reaches one further: 9223372036854775808 is accepted only after a minus.
    const uint64_t limit = negative ? uint64_t(std::numeric_limits<int64_t>::max()) + 1 : uint64_t(std::numeric_limits<int64_t>::max());
    if (magnitude > limit) return std::nullopt;
    // Negating while still unsigned avoids signed overflow for the lowest value.
    return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

std::optional<int32_t> ParseInt32(std::string_view text) {
    auto v = ParseInt(text);
    if (!v) return std::nullopt;
    // As in the runtime, "$FFFFFFFF" reads as -1: a hexadecimal text is a 32-bit pattern.
    size_t i = text.find_first_not_of(" +-");
    // ParseInt has already accepted the text, so skipping blanks and sign is enough to find the
    // prefix.
    const bool hex = i != std::string_view::npos && (text[i] == '$' || (text[i] == '0' && i + 1 < text.size() && (text[i + 1] | 0x20) == 'x'));
    if (hex && *v >= 0 && *v <= 0xFFFFFFFFLL) return static_cast<int32_t>(static_cast<uint32_t>(*v));
    if (*v < std::numeric_limits<int32_t>::min() || *v > std::numeric_limits<int32_t>::max()) return std::nullopt;
    return static_cast<int32_t>(*v);
}

std::optional<double> ParseFloat(std::string_view text) {
    size_t b = 0, e = text.size();
    while (b < e && text[b] == ' ') ++b;
    while (e > b && text[e - 1] == ' ') --e;
    std::string s(text.substr(b, e - b));
    if (s.empty()) return std::nullopt;
    // Both separators become points, so "1,234.5" turns into "1.234.5" and is rejected for what
    // follows the second point.
    for (char& c : s)
        if (c == ',') c = '.';
    if (s[0] == '+') s.erase(0, 1);
    double v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<double> ParseLeadingFloat(std::string_view text) {
    size_t b = 0;
    while (b < text.size() && (text[b] == ' ' || (text[b] >= '\t' && text[b] <= '\r'))) ++b;
    // Long enough for any number a file spells out; from_chars then takes the longest prefix.
    std::string s(text.substr(b, 400));
    // from_chars takes no leading plus, so it is stepped over. In "+-5" it stays and makes the
    // parse fail, instead of reading -5.
    const size_t start = !s.empty() && s[0] == '+' && (s.size() < 2 || s[1] != '-') ? 1 : 0;
    for (char& c : s)
        if (c == ',') c = '.';
    double v = 0;
    const auto r = std::from_chars(s.data() + start, s.data() + s.size(), v);
    // The end pointer is deliberately not compared, unlike in ParseFloat: "1.5 mm" gives 1.5.
    return r.ec == std::errc() ? std::optional<double>(v) : std::nullopt;
}

} // namespace platform
