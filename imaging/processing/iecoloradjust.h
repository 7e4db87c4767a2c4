#pragma once
// Point operations on a rectangle of an image: each pixel changes from its own value and a few
// image-wide figures (hue, saturation, lightness, contrast, thresholds, channel offsets, negative,
// grey, merging, colour casts, HSV range matching, bump mapping), and the HSL and HSV conversions
// they share with blending and colourising.
//
// The rectangle routines work on columns x1 .. min(x2, width) - 1 and rows y1 .. min(y2, height) - 1
// of a 24-bit image (IENegativeRect: any format) and leave other formats alone. After each row y,
// when OnProgress is set, they report Trunc((y - y1 + 1) x 100 / (n - 1 + 0.5)), n being the number
// of rows: so the last row reports a little above 100 and a one-row rectangle reports 200.
#include <array>
#include <cstdint>

#include "imaging/container/iebase.h"

namespace imaging {

class TIEBitmap;

// ---- Colour spaces --------------------------------------------------------------------------------

// H, S and L in 0..1 (H a full turn).
void IERGBToHSL(double& H, double& S, double& L, TRGB rgb);
// H is wrapped once into 0..1, S and L are clamped to 0..1.
TRGB IEHSLToRGB(double H, double S, double L);
// Integer scale: H 0..359 degrees, S and V 0..99. Black and greys give S 0 and H 0.
void IERGBToHSV(int32_t& H, int32_t& S, int32_t& V, TRGB rgb);
// H is brought into 0..359 (one turn added or taken away is enough for an offset of up to a turn),
// S and V are clamped to 0..99.
void IEHSVToRGB(TRGB& rgb, int32_t H, int32_t S, int32_t V);

// Inverts every bit of Len bytes (nothing for Len <= 0).
void IEInvertBytes(uint8_t* Buf, int32_t Len);
// Inverts every bit of every row, two bytes at a time (an odd last byte of a row stays).
void IEInvertBitmapBits(TIEBitmap* Bitmap);

// ---- Channel maps ---------------------------------------------------------------------------------

// One 256-entry map per channel, applied as red = r[red], green = g[green], blue = b[blue].
struct TIEChannelTables {
    std::array<uint8_t, 256> r{}, g{}, b{};
};

// Stretches each channel away from (vv > 0) or toward (vv < 0) its mean: factor vv / 10 + 1 for
// vv >= 0, else 1 - sqrt(-vv) / 10; entry i = clamp(Round((i - mean) x factor + mean)).
TIEChannelTables IEContrastTables(double vv, int32_t MeanR, int32_t MeanG, int32_t MeanB);
// Per channel, a value <= DownLimit's becomes DownVal's; then a value > UpLimit's becomes UpVal's.
TIEChannelTables IEThresholdTables(TRGB DownLimit, TRGB UpLimit, TRGB DownVal, TRGB UpVal);
// entry i = clamp(Trunc((255 - i) / f1 + i)), then Trunc(value / f2) when above LoThreshold, with
// f1 = 255 / LoThreshold and f2 = 255 / HiThreshold (255.0 for a threshold of 0). Channels not
// chosen map to themselves.
TIEChannelTables IEThreshold2Tables(int32_t LoThreshold, int32_t HiThreshold, bool Red, bool Green, bool Blue);
// entry i = clamp(i + offset).
TIEChannelTables IEIntensityTables(int32_t r, int32_t g, int32_t b);

// ---- Rectangle operations ---------------------------------------------------------------------------

void IEApplyChannelTables(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                          const TIEChannelTables& Tables, const TIEProgressEvent& OnProgress, void* Sender);
// Offsets in degrees (hue) and percent (saturation, lightness).
void IEHSLvarRect(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t oHue, int32_t oSat,
                  int32_t oLum, const TIEProgressEvent& OnProgress, void* Sender);
// Offsets on the integer HSV scale.
void IEHSVvarRect(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t oHue, int32_t oSat,
                  int32_t oVal, const TIEProgressEvent& OnProgress, void* Sender);
// Every format: each channel becomes its maximum minus itself (1.0 - v for floating-point grey);
// CMYK and CIELab pixels are inverted in RGB; the fourth byte of ie32RGB stays. A palette image has
// its palette inverted instead, whatever the rectangle.
void IENegativeRect(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                    const TIEProgressEvent& OnProgress, void* Sender);
// The grey level with the library's grey weights, into all three channels.
void IEConvertToGrayRect(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                         const TIEProgressEvent& OnProgress, void* Sender);
// Other (24-bit) is scaled by nearest pixel to the rectangle's size; each channel becomes
// clamp(Round(own x pcf / 100 + other x (100 - pcf) / 100)).
void IEMergeRect(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TIEBitmap* Other, int32_t pcf,
                 const TIEProgressEvent& OnProgress, void* Sender);
// A pixel whose channels each lie between BeginColor's and EndColor's (inclusive) becomes CastColor.
void IECastColorRangeRect(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TRGB BeginColor,
                          TRGB EndColor, TRGB CastColor, const TIEProgressEvent& OnProgress, void* Sender);
// The number of pixels whose HSV lies in the ranges (inclusive); matching pixels become MatchColor
// when ColorizeMatched, the others NonMatchColor when ColorizeNonMatched.
int32_t IEMatchHSVRangeRect(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t HueBegin,
                            int32_t HueEnd, int32_t SatBegin, int32_t SatEnd, int32_t ValBegin, int32_t ValEnd,
                            bool ColorizeMatched, TRGB MatchColor, bool ColorizeNonMatched, TRGB NonMatchColor,
                            const TIEProgressEvent& OnProgress, void* Sender);
// Lights the relief of the grey levels with a round spot centred on (LightX, LightY) and of radius
// (LampX, LampY) in Color; pcf is the percentage of the original kept. Nothing when LampX or LampY
// is 0.
void IEBumpMapRect(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t LightX, int32_t LightY,
                   int32_t LampX, int32_t LampY, int32_t pcf, TRGB Color, const TIEProgressEvent& OnProgress,
                   void* Sender);

// The light spot of bump mapping: entry [u x 256 + v] = the low byte of Trunc(w x 256), with
// w = 1 - the distance of (u, v) from (128, 128) in units of 128 (0 beyond it); the centre, where
// 256 would not fit, takes the mean of its two diagonal neighbours.
std::array<uint8_t, 65536> IEBumpLightTable();

} // namespace imaging
