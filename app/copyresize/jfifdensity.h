#pragma once
// The density of a JPEG's JFIF header (its unit and horizontal and vertical values) states the
// picture's resolution or, without a unit, its pixels' aspect. A JPEG copy of a JPEG states them as
// its source did, number for number: the writer's own header comes from the resolution in dots per
// inch, which rounds, and takes an Exif block's resolution where the header stated none.
#include <cstdint>
#include <span>
#include <vector>

namespace app {

// Gives Copy's JFIF header the density of Source's. Nothing happens when either is not a JPEG file
// with a JFIF header before its first scan.
void KeepJfifDensity(std::span<const uint8_t> Source, std::vector<uint8_t>& Copy);

} // namespace app
