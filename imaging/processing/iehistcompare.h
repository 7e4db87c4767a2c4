#pragma once
// How alike two pictures' histograms are.
#include <cstdint>

#include "imaging/processing/iehistogram.h"

namespace imaging {

// iecmpRMSE: the root mean square of the count differences over the range of the counts;
// iecmpHamming: the share of levels whose counts differ; iecmpCovariance: the counts' covariance.
enum class TIECmpMode : uint8_t { iecmpRMSE, iecmpHamming, iecmpCovariance };

// 1 - the distance of the grey counts (GrayScale), else 1 - the mean of the red, green and blue
// distances, over the levels both histograms have. Histograms whose counts are all equal have
// RMSE distance 0; with no level in common every distance is 0.
double IECompareHistograms(const TIEHistogram& First, const TIEHistogram& Second, TIECmpMode Mode, bool GrayScale);

} // namespace imaging
