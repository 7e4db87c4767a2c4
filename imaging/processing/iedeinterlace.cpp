/*
 * Works on ie24RGB scan lines: one routine overwrites a field with copies of the other, the second
 * scores how much the rows of each pair differ in grey.
 */
#include "imaging/processing/iedeinterlace.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "imaging/container/iebitmap.h"
#include "imaging/processing/iepixmath.h"

namespace imaging {

void IEDeinterlaceDiscard(TIEBitmap* Bitmap) {
    const size_t rowBytes = size_t(Bitmap->GetWidth()) * 3;
    std::vector<uint8_t> row(rowBytes);
    // One row at a time through a buffer: a file-held image maps only one row for certain.
    for (int32_t y = Bitmap->GetHeight() - 1; y > 1; y -= 2) {
        std::memcpy(row.data(), Bitmap->GetScanLine(y), rowBytes);
        std::memcpy(Bitmap->GetScanLine(y - 1), row.data(), rowBytes);
    }
}

double IEInterlaceDifference(TIEBitmap* Bitmap) {
    const int32_t width = Bitmap->GetWidth(), height = Bitmap->GetHeight();
    if (width <= 0 || height <= 0) return 0;
    std::vector<int32_t> upper(size_t(width), 0);
    int64_t sum = 0;
    for (int32_t i = 0; i < height - 2; i += 2) {
        const auto* a = reinterpret_cast<const TRGB*>(Bitmap->GetScanLine(i));
        // Greys are buffered because fetching the next row may end the mapping behind a.
        for (int32_t x = 0; x < width; ++x) upper[size_t(x)] = IERGBToGray(a[x]);
        const auto* b = reinterpret_cast<const TRGB*>(Bitmap->GetScanLine(i + 1));
        for (int32_t x = 0; x < width; ++x) sum += std::abs(upper[size_t(x)] - IERGBToGray(b[x]));
    }
    // Divides by all rows, though pairs are half as many: 100 rows whose pairs differ by 10
    // throughout give 49 pairs and a score of 4.9.
    return double(sum) / (double(width) * double(height));
}

} // namespace imaging
