/*
 * Adds up pixel values along the columns and rows of an area in a single pass, then scales the two
 * sets of sums independently. The raw sums are kept in 64 bits until scaling brings them down to
 * the 32-bit results. The variation measure works on a finished profile and so depends on the
 * scale chosen for it.
 */
#include "imaging/processing/ieprojectionprofiles.h"

#include <algorithm>

#include "imaging/container/iebitmap.h"
#include "imaging/processing/iepixmath.h"
#include "platform/rtl/arith.h"

namespace imaging {

namespace {

// With a largest sum of 200 and a scale of 100, a sum of 50 becomes 25. A largest sum of 0 is
// handled apart to avoid dividing by it.
void Scale(std::vector<int64_t>& sums, int32_t scale, std::vector<int32_t>& out) {
    const int64_t largest = sums.empty() ? 0 : *std::max_element(sums.begin(), sums.end());
    out.resize(sums.size());
    for (size_t i = 0; i < sums.size(); ++i)
        out[i] = largest == 0 ? int32_t(sums[i])
                              : platform::Trunc32(static_cast<long double>(sums[i]) / largest * scale);
}

} // namespace

void IEProjectionProfiles(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                          std::vector<int32_t>& ColumnSums, std::vector<int32_t>& RowSums, int32_t ColumnScale,
                          int32_t RowScale, void* Sender, const TIEProgressEvent& OnProgress) {
    // Cleared before the checks, so a refused format or an empty area leaves no old results.
    ColumnSums.clear();
    RowSums.clear();
    const TIEPixelFormat format = Bitmap->GetPixelFormat();
    if (format != TIEPixelFormat::ie24RGB && format != TIEPixelFormat::ie1g) return;
    x1 = std::max(x1, 0), y1 = std::max(y1, 0);
    x2 = std::min(x2, Bitmap->GetWidth()), y2 = std::min(y2, Bitmap->GetHeight());
    if (x2 <= x1 || y2 <= y1) return;
    std::vector<int64_t> columns(size_t(x2 - x1), 0), rows(size_t(y2 - y1), 0);
    // The half row taken off lets the last call reach 100 in spite of truncation: 400 rows give
    // 100.125, so 100.
    const double per1 = 100.0 / (double(y2 - y1) - 0.5);
    for (int32_t y = y1; y < y2; ++y) {
        const uint8_t* row = Bitmap->GetScanLine(y);
        int64_t rowSum = 0;
        for (int32_t x = x1; x < x2; ++x) {
            // The leftmost pixel is the highest bit of its byte: x = 10 reads byte 1, shifted by
            // 5.
            const int32_t v = format == TIEPixelFormat::ie1g ? ((row[x / 8] >> (7 - x % 8)) & 1)
                                                             : IERGBToGray(reinterpret_cast<const TRGB*>(row)[x]);
            columns[size_t(x - x1)] += v;
            rowSum += v;
        }
        rows[size_t(y - y1)] = rowSum;
        if (OnProgress) OnProgress(Sender, platform::Trunc32(per1 * (y - y1 + 1)));
    }
    Scale(columns, ColumnScale, ColumnSums);
    Scale(rows, RowScale, RowSums);
}

int64_t IEProfileVariation(const std::vector<int32_t>& Profile) {
    int64_t sum = 0;
    for (size_t i = 1; i < Profile.size(); ++i) {
        // Widened before subtracting, so that distant 32-bit entries cannot overflow.
        const int64_t d = int64_t(Profile[i]) - Profile[i - 1];
        sum += d * d;
    }
    return sum;
}

} // namespace imaging
