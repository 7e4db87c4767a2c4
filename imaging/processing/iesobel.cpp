/*
 * Replaces a picture with its Sobel edge strength. The grey levels are taken into a separate array
 * first, because the bitmap is then reallocated as the output and its old pixels are gone.
 */
#include "imaging/processing/iesobel.h"

#include <cmath>
#include <vector>

#include "imaging/container/iebitmap.h"
#include "imaging/processing/iegreylevels.h"
#include "platform/rtl/arith.h"

namespace imaging {

void IEEdgeDetectSobel(TIEBitmap* Bitmap, const TIEProgressEvent& OnProgress, void* Sender) {
    const int32_t width = Bitmap->GetWidth(), height = Bitmap->GetHeight();
    const std::vector<uint8_t> g = IEGreyLevels(Bitmap);
    const auto at = [&](int32_t x, int32_t y) { return int32_t(g[size_t(y) * size_t(width) + size_t(x)]); };

    Bitmap->Allocate(width, height, TIEPixelFormat::ie8g);
    // The loops skip the outermost pixels, so this fill supplies their 0; a picture under 3 pixels
    // wide or high stays entirely 0.
    Bitmap->Fill(0);
    for (int32_t y = 1; y < height - 1; ++y) {
        uint8_t* out = Bitmap->GetScanLine(y);
        for (int32_t x = 1; x < width - 1; ++x) {
            const int32_t gx = at(x + 1, y - 1) + 2 * at(x + 1, y) + at(x + 1, y + 1) - at(x - 1, y - 1) -
                               2 * at(x - 1, y) - at(x - 1, y + 1);
            const int32_t gy = at(x - 1, y + 1) + 2 * at(x, y + 1) + at(x + 1, y + 1) - at(x - 1, y - 1) -
                               2 * at(x, y - 1) - at(x + 1, y - 1);
            // A straight step from 0 to 255 gives gx = 1020 and exactly 255; a diagonal one with
            // gx = gy = 765 gives 270, hence the clamp.
            const int64_t magnitude = platform::Trunc(std::sqrt(double(gx * gx + gy * gy)) / 4);
            out[x] = uint8_t(magnitude < 255 ? magnitude : 255);
        }
        if (OnProgress) OnProgress(Sender, int32_t(int64_t(100) * y / height));
    }
}

} // namespace imaging
