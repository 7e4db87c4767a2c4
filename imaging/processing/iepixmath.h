#pragma once
// Small pixel and number helpers used all over the image library: building and comparing pixel
// records, colour-number conversions, minimum, maximum and clamping, exchanges, rounding toward an
// integer and ordering rectangle corners.
#include <cstdint>

#include "imaging/container/iebase.h"
#include "platform/graphics/color.h"

namespace imaging {

// Trunc(x), plus 1 when x has a positive fraction (so -2.5 gives -2).
int32_t IECeil(long double x);
// (IEFloor, its counterpart, is in imaging/container/iefit.h.)

constexpr TRGB IEMakeRGB(uint8_t r, uint8_t g, uint8_t b) { return TRGB{b, g, r}; }
constexpr TRGB48 IEMakeRGB48(uint16_t r, uint16_t g, uint16_t b) { return TRGB48{r, g, b}; }
constexpr TRGBA IEMakeRGBA(uint8_t r, uint8_t g, uint8_t b, uint8_t a) { return TRGBA{b, g, r, a}; }
constexpr bool IEEqualRGB(TRGB c1, TRGB c2) { return c1.r == c2.r && c1.g == c2.g && c1.b == c2.b; }

// The grey level of a colour with the library's current grey weights (read at each call).
int32_t IERGBToGray(TRGB rgb);
// The same as a byte: weights that sum above 100 (or below 0) would leave 0 .. 255, so it is clamped.
uint8_t IERGBToGrayByte(TRGB rgb);

// A colour number holds red in bits 0-7; a TRGB read as a number holds blue there.
constexpr platform::TColor IERGBToTColor(TRGB rgb) {
    return static_cast<platform::TColor>(rgb.r | (rgb.g << 8) | (rgb.b << 16));
}
// System colours are resolved to their present value first.
TRGB IETColorToRGB(platform::TColor Color);
TRGBA IETColorToRGBA(platform::TColor Color, uint8_t Alpha);

// On equal values the first argument is returned.
constexpr double IEMinDouble(double a, double b) { return b < a ? b : a; }
constexpr double IEMaxDouble(double a, double b) { return b > a ? b : a; }
constexpr int32_t IEMaxInt(int32_t a, int32_t b) { return a > b ? a : b; }
constexpr int32_t IEMinInt(int32_t a, int32_t b) { return a < b ? a : b; }
constexpr uint64_t IEMinUInt64(uint64_t a, uint64_t b) { return a < b ? a : b; }
constexpr int64_t IEMinInt64(int64_t a, int64_t b) { return a < b ? a : b; }
constexpr int64_t IEMaxInt64(int64_t a, int64_t b) { return a > b ? a : b; }

// MinValue when Value <= MinValue, otherwise the smaller of Value and MaxValue: MinValue wins when
// the bounds are crossed.
constexpr int32_t IEClampInt(int32_t Value, int32_t MinValue, int32_t MaxValue) {
    return Value <= MinValue ? MinValue : (Value < MaxValue ? Value : MaxValue);
}
constexpr int32_t IEClampToByte(int32_t Value) { return Value < 0 ? 0 : (Value > 255 ? 255 : Value); }
constexpr uint16_t IEClampToWord(int32_t Value) {
    return static_cast<uint16_t>(Value < 0 ? 0 : (Value > 65535 ? 65535 : Value));
}

void IEExchangeDouble(double& a, double& b);
void IEExchangeInt(int32_t& a, int32_t& b);
void IEExchangeByte(uint8_t& a, uint8_t& b);

// Makes x1 <= x2 and y1 <= y2.
void IEOrderRectCorners(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2);

} // namespace imaging
