#pragma once
// The one number formatter and reader of the system. Text written by the libraries always uses
// "." as decimal separator and never depends on the locale; reading accepts "." or ",".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Fixed notation with the given number of decimals ("%f" of the original means 2): 1.5 -> "1.50".
std::string FormatFixed(double value, int decimals = 2);

// Shortest general form with up to 15 significant digits: 0.1 -> "0.1", 1e20 -> "1E20",
// 1.5e-7 -> "1.5E-7", 100 -> "100". Fixed notation while the value has at most 15 integer digits
// and is at least 0.00001 in magnitude; scientific otherwise. NaN -> "NAN", infinity -> "INF"/"-INF".
std::string FloatToStr(double value);

// Integer text as the runtime reads it: optional leading blanks, an optional sign, then decimal
// digits or hexadecimal after "$", "0x" or "0X". Nothing may follow the digits. Out-of-range or
// malformed text gives nullopt.
std::optional<int64_t> ParseInt(std::string_view text);
std::optional<int32_t> ParseInt32(std::string_view text);
inline int32_t StrToIntDef(std::string_view text, int32_t fallback) { return ParseInt32(text).value_or(fallback); }

// A decimal number with "." or "," as separator and an optional exponent; blanks around are allowed.
std::optional<double> ParseFloat(std::string_view text);
inline double StrToFloatDef(std::string_view text, double fallback) { return ParseFloat(text).value_or(fallback); }

// The number at the start of text, as C's strtod reads it but never by the locale: leading blanks
// skipped, "." or "," as separator, an optional exponent; whatever follows is left. Used where the
// callers took a number's prefix ("1.5 mm"). nullopt when no number starts there.
std::optional<double> ParseLeadingFloat(std::string_view text);

} // namespace platform
