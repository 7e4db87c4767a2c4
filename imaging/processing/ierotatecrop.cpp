#include "imaging/processing/ierotatecrop.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "platform/rtl/arith.h"

namespace imaging {

namespace {

// Whether i x d turned by the angle of (c, s) lies within one pixel of Width x Height. The ratio is
// formed and applied as a quotient, as the sizes have always been found.
bool Matches(int64_t i, int64_t d, double c, double s, int32_t Width, int32_t Height) {
    const double r = double(i) / double(d);
    const int64_t x = platform::Trunc(c * double(i) + s * (double(i) / r));
    const int64_t y = platform::Trunc(c * double(d) + s * (double(d) * r));
    return std::llabs(x - Width) <= 1 && std::llabs(y - Height) <= 1;
}

} // namespace

TSize IERotateCropSize(int32_t Width, int32_t Height, double Angle) {
    const double a = std::fabs(Angle) * std::numbers::pi / 180;
    const double c = std::cos(a), s = std::sin(a);
    if (!std::isfinite(c) || !std::isfinite(s)) return TSize{};
    const int64_t n = platform::Trunc(std::sqrt(double(Width) * Width + double(Height) * Height));
    // The search takes i from 1 and, for each, d from 1: the first match wins. For a given i the
    // turned width c i + s d (or the turned height c d + s i, when the sine is near 0) can only come
    // within one pixel of the wanted size in a short run of d; the run is widened by a pixel each way
    // so that rounding never hides a match, and the d outside it are skipped.
    const bool byWidth = std::fabs(s) >= 1e-6;
    const double slope = byWidth ? s : c;
    for (int64_t i = 1; i <= n; ++i) {
        const double target = byWidth ? double(Width) - c * double(i) : double(Height) - s * double(i);
        const double e1 = (target - 2) / slope, e2 = (target + 2) / slope;
        const double lo = std::min(e1, e2) - 1, hi = std::max(e1, e2) + 1;
        if (hi < 1 || lo > double(n)) continue;
        const int64_t from = std::max<int64_t>(1, platform::Trunc(lo));
        const int64_t to = std::min<int64_t>(n, platform::Trunc(hi) + 1);
        for (int64_t d = from; d <= to; ++d)
            if (Matches(i, d, c, s, Width, Height)) return TSize{int32_t(i), int32_t(d)};
    }
    return TSize{};
}

} // namespace imaging
