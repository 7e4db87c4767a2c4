#pragma once
// Black and white by a grey threshold, and the grey histogram it is computed from.
#include <array>
#include <cstdint>

#include "imaging/container/iebase.h"

namespace imaging {

class TIEBitmap;

using TIEGrayHistogram = std::array<int32_t, 256>;

// Thresholds with a meaning of their own.
inline constexpr int32_t kIEThresholdAverage = -1;         // the grey level of the image's mean colour
inline constexpr int32_t kIEThresholdMaximumEntropy = -2;  // the maximum-entropy grey level

// Writes the black-and-white version of Source into Target, which the caller has allocated as an
// ie1g image of Source's size: a pixel becomes white (bit set) when its grey level is at or above
// Threshold. Any other negative value is used as it is, so every pixel turns white; so does a
// uniform image under -2, whose entropy has no maximum (the threshold then stays -2). A 1-bit Source
// is copied as it is. Bits of the row padding are not touched. Progress after each row.
// Raises EIEException when Target is not an ie1g image of Source's size.
void IEThresholdToBW(TIEBitmap* Source, TIEBitmap* Target, int32_t Threshold, TProgressRec& Progress);

// Clears Hist and counts every pixel in the bin of its grey level. Values outside the range of the
// format (ie32f outside 0..1, grey weights that sum above 100) land in bin 0 or 255.
void IECalcGrayHistogram(TIEBitmap* Bitmap, TIEGrayHistogram& Hist);

} // namespace imaging
