#pragma once
// Tone operations on a whole 24-bit image (blue, green, red bytes): the one-pass brightness,
// contrast and saturation of the viewer's effects panel, contrast about a mid-point, a triangular
// intensity boost, saturation, tint rotation and the histogram equalisations of value and
// saturation, with the byte-scale HSV conversions they use, and the colour-temperature scaling.
//
// Every routine leaves images of other formats alone and, after each row y, reports
// Trunc(100 x y / height) when OnProgress is set (the saturation pass scales and offsets it).
#include <array>
#include <cstdint>

#include "imaging/container/iebase.h"

namespace imaging {

class TIEBitmap;

// ---- Byte-scale HSV (H 0..359, S and V 0..255, integer divisions) ----------------------------
void IERGBToHSVByte(uint8_t R, uint8_t G, uint8_t B, uint16_t& H, uint16_t& S, uint16_t& V);
// H 360 counts as 0; a hue above 360 leaves the outputs untouched.
void IEHSVByteToRGB(uint16_t H, uint16_t S, uint16_t V, uint8_t& R, uint8_t& G, uint8_t& B);

// ---- Brightness, contrast and saturation in one pass -----------------------------------------
// Each of the three is meant for -100..100 (0 = unchanged) but any value is taken: a contrast
// beyond +-100 inverts the tone curve, a saturation below -100 inverts the colours around grey.
// Saturation works on the input values, then brightness, then contrast (pivot 170).
struct TIEBrightnessContrastSaturation {
    std::array<uint8_t, 256> Tone{};       // brightness then contrast, by the saturated value
    std::array<int16_t, 256> Weight{};     // the saturation weight of a channel value
    std::array<int32_t, 768> GreyPart{};   // by the sum of the three channels
    TIEBrightnessContrastSaturation(int32_t Brightness, int32_t Contrast, int32_t Saturation);
    TRGB Apply(TRGB p) const;
};
void IEAdjustBrightnessContrastSaturation(TIEBitmap* Bitmap, int32_t Brightness, int32_t Contrast, int32_t Saturation,
                                          const TIEProgressEvent& OnProgress, void* Sender);

// ---- Contrast and intensity --------------------------------------------------------------------
// Histogram equalisation of V softened by the exponent Amount (1 = plain equalisation).
void IEContrast2(TIEBitmap* Bitmap, double Amount, const TIEProgressEvent& OnProgress, void* Sender);
// The same on S and V at once, with their own exponents.
void IEAdjustLumSatHistogram(TIEBitmap* Bitmap, double Saturation, double Luminance,
                             const TIEProgressEvent& OnProgress, void* Sender);
// Change (-255..255, 0 = nothing) stretches the chosen channels about Midpoint + 100 (-100..100).
void IEContrast3(TIEBitmap* Bitmap, int32_t Change, int32_t Midpoint, bool DoRed, bool DoGreen, bool DoBlue,
                 const TIEProgressEvent& OnProgress, void* Sender);
// Raises the levels LoLimit..HiLimit by up to Change, most at their middle; with UseAverageRGB by
// the boost of each pixel's channel mean. Levels outside 0..255 are not in the table.
void IEIntensity(TIEBitmap* Bitmap, int32_t LoLimit, int32_t HiLimit, int32_t Change, bool UseAverageRGB, bool DoRed,
                 bool DoGreen, bool DoBlue, const TIEProgressEvent& OnProgress, void* Sender);

// ---- Saturation and tint -----------------------------------------------------------------------
// Amount in percent (-100 grey, 0 unchanged). Progress is Offset + Trunc(100 x y / height x Scale).
void IEAdjustSaturationPass(TIEBitmap* Bitmap, int32_t Amount, double Scale, int32_t Offset,
                            const TIEProgressEvent& OnProgress, void* Sender);
// Which pixels a tint rotation leaves alone.
struct TIETintExclusion {
    enum class Kind { None, Range, Exact } What = Kind::None;
    TRGB Start{}, End{};  // Range: every channel within Start..End (inclusive); Exact: Start only
};
// Rotates the colour-difference plane by Amount degrees. Not an identity at 0: Y, U and V are
// rounded separately.
void IEAdjustTint(TIEBitmap* Bitmap, int32_t Amount, const TIETintExclusion& Exclude,
                  const TIEProgressEvent& OnProgress, void* Sender);

// ---- Colour temperature ------------------------------------------------------------------------
// Scales each channel of columns x1..min(x2, width) - 1 and rows y1..min(y2, height) - 1 by the
// black-body colour of Temperature (limited to 1000..40000 K): 6500 K leaves white near white.
// Progress is Trunc(100 x y / (last row - y1)), only when it changes; 100 for a single row.
void IEAdjustTemperature(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t Temperature,
                         const TIEProgressEvent& OnProgress, void* Sender);

} // namespace imaging
