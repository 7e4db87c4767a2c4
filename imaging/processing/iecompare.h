#pragma once
// Comparisons of two ie24RGB pictures: per-channel error statistics of two pictures of one size,
// and a similarity score of grey levels over their common area with an optional difference map.
#include <cstdint>

namespace imaging {

class TIEBitmap;

// Each statistic's smallest and largest value over the three channels.
struct TIEImageEqualityStats {
    double psnr_min = 1e9, psnr_max = 0;
    double mse_min = 1e9, mse_max = 0;
    double rmse_min = 1e9, rmse_max = 0;
    double pae_min = 1e9, pae_max = 0;  // peak absolute error
    double mae_min = 1e9, mae_max = 0;  // mean absolute error
};

// Both ie24RGB of the same size (the caller checks). True when every channel is identical. The
// PSNR of an identical channel counts as 0.
bool IEImageEquality(TIEBitmap* First, TIEBitmap* Second, TIEImageEqualityStats& Stats);

// 1 - (mean grey difference / 255) over the common area: 1 for equal grey levels, 0 when every
// pixel differs by 255. 0 when either picture is not ie24RGB or the common area is empty. An ie8g
// or ie8p DiffBitmap (others are ignored) is reallocated to the area and receives the differences.
double IECompareImages(TIEBitmap* First, TIEBitmap* Second, TIEBitmap* DiffBitmap);

} // namespace imaging
