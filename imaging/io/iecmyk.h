#pragma once
// Conversion between RGB and the library's CMYK, whose bytes are stored inverted (255 = no ink).
//
// When the settings' UseCMYKProfile is on, both directions go through the built-in CMYK press profile
// and the sRGB profile (transforms made once per process, usable from any thread); otherwise, or when
// the profile cannot be opened, through the plain formulas given below.
#include "imaging/container/iebase.h"

#include <cstdint>

namespace imaging {

class TIEICC;

// Makes the two process-wide profiles and their transforms (CMYK to sRGB, sRGB to CMYK) on the first
// call; the answer of that first call, whether the CMYK profile could be opened, is kept.
bool IEPrepareCMYKProfiles();

// Without the profile: red = c x k div 255, green = m x k div 255, blue = y x k div 255, on the stored
// bytes.
void IECMYKToRGBPixel(TCMYK CMYK, TRGB& RGB);
// Without the profile: K = max(R, G, B); C = R x 255 div K and so on; black (K = 0) gives C = M = Y = 255,
// K = 0.
TCMYK IERGBToCMYKPixel(TRGB RGB);

// Count pixels through the CMYK-to-RGB transform already prepared in ICC (InitTransform with iecmsCMYK
// and iecmsBGR); nothing is written when it has none. Without Weights the results are stored; with
// Weights (one per pixel) each destination byte d becomes d + ((result - d) x weight) shr 18, so 0
// keeps it and 262144 replaces it.
void IECMYKToRGBRowICC(const TCMYK* Src, TRGB* Dst, int32_t Count, const TIEICC& ICC, const int32_t* Weights);
// Count pixels through the built-in profile, as IECMYKToRGBRowICC, or by the formula of IECMYKToRGBPixel,
// blended by the weights in the same way.
void IECMYKToRGBRow(const TCMYK* Src, TRGB* Dst, int32_t Count, const int32_t* Weights);

} // namespace imaging
