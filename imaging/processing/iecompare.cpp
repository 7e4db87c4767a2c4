// Picture comparisons: error statistics and the grey-level similarity score.
#include "imaging/processing/iecompare.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "imaging/container/iebitmap.h"
#include "imaging/processing/iepixmath.h"

namespace imaging {

// Makes one full pass over both pictures per channel. Width and height come from First alone and
// Second is read to the same extent, so a smaller Second would be read out of bounds.
bool IEImageEquality(TIEBitmap* First, TIEBitmap* Second, TIEImageEqualityStats& Stats) {
    // The extremes below only ever widen, so a reused struct would otherwise keep values from an
    // earlier call.
    Stats = TIEImageEqualityStats{};
    const int32_t w = First->GetWidth(), h = First->GetHeight();
    const double count = static_cast<double>(w) * h;
    bool identical = true;
    std::vector<uint8_t> row;
    for (int c = 0; c < 3; ++c) {  // memory order: b, g, r
        int64_t s1 = 0, s2 = 0;
        int32_t peak = 0;
        for (int32_t y = 0; y < h; ++y) {
            // A copy of the first row: a file-held picture keeps only its last row mapped, and the
            // two pictures may be one.
            const uint8_t* first = First->GetScanLine(y);
            row.assign(first, first + 3 * static_cast<size_t>(w));
            const uint8_t* a = row.data();
            const uint8_t* b = Second->GetRow(y);
            for (int32_t x = 0; x < w; ++x) {
                const int32_t d = int32_t{b[3 * x + c]} - a[3 * x + c];
                s1 += std::abs(d);
                // Squares reach 65025, so a 32-bit sum could overflow after about 33,000 pixels of
                // full difference.
                s2 += int64_t{d} * d;
                peak = std::max(peak, std::abs(d));
            }
            Second->FreeRow(y);
        }
        const double mae = count > 0 ? static_cast<double>(s1) / count : 0;
        const double mse = count > 0 ? static_cast<double>(s2) / count : 0;
        const double rmse = std::sqrt(mse);
        // A zero mse would divide by zero here. With every sample off by 5, mse is 25, rmse 5 and
        // psnr 20 x log10(51), about 34.15.
        const double psnr = mse != 0 ? 20 * std::log10(255 / rmse) : 0;
        // Two separate tests, not an else: the first channel has to be able to set both the
        // minimum and the maximum.
        const auto update = [](double v, double& mn, double& mx) {
            if (v < mn) mn = v;
            if (v > mx) mx = v;
        };
        update(psnr, Stats.psnr_min, Stats.psnr_max);
        update(mse, Stats.mse_min, Stats.mse_max);
        update(rmse, Stats.rmse_min, Stats.rmse_max);
        update(peak, Stats.pae_min, Stats.pae_max);
        update(mae, Stats.mae_min, Stats.mae_max);
        if (peak != 0) identical = false;
    }
    return identical;
}

double IECompareImages(TIEBitmap* First, TIEBitmap* Second, TIEBitmap* DiffBitmap) {
    if (First->GetPixelFormat() != TIEPixelFormat::ie24RGB || Second->GetPixelFormat() != TIEPixelFormat::ie24RGB)
        return 0;
    const int32_t w = std::min(First->GetWidth(), Second->GetWidth());
    const int32_t h = std::min(First->GetHeight(), Second->GetHeight());
    if (w <= 0 || h <= 0) return 0;  // nothing in common: no similarity to speak of
    // An accepted map is 8-bit, so it cannot be one of the two ie24RGB inputs, and reallocating it
    // leaves them intact.
    if (DiffBitmap != nullptr && DiffBitmap->GetPixelFormat() != TIEPixelFormat::ie8g &&
        DiffBitmap->GetPixelFormat() != TIEPixelFormat::ie8p)
        DiffBitmap = nullptr;
    if (DiffBitmap != nullptr) {
        // A failed allocation only drops the map; the score is still computed.
        if (!DiffBitmap->Allocate(w, h, DiffBitmap->GetPixelFormat())) DiffBitmap = nullptr;
        else DiffBitmap->Fill(255);
    }
    double sum = 0;
    std::vector<TRGB> row(static_cast<size_t>(w));
    for (int32_t y = 0; y < h; ++y) {
        // A copy, as above; the difference map is fetched last for the same reason.
        const TRGB* first = reinterpret_cast<const TRGB*>(First->GetScanLine(y));
        std::copy(first, first + w, row.begin());
        const TRGB* a = row.data();
        const TRGB* b = reinterpret_cast<const TRGB*>(Second->GetRow(y));
        uint8_t* diff = DiffBitmap != nullptr ? DiffBitmap->GetRow(y) : nullptr;
        for (int32_t x = 0; x < w; ++x) {
            // Only grey levels count: two different colours of equal grey add nothing, so a score
            // of 1 does not prove identical pixels.
            const int32_t d = std::abs(IERGBToGrayByte(a[x]) - IERGBToGrayByte(b[x]));
            sum += d / 255.0;
            if (diff != nullptr) diff[x] = static_cast<uint8_t>(d);
        }
        Second->FreeRow(y);
        if (diff != nullptr) DiffBitmap->FreeRow(y);
    }
    // Two pixels with differences 0 and 51 give a sum of 0.2 and a score of 1 - 0.2 / 2 = 0.9. The
    // early return for an empty area keeps the divisor above zero.
    return 1 - sum / (static_cast<double>(w) * h);
}

} // namespace imaging
