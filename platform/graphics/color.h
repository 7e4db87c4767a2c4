#pragma once
// Colour numbers of the graphics layer: 0x00BBGGRR (red in the low byte). A number with the high
// byte 0xFF names a system colour by its index in the low byte (0xFF00000F is the button face).
#include <cstdint>

namespace platform {

using TColor = uint32_t;

// The colour a system colour stands for; any other number is returned as it is. There is no desktop
// theme to ask, so system colours resolve to the common light desktop scheme.
TColor ColorToRGB(TColor Color);

} // namespace platform
