#include "imaging/io/iecmyk.h"

#include <algorithm>

namespace imaging {

void IECMYKToRGBPixel(TCMYK CMYK, TRGB& RGB) {
    RGB.r = static_cast<uint8_t>(CMYK.c * CMYK.k / 255);
    RGB.g = static_cast<uint8_t>(CMYK.m * CMYK.k / 255);
    RGB.b = static_cast<uint8_t>(CMYK.y * CMYK.k / 255);
}

TCMYK IERGBToCMYKPixel(TRGB RGB) {
    const int k = std::max({RGB.r, RGB.g, RGB.b});
    if (k == 0) return TCMYK{255, 255, 255, 0};
    return TCMYK{static_cast<uint8_t>(RGB.r * 255 / k), static_cast<uint8_t>(RGB.g * 255 / k),
                 static_cast<uint8_t>(RGB.b * 255 / k), static_cast<uint8_t>(k)};
}

} // namespace imaging
