#include "imaging/processing/ielocalthreshold.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "imaging/container/iebitmap.h"
#include "imaging/processing/iegreylevels.h"

namespace imaging {

namespace {

// The grey levels of a window that slides along a row: a histogram, so that every mode costs a
// column update per step and one walk over 256 levels at most.
class TWindowLevels {
public:
    void Clear() {
        fCount.fill(0);
        fTotal = 0;
        fSum = 0;
    }
    void Add(int32_t level, int32_t times) {
        fCount[size_t(level)] += times;
        fTotal += times;
        fSum += int64_t(level) * times;
    }
    int32_t Threshold(TIEThreshMode mode) const {
        switch (mode) {
            case TIEThreshMode::ietMean: return int32_t(fSum / fTotal);
            case TIEThreshMode::ietMedian: return Nth(fTotal / 2);
            case TIEThreshMode::ietMeanMinMax: return (Nth(0) + Nth(fTotal - 1)) >> 1;
        }
        return 0;
    }

private:
    // The level at index k of the sorted window.
    int32_t Nth(int32_t k) const {
        for (int32_t level = 0; level < 256; ++level) {
            k -= fCount[size_t(level)];
            if (k < 0) return level;
        }
        return 255;
    }
    std::array<int32_t, 256> fCount{};
    int32_t fTotal = 0;
    int64_t fSum = 0;
};

} // namespace

bool IEConvertToBWLocalThreshold(TIEBitmap* Bitmap, int32_t WinSize, TIEThreshMode Mode, int32_t Offset,
                                 const TIEProgressEvent& OnProgress, void* Sender) {
    if (WinSize < 2) return false;
    const int32_t width = Bitmap->GetWidth(), height = Bitmap->GetHeight();
    // The window is clipped to the image: one larger than the image is the whole image, and so is
    // any larger one (the bound keeps the sums below from overflowing).
    const int32_t h = std::min(WinSize / 2, std::max(width, height));
    const std::vector<uint8_t> g = IEGreyLevels(Bitmap);

    Bitmap->Allocate(width, height, TIEPixelFormat::ie1g);
    TWindowLevels window;
    int32_t lastProgress = -1;
    for (int32_t y = 0; y < height; ++y) {
        const int32_t top = std::max(y - h + 1, 0), bottom = std::min(y + h, height - 1);
        // Adds (times 1) or removes (times -1) column x of the window's rows.
        const auto column = [&](int32_t x, int32_t times) {
            if (x < 0 || x >= width) return;
            for (int32_t r = top; r <= bottom; ++r) window.Add(g[size_t(r) * size_t(width) + size_t(x)], times);
        };
        window.Clear();
        for (int32_t x = -h + 1; x <= h; ++x) column(x, 1);
        uint8_t* out = Bitmap->GetScanLine(y);
        std::memset(out, 0, size_t(Bitmap->RowLen64()));
        for (int32_t x = 0; x < width; ++x) {
            if (x > 0) {
                column(x - h, -1);
                column(x + h, 1);
            }
            const int64_t threshold = int64_t{window.Threshold(Mode)} - Offset;
            if (g[size_t(y) * size_t(width) + size_t(x)] >= threshold) out[x >> 3] |= uint8_t(0x80 >> (x & 7));
        }
        const int32_t progress = int32_t(int64_t(100) * y / height);
        if (OnProgress && progress != lastProgress) OnProgress(Sender, progress);
        lastProgress = progress;
    }
    return true;
}

} // namespace imaging
