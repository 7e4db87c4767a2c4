#pragma once
// The colour profiles built into the library, compiled in from imaging/io/profiles (see the README
// there for their origin and licence).
#include <cstdint>
#include <span>

namespace imaging {

// An output-class CMYK press profile (connection space Lab).
extern const std::span<const uint8_t> IEBuiltinCMYKProfile;
// A display-class RGB profile with the Adobe RGB (1998) primaries (connection space XYZ).
extern const std::span<const uint8_t> IEBuiltinAdobeRGBProfile;

} // namespace imaging
