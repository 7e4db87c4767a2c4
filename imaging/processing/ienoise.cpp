/*
 * Overwrites a rectangle with independent Gaussian samples, built from whatever uniform source the
 * caller passes in. A fixed source therefore gives repeatable noise, while the runtime source
 * differs between runs.
 */
#include "imaging/processing/ienoise.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "imaging/container/iebitmap.h"
#include "platform/rtl/arith.h"

namespace imaging {

TIEUniformSource IERuntimeUniformSource() {
    return [] {
        // One engine per thread, seeded at its first use and shared by all sources called on that
        // thread, so no locking is needed.
        static thread_local std::mt19937 engine{std::random_device{}()};
        return std::uniform_real_distribution<double>(0.0, 1.0)(engine);
    };
}

void IEGaussianNoise(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, double Mean, double StdDev,
                     const TIEUniformSource& Uniform) {
    const auto sample = [&] {
        double e1 = 0, q = 0;
        // Points outside the unit circle are redrawn, as is q = 0, for which the logarithm has no
        // finite value.
        do {
            e1 = 2 * Uniform() - 1;
            const double e2 = 2 * Uniform() - 1;
            q = e1 * e1 + e2 * e2;
        } while (!(q > 0 && q < 1));
        // With Mean 0.5, StdDev 0.1 and e1 = e2 = 0.5, q is 0.5, n is about 0.583 and the sample
        // is 149.
        const double n = Mean + StdDev * e1 * std::sqrt(-2 * std::log(q) / q);
        return platform::ClampByte(platform::RoundHalfEven(n * 255));
    };
    const bool rgb = Bitmap->GetPixelFormat() == TIEPixelFormat::ie24RGB;
    const int32_t right = std::min(x2, Bitmap->GetWidth()), bottom = std::min(y2, Bitmap->GetHeight());
    for (int32_t y = y1; y < bottom; ++y) {
        uint8_t* row = Bitmap->GetScanLine(y);
        for (int32_t x = x1; x < right; ++x) {
            if (rgb) {
                auto& p = reinterpret_cast<TRGB*>(row)[x];
                p.r = sample();
                p.g = sample();
                p.b = sample();
            } else {
                row[x] = sample();
            }
        }
    }
}

} // namespace imaging
