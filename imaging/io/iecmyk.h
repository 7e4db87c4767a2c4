#pragma once
// Conversion of single pixels between RGB and the library's CMYK, whose bytes are stored inverted
// (255 = no ink).
//
// Conversion through a CMYK colour profile, when the settings ask for it and a profile is available,
// belongs to the colour-management code; until the library holds such a profile, both directions use
// the plain formulas below, which is also what they fall back to when the profile cannot be opened.
#include "imaging/container/iebase.h"

namespace imaging {

// red = c x k div 255, green = m x k div 255, blue = y x k div 255, on the stored bytes.
void IECMYKToRGBPixel(TCMYK CMYK, TRGB& RGB);
// K = max(R, G, B); C = R x 255 div K and so on; black (K = 0) gives C = M = Y = 255, K = 0.
TCMYK IERGBToCMYKPixel(TRGB RGB);

} // namespace imaging
