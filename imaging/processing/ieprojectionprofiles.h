#pragma once
// Projection profiles: the brightness summed over every column and every row of an area, the
// measure of text lines and columns on scanned pages.
#include <cstdint>
#include <vector>

#include "imaging/container/iebase.h"

namespace imaging {

class TIEBitmap;

// Columns x1 .. x2 - 1 and rows y1 .. y2 - 1 (x2 and y2 limited to the image): for ie24RGB the
// grey levels (IERGBToGray), for ie1g the white pixels, summed into ColumnSums (one entry per
// column) and RowSums (one per row). Each profile is then scaled so that its largest entry becomes
// its scale (Trunc(v / largest x scale)); an all-zero profile stays so. Other formats give empty
// profiles. Progress Trunc(100 / (rows - 0.5) x rows done) per row when a handler is given.
void IEProjectionProfiles(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                          std::vector<int32_t>& ColumnSums, std::vector<int32_t>& RowSums, int32_t ColumnScale,
                          int32_t RowScale, void* Sender, const TIEProgressEvent& OnProgress);

// The sum of the squared differences between neighbouring entries: large where text lines
// alternate with gaps across the profile.
int64_t IEProfileVariation(const std::vector<int32_t>& Profile);

} // namespace imaging
