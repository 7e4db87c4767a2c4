/*
 * Converts row by row with two rows of errors: current holds what the pixels of this row have
 * received, next gathers what falls to the row below, and the two swap after each row. The bits of
 * a row are collected in a buffer of their own and copied to Target once the row is complete.
 */
#include "imaging/processing/iebwdiffusion.h"

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "imaging/container/iebitmap.h"
#include "imaging/container/iesettings.h"
#include "platform/rtl/arith.h"

namespace imaging {

void IEFloydSteinbergToBW(TIEBitmap* Source, TIEBitmap* Target, const TIEProgressEvent& OnProgress, void* Sender) {
    if (Source == nullptr || Target == nullptr || Source->GetPixelFormat() != TIEPixelFormat::ie24RGB) return;
    const int32_t w = Source->GetWidth(), h = Source->GetHeight();
    // This happens before any pixel of Source is read, so the two must be different bitmaps.
    Target->Allocate(w, h, TIEPixelFormat::ie1g);
    if (w <= 0 || h <= 0) return;
    const auto* settings = GlobalSettingsInstance();
    const int32_t rc = settings->RedToGrayCoef, gc = settings->GreenToGrayCoef, bc = settings->BlueToGrayCoef;
    std::vector<double> current(static_cast<size_t>(w), 0.0), next(static_cast<size_t>(w), 0.0);
    std::vector<uint8_t> bits(static_cast<size_t>((w + 7) / 8));
    for (int32_t y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const TRGB*>(Source->GetScanLine(y));
        std::fill(bits.begin(), bits.end(), 0);
        const bool forward = y % 2 == 0;
        const int32_t step = forward ? 1 : -1;
        for (int32_t i = 0; i < w; ++i) {
            const int32_t x = forward ? i : w - 1 - i;
            const TRGB p = row[x];
            const int32_t g = (rc * p.r + gc * p.g + bc * p.b) / 100;
            const double v = g + current[size_t(x)];
            const bool white = std::floor(v + 0.5) >= 128;
            if (white) bits[size_t(x >> 3)] |= uint8_t(0x80 >> (x & 7));
            // A grey of 100 with no received error turns black and passes on 100: 43.75 ahead,
            // 31.25 below, 6.25 below ahead and 18.75 below behind. At the ends of a row the
            // shares that would fall outside are dropped.
            const double e = v - (white ? 255 : 0);
            const int32_t ahead = x + step, behind = x - step;
            const bool hasAhead = ahead >= 0 && ahead < w, hasBehind = behind >= 0 && behind < w;
            if (hasAhead) current[size_t(ahead)] += e * 7 / 16;
            next[size_t(x)] += e * 5 / 16;
            if (hasAhead) next[size_t(ahead)] += e * 1 / 16;
            if (hasBehind) next[size_t(behind)] += e * 3 / 16;
        }
        std::memcpy(Target->GetScanLine(y), bits.data(), bits.size());
        std::swap(current, next);
        // After the swap next still holds the errors of the finished row, which must not reach the
        // row after.
        std::fill(next.begin(), next.end(), 0.0);
        if (OnProgress) OnProgress(Sender, platform::Trunc32(int64_t{y} * 100 / h));
    }
}

} // namespace imaging
