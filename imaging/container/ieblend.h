#pragma once
// The blend operations used when one image is drawn over another: how a new colour s combines with
// the colour d already in the destination, and the weighted mix of the result by an alpha weight.
#include <cstdint>

#include "imaging/container/iebase.h"

namespace imaging {

enum class TIERenderOperation : uint8_t {
    ielNormal, ielAdd, ielSub, ielDiv, ielMul, ielOR, ielAND, ielXOR, ielMAX, ielMIN, ielAverage, ielScreen,
    ielNegation, ielExclusion, ielOverlay, ielHardLight, ielSoftLight, ielXFader, ielColorEdge, ielColorBurn,
    ielInverseColorDodge, ielInverseColorBurn, ielSoftDodge, ielSoftBurn, ielReflect, ielGlow, ielFreeze, ielEat,
    ielSubtractive, ielInterpolation, ielStamp, ielRed, ielGreen, ielBlue, ielHue, ielSaturation, ielColor,
    ielLuminosity, ielStereoBW, ielStereoColor, ielStereoColorDubois, ielStereoEven, ielStereoOdd, ielLuminosity2,
};

// Combines s into d by Operation; Row is the absolute destination row (the stereo interlace
// operations keep d on the rows they do not own). Values outside the enumeration leave d as it is.
void IEBlendPixel(TRGB s, TRGB& d, TIERenderOperation Operation, int32_t Row);

// d moves towards n by the weight A (0..255): d + (n - d) * A / 255, rounded half to even, so that
// A = 255 gives n exactly and A = 0 leaves d. Inline and in integers: the renderers call it for
// every pixel. A quotient by the odd 255 is never halfway, so adding 127 before the division rounds
// to the nearest exactly as rounding half to even would; for A in 0..255 the whole sum
// d (255 - A) + n A + 127 stays below 65536, where x / 255 = (x + 1 + (x >> 8)) >> 8.
inline uint8_t IEBlendChannel(uint8_t d, uint8_t n, int32_t A) {
    if (static_cast<uint32_t>(A) <= 255) {
        const uint32_t x = uint32_t{d} * (255 - static_cast<uint32_t>(A)) + uint32_t{n} * static_cast<uint32_t>(A) + 127;
        return static_cast<uint8_t>((x + 1 + (x >> 8)) >> 8);
    }
    const int64_t q = (int64_t{n} - d) * A;
    const int64_t v = d + (q >= 0 ? (q + 127) / 255 : -((127 - q) / 255));
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}
inline void IEBlendRGB(TRGB n, TRGB& d, int32_t A) {
    d.r = IEBlendChannel(d.r, n.r, A);
    d.g = IEBlendChannel(d.g, n.g, A);
    d.b = IEBlendChannel(d.b, n.b, A);
}

} // namespace imaging
