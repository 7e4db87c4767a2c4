#pragma once
// Removing one field of an interlaced video frame, and the measure that tells whether a picture
// looks interlaced at all.
#include <cstdint>

namespace imaging {

class TIEBitmap;

// iedDiscard drops the field of the even rows; iedIntelliMerge does so only when the picture looks
// interlaced, and beeps otherwise.
enum class TIEDeinterlaceMode : uint8_t { iedDiscard, iedIntelliMerge };

// Working from the bottom, every second row (height - 2, height - 4, ..., down to row 1 or 2)
// becomes a copy of the row below it; rows 0 and, for an even height, 1 are kept. ie24RGB.
void IEDeinterlaceDiscard(TIEBitmap* Bitmap);

// The sum over the row pairs (0, 1), (2, 3), ... below height - 2 of the grey differences of each
// column, divided by width x height. Above IEInterlacedDifference the picture counts as
// interlaced. 0 for an empty picture. ie24RGB.
double IEInterlaceDifference(TIEBitmap* Bitmap);
inline constexpr double IEInterlacedDifference = 5;

} // namespace imaging
