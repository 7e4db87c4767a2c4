#include "imaging/io/iecmyk.h"

#include "imaging/container/iesettings.h"
#include "imaging/io/ieicc.h"
#include "platform/rtl/arith.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace imaging {

namespace {

// The built-in CMYK profile with its transform to sRGB, and the sRGB profile with its transform to
// CMYK. Made once, by whichever thread asks first (two thumbnail workers may decode CMYK pictures at
// the same moment), then only read; kept for the life of the process, since a worker may still be
// converting while the library shuts down.
struct TCMYKProfiles {
    TIEICC CMYK, SRGB;
    bool Valid = false;
};

const TCMYKProfiles& CMYKProfiles() {
    static std::once_flag once;
    static TCMYKProfiles* profiles = nullptr;
    std::call_once(once, [] {
        profiles = new TCMYKProfiles;
        profiles->CMYK.Assign_CMYKProfile();
        if (!profiles->CMYK.IsValid()) return;
        profiles->SRGB.Assign_sRGBProfile();
        profiles->CMYK.InitTransform(&profiles->SRGB, TIEColorSpace::iecmsCMYK, TIEColorSpace::iecmsBGR, 0, 0);
        profiles->SRGB.InitTransform(&profiles->CMYK, TIEColorSpace::iecmsBGR, TIEColorSpace::iecmsCMYK, 0, 0);
        profiles->Valid = true;
    });
    return *profiles;
}

bool UseProfile() { return GlobalSettingsInstance()->UseCMYKProfile && IEPrepareCMYKProfiles(); }

void FormulaCMYKToRGB(TCMYK CMYK, TRGB& RGB) {
    RGB.r = static_cast<uint8_t>(CMYK.c * CMYK.k / 255);
    RGB.g = static_cast<uint8_t>(CMYK.m * CMYK.k / 255);
    RGB.b = static_cast<uint8_t>(CMYK.y * CMYK.k / 255);
}

// d + ((new - d) x w) shr 18, with an arithmetic shift.
uint8_t Blend(uint8_t d, uint8_t New, int32_t w) {
    return static_cast<uint8_t>(d + platform::Sar(static_cast<int64_t>(New - d) * w, 18));
}

void Store(TRGB& Dst, TRGB New, const int32_t* Weights, int32_t i) {
    if (Weights == nullptr) {
        Dst = New;
        return;
    }
    Dst.b = Blend(Dst.b, New.b, Weights[i]);
    Dst.g = Blend(Dst.g, New.g, Weights[i]);
    Dst.r = Blend(Dst.r, New.r, Weights[i]);
}

} // namespace

bool IEPrepareCMYKProfiles() { return CMYKProfiles().Valid; }

void IECMYKToRGBPixel(TCMYK CMYK, TRGB& RGB) {
    if (UseProfile() && CMYKProfiles().CMYK.TransformPrepared(TIEColorSpace::iecmsCMYK, TIEColorSpace::iecmsBGR, &CMYK,
                                                              &RGB, 1))
        return;
    FormulaCMYKToRGB(CMYK, RGB);
}

TCMYK IERGBToCMYKPixel(TRGB RGB) {
    TCMYK cmyk;
    if (UseProfile() &&
        CMYKProfiles().SRGB.TransformPrepared(TIEColorSpace::iecmsBGR, TIEColorSpace::iecmsCMYK, &RGB, &cmyk, 1))
        return cmyk;
    const int k = std::max({RGB.r, RGB.g, RGB.b});
    if (k == 0) return TCMYK{255, 255, 255, 0};
    return TCMYK{static_cast<uint8_t>(RGB.r * 255 / k), static_cast<uint8_t>(RGB.g * 255 / k),
                 static_cast<uint8_t>(RGB.b * 255 / k), static_cast<uint8_t>(k)};
}

void IECMYKToRGBRowICC(const TCMYK* Src, TRGB* Dst, int32_t Count, const TIEICC& ICC, const int32_t* Weights) {
    if (Count <= 0) return;
    if (Weights == nullptr) {
        ICC.TransformPrepared(TIEColorSpace::iecmsCMYK, TIEColorSpace::iecmsBGR, Src, Dst, Count);
        return;
    }
    std::vector<TRGB> converted(static_cast<size_t>(Count));
    if (!ICC.TransformPrepared(TIEColorSpace::iecmsCMYK, TIEColorSpace::iecmsBGR, Src, converted.data(), Count)) return;
    for (int32_t i = 0; i < Count; ++i) Store(Dst[i], converted[i], Weights, i);
}

void IECMYKToRGBRow(const TCMYK* Src, TRGB* Dst, int32_t Count, const int32_t* Weights) {
    if (Count <= 0) return;
    if (UseProfile()) {
        IECMYKToRGBRowICC(Src, Dst, Count, CMYKProfiles().CMYK, Weights);
        return;
    }
    for (int32_t i = 0; i < Count; ++i) {
        TRGB rgb;
        FormulaCMYKToRGB(Src[i], rgb);
        Store(Dst[i], rgb, Weights, i);
    }
}

} // namespace imaging
