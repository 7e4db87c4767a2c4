/*
 * Combines one source pixel s with the destination pixel d, in place. IEBlendPixel itself handles
 * the operations that mix channels, pick channels or depend on the row; the rest reach its default
 * branch, which runs Channel on blue, green and red separately. Channel works on integers from 0
 * to 255, often with a shift by 7 or 8 in place of a division by 255. Apart from the cosine table,
 * built once, no state is kept between calls.
 */
#include "imaging/container/ieblend.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "imaging/container/ieconvert.h"
#include "imaging/processing/iecoloradjust.h"
#include "imaging/processing/iepixmath.h"
#include "platform/rtl/arith.h"

namespace imaging {

namespace {

using Op = TIERenderOperation;

// 64 - 64 cos(i pi / 255), 0..128: a smooth S-shaped curve for the interpolation blend.
const std::array<int32_t, 256>& CosineTable() {
    // Filled on the first call; the language makes this initialisation safe when several threads
    // arrive together.
    static const std::array<int32_t, 256> table = [] {
        std::array<int32_t, 256> t{};
        for (int32_t i = 0; i < 256; ++i)
            t[i] = static_cast<int32_t>(platform::RoundHalfEven(64 - 64 * std::cos(i * std::numbers::pi / 255)));
        return t;
    }();
    return table;
}

// Both formulas give D at S = 0.5, so the curve has no step where the branches meet. The result is
// truncated, not rounded.
int32_t SoftLight(int32_t s, int32_t d) {
    const double S = s / 255.0, D = d / 255.0;
    const double r = S < 0.5 ? D * D * (1 - 2 * S) + 2 * D * S : std::sqrt(D) * (2 * S - 1) + 2 * D * (1 - S);
    return IEClampToByte(static_cast<int32_t>(platform::Trunc(r * 255)));
}

// One channel of the operations that work channel by channel.
int32_t Channel(Op op, int32_t s, int32_t d) {
    switch (op) {
    case Op::ielAdd: return IEClampToByte(d + s);
    case Op::ielSub: return std::abs(d - s);
    // Raising s to at least 1 avoids a division by zero; s = 0 therefore acts like s = 1 and
    // returns d.
    case Op::ielDiv: return IEClampToByte(d / IEClampInt(s, 1, 255));
    // The shift divides by 256, so 255 * 255 gives 254, not 255.
    case Op::ielMul: return (d * s) >> 8;
    case Op::ielOR: return d | s;
    case Op::ielAND: return d & s;
    case Op::ielXOR: return d ^ s;
    case Op::ielMAX: return d > s ? d : s;
    case Op::ielMIN: return d < s ? d : s;
    case Op::ielAverage: return (d + s) >> 1;
    case Op::ielScreen: return static_cast<int32_t>(platform::Trunc(255 - (255 - d) * (255 - s) / 255.0L));
    case Op::ielNegation: return 255 - std::abs(255 - s - d);
    case Op::ielExclusion: return (s + d - ((s * d) >> 7)) & 0xFF;
    // The test is on d here and on s in ielHardLight; otherwise the two formulas are the same.
    case Op::ielOverlay: return d < 128 ? (s * d) >> 7 : 255 - (((255 - s) * (255 - d)) >> 7);
    case Op::ielHardLight: return s < 128 ? (s * d) >> 7 : 255 - (((255 - s) * (255 - d)) >> 7);
    case Op::ielSoftLight: return SoftLight(s, d);
    case Op::ielXFader: {
        // m is the product and c the screen of both values; d then sets how far the result moves
        // from m towards c.
        const int32_t m = (d * s) >> 8, c = 255 - (((255 - d) * (255 - s)) >> 8);
        return m + (((c - m) * d) >> 8);
    }
    // s = 255 would divide by zero, so it is answered first. With s = 128 and d = 64, 16384 / 127
    // gives 129.
    case Op::ielColorEdge: return s == 255 ? 255 : IEMinInt(255, (d << 8) / (255 - s));
    // Here s = 0 is the zero divisor. With s = 128 and d = 192, 16128 / 128 = 126 and the result
    // is 129.
    case Op::ielColorBurn: return s == 0 ? 0 : IEMaxInt(0, 255 - ((255 - d) << 8) / s);
    case Op::ielInverseColorDodge: return d == 255 ? 255 : IEMinInt(255, (s << 8) / (255 - d));
    case Op::ielInverseColorBurn: return d == 0 ? 0 : IEMaxInt(0, 255 - ((255 - s) << 8) / d);
    case Op::ielSoftDodge:
        if (d + s < 256) return s == 255 ? 255 : IEMinInt(255, (d << 7) / (255 - s));
        // d cannot be 0 here: d + s is at least 256 and s at most 255.
        return IEMaxInt(0, 255 - ((255 - s) << 7) / d);
    case Op::ielSoftBurn:
        if (d + s < 256) return d == 255 ? 255 : IEMinInt(255, (s << 7) / (255 - d));
        return IEMaxInt(0, 255 - ((255 - d) << 7) / s);
    case Op::ielReflect: return s == 255 ? 255 : IEMinInt(255, (d * d) / (255 - s));
    case Op::ielGlow: return d == 255 ? 255 : IEMinInt(255, (s * s) / (255 - d));
    case Op::ielFreeze: return s == 0 ? 0 : IEMaxInt(0, 255 - (255 - d) * (255 - d) / s);
    case Op::ielEat: return d == 0 ? 0 : IEMaxInt(0, 255 - (255 - s) * (255 - s) / d);
    case Op::ielSubtractive: return IEClampToByte(d + s - 256);
    // Each table value is at most 128, so two full values add up to 256 and need the cap.
    case Op::ielInterpolation: return IEMinInt(255, CosineTable()[s] + CosineTable()[d]);
    // s = 128 leaves d unchanged; a lower s darkens it and a higher one lightens it by twice the
    // distance.
    case Op::ielStamp: return IEClampToByte(d + 2 * s - 256);
    default: return s;
    }
}

// Narrows without clamping, so each result of Channel must already lie in 0..255.
uint8_t B(int32_t v) { return static_cast<uint8_t>(v); }

uint8_t Dubois(double v) { return B(IEClampToByte(static_cast<int32_t>(platform::RoundHalfEven(v)))); }

} // namespace

void IEBlendPixel(TRGB s, TRGB& d, TIERenderOperation Operation, int32_t Row) {
    double sh, ss, sl, dh, ds, dl;
    switch (Operation) {
    case Op::ielNormal: d = s; return;
    case Op::ielRed: d.r = s.r; return;
    case Op::ielGreen: d.g = s.g; return;
    case Op::ielBlue: d.b = s.b; return;
    case Op::ielHue:
    case Op::ielSaturation:
    case Op::ielColor:
    case Op::ielLuminosity:
        // Both pixels are converted before d is written, as each result takes parts from both.
        IERGBToHSL(sh, ss, sl, s);
        IERGBToHSL(dh, ds, dl, d);
        if (Operation == Op::ielHue) d = IEHSLToRGB(sh, ds, dl);
        else if (Operation == Op::ielSaturation) d = IEHSLToRGB(dh, ss, dl);
        else if (Operation == Op::ielColor) d = IEHSLToRGB(sh, ss, dl);
        else d = IEHSLToRGB(dh, ds, sl);
        return;
    case Op::ielStereoBW: {
        const int32_t gs = IERGBToGray(s);
        // TRGB is filled in the order blue, green, red: s supplies the first two as grey, and the
        // old d supplies red.
        d = TRGB{B(IEClampToByte(gs)), B(IEClampToByte(gs)), B(IEClampToByte(IERGBToGray(d)))};
        return;
    }
    case Op::ielStereoColor: d.g = s.g, d.b = s.b; return;
    case Op::ielStereoColorDubois: {
        // A copy, because all three sums need the old channels of d while d is being overwritten.
        // The weights of each sum add up to about 1, so equal greys in both pixels stay grey.
        const TRGB l = d;
        d.r = Dubois(0.4561 * l.r + 0.500484 * l.g + 0.176381 * l.b - 0.0434706 * s.r - 0.0879388 * s.g -
                     0.00155529 * s.b);
        d.g = Dubois(-0.0400822 * l.r - 0.0378246 * l.g - 0.0157589 * l.b + 0.378476 * s.r + 0.73364 * s.g -
                     0.0184503 * s.b);
        d.b = Dubois(-0.0152161 * l.r - 0.0205971 * l.g - 0.00546856 * l.b - 0.0721527 * s.r - 0.112961 * s.g +
                     1.2264 * s.b);
        return;
    }
    case Op::ielStereoEven:
        if ((Row & 1) == 0) d = s;
        return;
    case Op::ielStereoOdd:
        if ((Row & 1) != 0) d = s;
        return;
    // Takes the luma of s and keeps the chroma of d.
    case Op::ielLuminosity2: {
        int32_t sy, scb, scr, dy, dcb, dcr;
        IERGBToYCbCr(s, sy, scb, scr);
        IERGBToYCbCr(d, dy, dcb, dcr);
        IEYCbCrToRGB(d, sy, dcb, dcr);
        return;
    }
    default:
        // Relies on ielLuminosity2 being the last enumerator: an operation added after it would
        // leave d unchanged, while one added before it without a case would end in Channel's
        // default and copy s.
        if (static_cast<uint8_t>(Operation) > static_cast<uint8_t>(Op::ielLuminosity2)) return;
        d = TRGB{B(Channel(Operation, s.b, d.b)), B(Channel(Operation, s.g, d.g)), B(Channel(Operation, s.r, d.r))};
        return;
    }
}

} // namespace imaging
