/*
 * Rounds the four corners of a bitmap by zeroing alpha values and writes no colour pixels. Two
 * Bezier curves, top left and bottom right, are first reduced to one column limit per row; a
 * second pass clears each row up to its limits and mirrors them to the opposite side. SyncFull
 * follows the last row write.
 */
#include "imaging/processing/ieroundimage.h"

#include <algorithm>
#include <vector>

#include "imaging/container/iebitmap.h"
#include "imaging/container/iefit.h"

namespace imaging {

void IERoundImage(TIEBitmap* Bitmap, int32_t RoundWidth, int32_t RoundHeight) {
    const int32_t w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
    // The last test keeps the sum n within int32_t.
    if (w < 1 || h < 1 || RoundWidth < 1 || RoundHeight < 1 || RoundWidth > INT32_MAX - RoundHeight) return;
    const int32_t n = RoundWidth + RoundHeight;
    // Every point clears the rectangle between it and the corner; per row only the widest counts.
    // Top corners: columns 0 .. topEnd[y] (and their mirror); bottom corners: bottomStart[y] .. w - 1.
    std::vector<int32_t> topEnd(size_t(h), -1), bottomStart(size_t(h), w);
    for (const TIEPoint& p : IEBezierCurvePoints({0, RoundHeight}, {0, 0}, {RoundWidth, 0}, {RoundWidth, 0}, n)) {
        // A radius larger than the image would otherwise index past topEnd.
        const int32_t px = std::min(p.X, w - 1), py = std::min(p.Y, h - 1);
        if (px < 0) continue;
        for (int32_t y = 0; y <= py; ++y) topEnd[size_t(y)] = std::max(topEnd[size_t(y)], px);
    }
    for (const TIEPoint& p : IEBezierCurvePoints({w, h - RoundHeight}, {w, h}, {w - RoundWidth, h},
                                                 {w - RoundWidth, h}, n)) {
        // This curve runs along the outer edges w and h, one past the last pixel: with w = 100,
        // p.X = 100 gives column 99.
        const int32_t fromX = std::max(p.X, 1) - 1, fromY = std::max(p.Y, 1) - 1;
        if (fromX > w - 1) continue;
        for (int32_t y = std::max(fromY, 0); y < h; ++y) bottomStart[size_t(y)] = std::min(bottomStart[size_t(y)], fromX);
    }
    TIEBitmap* alpha = Bitmap->GetAlphaChannel();
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = alpha->GetScanLine(y);
        const int32_t top = topEnd[size_t(y)], bottom = bottomStart[size_t(y)];
        if (top >= 0) {
            std::fill(row, row + top + 1, 0);
            // With w = 10 and top = 2, columns 0..2 and 7..9 are cleared.
            std::fill(row + (w - 1 - top), row + w, 0);  // the mirror
        }
        if (bottom < w) {
            std::fill(row + bottom, row + w, 0);
            std::fill(row, row + (w - bottom), 0);  // the mirror
        }
    }
    alpha->SyncFull();
}

} // namespace imaging
