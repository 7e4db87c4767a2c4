/*
 * Remaps an image radially by working backwards: for each target pixel and channel it computes the
 * source position to read, so the result has no holes. Pixels and alpha are copied into buffers,
 * the result is built in separate buffers, and the bitmap is written only after the last channel.
 * A progress handler that throws therefore leaves the bitmap's pixels as they were.
 */
#include "imaging/processing/ieradialstretch.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "imaging/container/iebitmap.h"
#include "platform/rtl/arith.h"

namespace imaging {

void IERadialStretch(TIEBitmap* Bitmap, const TIERadialCoefficients& Red, const TIERadialCoefficients& Green,
                     const TIERadialCoefficients& Blue, const TIEProgressEvent& OnProgress, void* Sender) {
    const int32_t w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
    if (Bitmap->GetPixelFormat() != TIEPixelFormat::ie24RGB || w < 1 || h < 1) return;
    // The source is read whole first: every target pixel may come from any row.
    const size_t rowBytes = size_t(w) * 3;
    std::vector<uint8_t> source(rowBytes * size_t(h)), target(source.size());
    for (int32_t y = 0; y < h; ++y) std::copy_n(Bitmap->GetScanLine(y), rowBytes, source.data() + rowBytes * size_t(y));
    TIEBitmap* alpha = Bitmap->AlphaChannelOpt();
    std::vector<uint8_t> sourceAlpha, targetAlpha;
    if (alpha != nullptr) {
        sourceAlpha.resize(size_t(w) * size_t(h));
        targetAlpha.resize(sourceAlpha.size());
        for (int32_t y = 0; y < h; ++y) std::copy_n(alpha->GetScanLine(y), w, sourceAlpha.data() + size_t(w) * size_t(y));
    }

    // For an even width the centre is the pixel right of the middle (w = 4 gives 2). The same cx
    // is subtracted before scaling and added after, so f = 1 maps every pixel to itself.
    const int32_t cx = w / 2, cy = h / 2;
    // Never zero, since w and h are at least 1. In a 200 x 100 image unit is 50, so a pixel 100
    // columns from the centre has r = 2.
    const double unit = std::min(w, h) / 2.0;
    // The index doubles as the byte offset within a pixel, blue first.
    const TIERadialCoefficients* coefficients[3] = {&Blue, &Green, &Red};  // storage order
    int32_t reported = -1;
    for (int channel = 0; channel < 3; ++channel) {
        const TIERadialCoefficients& k = *coefficients[channel];
        for (int32_t y = 0; y < h; ++y) {
            const double dy = y - cy;
            for (int32_t x = 0; x < w; ++x) {
                const double dx = x - cx;
                const double r = std::sqrt(dx * dx + dy * dy) / unit;
                // f scales the position read, not the picture: with D = 2 and the rest 0, dx = 10
                // reads from 20, which shrinks the picture to half.
                const double f = k.A * r * r * r + k.B * r * r + k.C * r + k.D;
                // Far positions (a huge f) saturate: they lie outside either way.
                const int64_t sx = int64_t{platform::RoundHalfEven32(dx * f)} + cx;
                const int64_t sy = int64_t{platform::RoundHalfEven32(dy * f)} + cy;
                const bool inside = sx >= 0 && sy >= 0 && sx < w && sy < h;
                // The 0 is only a placeholder; from is not used when the position is outside.
                const size_t to = size_t(y) * size_t(w) + size_t(x), from = inside ? size_t(sy) * size_t(w) + size_t(sx) : 0;
                target[to * 3 + size_t(channel)] = inside ? source[from * 3 + size_t(channel)] : 0;
                if (channel == 0 && alpha != nullptr) targetAlpha[to] = inside ? sourceAlpha[from] : 0;
            }
            if (OnProgress) {
                // Each channel covers a third: channel 1 starts at 33, and 100 is never reported.
                const int32_t per = platform::Trunc32((double(y) / h / 3 + channel / 3.0) * 100);
                if (per != reported) OnProgress(Sender, reported = per);
            }
        }
    }
    for (int32_t y = 0; y < h; ++y) std::copy_n(target.data() + rowBytes * size_t(y), rowBytes, Bitmap->GetScanLine(y));
    if (alpha != nullptr) {
        for (int32_t y = 0; y < h; ++y)
            std::copy_n(targetAlpha.data() + size_t(w) * size_t(y), w, alpha->GetScanLine(y));
        alpha->SyncFull();
    }
}

} // namespace imaging
