// Rotation by three shears. After whole quarter turns bring the angle into -45..45 degrees, a
// rotation is a horizontal shear by tan(a/2), a vertical shear by sin(a) and another horizontal
// shear by tan(a/2). Each shear moves whole rows (or columns) by a fractional offset, so a pixel of
// the result mixes only two neighbouring source pixels with 12-bit integer weights: three cheap
// passes over contiguous memory instead of a 2-D interpolation per pixel. The two intermediate
// images live in plain buffers; the passes split their rows over the worker threads.
//
// The vertical shear is done target row by target row: the columns fall into runs that share one
// offset, and inside a run the row is a weighted mix of two contiguous source rows.
#include "imaging/processing/ierotatesmooth.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

#include "imaging/container/iebitmap.h"
#include "imaging/processing/ierotate.h"
#include "imaging/processing/ierowbands.h"
#include "imaging/processing/ieturn.h"
#include "platform/rtl/arith.h"

namespace imaging {

namespace {

using platform::RoundHalfEven32;

// Mix of the previous pixel's channel a (weight va) and the current one's b (weight vb), va + vb =
// 4096, rounded to the nearest value: mixing two equal values gives that value back. va may be
// negative (the offset's fraction is taken from the rounded offset), hence the clamp.
inline uint8_t Mix(int32_t a, int32_t va, int32_t b, int32_t vb) {
    const int32_t v = (a * va + b * vb + 2048) >> 12;
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

template <int C>
void FillPixels(uint8_t* dst, int64_t count, const uint8_t* bg) {
    if (count <= 0) return;
    if constexpr (C == 1) {
        std::memset(dst, bg[0], static_cast<size_t>(count));
    } else {
        for (int64_t i = 0; i < count; ++i) std::memcpy(dst + i * C, bg, C);
    }
}

// One row (or column run) of a horizontal shear: the n pixels of src land at S .. S+n-1 of the L
// pixels of dst; pixels outside 0..L-1 are dropped. With Antialias a landed pixel mixes the
// previous landed source pixel (Background for the first) with weight Va and itself with 4096 - Va,
// and the pixel after the last landed one, when Va > 0, mixes the last with Background. Every other
// pixel of dst is Background.
template <int C>
void ShearLine(const uint8_t* src, int32_t n, int64_t S, uint8_t* dst, int32_t L, int32_t Va, const uint8_t* bg,
               bool Antialias) {
    const int32_t Vb = 4096 - Va;
    const auto lo = static_cast<int32_t>(std::clamp<int64_t>(S, 0, L));
    const auto hi = static_cast<int32_t>(std::clamp<int64_t>(S + n, lo, L));
    FillPixels<C>(dst, lo, bg);
    int32_t end = hi;
    if (!Antialias) {
        if (hi > lo) std::memcpy(dst + int64_t{lo} * C, src + (lo - S) * C, static_cast<size_t>(hi - lo) * C);
    } else {
        if (hi > lo) {
            const uint8_t* s = src + (lo - S) * C;
            uint8_t* d = dst + int64_t{lo} * C;
            for (int c = 0; c < C; ++c) d[c] = Mix(bg[c], Va, s[c], Vb);
            const int64_t bytes = int64_t{hi - lo - 1} * C;
            const uint8_t* s1 = s + C;
            uint8_t* d1 = d + C;
            for (int64_t k = 0; k < bytes; ++k) d1[k] = Mix(s1[k - C], Va, s1[k], Vb);
        }
        const int64_t tail = S + n;
        if (Va > 0 && tail >= 0 && tail < L) {
            const uint8_t* prev = (hi > lo && hi == tail) ? src + int64_t{n - 1} * C : bg;
            uint8_t* d = dst + tail * C;
            for (int c = 0; c < C; ++c) d[c] = Mix(prev[c], Va, bg[c], Vb);
            end = static_cast<int32_t>(tail) + 1;
        }
    }
    FillPixels<C>(dst + int64_t{end} * C, L - end, bg);
}

struct TShearGeometry {
    int32_t W = 0, H = 0;
    int32_t J = 0, G = 0, N = 0, K = 0, F = 0;
    double t = 0, s = 0;
    bool positive = false;
};

TShearGeometry MakeGeometry(int32_t W, int32_t H, double Angle) {
    TShearGeometry g;
    g.W = W;
    g.H = H;
    g.positive = Angle > 0;
    const double theta = Angle * std::numbers::pi / 180.0;
    g.t = std::fabs(std::sin(theta / 2) / std::cos(theta / 2));
    g.s = std::fabs(std::sin(theta));
    g.J = RoundHalfEven32(H * g.t + W + 1);
    g.G = RoundHalfEven32((g.J - W) * g.s);
    const int32_t M = RoundHalfEven32(g.s * g.J + H + 1);
    g.N = RoundHalfEven32(g.t * (M - H - g.G));
    g.K = M - 2 * g.G;
    g.F = RoundHalfEven32(g.t * g.K + g.J + 1 - 2 * g.N);
    return g;
}

// Progress of the three passes as one scale of H + J + K steps.
class TShearProgress {
public:
    TShearProgress(const TIEProgressEvent& OnProgress, void* Sender, int32_t Steps, bool OnlyChanges)
        : fOnProgress(OnProgress), fSender(Sender), fPer(100.0 / Steps), fOnlyChanges(OnlyChanges) {}
    void Step(int64_t step) {
        const auto v = static_cast<int32_t>(platform::Trunc(step * fPer));
        if (fOnlyChanges && v == fLast) return;
        fLast = v;
        fOnProgress(fSender, v);
    }
    std::function<void(int32_t)> From(int64_t first, int64_t num = 1, int64_t den = 1) {
        if (!fOnProgress) return nullptr;
        return [this, first, num, den](int32_t row) { Step(first + row * num / den); };
    }

private:
    const TIEProgressEvent& fOnProgress;
    void* fSender;
    double fPer;
    bool fOnlyChanges;
    int32_t fLast = -1;
};

template <int C>
void ShearRotate(TIEBitmap& Bitmap, bool Antialias, double Angle, const uint8_t* bg, void* Sender,
                 const TIEProgressEvent& OnProgress, bool OnlyChangedProgress) {
    // Thousandths of a degree, then whole quarter turns until the angle is within -45..45.
    int64_t a = platform::Trunc(static_cast<long double>(Angle) * 1000) % 360000;
    int32_t quarters = 0;
    while (a > 45000) {
        a -= 90000;
        ++quarters;
    }
    while (a < -45000) {
        a += 90000;
        --quarters;
    }
    IEQuarterTurn(&Bitmap, quarters);
    if (a == 0) return;

    std::unique_ptr<TIEBitmap> result;
    {
        const TIERowTable T(Bitmap);
        const TShearGeometry g = MakeGeometry(T.Width(), T.Height(), a / 1000.0);
        const int32_t W = g.W, H = g.H, J = g.J, K = g.K, F = g.F;
        if (J < 1 || K < 1 || F < 1) return;
        TShearProgress progress(OnProgress, Sender, H + J + K, OnlyChangedProgress);
        const int64_t rowA = int64_t{J} * C;

        // Pass 1: horizontal shear of T into A (J x H).
        std::unique_ptr<uint8_t[]> A(new uint8_t[static_cast<size_t>(rowA * H)]);
        IERunRowBands(H, IERowWorkers(H, true), [&](int32_t y0, int32_t y1) {
            for (int32_t y = y0; y < y1; ++y) {
                const double d = g.positive ? y * g.t : (H - y) * g.t;
                const int32_t S = RoundHalfEven32(d);
                const int32_t Va = Antialias ? platform::Trunc32((d - S) * 4096) : 0;
                ShearLine<C>(T.Row(y), W, S, A.get() + rowA * y, J, Va, bg, Antialias);
            }
        }, progress.From(0));

        // Pass 2: vertical shear of A into B (J x K). Column x moves down by S[x] - G rows.
        std::vector<int32_t> shift(static_cast<size_t>(J));
        std::vector<int32_t> va(static_cast<size_t>(rowA)), vb(static_cast<size_t>(rowA));
        for (int32_t x = 0; x < J; ++x) {
            const double d = g.positive ? (J - x) * g.s : x * g.s;
            const int32_t S = RoundHalfEven32(d);
            const int32_t w = RoundHalfEven32((d - S) * 4096);
            shift[static_cast<size_t>(x)] = S - g.G;
            for (int c = 0; c < C; ++c) {
                va[static_cast<size_t>(x) * C + c] = w;
                vb[static_cast<size_t>(x) * C + c] = 4096 - w;
            }
        }
        struct TRun {
            int32_t x0, x1, S;
        };
        std::vector<TRun> runs;
        for (int32_t x = 0; x < J; ++x) {
            if (runs.empty() || runs.back().S != shift[static_cast<size_t>(x)]) {
                runs.push_back({x, x + 1, shift[static_cast<size_t>(x)]});
            } else {
                runs.back().x1 = x + 1;
            }
        }
        std::vector<uint8_t> bgRow(static_cast<size_t>(rowA));
        FillPixels<C>(bgRow.data(), J, bg);
        std::unique_ptr<uint8_t[]> B(new uint8_t[static_cast<size_t>(rowA * K)]);
        IERunRowBands(K, IERowWorkers(K, true), [&](int32_t t0, int32_t t1) {
            for (int32_t t = t0; t < t1; ++t) {
                uint8_t* d = B.get() + rowA * t;
                for (const TRun& run : runs) {
                    const int32_t y = t - run.S;
                    const int64_t k0 = int64_t{run.x0} * C, k1 = int64_t{run.x1} * C;
                    if (y >= 0 && y < H) {
                        const uint8_t* cur = A.get() + rowA * y;
                        if (!Antialias) {
                            std::memcpy(d + k0, cur + k0, static_cast<size_t>(k1 - k0));
                            continue;
                        }
                        // The pixel above was mixed in only when it landed inside B as well.
                        const uint8_t* prev = (y >= 1 && t >= 1) ? cur - rowA : bgRow.data();
                        for (int64_t k = k0; k < k1; ++k) d[k] = Mix(prev[k], va[k], cur[k], vb[k]);
                    } else if (Antialias && y == H) {
                        const uint8_t* prev = t >= 1 ? A.get() + rowA * (H - 1) : bgRow.data();
                        for (int64_t k = k0; k < k1; ++k)
                            d[k] = va[k] > 0 ? Mix(prev[k], va[k], bgRow[k], vb[k]) : bgRow[k];
                    } else {
                        std::memcpy(d + k0, bgRow.data() + k0, static_cast<size_t>(k1 - k0));
                    }
                }
            }
        }, progress.From(H, J, K));
        A.reset();

        // Pass 3: horizontal shear of B into the result (F x K).
        result = IENewImageLike(Bitmap, F, K);
        TIETargetRows R(*result);
        IERunRowBands(K, IERowWorkers(K, R.Shared()), [&](int32_t y0, int32_t y1) {
            for (int32_t y = y0; y < y1; ++y) {
                const double d = g.positive ? y * g.t : (K - y) * g.t;
                const int32_t S = RoundHalfEven32(d);
                const int32_t Va = Antialias ? RoundHalfEven32((d - S) * 4096) : 0;
                ShearLine<C>(B.get() + rowA * y, J, int64_t{S} - g.N, R.Row(y), F, Va, bg, Antialias);
            }
        }, progress.From(int64_t{H} + J));
    }
    Bitmap.AssignImage(result.get());
}

} // namespace

void IERotateShear(TIEBitmap* Bitmap, bool Antialias, void* Sender, double Angle, TRGB Background,
                   const TIEProgressEvent& OnProgress) {
    if (Bitmap == nullptr || Angle == 0 || Bitmap->IsEmpty()) return;
    if (Bitmap->GetPixelFormat() != TIEPixelFormat::ie24RGB) {
        const bool white = Background.r != 0 && Background.g != 0 && Background.b != 0;
        IERotate1BitNearest(Bitmap, white, Sender, OnProgress, Angle);
        return;
    }
    const uint8_t bg[3] = {Background.b, Background.g, Background.r};
    ShearRotate<3>(*Bitmap, Antialias, Angle, bg, Sender, OnProgress, true);
}

void IERotateShearGray(TIEBitmap* Bitmap, bool Antialias, int32_t Background, void* Sender,
                       const TIEProgressEvent& OnProgress, double Angle) {
    if (Bitmap == nullptr || Angle == 0 || Bitmap->IsEmpty()) return;
    const TIEPixelFormat f = Bitmap->GetPixelFormat();
    if (f != TIEPixelFormat::ie8g && f != TIEPixelFormat::ie8p) return;
    const uint8_t bg[1] = {static_cast<uint8_t>(Background)};
    ShearRotate<1>(*Bitmap, Antialias, Angle, bg, Sender, OnProgress, false);
}

} // namespace imaging
