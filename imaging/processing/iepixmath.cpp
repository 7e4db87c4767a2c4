/*
 * Converts colours and puts numbers in order or swaps them, keeping no state of its own. The
 * helpers build on each other: the byte grey clamps what the integer grey returns, and the RGBA
 * form unpacks through the RGB form.
 */
#include "imaging/processing/iepixmath.h"

#include <cmath>
#include <cstdint>
#include <utility>

#include "imaging/container/iesettings.h"
#include "platform/rtl/arith.h"

namespace imaging {

namespace {
// Values beyond the 32-bit range saturate rather than wrap.
int32_t Saturate32(int64_t v) {
    return static_cast<int32_t>(platform::Clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}
} // namespace

int32_t IECeil(long double x) {
    // The fraction of a negative x is negative and adds nothing: 2.1 gives 2 + 1 = 3.
    return Saturate32(platform::Trunc(x) + (x - std::truncl(x) > 0 ? 1 : 0));
}

int32_t IERGBToGray(TRGB rgb) {
    const TIERovodErGlobalSettings* s = GlobalSettingsInstance();
    // Weights count in hundredths and the remainder is dropped: weights 30, 59, 11 turn (10, 20,
    // 30) into 1810 / 100 = 18.
    return (rgb.r * s->RedToGrayCoef + rgb.g * s->GreenToGrayCoef + rgb.b * s->BlueToGrayCoef) / 100;
}

uint8_t IERGBToGrayByte(TRGB rgb) { return platform::ClampByte(IERGBToGray(rgb)); }

TRGB IETColorToRGB(platform::TColor Color) {
    const uint32_t c = platform::ColorToRGB(Color);
    // Each cast keeps the low byte: 0xFF8000 gives red 0, green 128, blue 255.
    return IEMakeRGB(static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c >> 16));
}

TRGBA IETColorToRGBA(platform::TColor Color, uint8_t Alpha) {
    const TRGB rgb = IETColorToRGB(Color);
    return IEMakeRGBA(rgb.r, rgb.g, rgb.b, Alpha);
}

void IEExchangeDouble(double& a, double& b) { std::swap(a, b); }
void IEExchangeInt(int32_t& a, int32_t& b) { std::swap(a, b); }
void IEExchangeByte(uint8_t& a, uint8_t& b) { std::swap(a, b); }

void IEOrderRectCorners(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2) {
    if (x2 < x1) std::swap(x1, x2);
    if (y2 < y1) std::swap(y1, y2);
}

} // namespace imaging
