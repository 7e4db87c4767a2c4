#pragma once
// Rotation of images.
#include <cstdint>

namespace imaging {

// Quality of a rotation: none takes the nearest pixel (and is exact for multiples of 90 degrees).
enum class TIEAntialiasMode : uint8_t { ierNone, ierFast, ierBilinear, ierBicubic };

} // namespace imaging
