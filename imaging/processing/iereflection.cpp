/*
 * Doubles the bitmap's height and fills the new lower half with the upper half upside down, its
 * alpha weakening with distance from the seam. Sources are rows 0 to h - 1 and targets h to 2h -
 * 1, so no row is overwritten before it is read.
 */
#include "imaging/processing/iereflection.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/container/iebitmap.h"
#include "platform/rtl/arith.h"

namespace imaging {

void IEReflection(TIEBitmap* Bitmap, int32_t minAlpha, int32_t maxAlpha, int32_t percentage,
                  const TIEProgressEvent& OnProgress, void* Sender) {
    const int32_t w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
    // The height limit keeps 2 * h from overflowing.
    if (Bitmap->GetPixelFormat() != TIEPixelFormat::ie24RGB || w < 1 || h < 1 || h > INT32_MAX / 2) return;
    // Fetched before Resize and used afterwards for all 2h rows, so this relies on Resize
    // enlarging the same alpha object.
    TIEBitmap* alpha = Bitmap->GetAlphaChannel();
    Bitmap->Resize(w, 2 * h, 0, 255, TIEHAlign::iehLeft, TIEVAlign::ievTop);
    const double fade = (100.0 - percentage) / 100;
    // A file-held image maps one row at a time: each row goes through a buffer.
    std::vector<uint8_t> pixels(size_t(w) * 3);
    std::vector<uint8_t> mirrored(static_cast<size_t>(w));
    int32_t reported = -1;
    for (int32_t y = 0; y < h; ++y) {
        std::memcpy(pixels.data(), Bitmap->GetScanLine(y), pixels.size());
        std::memcpy(Bitmap->GetScanLine(2 * h - 1 - y), pixels.data(), pixels.size());
        const uint8_t* a = alpha->GetScanLine(y);
        // With percentage 50 and h = 100, row 75 weighs 0.25 and alpha 200 becomes 50; rows above
        // 50 go negative and end at minAlpha.
        const double weight = double(y) / h - fade;
        for (int32_t x = 0; x < w; ++x) {
            const int64_t v = platform::Trunc(weight * a[x]);
            // minAlpha is applied last, so it wins over maxAlpha and also lifts fully transparent
            // pixels.
            const int64_t value = std::max<int64_t>(minAlpha, std::min<int64_t>(maxAlpha, std::min<int64_t>(a[x], v)));
            mirrored[size_t(x)] = platform::ClampByte(value);
        }
        std::memcpy(alpha->GetScanLine(2 * h - 1 - y), mirrored.data(), mirrored.size());
        if (OnProgress) {
            const auto per = int32_t(platform::Trunc(100.0 * y / h));
            if (per != reported) OnProgress(Sender, reported = per);
        }
    }
    alpha->SetFull(false);
}

} // namespace imaging
