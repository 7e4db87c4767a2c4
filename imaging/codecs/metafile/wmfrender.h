#pragma once
// Windows metafiles (WMF) drawn by libwmf. The library is old C code that trusts its input, so it
// only ever runs in the decoder helper (childprocess.h): a damaged file fails its own load, never the
// caller's process.
#include <cstdint>
#include <vector>

namespace imaging {

// The picture's size in pixels at Dpi (the placeable header's frame, else the drawing's extent);
// false when the library does not take the data.
bool IEWMFSize(const std::vector<uint8_t>& Data, int32_t Dpi, int32_t& Width, int32_t& Height);
// Draws the picture stretched over Width x Height pixels of Canvas (rows of 0x00RRGGBB, top row
// first); what nothing covers keeps its value. False, Canvas unchanged, when the drawing failed.
bool IEDrawWMF(const std::vector<uint8_t>& Data, uint32_t* Canvas, int32_t Width, int32_t Height);

} // namespace imaging
