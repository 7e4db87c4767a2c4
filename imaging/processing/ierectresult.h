#pragma once
// A rectangle of an ie24RGB image clipped to it, and a buffer for its new pixels: operations that
// read neighbours compute every row from the original pixels first, then copy the results back.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "imaging/container/iebitmap.h"
#include "imaging/processing/ierowbands.h"

namespace imaging {

// Columns x1 .. xLast and rows y1 .. yLast (inclusive); Empty() when nothing is left.
struct TIEClipRect {
    int32_t x1, y1, xLast, yLast;
    bool Empty() const { return xLast < x1 || yLast < y1; }
};

// Columns x1 .. x2-1 and rows y1 .. y2-1 clipped to the image.
inline TIEClipRect IEClipRect(TIEBitmap* b, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    return {std::max(x1, 0), std::max(y1, 0), std::min(x2, b->GetWidth()) - 1, std::min(y2, b->GetHeight()) - 1};
}

class TIERectResult {
public:
    explicit TIERectResult(const TIEClipRect& c)
        : fRect(c), fWidth(c.xLast - c.x1 + 1), fPixels(size_t(fWidth) * size_t(c.yLast - c.y1 + 1)) {}
    const TIEClipRect& Rect() const { return fRect; }
    // Row y of the result, indexed by the image's column.
    TRGB* Row(int32_t y) { return fPixels.data() + size_t(y - fRect.y1) * size_t(fWidth) - fRect.x1; }
    void CopyInto(TIEBitmap* b) {
        for (int32_t y = fRect.y1; y <= fRect.yLast; ++y)
            std::copy_n(Row(y) + fRect.x1, fWidth, reinterpret_cast<TRGB*>(b->GetScanLine(y)) + fRect.x1);
    }

private:
    TIEClipRect fRect;
    int32_t fWidth;
    std::vector<TRGB> fPixels;
};

// The 3 x 3 neighbourhood of (x, y) in an ie24RGB image, its edges repeated: the rows above, at
// and below y and the columns left of, at and right of x, each clamped to the image.
struct TIENeighbourhood {
    const TRGB* rows[3];
    int32_t cols[3];
    TIENeighbourhood(const TIERowTable& table, int32_t y) {
        const int32_t last = table.Height() - 1;
        for (int i = 0; i < 3; ++i) rows[i] = reinterpret_cast<const TRGB*>(table.Row(std::clamp(y - 1 + i, 0, last)));
    }
    void Column(int32_t x, int32_t width) { cols[0] = std::max(x - 1, 0), cols[1] = x, cols[2] = std::min(x + 1, width - 1); }
    // Entry k (row-major, 0 the upper left).
    const TRGB& At(int k) const { return rows[k / 3][cols[k % 3]]; }
};

} // namespace imaging
