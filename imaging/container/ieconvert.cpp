/*
 * Holds independent conversions without shared state: powers, fractions, angles, field sizes and
 * colour spaces. Results go back by value or through reference parameters.
 */
#include "imaging/container/ieconvert.h"

#include <cmath>

#include "platform/rtl/arith.h"

namespace imaging {

double IEPower(double Base, double Exponent) {
    // The bound keeps the cast to int64_t valid and sends infinite exponents to the general
    // formula below.
    if (Exponent == std::trunc(Exponent) && std::fabs(Exponent) < 2147483647.0) {
        auto n = static_cast<int64_t>(Exponent);
        // A negative exponent of 0 gives 0 here, not infinity.
        if (Base == 0) return n == 0 ? 1 : 0;
        switch (n) {
            case 0: return 1;
            case 1: return Base;
            case 2: return Base * Base;
            case -1: return 1 / Base;
            case -2: return 1 / (Base * Base);
            default: break;
        }
        const bool negative = n < 0;
        if (negative) n = -n;
        double result = 1, square = Base;
        // Each bit of n decides whether the current square is used: 3 ^ 5 (binary 101) multiplies
        // 3 by 81 and gives 243.
        for (; n > 0; n >>= 1) {
            if (n & 1) result *= square;
            square *= square;
        }
        return negative ? 1 / result : result;
    }
    if (Base == 0) return 0;
    // A negative Base with a fractional exponent yields NaN, from log2.
    return std::exp2(Exponent * std::log2(Base));
}

void IEFloatToRational(int32_t& Numerator, int32_t& Denominator, double Value, double Precision) {
    constexpr long double kMax = 2147483647.0L;
    // Tested first, because comparisons with NaN are false and would let it run through to the
    // loop.
    if (std::isnan(Value)) {
        Numerator = 0;
        Denominator = 1;
        return;
    }
    const int32_t sign = Value >= 0 ? 1 : -1;
    const double v = std::fabs(Value);
    // Beyond 32 bits the integer part alone does not fit: the same stand-in as for huge values.
    if (v > kMax) {
        Numerator = sign * 999999999;
        Denominator = 1;
        return;
    }
    // Whole numbers must leave here: the loop starts by dividing by the fractional part, which
    // would be 0.
    if (v == std::trunc(v)) {
        Numerator = sign * static_cast<int32_t>(v);
        Denominator = 1;
        return;
    }
    if (v < 1e-19) {
        Numerator = sign;
        Denominator = 999999999;
        return;
    }
    // A valid fraction from the start, in case the first round already exceeds 32 bits: 1e-12
    // gives 0 / 1.
    auto num = static_cast<int64_t>(std::trunc(v));
    int64_t den = 1;
    double x = v;
    long double d0 = 0, d1 = 1;
    for (;;) {
        x = 1 / (x - std::trunc(x));
        // The next denominator comes from the last two. For 0.75, x is about 1.33 and gives 1 / 1;
        // then x is about 3, so the denominator is 3 * 1 + 1 = 4 and the numerator 3.
        const long double d = d1 * std::trunc(static_cast<long double>(x)) + d0;
        d0 = d1;
        d1 = d;
        const long double n = std::trunc(static_cast<long double>(v) * d + 0.5L);
        // Leaves num and den at the last pair that fitted.
        if (n > kMax || d > kMax) break;
        num = static_cast<int64_t>(n);
        den = static_cast<int64_t>(d);
        // A whole x also ends the loop, since the next round would divide by 0.
        if (std::fabs(v - static_cast<double>(num) / static_cast<double>(den)) < Precision || x == std::trunc(x)) break;
    }
    Numerator = sign * static_cast<int32_t>(num);
    Denominator = static_cast<int32_t>(den);
}

double IEDMSToDegrees(std::string_view Ref, double Degrees, double Minutes, double Seconds) {
    const double value = Degrees + Minutes / 60 + Seconds / 3600;
    return Ref == "W" || Ref == "S" ? -value : value;
}

void IEDegreesToDMS(std::string_view RefPair, double Value, double& Degrees, double& Minutes, double& Seconds,
                    std::string& Ref) {
    const size_t pick = Value >= 0 ? 1 : 0;
    Ref = pick < RefPair.size() ? std::string(1, RefPair[pick]) : std::string();
    // The sign survives only in Ref. 12.5125 gives 12 degrees, 30 minutes and about 45 seconds,
    // not rounded.
    const double a = std::fabs(Value);
    Degrees = std::trunc(a);
    const double minutes = (a - Degrees) * 60;
    Minutes = std::trunc(minutes);
    Seconds = (minutes - Minutes) * 60;
}

int32_t IETIFFTypeSize(int32_t Type) {
    // Types start at 1, so entry 0 is just a filler.
    static constexpr int32_t kSizes[19] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4, 1, 1, 8, 8, 8};
    return Type >= 1 && Type <= 18 ? kSizes[Type] : 0;
}

void IERGBToYCbCr(TRGB Color, int32_t& Y, int32_t& Cb, int32_t& Cr) {
    const long double r = Color.r, g = Color.g, b = Color.b;
    // Pure red (255, 0, 0) gives 76.245, 84.97 and 255.5, cut to 76, 84 and 255.
    Y = platform::ClampByte(platform::Trunc(0.299L * r + 0.587L * g + 0.114L * b));
    Cb = platform::ClampByte(platform::Trunc(-0.16874L * r - 0.33126L * g + 0.5L * b + 128));
    Cr = platform::ClampByte(platform::Trunc(0.5L * r - 0.41869L * g - 0.08131L * b + 128));
}

void IEYCbCrToRGB(TRGB& Color, int32_t Y, int32_t Cb, int32_t Cr) {
    // 128 stands for no colour. Converting 76, 84, 255 back gives (254, 0, 0): truncation can lose
    // a step, and the clamp catches the negative blue.
    const long double cb = Cb - 128, cr = Cr - 128;
    Color.r = platform::ClampByte(platform::Trunc(Y + 1.402L * cr));
    Color.g = platform::ClampByte(platform::Trunc(Y - 0.34414L * cb - 0.71414L * cr));
    Color.b = platform::ClampByte(platform::Trunc(Y + 1.772L * cb));
}

} // namespace imaging
