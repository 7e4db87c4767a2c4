#pragma once
// Test support: how far a picture drawn from a palette lies from the picture it was made of, as a
// viewer sees it: the difference blurred over about a pixel each way (a 5 x 5 binomial, where a
// dither fades into its tone), its worst block of 8 x 8 pixels (the root mean square over the
// block's pixels and channels, in levels), and the share of pixels of which a channel lies more
// than 40 levels off unblurred.
#include "imaging/container/iebitmap.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace tone_test {

struct TTone {
    double WorstBlock = 0;  // levels
    double FarShare = 0;    // 0 to 1
};

// The worst block of 8 x 8 pixels of a difference held as w x h RGB triples: the root mean square
// over the block's pixels and channels, in levels.
inline double WorstBlock(const std::vector<double>& Difference, int32_t w, int32_t h) {
    double worst = 0;
    for (int32_t by = 0; by < h; by += 8)
        for (int32_t bx = 0; bx < w; bx += 8) {
            double squares = 0;
            int32_t n = 0;
            for (int32_t y = by; y < std::min(h, by + 8); ++y)
                for (int32_t x = bx; x < std::min(w, bx + 8); ++x)
                    for (size_t c = 0; c < 3; ++c, ++n) squares += Difference[(size_t(y) * w + x) * 3 + c] * Difference[(size_t(y) * w + x) * 3 + c];
            worst = std::max(worst, std::sqrt(squares / n));
        }
    return worst;
}

// Shown and Wanted: pictures of one size (any format, read as RGB).
inline TTone Tone(imaging::TIEBitmap& Shown, imaging::TIEBitmap& Wanted) {
    const int32_t w = Wanted.GetWidth(), h = Wanted.GetHeight();
    std::vector<double> d(size_t(w) * h * 3), t(d.size());
    int64_t far = 0;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const imaging::TRGB a = Shown.GetPixels(x, y), b = Wanted.GetPixels(x, y);
            const int32_t diff[3] = {a.r - b.r, a.g - b.g, a.b - b.b};
            for (size_t c = 0; c < 3; ++c) d[(size_t(y) * w + x) * 3 + c] = diff[c];
            far += std::max({std::abs(diff[0]), std::abs(diff[1]), std::abs(diff[2])}) > 40;
        }
    constexpr double kWeights[5] = {1, 4, 6, 4, 1};
    const auto blur = [&](const std::vector<double>& In, std::vector<double>& Out, int32_t Dx, int32_t Dy) {
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                for (size_t c = 0; c < 3; ++c) {
                    double sum = 0;
                    for (int32_t k = -2; k <= 2; ++k) {
                        const int32_t xx = x + k * Dx, yy = y + k * Dy;
                        if (xx >= 0 && xx < w && yy >= 0 && yy < h) sum += kWeights[k + 2] * In[(size_t(yy) * w + xx) * 3 + c];
                    }
                    Out[(size_t(y) * w + x) * 3 + c] = sum / 16;
                }
    };
    blur(d, t, 1, 0);
    blur(t, d, 0, 1);
    TTone tone;
    tone.WorstBlock = WorstBlock(d, w, h);
    tone.FarShare = double(far) / (double(w) * h);
    return tone;
}

} // namespace tone_test
