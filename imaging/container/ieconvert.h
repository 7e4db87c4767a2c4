#pragma once
// Numeric conversions of the image library: powers, fractions for rational fields, GPS degrees,
// TIFF field sizes and full-range YCbCr.
#include <cstdint>
#include <string>
#include <string_view>

#include "imaging/container/iebase.h"

namespace imaging {

// Integral exponents below 2^31 in magnitude by repeated squaring (0 ^ 0 = 1), others as
// 2 ^ (Exponent * log2(Base)), with 0 for Base 0.
double IEPower(double Base, double Exponent);

// Value as Numerator / Denominator by continued fractions, to within Precision while both fit in 32
// bits. Below 1e-19 gives sign / 999,999,999; a magnitude beyond 32 bits gives sign * 999,999,999 / 1;
// NaN gives 0 / 1.
void IEFloatToRational(int32_t& Numerator, int32_t& Denominator, double Value, double Precision);

// Degrees + Minutes / 60 + Seconds / 3600, negative when Ref is exactly "W" or "S".
double IEDMSToDegrees(std::string_view Ref, double Degrees, double Minutes, double Seconds);
// Ref is the second letter of RefPair (e.g. "SN") for Value >= 0, else the first.
void IEDegreesToDMS(std::string_view RefPair, double Value, double& Degrees, double& Minutes, double& Seconds,
                    std::string& Ref);

// Bytes of one value of a TIFF field type (1..18); 0 for any other type.
int32_t IETIFFTypeSize(int32_t Type);

// Full-range YCbCr: each result truncated toward zero and clamped to 0..255.
void IERGBToYCbCr(TRGB Color, int32_t& Y, int32_t& Cb, int32_t& Cr);
void IEYCbCrToRGB(TRGB& Color, int32_t Y, int32_t Cb, int32_t Cr);

} // namespace imaging
