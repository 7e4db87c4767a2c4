/*
 * Turns TIFF field types and element counts into byte sizes, and converts fractions between
 * decimal numbers, text and numerator/denominator pairs. The unsigned and the signed record share
 * the helpers of the unnamed namespace and differ in their number parser and range check. Making a
 * fraction from a number throws when the result does not fit, while text that does not parse gives
 * the missing fraction 0/0.
 */
#include "metadata/tifftypes.h"

#include "platform/rtl/arith.h"
#include "platform/rtl/numformat.h"
#include "platform/rtl/rangeerror.h"

#include <climits>
#include <cmath>
#include <numeric>
#include <optional>

namespace metadata {

int TiffElementSize(TTiffDataType type) {
    switch (type) {
        case TTiffDataType::tdByte:
        case TTiffDataType::tdAscii:
        case TTiffDataType::tdShortInt:
        case TTiffDataType::tdUndefined: return 1;
        case TTiffDataType::tdWord:
        case TTiffDataType::tdSmallInt: return 2;
        case TTiffDataType::tdLongWord:
        case TTiffDataType::tdLongInt:
        case TTiffDataType::tdSingle:
        case TTiffDataType::tdSubDirectory: return 4;
        case TTiffDataType::tdLongWordFraction:
        case TTiffDataType::tdLongIntFraction:
        case TTiffDataType::tdDouble: return 8;
    }
    // Reached for a number outside 1..13, which the enum can hold because directory entries keep
    // the stored value as it is. Callers read 0 as an invalid type.
    return 0;
}

bool TTiffTagInfo::IsWellFormed() const {
    const int size = TiffElementSize(DataType);
    // a product past the signed 32-bit range would wrap in the original arithmetic: not well formed
    return size != 0 && ElementCount >= 0 && static_cast<int64_t>(ElementCount) * size <= INT32_MAX;
}

int64_t TTiffTagInfo::DataSize() const {
    return IsWellFormed() ? static_cast<int64_t>(ElementCount) * TiffElementSize(DataType) : 0;
}

namespace {

// The quotient in ten-thousandths, reduced over 10000; false when it is not a finite number.
bool ReducedTenThousandths(long double quotient, int64_t& numerator, int64_t& denominator) {
    if (!std::isfinite(quotient)) return false;
    numerator = platform::RoundHalfEven(quotient * 10000.0L);
    denominator = 10000;
    // 2.5 arrives as 25000/10000, the divisor is 5000 and the result 5/2. For 0 the divisor is
    // 10000, giving 0/1, a real zero that differs from the missing 0/0.
    const int64_t divisor = std::gcd(numerator, denominator);
    numerator /= divisor;
    denominator /= divisor;
    return true;
}

// Both parts of "n/d" or "n" (over 1) through `parse`; false when either part does not parse.
template <typename Parse, typename Int>
bool ParseFractionText(std::string_view text, Parse parse, Int& numerator, Int& denominator) {
    // Without a slash the position is npos, so the first substr takes the whole text.
    const auto slash = text.find('/');
    auto n = parse(text.substr(0, slash));
    if (!n) return false;
    if (slash == std::string_view::npos) {
        numerator = *n;
        denominator = 1;
        return true;
    }
    auto d = parse(text.substr(slash + 1));
    if (!d) return false;
    numerator = *n;
    denominator = *d;
    return true;
}

std::optional<uint32_t> ParseLongWord(std::string_view text) {
    const auto value = platform::ParseInt(text);
    // The range is tested before the cast, which would turn -1 into 4294967295.
    if (!value || *value < 0 || *value > UINT32_MAX) return std::nullopt;
    return static_cast<uint32_t>(*value);
}

template <typename Fraction>
std::string FractionText(const Fraction& f) {
    if (f.MissingOrInvalid()) return {};
    if (f.Denominator == 1) return std::to_string(f.Numerator);
    return std::to_string(f.Numerator) + "/" + std::to_string(f.Denominator);
}

} // namespace

TTiffLongWordFraction TTiffLongWordFraction::FromQuotient(long double quotient) {
    int64_t n, d;
    // The range is tested after reduction: 500000.5 is 5000005000/10000 at first, too large, but
    // fits as 1000001/2. The denominator is at most 10000 and needs no test.
    if (!ReducedTenThousandths(quotient, n, d) || n < 0 || n > UINT32_MAX) throw platform::ERangeError();
    return {static_cast<uint32_t>(n), static_cast<uint32_t>(d)};
}

TTiffLongWordFraction TTiffLongWordFraction::CreateFromString(std::string_view text) {
    TTiffLongWordFraction f;
    if (!ParseFractionText(text, ParseLongWord, f.Numerator, f.Denominator)) return {};
    return f;
}

std::string TTiffLongWordFraction::AsString() const { return FractionText(*this); }

TTiffLongIntFraction TTiffLongIntFraction::FromQuotient(long double quotient) {
    int64_t n, d;
    if (!ReducedTenThousandths(quotient, n, d) || n < INT32_MIN || n > INT32_MAX) throw platform::ERangeError();
    return {static_cast<int32_t>(n), static_cast<int32_t>(d)};
}

TTiffLongIntFraction TTiffLongIntFraction::CreateFromString(std::string_view text) {
    TTiffLongIntFraction f;
    if (!ParseFractionText(text, platform::ParseInt32, f.Numerator, f.Denominator)) return {};
    return f;
}

std::string TTiffLongIntFraction::AsString() const { return FractionText(*this); }

} // namespace metadata
