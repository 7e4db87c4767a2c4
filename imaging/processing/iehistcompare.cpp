/*
 * Scores how alike two histograms are as 1 minus a distance, taken from the grey counts or
 * averaged over red, green and blue. IECompareHistograms limits both histograms to their common
 * length and hands Distance a small lambda that picks the channel, so one template serves all
 * four. Equal counts give distance 0 for RMSE and Hamming, while a covariance has no upper bound,
 * so a result in that mode can be negative.
 */
#include "imaging/processing/iehistcompare.h"

#include <algorithm>
#include <cmath>

namespace imaging {

namespace {

// The distance of one channel (Count picks it out of an entry) over the first n levels.
template <typename Count>
double Distance(const TIEHistogram& h1, const TIEHistogram& h2, size_t n, TIECmpMode mode, Count count) {
    if (n == 0) return 0;
    switch (mode) {
        case TIECmpMode::iecmpRMSE: {
            unsigned __int128 squares = 0;  // exact for any counts
            uint32_t lowest = count(h1[0]), highest = lowest;
            for (size_t i = 0; i < n; ++i) {
                const uint32_t a = count(h1[i]), b = count(h2[i]);
                // The larger minus the smaller, because an unsigned difference would wrap.
                const uint64_t d = a > b ? a - b : b - a;
                squares += (unsigned __int128)d * d;
                lowest = std::min({lowest, a, b});
                highest = std::max({highest, a, b});
            }
            // Counts all equal: the histograms are the same and the distance is 0, not 0 / 0.
            if (highest == lowest) return 0;
            // Counts {0, 4} against {0, 2} give squares 4 over n = 2, so 1.414 divided by the
            // range 4, which is 0.354.
            return std::sqrt(double(squares) / double(n)) / double(highest - lowest);
        }
        case TIECmpMode::iecmpHamming: {
            size_t differing = 0;
            for (size_t i = 0; i < n; ++i) differing += count(h1[i]) != count(h2[i]) ? 1 : 0;
            return double(differing) / double(n);
        }
        case TIECmpMode::iecmpCovariance: {
            double mean1 = 0, mean2 = 0;
            for (size_t i = 0; i < n; ++i) {
                mean1 += count(h1[i]);
                mean2 += count(h2[i]);
            }
            mean1 /= double(n);
            mean2 /= double(n);
            double covariance = 0;
            // A running mean of the products, so the divisor is n: {1, 3} and {2, 6} give 2.
            for (size_t i = 0; i < n; ++i)
                covariance += ((count(h1[i]) - mean1) * (count(h2[i]) - mean2) - covariance) / double(i + 1);
            return covariance;
        }
    }
    return 0;
}

} // namespace

double IECompareHistograms(const TIEHistogram& First, const TIEHistogram& Second, TIECmpMode Mode, bool GrayScale) {
    const size_t n = std::min(First.size(), Second.size());
    const auto distance = [&](auto count) { return Distance(First, Second, n, Mode, count); };
    if (GrayScale) return 1 - distance([](const THistogramItem& e) { return e.Gray; });
    return 1 - (distance([](const THistogramItem& e) { return e.R; }) + distance([](const THistogramItem& e) { return e.G; }) +
                distance([](const THistogramItem& e) { return e.B; })) /
                   3;
}

} // namespace imaging
