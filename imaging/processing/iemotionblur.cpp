/*
 * Turns the angle, radius and sigma into a table of weights and a unit step, then replaces each
 * pixel by the weighted mean of samples taken along that step. The table is built once and shared
 * by the picture and its alpha channel, so both are smeared alike. Samples come from a copy of the
 * rows, because the result is written in place.
 */
#include "imaging/processing/iemotionblur.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "imaging/container/iebitmap.h"
#include "platform/rtl/arith.h"

namespace imaging {

namespace {

struct TTaps {
    std::vector<double> weight;
    double ux = 1, uy = 0;
    double sum = 0;
};

TTaps MakeTaps(double Angle, int32_t Radius, int32_t Sigma, int32_t Extent) {
    TTaps t;
    // Computed in 64 bits so that doubling a large radius cannot overflow. Radius 5 with Extent
    // 100 gives min(11, 201) = 11 taps; radius 0 gives 1, raised to 3.
    const int64_t n = std::max<int64_t>(std::min<int64_t>(2 * int64_t{Radius} + 1, 2 * int64_t{Extent} + 1), 3);
    t.weight.assign(size_t(n), 0);
    const double s = Sigma;
    // Each tap sums three Gaussian samples a third of a tap apart: tap 0 takes l = 0, 1, 2. The 18
    // is 2 x 3 x 3, which makes the standard deviation Sigma whole taps.
    for (int64_t l = 0; l < 3 * n; ++l)
        t.weight[size_t(l / 3)] += std::exp(-double(l) * l / (18 * s * s)) / (std::sqrt(2 * std::numbers::pi) * s);
    double total = 0;
    for (const double w : t.weight) total += w;
    for (double& w : t.weight) w /= total;
    for (const double w : t.weight) t.sum += w;
    const double a = Angle * std::numbers::pi / 180;
    // The direction is snapped to a whole-number vector before it is normalised, so short kernels
    // turn coarsely: 10 degrees with n = 3 gives (3, 1), about 18 degrees. With n at least 3 one
    // component is at least 2, so length is never zero.
    const double sx = double(platform::RoundHalfEven(std::sin(a) * double(n))),
                 cx = double(platform::RoundHalfEven(std::cos(a) * double(n)));
    const double length = std::sqrt(cx * cx + sx * sx);
    t.ux = cx / length;
    t.uy = sx / length;
    return t;
}

// Blurs Bitmap (channels bytes per pixel) in place from a copy of its rows.
void Blur(TIEBitmap* Bitmap, int32_t channels, const TTaps& t, const TIEProgressEvent& OnProgress, void* Sender) {
    const int32_t width = Bitmap->GetWidth(), height = Bitmap->GetHeight();
    const size_t rowBytes = size_t(width) * size_t(channels);
    std::vector<uint8_t> src(rowBytes * size_t(height));
    for (int32_t y = 0; y < height; ++y) std::copy_n(Bitmap->GetScanLine(y), rowBytes, &src[rowBytes * size_t(y)]);
    const int32_t n = int32_t(t.weight.size());
    std::vector<double> acc(static_cast<size_t>(channels));
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* out = Bitmap->GetScanLine(y);
        for (int32_t x = 0; x < width; ++x) {
            std::fill(acc.begin(), acc.end(), 0.0);
            for (int32_t w = 0; w < n; ++w) {
                // Positions past the border repeat the edge pixel, so the weights used still add
                // up to t.sum.
                const auto sx = int32_t(std::clamp<int64_t>(platform::RoundHalfEven(x + w * t.ux), 0, width - 1));
                const auto sy = int32_t(std::clamp<int64_t>(platform::RoundHalfEven(y + w * t.uy), 0, height - 1));
                const uint8_t* p = &src[rowBytes * size_t(sy) + size_t(sx) * size_t(channels)];
                for (int32_t c = 0; c < channels; ++c) acc[size_t(c)] += p[c] * t.weight[size_t(w)];
            }
            for (int32_t c = 0; c < channels; ++c) {
                const double v = t.sum > 0.000001 ? acc[size_t(c)] / t.sum : acc[size_t(c)];
                out[size_t(x) * size_t(channels) + size_t(c)] = platform::ClampByte(platform::Trunc(v));
            }
        }
        if (OnProgress) OnProgress(Sender, height > 1 ? int32_t(int64_t(100) * y / (height - 1)) : 100);
    }
}

} // namespace

void IEMotionBlur(TIEBitmap* Bitmap, double Angle, int32_t Radius, int32_t Sigma, const TIEProgressEvent& OnProgress,
                  void* Sender) {
    // A zero Sigma would divide by zero in the weights.
    if (Sigma < 1) return;
    const TTaps taps = MakeTaps(Angle, Radius, Sigma, std::max(Bitmap->GetWidth(), Bitmap->GetHeight()));
    const int32_t channels = Bitmap->GetPixelFormat() == TIEPixelFormat::ie24RGB ? 3 : 1;
    Blur(Bitmap, channels, taps, OnProgress, Sender);
    if (TIEBitmap* alpha = Bitmap->AlphaChannelOpt()) Blur(alpha, 1, taps, nullptr, nullptr);
}

} // namespace imaging
