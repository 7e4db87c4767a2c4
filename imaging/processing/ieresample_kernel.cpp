// Kernel filters of the resampler and their contributor lists.
#include "imaging/processing/ieresample_kernel.h"

#include <array>
#include <cmath>
#include <numbers>

#include "imaging/container/iefit.h"
#include "imaging/processing/iepixmath.h"
#include "platform/rtl/arith.h"

namespace imaging {

namespace {
using ld = long double;
}

double IETriangleFilter(double x) {
    const ld a = std::fabs(ld{x});
    return a < 1 ? static_cast<double>(1 - a) : 0.0;
}

double IEHermiteFilter(double x) {
    const ld a = std::fabs(ld{x});
    return a < 1 ? static_cast<double>((2 * a - 3) * a * a + 1) : 0.0;
}

double IEBellFilter(double x) {
    const ld a = std::fabs(ld{x});
    if (a < 0.5L) return static_cast<double>(0.75L - a * a);
    if (a < 1.5L) {
        const ld t = a - 1.5L;
        return static_cast<double>(0.5L * t * t);
    }
    return 0.0;
}

double IEBSplineFilter(double x) {
    const ld a = std::fabs(ld{x});
    if (a < 1) return static_cast<double>(0.5L * a * a * a - a * a + 2.0L / 3.0L);
    if (a < 2) {
        const ld t = 2 - a;
        return static_cast<double>(t * t * t / 6);
    }
    return 0.0;
}

double IESinc(double x) {
    if (x == 0) return 1.0;
    // sin(pi x) = (-1)^n sin(pi r) with n the integer nearest to x and r = x - n (exact): the
    // argument then stays within pi / 4 of zero, where the extended-precision sine and cosine need
    // no argument reduction, by far their slowest step.
    const ld n = std::nearbyint(x);  // exact in double
    const ld r = ld{x} - n;
    const ld a = std::fabs(r);
    ld s = a <= 0.25L ? std::sin(std::numbers::pi_v<ld> * a) : std::cos(std::numbers::pi_v<ld> * (0.5L - a));
    if (r < 0) s = -s;
    if (std::fmod(n, 2.0L) != 0) s = -s;
    return static_cast<double>(s / (std::numbers::pi_v<ld> * x));
}

double IELanczos3Filter(double x) {
    if (std::fabs(x) < 3) return static_cast<double>(ld{IESinc(x)} * ld{IESinc(x / 3)});
    return 0.0;
}

double IEMitchellFilter(double x) {
    // B = C = 1/3.
    const ld a = std::fabs(ld{x});
    const ld a2 = a * a;
    if (a < 1) return static_cast<double>((7 * a2 * a - 12 * a2 + 16.0L / 3.0L) / 6);
    if (a < 2) return static_cast<double>((-(7.0L / 3.0L) * a2 * a + 12 * a2 - 20 * a + 32.0L / 3.0L) / 6);
    return 0.0;
}

double IENearestFilter(double x) { return (x > -0.5 && x <= 0.5) ? 1.0 : 0.0; }

double IELinearFilter(double x) {
    if (x >= -1 && x < 0) return static_cast<double>(ld{x} + 1);
    if (x >= 0 && x < 1) return static_cast<double>(1 - ld{x});
    return 0.0;
}

const TIEResampleFilterRow* IEResampleFilterTable(TResampleFilter FilterType) {
    static constexpr std::array<TIEResampleFilterRow, 8> table = {{
        {IETriangleFilter, 1.0},
        {IEHermiteFilter, 1.0},
        {IEBellFilter, 1.5},
        {IEBSplineFilter, 2.0},
        {IELanczos3Filter, 3.0},
        {IEMitchellFilter, 2.0},
        {IENearestFilter, 1.0},
        {IELinearFilter, 1.0},
    }};
    const auto v = static_cast<int>(FilterType);
    const auto first = static_cast<int>(TResampleFilter::rfTriangle);
    const auto last = static_cast<int>(TResampleFilter::rfLinear);
    return (v >= first && v <= last) ? &table[static_cast<size_t>(v - first)] : nullptr;
}

double IEResampleScale(int32_t SrcSize, int32_t DstSize) {
    if (SrcSize == 1 || DstSize == 1) return static_cast<double>(DstSize) / SrcSize;
    return static_cast<double>(DstSize - 1) / (SrcSize - 1);
}

namespace {

TIEContributorLists BuildContributors(const TIEResampleFilterRow& Kernel, int32_t SrcSize, int32_t DstSize,
                                      double Scale) {
    TIEContributorLists lists;
    const bool shrinking = Scale < 1;
    const double width = shrinking ? Kernel.Support / Scale : Kernel.Support;
    const double fscale = shrinking ? 1.0 / Scale : 1.0;
    // Each list has room for Trunc(2 * width + 1) entries; the floating-point ends of the window can
    // hold one more non-zero weight, so the lists grow instead of being cut at that room.
    const int64_t room = platform::Trunc(2.0L * width + 1);
    lists.Start.reserve(static_cast<size_t>(DstSize) + 1);
    lists.WeightSum.reserve(static_cast<size_t>(DstSize));
    lists.Pixel.reserve(static_cast<size_t>(DstSize * room));
    lists.Weight.reserve(static_cast<size_t>(DstSize * room));
    lists.Start.push_back(0);
    for (int32_t i = 0; i < DstSize; ++i) {
        const double center = i / Scale;
        const int32_t left = IEFloor(ld{center} - width);
        const int32_t right = IECeil(ld{center} + width);
        int32_t sum = 0;
        for (int32_t j = left; j <= right; ++j) {
            int32_t weight;
            if (shrinking) {
                weight = platform::RoundHalfEven32(ld{Kernel.Filter((center - j) / fscale)} * 256 / fscale);
            } else {
                weight = platform::RoundHalfEven32(ld{Kernel.Filter(center - j)} * 256);
            }
            if (weight == 0) continue;
            int32_t pixel = j;
            if (j < 0) {
                pixel = -j;
            } else if (j >= SrcSize) {
                pixel = 2 * SrcSize - j - 1;
            }
            pixel = platform::Clamp(pixel, 0, SrcSize - 1);
            lists.Pixel.push_back(pixel);
            lists.Weight.push_back(weight);
            sum += weight;
        }
        lists.Start.push_back(static_cast<int32_t>(lists.Pixel.size()));
        lists.WeightSum.push_back(sum);
    }
    return lists;
}

} // namespace

// Pictures of one size resampled one after another (the frames of an animation) need the same lists
// each time, and the kernel's values cost far more than a copy of them: each thread keeps the last
// few lists of axes up to 4096 target pixels.
TIEContributorLists IEBuildContributors(const TIEResampleFilterRow& Kernel, int32_t SrcSize, int32_t DstSize,
                                        double Scale) {
    struct TKept {
        double (*Filter)(double) = nullptr;
        double Support = 0, Scale = 0;
        int32_t SrcSize = 0, DstSize = 0;
        TIEContributorLists Lists;
    };
    constexpr size_t kKept = 4;
    thread_local std::array<TKept, kKept> kept;
    thread_local size_t next = 0;
    for (const TKept& k : kept)
        if (k.Filter != nullptr && k.Filter == Kernel.Filter && k.Support == Kernel.Support && k.Scale == Scale &&
            k.SrcSize == SrcSize && k.DstSize == DstSize)
            return k.Lists;
    TIEContributorLists lists = BuildContributors(Kernel, SrcSize, DstSize, Scale);
    if (DstSize <= 4096 && Kernel.Filter != nullptr)
        kept[next++ % kKept] = TKept{Kernel.Filter, Kernel.Support, Scale, SrcSize, DstSize, lists};
    return lists;
}

} // namespace imaging
