/*
 * Repeats an image over an enlarged canvas and finds the smallest box around the pixels whose
 * alpha is not zero, treating the alpha channel as a second bitmap of the same size.
 */
#include "imaging/processing/ietile.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "imaging/container/iebitmap.h"

namespace imaging {

void IEMakeTile(TIEBitmap* Bitmap, int32_t Columns, int32_t Rows) {
    const int32_t w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
    if (Columns < 1 || Rows < 1 || w < 1 || h < 1) return;
    // The products are tested in 64 bits because the int32_t multiplications in the resize below
    // could overflow.
    if (int64_t{w} * Columns > INT32_MAX || int64_t{h} * Rows > INT32_MAX) return;
    Bitmap->Resize(w * Columns, h * Rows, 0, 255, TIEHAlign::iehLeft, TIEVAlign::ievTop);
    TIEBitmap* alpha = Bitmap->AlphaChannelOpt();
    for (int32_t r = 0; r < Rows; ++r)
        for (int32_t c = 0; c < Columns; ++c) {
            // Each copy reads the top-left tile, so that tile must stay unwritten while the others
            // are filled.
            if (r == 0 && c == 0) continue;  // the original itself
            Bitmap->CopyRectTo(Bitmap, 0, 0, c * w, r * h, w, h);
            if (alpha != nullptr) alpha->CopyRectTo(alpha, 0, 0, c * w, r * h, w, h);
        }
}

bool IEOpaqueBox(TIEBitmap* Bitmap, TRect& Box) {
    const int32_t w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
    TIEBitmap* alpha = Bitmap->AlphaChannelOpt();
    if (alpha == nullptr) {
        Box = TRect{0, 0, w - 1, h - 1};
        return true;
    }
    // One pass: the columns that hold a non-zero value anywhere, and the first and last such row.
    std::vector<uint8_t> columnUsed(size_t(std::max(w, 0)), 0);
    int32_t top = -1, bottom = -1;
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = alpha->GetScanLine(y);
        bool any = false;
        for (int32_t x = 0; x < w; ++x)
            if (row[x] != 0) {
                columnUsed[size_t(x)] = 1;
                any = true;
            }
        if (any) {
            if (top < 0) top = y;
            bottom = y;
        }
    }
    if (top < 0) return false;
    const auto first = std::find(columnUsed.begin(), columnUsed.end(), 1);
    // The reverse search counts from the right edge, hence the final - 1: with w = 5 and columns 1
    // and 3 used, rend() - last is 4 and the right side becomes 3.
    const auto last = std::find(columnUsed.rbegin(), columnUsed.rend(), 1);
    Box = TRect{int32_t(first - columnUsed.begin()), top, int32_t(columnUsed.rend() - last) - 1, bottom};
    return true;
}

} // namespace imaging
