// Row and column brightness profiles.
#include "imaging/processing/iedensity.h"

#include <algorithm>
#include <vector>

#include "imaging/container/iebitmap.h"
#include "imaging/processing/iepixmath.h"

namespace imaging {

namespace {

// Scales every value so that the largest becomes norm; the first `out.size()` land in out.
void NormaliseInto(const std::vector<int64_t>& values, int32_t norm, std::span<int32_t> out) {
    // The maximum is taken over all values, including those that do not fit in out, so a short
    // span is scaled like a full one.
    const int64_t largest = values.empty() ? 0 : *std::max_element(values.begin(), values.end());
    const size_t n = std::min(values.size(), out.size());
    // With a largest value of 200 and norm 100, 50 becomes 25. A largest value of 0 skips the
    // division and the zeros are copied.
    for (size_t i = 0; i < n; ++i)
        out[i] = largest != 0 ? static_cast<int32_t>(static_cast<double>(values[i]) / largest * norm)
                              : static_cast<int32_t>(values[i]);
}

} // namespace

void IEDensityHistogram(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                        std::span<int32_t> VertHist, std::span<int32_t> HorizHist, int32_t norm_vert,
                        int32_t norm_horiz, const TProgressRec& Progress) {
    const TIEPixelFormat format = Bitmap->GetPixelFormat();
    if (format != TIEPixelFormat::ie24RGB && format != TIEPixelFormat::ie1g) return;
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    // x2 and y2 are exclusive here, unlike the inclusive crop boxes.
    x2 = std::min(x2, Bitmap->GetWidth());
    y2 = std::min(y2, Bitmap->GetHeight());
    // An area that is empty after clipping gives a count of 0 instead of a negative vector size.
    const int32_t columns = std::max(0, x2 - x1), rows = std::max(0, y2 - y1);
    std::vector<int64_t> vert(static_cast<size_t>(rows)), horiz(static_cast<size_t>(columns));
    // Progress comes in as const, so the steps are counted on a local copy.
    TProgressRec progress = Progress;
    progress.BeginSteps(rows);
    for (int32_t y = y1; y < y2; ++y) {
        const uint8_t* row = Bitmap->GetScanLine(y);
        int64_t sum = 0;
        for (int32_t x = x1; x < x2; ++x) {
            // ie1g holds eight pixels per byte, the leftmost in the top bit: x = 10 is bit 5 of
            // byte 1.
            const int32_t v = format == TIEPixelFormat::ie24RGB
                                  ? IERGBToGray(reinterpret_cast<const TRGB*>(row)[x])
                                  : ((row[x >> 3] >> (7 - (x & 7))) & 1);
            sum += v;
            horiz[static_cast<size_t>(x - x1)] += v;
        }
        vert[static_cast<size_t>(y - y1)] = sum;
        progress.ReportStep(y - y1 + 1);
    }
    NormaliseInto(vert, norm_vert, VertHist);
    NormaliseInto(horiz, norm_horiz, HorizHist);
}

} // namespace imaging
