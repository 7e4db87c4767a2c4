/*
 * Converts one row of pixels from one colour layout to another, by ICC profile where possible and
 * by plain arithmetic otherwise. IEDefaultConvertColor first offers the row to
 * ConvertThroughProfiles; when that answers false, a switch on the two colour spaces picks a
 * layout conversion with BGR on one side. Loops run forwards or backwards, or through a copy,
 * depending on which pixels are wider, so a row may be converted in its own buffer. CMYK pixels go
 * on to iecmyk.h, which has its own profile setting, separate from the one tested here.
 */
#include "imaging/io/ieconvertcolor.h"

#include "imaging/container/ieconvert.h"
#include "imaging/container/iesettings.h"
#include "imaging/io/iecmyk.h"
#include "imaging/io/ieicc.h"
#include "imaging/io/params/ioparams.h"

#include <cstring>

namespace imaging {

namespace {

using CS = TIEColorSpace;

// The profile the pixels of the file are in, or nullptr.
TIEICC* InputProfile(TIOParamsVals& IOParams) {
    // The file's own profile wins when it is valid. Without a default profile it is returned even
    // when invalid, so the caller still has to test IsValid.
    if (!IOParams.HasDefaultICCProfile() ||
        (IOParams.HasInputICCProfile() && IOParams.InputICCProfile()->IsValid()))
        return IOParams.HasInputICCProfile() ? IOParams.InputICCProfile() : nullptr;
    return IOParams.DefaultICCProfile();
}

// True means the row has been written; false sends the caller on to the layout conversions.
bool ConvertThroughProfiles(const void* In, CS InSpace, void* Out, CS OutSpace, int32_t Width,
                            TIOParamsVals* IOParams) {
    if (!GlobalSettingsInstance()->EnableCMS || IOParams == nullptr) return false;
    TIEICC* input = InputProfile(*IOParams);
    // A profile already applied is refused, since a second pass would shift the colours again.
    if (input == nullptr || !input->IsValid() || input->IsApplied()) return false;
    if (!IOParams->OutputICCProfile()->IsValid()) return false;  // made on first use, holding sRGB
    // The profile must suit the layout of the input, for example a CMYK profile cannot take an RGB
    // row.
    if (!input->CheckTransform(InSpace)) return false;
    return input->Transform(IOParams->OutputICCProfile(), InSpace, OutSpace, 0, 0, In, Out, Width);
}

// Pixels of From into TRGB (blue, green, red) through Convert(source pixel pointer, destination).
template <int Size, typename F>
void ToBGR(const uint8_t* s, uint8_t* d, int32_t Width, F Convert) {
    for (int32_t x = 0; x < Width; ++x, s += Size, d += 3) {
        // The pixel is finished in a local before any destination byte is written. As Size is at
        // least 3, the write position never overtakes the read position, even in place.
        TRGB rgb;
        Convert(s, rgb);
        std::memcpy(d, &rgb, 3);
    }
}

// Takes the bytes in memory order, blue first, so it fits BGR rows only.
TRGB LoadRGB(const uint8_t* s) { return TRGB{s[0], s[1], s[2]}; }

} // namespace

void IEDefaultConvertColor(const void* InputScanline, TIEColorSpace InputColorSpace, void* OutputScanline,
                           TIEColorSpace OutputColorSpace, int32_t ImageWidth, TIOParamsVals* IOParams) {
    if (ImageWidth <= 0 || InputScanline == nullptr || OutputScanline == nullptr) return;
    if (ConvertThroughProfiles(InputScanline, InputColorSpace, OutputScanline, OutputColorSpace, ImageWidth,
                               IOParams))
        return;
    const auto* s = static_cast<const uint8_t*>(InputScanline);
    auto* d = static_cast<uint8_t*>(OutputScanline);
    const size_t w = static_cast<size_t>(ImageWidth);
    if (OutputColorSpace == CS::iecmsBGR) {
        switch (InputColorSpace) {
            case CS::iecmsRGB:
                ToBGR<3>(s, d, ImageWidth, [](const uint8_t* p, TRGB& c) { c = TRGB{p[2], p[1], p[0]}; });
                return;
            // memmove, because source and destination may be the same row.
            case CS::iecmsBGR: std::memmove(d, s, w * 3); return;
            case CS::iecmsCMYK:
                // through a copy: the caller may convert in place, and CMYK pixels are the wider ones
                {
                    std::vector<TCMYK> cmyk(w);
                    std::memcpy(cmyk.data(), s, w * 4);
                    // One call for the whole row; null weights make the results replace the
                    // destination instead of being blended into it.
                    IECMYKToRGBRow(cmyk.data(), reinterpret_cast<TRGB*>(d), ImageWidth, nullptr);
                }
                return;
            case CS::iecmsCMYK6:
                ToBGR<6>(s, d, ImageWidth, [](const uint8_t* p, TRGB& c) {
                    // Only the first four of the six bytes are used. They count ink upwards while
                    // TCMYK is stored inverted, so 0 (no ink) becomes 255.
                    IECMYKToRGBPixel(TCMYK{static_cast<uint8_t>(255 - p[0]), static_cast<uint8_t>(255 - p[1]),
                                           static_cast<uint8_t>(255 - p[2]), static_cast<uint8_t>(255 - p[3])},
                                     c);
                });
                return;
            case CS::iecmsCIELab:
                ToBGR<3>(s, d, ImageWidth, [](const uint8_t* p, TRGB& c) {
                    // Lightness is unsigned, but a and b are signed bytes: a stored 200 means -56.
                    c = IECIELabToRGB(TCIELab{p[0], static_cast<int8_t>(p[1]), static_cast<int8_t>(p[2])});
                });
                return;
            case CS::iecmsGray8:
                // backwards: one grey byte becomes three, so an in-place row is not overwritten early
                for (size_t x = w; x-- > 0;) d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = s[x];
                return;
            case CS::iecmsRGB48:  // little-endian: the high byte is the second
                ToBGR<6>(s, d, ImageWidth, [](const uint8_t* p, TRGB& c) { c = TRGB{p[5], p[3], p[1]}; });
                return;
            case CS::iecmsRGB48_SE:
                // Here the high byte comes first; the low byte is dropped, so 12 34 (hex) becomes
                // 12.
                ToBGR<6>(s, d, ImageWidth, [](const uint8_t* p, TRGB& c) { c = TRGB{p[4], p[2], p[0]}; });
                return;
            case CS::iecmsYCBCR:
                ToBGR<3>(s, d, ImageWidth, [](const uint8_t* p, TRGB& c) { IEYCbCrToRGB(c, p[0], p[1], p[2]); });
                return;
        }
        return;
    }
    // From here on the source must be BGR; a pair such as CMYK to Gray8 is not routed through BGR.
    if (InputColorSpace != CS::iecmsBGR) return;
    switch (OutputColorSpace) {
        case CS::iecmsCMYK:
            for (size_t x = w; x-- > 0;) {  // backwards: each pixel grows from 3 to 4 bytes
                // The pixel is loaded before its four bytes are written. Those start at 4x, beyond
                // the unread pixels, which end at 3x - 1.
                const TCMYK c = IERGBToCMYKPixel(LoadRGB(s + 3 * x));
                std::memcpy(d + 4 * x, &c, 4);
            }
            return;
        case CS::iecmsCIELab:
            for (size_t x = 0; x < w; ++x) {
                const TCIELab lab = IERGBToCIELab(LoadRGB(s + 3 * x));
                d[3 * x] = lab.l;
                d[3 * x + 1] = static_cast<uint8_t>(lab.a);
                d[3 * x + 2] = static_cast<uint8_t>(lab.b);
            }
            return;
        case CS::iecmsGray8: {
            const auto* settings = GlobalSettingsInstance();
            for (size_t x = 0; x < w; ++x) {
                const TRGB c = LoadRGB(s + 3 * x);
                // The coefficients are percentages: with 20, 70 and 10, red 100, green 50 and blue
                // 30 give (2000 + 3500 + 300) / 100 = 58. They must not add up to more than 100,
                // or bright pixels would exceed a byte.
                d[x] = static_cast<uint8_t>((c.r * settings->RedToGrayCoef + c.g * settings->GreenToGrayCoef +
                                             c.b * settings->BlueToGrayCoef) /
                                            100);
            }
            return;
        }
        default: return;
    }
}

} // namespace imaging
