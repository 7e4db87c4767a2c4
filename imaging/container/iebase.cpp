#include "imaging/container/iebase.h"

#include <cmath>

#include "platform/rtl/arith.h"

namespace imaging {

namespace {
using F = TIEPixelFormat;
constexpr F n = F::ienull;
} // namespace

const std::array<TIEPixelFormatPreference, IEPixelFormatCount> IEPixelFormatConvertPreference = {{
    /* ienull   */ {n, n, n, n, n, n, n},
    /* ie1g     */ {F::ie8g, F::ie16g, F::ie32f, F::ie24RGB, n, n, n},
    /* ie8p     */ {F::ie24RGB, F::ieCMYK, F::ie48RGB, F::ieCIELab, n, n, n},
    /* ie8g     */ {F::ie16g, F::ie32f, F::ie24RGB, F::ieCMYK, F::ie48RGB, n, n},
    /* ie16g    */ {F::ie32f, F::ie8g, F::ie48RGB, F::ie24RGB, F::ieCMYK, n, n},
    /* ie24RGB  */ {F::ieCMYK, F::ieCIELab, F::ie48RGB, F::ie8p, F::ie16g, F::ie8g, n},
    /* ie32f    */ {F::ie16g, F::ie8g, F::ie24RGB, F::ie48RGB, F::ieCIELab, n, n},
    /* ieCMYK   */ {F::ie24RGB, F::ie48RGB, F::ieCIELab, F::ie8g, n, n, n},
    /* ie48RGB  */ {F::ie24RGB, F::ieCMYK, F::ieCIELab, F::ie16g, n, n, n},
    /* ieCIELab */ {F::ie24RGB, F::ieCMYK, F::ie48RGB, F::ie8g, n, n, n},
    /* ie32RGB  */ {F::ie24RGB, F::ieCMYK, F::ie48RGB, F::ie8g, n, n, n},
}};

void TProgressRec::ReportStep(int64_t done) const {
    if (fOnProgress) fOnProgress(Sender, platform::Trunc32(per1 * static_cast<long double>(done)));
}

namespace {

using Ext = long double;

Ext SrgbToLinear(uint8_t c) {
    const Ext v = c / 255.0L;
    return v <= 0.04045L ? v / 12.92L : std::pow((v + 0.055L) / 1.055L, 2.4L);
}

Ext LabF(Ext t) { return t <= 0.008856L ? 7.787L * t + 16.0L / 116.0L : std::cbrt(t); }

Ext LabFInverse(Ext f) {
    const Ext cube = f * f * f;
    return cube > 0.008856L ? cube : (f - 0.13793103448L) / 7.787L;
}

uint8_t LinearToSrgbByte(Ext v) {
    v = v <= 0.0031308L ? v * 12.92L : 1.055L * std::pow(v, 1.0L / 2.4L) - 0.055L;
    return platform::ClampByte(platform::RoundHalfEven(v * 255.0L));
}

// The component is kept in its byte as it is, wrapping rather than clamping.
template <typename Byte>
Byte WrapToByte(Ext v) { return static_cast<Byte>(static_cast<uint8_t>(platform::Trunc(v) & 0xFF)); }

} // namespace

TCIELab IERGBToCIELab(TRGB rgb) {
    const Ext R = SrgbToLinear(rgb.r), G = SrgbToLinear(rgb.g), B = SrgbToLinear(rgb.b);
    const Ext X = (0.412453L * R + 0.35758L * G + 0.180423L * B) / 0.95047L;
    const Ext Y = 0.212671L * R + 0.71516L * G + 0.072169L * B;
    const Ext Z = (0.019334L * R + 0.119193L * G + 0.950227L * B) / 1.088883L;
    const Ext fy = LabF(Y);
    const Ext L = Y <= 0.008856L ? 903.3L * Y : 116.0L * fy - 16.0L;
    const Ext fx = LabF(X), fz = LabF(Z);
    TCIELab lab;
    lab.l = WrapToByte<uint8_t>(2.55L * L);
    lab.a = WrapToByte<int8_t>(500.0L * (fx - fy));
    lab.b = WrapToByte<int8_t>(200.0L * (fy - fz));
    return lab;
}

TRGB IECIELabToRGB(TCIELab lab) {
    const Ext fy = (lab.l * 0.39215686275L + 16.0L) / 116.0L;
    const Ext fx = fy + lab.a / 500.0L;
    const Ext fz = fy - lab.b / 200.0L;
    const Ext Y = LabFInverse(fy);
    const Ext X = LabFInverse(fx) * 0.95047L;
    const Ext Z = LabFInverse(fz) * 1.08883L;
    const Ext R = 3.2406L * X - 1.5372L * Y - 0.4986L * Z;
    const Ext G = -0.9689L * X + 1.8758L * Y + 0.0415L * Z;
    const Ext B = 0.0557L * X - 0.204L * Y + 1.057L * Z;
    TRGB rgb;
    rgb.r = LinearToSrgbByte(R);
    rgb.g = LinearToSrgbByte(G);
    rgb.b = LinearToSrgbByte(B);
    return rgb;
}

} // namespace imaging
