#pragma once
// Spatial filters over a rectangle of an ie24RGB image: a free-sized kernel of reals computed in
// row bands on worker threads, and the 3 x 3 integer filter of the presets computed through
// lookup tables. Both read the original pixels only: results are copied back at the end.
// Edge pixels repeat (reads are clamped to the image, not to the rectangle).
#include <cstdint>
#include <span>

#include "imaging/container/iebase.h"
#include "imaging/processing/iefilterpresets.h"

namespace imaging {

class TIEBitmap;
class TIEMask;

// Columns x1 .. x2-1, rows y1 .. y2-1. Kernel holds KernelHeight rows of KernelWidth entries (both
// odd); each channel becomes clamp(Round(sum x Factor)). Nothing for Factor 0 or another format.
// Thread 0 reports Trunc(y x 100 / (its last row - its first row)), 100 for a one-row band.
void IEConvolve(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, std::span<const double> Kernel,
                int32_t KernelWidth, int32_t KernelHeight, double Factor, const TIEProgressEvent& OnProgress,
                void* Sender);

// Each channel becomes clamp(|sum| div Divisor) (Divisor 0 acts as 1); row progress.
void IEApplyGraphFilter(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                        const TGraphFilter& Filter, const TIEProgressEvent& OnProgress, void* Sender);

// For each channel of an ie24RGB image (b, g, r order), the mean of its non-zero values over the
// whole image; a channel without one gives NaN (0 / 0).
void IECalcChannelMeans(TIEBitmap* Bitmap, double Means[3]);

// Over columns x1 .. x2-1 and rows y1 .. y2-1, counting only pixels set in a non-empty Mask (tested
// at (x + Mask left, y + Mask top)): the mean colour (channels truncated; black when nothing is
// counted) and the mean of the three channels' standard deviations from the channel means of
// IECalcChannelMeans (0 when nothing is counted; a NaN mean counts as 0).
TRGB IECalcAverageRGB(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TIEMask* Mask);
double IECalcStdDev(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TIEMask* Mask);

} // namespace imaging
