// The dot grid.
#include "imaging/processing/iedotgrid.h"

#include <algorithm>

#include "imaging/container/iebitmap.h"

namespace imaging {

// The pixels are written as TRGB, so a bitmap of another format returns before painting or
// progress.
void IEPaintDotGrid(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t Frequency, TRGB Color,
                    const TProgressRec& Progress) {
    if (Bitmap->GetPixelFormat() != TIEPixelFormat::ie24RGB) return;
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, Bitmap->GetWidth());
    y2 = std::min(y2, Bitmap->GetHeight());
    // The step and both loop counters are 64-bit, so the largest Frequency plus one cannot
    // overflow.
    const int64_t step = Frequency <= 0 ? 1 : int64_t{Frequency} + 1;
    // Rounded up: rows 0 to 9 with a step of 3 give (10 + 2) / 3 = 4 painted rows, 0, 3, 6 and 9.
    const int64_t rows = y2 > y1 ? (y2 - y1 + step - 1) / step : 0;
    TProgressRec progress = Progress;
    progress.BeginSteps(rows);
    int64_t done = 0;
    for (int64_t y = y1; y < y2; y += step) {
        TRGB* px = reinterpret_cast<TRGB*>(Bitmap->GetScanLine(static_cast<int32_t>(y)));
        for (int64_t x = x1; x < x2; x += step) px[x] = Color;
        progress.ReportStep(++done);
    }
}

} // namespace imaging
