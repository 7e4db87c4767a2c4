#pragma once
// Gamma correction of chosen colour channels through a lookup table, 8 and 16 bits per channel.
#include <array>
#include <cstdint>
#include <vector>

#include "imaging/container/iebase.h"

namespace imaging {

class TIEBitmap;

enum class TIEChannel : uint8_t { iecRed, iecGreen, iecBlue };
using TIEChannels = TIEEnumSet<TIEChannel, uint8_t>;

// t[i] = Round(Power(i / max, 1 / Gamma) x max), halves to even, clamped; Gamma above 0.
std::array<uint8_t, 256> IEGammaTable8(double Gamma);
std::vector<uint16_t> IEGammaTable16(double Gamma);

// Every pixel of an ie24RGB / ie48RGB picture; nothing for a Gamma of 0 or less. Progress
// Trunc(y x 100 / H) after each row y.
void IEGammaCorrect24(TIEBitmap* Bitmap, double Gamma, TIEChannels Channel, const TProgressRec& Progress);
void IEGammaCorrect48(TIEBitmap* Bitmap, double Gamma, TIEChannels Channel, const TProgressRec& Progress);

} // namespace imaging
