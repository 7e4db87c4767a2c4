/*
 * Four enhancements that change a 24-bit bitmap in place: colour equalisation, retinex, luminance
 * adaptation and sharpening steered by an edge map. Each returns without a change when its input
 * does not fit, gathers what it needs in separate buffers or a second image, and writes the pixels
 * back from there, so neighbouring pixels are read in their old state. They share small helpers
 * for channel access and progress, and otherwise keep no state between calls. Progress is optional
 * and goes to the caller's event along with its Sender.
 */
#include "imaging/processing/ieautoenhance.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

#include "imaging/container/iebitmap.h"
#include "imaging/container/ieconvert.h"
#include "imaging/processing/iegaussrecursive.h"
#include "imaging/processing/ieresample.h"
#include "imaging/processing/ierowbands.h"
#include "imaging/processing/ietone.h"
#include "platform/rtl/arith.h"

namespace imaging {

namespace {

// The operations cast scan lines to TRGB and divide by the width and height, so a null, empty or
// differently stored bitmap has to be turned away first.
bool Usable(TIEBitmap* b) {
    return b != nullptr && b->GetPixelFormat() == TIEPixelFormat::ie24RGB && b->GetWidth() > 0 && b->GetHeight() > 0;
}

// Sends a progress value only when it differs from the last one sent.
class TChangedProgress {
public:
    // Keeps a reference to the event, so the event must outlive this object; fLast starts at -1 so
    // that a first value of 0 is still sent.
    TChangedProgress(const TIEProgressEvent& OnProgress, void* Sender) : fOnProgress(OnProgress), fSender(Sender) {}
    void operator()(int32_t per) {
        if (per == fLast || !fOnProgress) return;
        fLast = per;
        fOnProgress(fSender, per);
    }

private:
    const TIEProgressEvent& fOnProgress;
    void* fSender;
    int32_t fLast = -1;
};

void Report(const TIEProgressEvent& OnProgress, void* Sender, int32_t per) {
    if (OnProgress) OnProgress(Sender, per);
}

// Channel 0 is blue, 1 green and any other number red; planes and sums below use the same order.
uint8_t Channel(TRGB p, int32_t c) { return c == 0 ? p.b : (c == 1 ? p.g : p.r); }
// The conditional yields a reference to the chosen member, which is what makes the assignment
// work.
void SetChannel(TRGB& p, int32_t c, uint8_t v) { (c == 0 ? p.b : (c == 1 ? p.g : p.r)) = v; }

} // namespace

// ---- Automatic colour equalisation ----------------------------------------------------------------

void IEAutoEnhanceACE(TIEBitmap* Bitmap, int32_t SubsampledSize, int32_t Slope, int32_t Cut, int32_t Neighbour,
                      const TIEProgressEvent& OnProgress, void* Sender) {
    if (!Usable(Bitmap)) return;
    const int32_t w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
    const double slope = std::tan(Slope * std::numbers::pi / 180);
    // The largest contrast a single comparison may add. At 45 degrees the slope is 1, so a Cut of
    // 50 limits it to 127.5.
    const double limit = Cut / 100.0 * slope * 255;
    // The whole-number reduction step: a width of 1000 with a wanted size of 300 gives 3, hence a
    // copy 333 wide. A size below 1 means no reduction.
    int32_t k = SubsampledSize >= 1 ? std::max(platform::Trunc32(double(w) / SubsampledSize), 1) : 1;
    k = std::min(k, h);  // a reduced copy of at least one row
    const int32_t rw = w / k, rh = h / k;
    // Neighbourhoods reaching past the reduced copy are clipped to it: any wider one is the same.
    Neighbour = std::clamp(Neighbour, -rw, rw);
    TIEBitmap reduced(rw, rh, TIEPixelFormat::ie24RGB);
    IEResampleTo(Bitmap, &reduced, TResampleFilter::rfNone, nullptr, nullptr);
    const size_t n = size_t(rw) * size_t(rh);
    std::vector<TRGB> src(n);
    for (int32_t y = 0; y < rh; ++y)
        std::memcpy(&src[size_t(y) * size_t(rw)], reduced.GetScanLine(y), size_t(rw) * 3);
    std::vector<float> dist(n);
    // Distances are looked up by the absolute offsets, so offset 3, 4 holds 5. The products are
    // widened to 64 bits before they can overflow.
    for (int32_t y = 0; y < rh; ++y)
        for (int32_t x = 0; x < rw; ++x) dist[size_t(y) * size_t(rw) + size_t(x)] = std::sqrt(float(int64_t{x} * x + int64_t{y} * y));
    // Offset 0, 0 is a pixel compared with itself. The huge distance avoids a division by zero and
    // makes its weight negligible.
    dist[0] = 1000000;

    TChangedProgress progress(OnProgress, Sender);
    std::vector<std::array<float, 3>> eq(n);
    std::array<float, 3> lo{100000, 100000, 100000}, hi{-100000, -100000, -100000};
    const auto clampR = [&](double r) { return r < -limit ? -limit : (r > limit ? limit : r); };
    // Compares every reduced pixel with all the others, so time grows with the square of their
    // number: 100 x 100 pixels need 100 million comparisons per channel. This is what the
    // reduction is for.
    for (int32_t py = 0; py < rh; ++py) {
        for (int32_t px = 0; px < rw; ++px) {
            const TRGB p = src[size_t(py) * size_t(rw) + size_t(px)];
            for (int32_t c = 0; c < 3; ++c) {
                const double ip = Channel(p, c);
                double s = 0, a = 0, t = 0;
                for (int32_t qy = 0; qy < rh; ++qy) {
                    const float* drow = &dist[size_t(std::abs(py - qy)) * size_t(rw)];
                    const TRGB* qrow = &src[size_t(qy) * size_t(rw)];
                    for (int32_t qx = 0; qx < rw; ++qx) {
                        // With slope 1 and limit 127.5, a value of 200 against 180 counts 20,
                        // while against 50 it counts 127.5 instead of 150.
                        const double r = clampR((ip - Channel(qrow[qx], c)) * slope);
                        const double d = drow[std::abs(px - qx)];
                        s += r / d;
                        // a is the largest contrast met so far and is raised before it enters t,
                        // so t is never smaller than the size of s and the quotient stays within
                        // -1 to 1. The scan order therefore influences the result.
                        a = std::max(a, std::fabs(r));
                        t += a / d;
                    }
                }
                const float v = static_cast<float>(t != 0 ? s / t : s);
                eq[size_t(py) * size_t(rw) + size_t(px)][size_t(c)] = v;
                lo[size_t(c)] = std::min(lo[size_t(c)], v), hi[size_t(c)] = std::max(hi[size_t(c)], v);
            }
        }
        progress(platform::Trunc32(50.0 * py / rh));
    }
    std::vector<TRGB> res(n);
    for (int32_t c = 0; c < 3; ++c) {
        // Stretches the channel's range to 0..255. From -0.5 to 0.75 the scale is 204, so 0
        // becomes 102. In a flat channel the differences are all 0, and the fallback only avoids
        // dividing by zero.
        const double scale = hi[size_t(c)] != lo[size_t(c)] ? 255.0 / (double(hi[size_t(c)]) - lo[size_t(c)]) : 255.0;
        for (size_t i = 0; i < n; ++i)
            SetChannel(res[i], c, platform::ClampByte(platform::RoundHalfEven((double(eq[i][size_t(c)]) - lo[size_t(c)]) * scale)));
    }
    // carry the equalisation back to full size through the nearest reduced values around
    const double f = double(w) / rw;
    for (int32_t y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<TRGB*>(Bitmap->GetScanLine(y));
        const int32_t ry = platform::Trunc32(y / f);
        // The rows left over by the integer division can make ry equal to rh: at step 3, 602 rows
        // reduce to 200 and row 601 falls on 200. The bounds bring it back to the last row.
        const int32_t y0 = std::max(ry - 1, 0), y1 = std::min(ry + 1, rh - 1);
        for (int32_t x = 0; x < w; ++x) {
            const int32_t rx = platform::Trunc32(x / f);
            // Neighbour widens the search sideways only; it always covers the row itself and one
            // above and below. A negative value gives an empty window, and the starting values
            // below then leave the pixel as it is.
            const int32_t x0 = std::max(rx - Neighbour, 0), x1 = std::min(rx + Neighbour, rw - 1);
            TRGB out = row[x];
            for (int32_t c = 0; c < 3; ++c) {
                const int32_t v = Channel(row[x], c);
                // When the window has no sample on one side, that end of the range stands in for
                // it and maps to itself.
                int32_t upSrc = 255, upRes = 255, loSrc = 0, loRes = 0;
                int32_t upGap = INT32_MAX, loGap = INT32_MAX;
                for (int32_t yy = y0; yy <= y1; ++yy)
                    for (int32_t xx = x0; xx <= x1; ++xx) {
                        const size_t i = size_t(yy) * size_t(rw) + size_t(xx);
                        const int32_t s = Channel(src[i], c);
                        // Finds the closest reduced values at or above v and at or below it, each
                        // with its equalised value. On equal gaps the first one found stays. An
                        // exact match serves as both.
                        if (s >= v && s - v < upGap) upGap = s - v, upSrc = s, upRes = Channel(res[i], c);
                        if (s <= v && v - s < loGap) loGap = v - s, loSrc = s, loRes = Channel(res[i], c);
                    }
                // Interpolates between the two: v 100 between 90, which became 80, and 110, which
                // became 140, gives 60 * 10 / 20 + 80 = 110. For an exact match the divisor is
                // held at 1 and the result is loRes.
                const double nv = double(upRes - loRes) * (v - loSrc) / std::max(1, upSrc - loSrc) + loRes;
                SetChannel(out, c, platform::ClampByte(platform::RoundHalfEven(nv)));
            }
            row[x] = out;
        }
        progress(50 + platform::Trunc32(50.0 * y / h));
    }
}

// ---- Multi-scale retinex ----------------------------------------------------------------------------

void IEAutoEnhanceRetinex(TIEBitmap* Bitmap, int32_t ScaleCount, int32_t ScaleCurve, double Variance,
                          int32_t ScaleHigh, bool Luminance, const TIEProgressEvent& OnProgress, void* Sender) {
    // A count below 1 is refused too, since scales[0] is written and the logarithms are divided by
    // the count.
    if (!Usable(Bitmap) || ScaleCount < 1) return;
    const int32_t w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
    const size_t n = size_t(w) * size_t(h);
    const int32_t planes = Luminance ? 1 : 3;
    Report(OnProgress, Sender, 0);
    const size_t planeCount = size_t(planes);
    std::vector<std::vector<float>> in(planeCount, std::vector<float>(n));
    std::vector<std::vector<float>> acc(planeCount, std::vector<float>(n, 0.f));
    std::vector<float> blur(n);
    for (int32_t y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const TRGB*>(Bitmap->GetScanLine(y));
        for (int32_t x = 0; x < w; ++x) {
            const size_t i = size_t(y) * size_t(w) + size_t(x);
            if (Luminance) {
                int32_t Y, Cb, Cr;
                IERGBToYCbCr(row[x], Y, Cb, Cr);
                // One is added so that black does not reach the logarithm as 0.
                in[0][i] = float(Y + 1);
            } else {
                for (int32_t c = 0; c < 3; ++c) in[size_t(c)][i] = float(Channel(row[x], c) + 1);
            }
        }
    }
    Report(OnProgress, Sender, 10);
    std::vector<double> scales(size_t(ScaleCount), 0.0);
    scales[0] = ScaleHigh / 2.0;
    if (ScaleCount > 1) scales[1] = ScaleHigh;
    if (ScaleCount > 2) {
        for (int32_t i = 0; i < ScaleCount; ++i) {
            // e grows evenly in logarithm from 1 towards ScaleHigh - 2. With ScaleHigh 102 and
            // four scales it is 1, 3.2, 10 and 31.6, so curve 0 gives 3 to 33.6, dense at the
            // small end, curve 1 gives 101 down to 70.4, and curve 2 has even steps: 2, 27.5, 53,
            // 78.5. ScaleHigh must be above 2 for the logarithm to exist.
            const double e = std::pow(10.0, i * std::log(double(ScaleHigh) - 2) / ScaleCount / std::log(10.0));
            if (ScaleCurve == 0) scales[size_t(i)] = 2 + e;
            if (ScaleCurve == 1) scales[size_t(i)] = ScaleHigh - e;
            if (ScaleCurve == 2) scales[size_t(i)] = 2 + double(i) * ScaleHigh / ScaleCount;
        }
    }
    // Zero and negative values get the logarithm of the smallest positive double, about -744, in
    // place of minus infinity or NaN.
    const auto safeLog = [](double v) { return std::log(v > 0 ? v : std::numeric_limits<double>::denorm_min()); };
    for (int32_t s = 0; s < ScaleCount; ++s) {
        Report(OnProgress, Sender, 20 + platform::Trunc32(50.0 * s / ScaleCount));
        const TIEYoungVanVlietGauss gauss(scales[size_t(s)]);
        for (int32_t p = 0; p < planes; ++p) {
            // Every scale blurs the original plane afresh, not the previous blur. acc then
            // collects the mean over the scales of log(value / blur): 100 over a blur of 50 adds
            // 0.69 divided by ScaleCount.
            blur = in[size_t(p)];
            gauss.Plane(blur.data(), w, h);
            for (size_t i = 0; i < n; ++i)
                acc[size_t(p)][i] += float((safeLog(in[size_t(p)][i]) - safeLog(blur[i])) / ScaleCount);
        }
    }
    Report(OnProgress, Sender, 80);
    for (size_t i = 0; i < n; ++i) {
        if (Luminance) {
            // The difference is log 128 for each pixel, so it scales the whole plane evenly, and
            // the stretch by mean and deviation below cancels it again.
            acc[0][i] *= float(safeLog(128.0 * in[0][i]) - safeLog(in[0][i]));
        } else {
            const double sum = double(in[0][i]) + in[1][i] + in[2][i];
            // Weights by the channel's share of the pixel: in a grey pixel each gets log(128 / 3),
            // about 3.75, while one with 10 out of 300 gets only about 1.45.
            for (size_t p = 0; p < 3; ++p) acc[p][i] *= float(safeLog(128.0 * in[p][i]) - safeLog(sum));
        }
    }
    double sum = 0, squares = 0;
    // Mean and deviation are taken over all planes together, so the three channels are stretched
    // alike and their balance is kept.
    for (const auto& plane : acc)
        for (const float v : plane) sum += v, squares += double(v) * v;
    const double count = double(n) * planes;
    const float m = float(sum / count);
    // Rounding can push the variance of a flat picture slightly below 0, which the square root
    // would turn into NaN.
    const float d = float(std::sqrt(std::max(squares / count - double(m) * m, 0.0)));
    // The output window is the mean plus and minus Variance deviations. With mean 1, deviation 0.5
    // and Variance 2 it runs from 0 to 2, so 1 becomes 127; values outside are cut to 0 or 255.
    const double low = m - Variance * d;
    double range = (m + Variance * d) - low;
    if (range == 0) range = 1;
    Report(OnProgress, Sender, 90);
    const auto out = [&](float v) { return platform::ClampByte(platform::Trunc((v - low) * 255 / range)); };
    for (int32_t y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<TRGB*>(Bitmap->GetScanLine(y));
        for (int32_t x = 0; x < w; ++x) {
            const size_t i = size_t(y) * size_t(w) + size_t(x);
            if (Luminance) {
                int32_t Y, Cb, Cr;
                // The bitmap still holds the old pixel here, so its Cb and Cr are read before the
                // line below combines them with the new luminance.
                IERGBToYCbCr(row[x], Y, Cb, Cr);
                IEYCbCrToRGB(row[x], out(acc[0][i]), Cb, Cr);
            } else {
                row[x] = TRGB{out(acc[0][i]), out(acc[1][i]), out(acc[2][i])};
            }
        }
    }
    Report(OnProgress, Sender, 100);
}

// ---- Luminance adaptation at two scales -----------------------------------------------------------

void IEAutoEnhanceAdaptation(TIEBitmap* Bitmap, double Gamma, int32_t Saturation, const TIEProgressEvent& OnProgress,
                             void* Sender) {
    if (!Usable(Bitmap)) return;
    constexpr int32_t kMargin = 8;
    const int32_t w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
    auto work = IENewImageLike(*Bitmap, w, h);
    for (int32_t y = 0; y < h; ++y) std::memcpy(work->GetScanLine(y), Bitmap->GetScanLine(y), size_t(w) * 3);
    // Adds 8 columns on the left and 8 rows at the bottom, as the picture is aligned right and
    // top. The margin also keeps W - 1 and H - 1 at 8 or more, so the divisions below work even
    // for a single pixel.
    work->Resize(w + kMargin, h + kMargin, 0.5, 255, TIEHAlign::iehRight, TIEVAlign::ievTop);
    const int32_t W = w + kMargin, H = h + kMargin;
    const size_t n = size_t(W) * size_t(H);
    int32_t offset = 0;
    const auto stageRow = [&](int32_t y) {
        if (OnProgress) OnProgress(Sender, offset + platform::Trunc32(9.0 * y / (H - 1)));
    };
    // Stages are 9 points apart: the luminance plane starts at 0, the first adaptation at 9 and
    // 18, the second at 27, the output at 36, and the saturation pass gets 45.
    const auto nextStage = [&] { offset += 9; };
    std::vector<float> L(n);
    for (int32_t y = 0; y < H; ++y) {
        const auto* row = reinterpret_cast<const TRGB*>(work->GetScanLine(y));
        for (int32_t x = 0; x < W; ++x) {
            int32_t Y, Cb, Cr;
            IERGBToYCbCr(row[x], Y, Cb, Cr);
            L[size_t(y) * size_t(W) + size_t(x)] = float(Y) / 255.f;
        }
        stageRow(y);
    }
    nextStage();
    const double cells = double(W - 1) * (H - 1);
    const auto offsetOf = [&](const std::vector<float>& plane) {
        double sum = 0;
        for (const float v : plane) sum += v;
        // About half the plane's mean, a little more because cells is smaller than the number of
        // pixels summed. It is taken before the blur and raises b, which softens the adaptation.
        return float(0.5 * sum / cells);
    };
    // adapted = v (1 + b) / (v + b) where v + b > 0, b the blurred plane plus its offset; the blur
    // is a progress stage of its own when BlurStage
    const auto adapt = [&](const std::vector<float>& v, double sigma, bool BlurStage) {
        const float o = offsetOf(v);
        std::vector<float> b = v;
        TIETriggsGauss(sigma).Plane(b.data(), W, H);
        for (int32_t y = 0; y < H; ++y) {
            for (int32_t x = 0; x < W; ++x) b[size_t(y) * size_t(W) + size_t(x)] += o;
            if (BlurStage) stageRow(y);
        }
        if (BlurStage) nextStage();
        for (int32_t y = 0; y < H; ++y) {
            for (int32_t x = 0; x < W; ++x) {
                const size_t i = size_t(y) * size_t(W) + size_t(x);
                // Lifts dark values and keeps the ends: with b at 0.3, 0.2 becomes 0.2 * 1.3 / 0.5
                // = 0.52, while 0 stays 0 and 1 stays 1. The test avoids 0 / 0 in an all-black
                // picture.
                b[i] = v[i] + b[i] > 0 ? v[i] * (1 + b[i]) / (v[i] + b[i]) : 0.f;
            }
            stageRow(y);
        }
        nextStage();
        return b;
    };
    const std::vector<float> R1 = adapt(L, 3, true);
    // Works on the output of the first pass, with half its blur radius, so the two adaptations
    // build on each other.
    const std::vector<float> R2 = adapt(R1, 1.5, false);
    std::array<int32_t, 256> E{}, G{};
    for (int32_t i = 0; i < 256; ++i) {
        // E encodes with exponent 1 / 2.2, taking 64 to 136, and G applies the caller's Gamma at
        // the very end.
        E[size_t(i)] = platform::ClampByte(platform::RoundHalfEven(std::pow(i / 255.0, 1 / 2.2) * 255));
        G[size_t(i)] = platform::ClampByte(platform::RoundHalfEven(std::pow(i / 255.0, 1 / Gamma) * 255));
    }
    // E also supplies the divisor lum below, and entry 0 is the only one that would be 0.
    E[0] = 1;
    for (int32_t y = 0; y < H; ++y) {
        auto* row = reinterpret_cast<TRGB*>(work->GetScanLine(y));
        for (int32_t x = 0; x < W; ++x) {
            const size_t i = size_t(y) * size_t(W) + size_t(x);
            const int32_t lum = E[size_t(std::clamp(platform::Trunc32(double(L[i]) * 255), 0, 255))];
            // The gain from the encoded old luminance to the adapted one. With lum 136 and R2 at
            // 0.8 it is 204 / 136 = 1.5, so an encoded channel of 100 becomes 150 before G. One
            // gain for the three channels keeps their proportions until one is cut at 255.
            const double k = double(R2[i]) * 255 / lum;
            TRGB p = row[x];
            for (int32_t c = 0; c < 3; ++c)
                SetChannel(p, c, uint8_t(G[size_t(platform::ClampByte(platform::Trunc(E[Channel(row[x], c)] * k)))]));
            row[x] = p;
        }
        stageRow(y);
    }
    nextStage();
    // Saturation is handed on as a difference from 100, so 100 arrives as 0. This runs while the
    // margin is still attached.
    IEAdjustSaturationPass(work.get(), Saturation - 100, 0.09, offset, OnProgress, Sender);
    // Skips the 8 added columns at the left of each row; the added rows lie below h and are left
    // out.
    for (int32_t y = 0; y < h; ++y)
        std::memcpy(Bitmap->GetScanLine(y), work->GetScanLine(y) + int64_t{kMargin} * 3, size_t(w) * 3);
}

// ---- Sharpening weighted by edges -------------------------------------------------------------------

void IEAutoSharpByEdges(TIEBitmap* Bitmap, TIEBitmap* EdgeMap, int32_t Intensity, const TIEProgressEvent& OnProgress,
                        void* Sender) {
    if (!Usable(Bitmap) || EdgeMap == nullptr || EdgeMap->GetPixelFormat() != TIEPixelFormat::ie8g) return;
    const int32_t w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
    if (EdgeMap->GetWidth() != w || EdgeMap->GetHeight() != h) return;
    TIERowTable src(*Bitmap), edges(*EdgeMap);
    // Results go to a second image because the windows of later pixels still need the old values.
    auto result = IENewImageLike(*Bitmap, w, h);
    for (int32_t y = 0; y < h; ++y) {
        const int32_t y0 = std::max(y - 2, 0), y1 = std::min(y + 2, h - 1);
        const auto* e = edges.Row(y);
        auto* out = reinterpret_cast<TRGB*>(result->GetScanLine(y));
        const auto* row = reinterpret_cast<const TRGB*>(src.Row(y));
        for (int32_t x = 0; x < w; ++x) {
            const int32_t x0 = std::max(x - 2, 0), x1 = std::min(x + 2, w - 1);
            // The map works inversely: 255 gives strength 0 and leaves the pixel alone, 0 gives
            // the full Intensity, and 51 with Intensity 50 gives 40.
            const int32_t k = platform::RoundHalfEven32((255 - e[x]) / 255.0 * Intensity);
            int64_t sum[3] = {0, 0, 0};
            for (int32_t yy = y0; yy <= y1; ++yy) {
                // The pixel's whole row is left out, and its column below, so a full 5 x 5 window
                // contributes 16 samples.
                if (yy == y) continue;
                const auto* r = reinterpret_cast<const TRGB*>(src.Row(yy));
                for (int32_t xx = x0; xx <= x1; ++xx)
                    if (xx != x) sum[0] += r[xx].b, sum[1] += r[xx].g, sum[2] += r[xx].r;
            }
            // Differences without the usual + 1, as one row and one column are missing: 4 * 4 = 16
            // inside the picture, 2 * 2 = 4 in a corner.
            const int64_t count = int64_t{y1 - y0} * (x1 - x0);
            TRGB p = row[x];
            for (int32_t c = 0; c < 3; ++c) {
                const int32_t v = Channel(row[x], c);
                const int64_t mean = count != 0 ? sum[c] / count : 0;
                // Pushes the value away from the mean around it by k tenths of their distance: 120
                // over a mean of 100 with k 40 becomes 20 * 4 + 120 = 200. ClampByte catches what
                // leaves 0..255.
                SetChannel(p, c, platform::ClampByte(platform::Trunc((v - mean) * double(k) / 10 + v)));
            }
            out[x] = p;
        }
        if (OnProgress) OnProgress(Sender, platform::Trunc32(100.0 * y / h));
    }
    Bitmap->AssignImage(result.get());
}

} // namespace imaging
