#pragma once
// Brightness profiles of rows and columns (used to find text lines and columns on a page).
#include <cstdint>
#include <span>

#include "imaging/container/iebase.h"

namespace imaging {

class TIEBitmap;

// Over columns x1 .. min(x2, W) - 1 and rows y1 .. min(y2, H) - 1: VertHist[i] the sum of the grey
// levels (ie24RGB) or of the set bits (ie1g) of the area's row i, HorizHist[j] that of column j,
// each then scaled so that its largest entry becomes norm_vert / norm_horiz (Trunc). Entries
// beyond a span's size are not written; other formats write nothing.
void IEDensityHistogram(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                        std::span<int32_t> VertHist, std::span<int32_t> HorizHist, int32_t norm_vert,
                        int32_t norm_horiz, const TProgressRec& Progress);

} // namespace imaging
