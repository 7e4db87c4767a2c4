// Convolution with a kernel of reals (row bands on worker threads) and the 3 x 3 preset filter
// (nine lookup tables in place of multiplications), plus the mean colour and deviation of a
// rectangle.
#include "imaging/processing/ieconvolve.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/container/iebitmap.h"
#include "imaging/container/iemask.h"
#include "imaging/container/iethreadpool.h"
#include "imaging/processing/ierectresult.h"
#include "imaging/processing/ierowbands.h"
#include "platform/rtl/arith.h"

namespace imaging {

namespace {

// A kernel of whole numbers gives sums of whole numbers, which doubles hold exactly whatever the
// order of the additions: such sums can be made in integers, and the result byte of each possible
// sum looked up in a table made with the very expression of the general path. Same pixels, a
// fraction of the work (the additions vectorise, and no rounding call per channel).
struct TIntegerKernel {
    bool usable = false;
    bool narrow = false;  // every partial sum fits 16 bits
    std::vector<int32_t> weights;
    int32_t minSum = 0;
    std::vector<uint8_t> bytes;  // the result of sum minSum + i
};

TIntegerKernel MakeIntegerKernel(std::span<const double> Kernel, double Factor) {
    TIntegerKernel k;
    constexpr double kLargestWeight = 1 << 15;
    constexpr int64_t kLargestTable = 1 << 20;
    int64_t lo = 0, hi = 0;
    for (const double w : Kernel) {
        if (!(std::fabs(w) <= kLargestWeight) || w != std::trunc(w)) return k;
        k.weights.push_back(int32_t(w));
        (w < 0 ? lo : hi) += int64_t(w) * 255;
        if (hi - lo > kLargestTable) return k;
    }
    k.usable = true;
    k.narrow = lo >= INT16_MIN && hi <= INT16_MAX;
    k.minSum = int32_t(lo);
    k.bytes.resize(size_t(hi - lo + 1));
    for (int64_t i = 0; i <= hi - lo; ++i)
        k.bytes[size_t(i)] = platform::ClampByte(platform::RoundHalfEven(double(i + lo) * Factor));
    return k;
}

// Columns First .. Last of one row (all with the whole kernel inside the image) through the
// integer kernel: Acc holds a sum per byte.
template <typename Acc>
void IntegerRow(const TIntegerKernel& k, const std::vector<const TRGB*>& kernelRows, const std::vector<int32_t>& coX,
                int32_t First, int32_t Last, std::vector<Acc>& acc, uint8_t* out) {
    const size_t n = size_t(Last - First + 1) * 3;
    acc.assign(n, 0);
    Acc* a = acc.data();
    for (size_t t = 0; t < k.weights.size(); ++t) {
        const int32_t w = k.weights[t];
        if (w == 0) continue;
        const uint8_t* src = reinterpret_cast<const uint8_t*>(kernelRows[t] + First + coX[t]);
        if (w == 1) {
            for (size_t i = 0; i < n; ++i) a[i] = Acc(a[i] + src[i]);
        } else {
            for (size_t i = 0; i < n; ++i) a[i] = Acc(a[i] + w * src[i]);
        }
    }
    const uint8_t* bytes = k.bytes.data() - k.minSum;
    uint8_t* o = out + size_t(First) * 3;
    for (size_t i = 0; i < n; ++i) o[i] = bytes[a[i]];
}

struct TConvolveShared {
    std::span<const double> kernel;
    const TIntegerKernel* integer;
    double factor;
    const TIERowTable* rows;
    std::vector<int32_t> coX, coY;
    int32_t maxX, maxY;
    TIEClipRect clip;
    // Whether the row table maps the image's own rows: each band then writes its results back in
    // place, keeping the originals it still needs. Otherwise the table is a copy and one band
    // writes through the image's rows.
    bool inPlace;
    TIEBitmap* bitmap;
    TIEProgressEvent OnProgress;
    void* Sender;
};

// One band of rows. Results are written back row by row, so no second image is ever held: the
// original rows the band still reads come from a copy of the neighbouring bands' rows made before
// any band started, and from a ring of its own rows already written.
class TConvolveThread : public TIEWorkerThread {
public:
    TConvolveThread(int32_t y1, int32_t y2, const TConvolveShared& shared, int32_t index)
        : fY1(y1), fY2(y2), fShared(shared), fIndex(index), fReachY(shared.coY.empty() ? 0 : -shared.coY[0]),
          fRowBytes(size_t(shared.maxX + 1) * 3) {
        if (!shared.inPlace || fY2 < fY1) return;
        // The rows next to the band that other bands will write.
        fAbove.resize(size_t(fReachY) * fRowBytes);
        fBelow.resize(size_t(fReachY) * fRowBytes);
        for (int32_t i = 0; i < fReachY; ++i) {
            const int32_t above = fY1 - fReachY + i, below = fY2 + 1 + i;
            if (above >= shared.clip.y1) std::memcpy(&fAbove[size_t(i) * fRowBytes], shared.rows->Row(above), fRowBytes);
            if (below <= shared.clip.yLast) std::memcpy(&fBelow[size_t(i) * fRowBytes], shared.rows->Row(below), fRowBytes);
        }
        fRing.resize(size_t(fReachY) * fRowBytes);
    }

    void Execute() override {
        const TConvolveShared& s = fShared;
        const size_t n = s.kernel.size();
        const int32_t x1 = s.clip.x1, x2 = s.clip.xLast;
        int32_t percentage = -1;
        // Columns whose whole kernel lies inside the image need no clamping.
        const int32_t reach = n == 0 ? 0 : -s.coX[0];
        std::vector<const TRGB*> kernelRows(n);
        // The columns the integer path takes: those with the whole kernel inside the image.
        const int32_t inFirst = std::max(x1, reach), inLast = std::min(x2, s.maxX - reach);
        const bool integer = s.integer->usable && inFirst <= inLast;
        std::vector<int16_t> acc16;
        std::vector<int32_t> acc32;
        std::vector<TRGB> row(size_t(s.maxX) + 1);
        TRGB* out = row.data();
        for (int32_t y = fY1; y <= fY2; ++y) {
            for (size_t k = 0; k < n; ++k) kernelRows[k] = Original(std::clamp(y + s.coY[k], 0, s.maxY), y);
            if (integer) {
                auto* bytes = reinterpret_cast<uint8_t*>(out);
                if (s.integer->narrow) IntegerRow(*s.integer, kernelRows, s.coX, inFirst, inLast, acc16, bytes);
                else IntegerRow(*s.integer, kernelRows, s.coX, inFirst, inLast, acc32, bytes);
            }
            for (int32_t x = x1; x <= x2; ++x) {
                if (integer && x == inFirst) x = inLast + 1;
                if (x > x2) break;
                const bool inside = x - reach >= 0 && x + reach <= s.maxX;
                double sb = 0, sg = 0, sr = 0;  // Doubles, as the sums are specified (not extended)
                for (size_t k = 0; k < n; ++k) {
                    const int32_t sx = inside ? x + s.coX[k] : std::clamp(x + s.coX[k], 0, s.maxX);
                    const TRGB& p = kernelRows[k][sx];
                    sb += s.kernel[k] * p.b, sg += s.kernel[k] * p.g, sr += s.kernel[k] * p.r;
                }
                out[x] = {platform::ClampByte(platform::RoundHalfEven(sb * s.factor)),
                          platform::ClampByte(platform::RoundHalfEven(sg * s.factor)),
                          platform::ClampByte(platform::RoundHalfEven(sr * s.factor))};
            }
            Write(y, out + x1, size_t(x2 - x1 + 1));
            if (fIndex == 0 && s.OnProgress) {
                // A one-row band has done all its work after its row.
                const int32_t per = fY2 == fY1 ? 100 : platform::Trunc32(y * 100.0L / (fY2 - fY1));
                if (per != percentage) s.OnProgress(s.Sender, percentage = per);
            }
        }
    }

private:
    // Row r as it was before the operation, while the band works on row y.
    const TRGB* Original(int32_t r, int32_t y) const {
        const TConvolveShared& s = fShared;
        if (s.inPlace) {
            if (r < fY1 && r >= s.clip.y1) return Copied(fAbove, r - (fY1 - fReachY));
            if (r > fY2 && r <= s.clip.yLast) return Copied(fBelow, r - fY2 - 1);
            if (r >= fY1 && r < y) return Copied(fRing, r % fReachY);
        }
        return reinterpret_cast<const TRGB*>(s.rows->Row(r));
    }
    const TRGB* Copied(const std::vector<uint8_t>& rows, int32_t i) const {
        return reinterpret_cast<const TRGB*>(rows.data() + size_t(i) * fRowBytes);
    }
    // The results of row y's columns from the rectangle's left edge on.
    void Write(int32_t y, const TRGB* results, size_t count) {
        const TConvolveShared& s = fShared;
        if (!s.inPlace) {
            std::copy_n(results, count, reinterpret_cast<TRGB*>(s.bitmap->GetScanLine(y)) + s.clip.x1);
            return;
        }
        auto* target = const_cast<uint8_t*>(s.rows->Row(y));
        if (fReachY > 0) std::memcpy(&fRing[size_t(y % fReachY) * fRowBytes], target, fRowBytes);
        std::copy_n(results, count, reinterpret_cast<TRGB*>(target) + s.clip.x1);
    }

    int32_t fY1, fY2;
    const TConvolveShared& fShared;
    int32_t fIndex;
    int32_t fReachY;
    size_t fRowBytes;
    std::vector<uint8_t> fAbove, fBelow, fRing;
};

} // namespace

void IEConvolve(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, std::span<const double> Kernel,
                int32_t KernelWidth, int32_t KernelHeight, double Factor, const TIEProgressEvent& OnProgress,
                void* Sender) {
    if (Bitmap == nullptr || Factor == 0 || Bitmap->GetPixelFormat() != TIEPixelFormat::ie24RGB) return;
    if (KernelWidth <= 0 || KernelHeight <= 0 || Kernel.size() < size_t(KernelWidth) * size_t(KernelHeight)) return;
    const TIEClipRect clip = IEClipRect(Bitmap, x1, y1, x2, y2);
    if (clip.Empty()) return;
    const TIERowTable rows(*Bitmap);
    const std::span<const double> kernel = Kernel.first(size_t(KernelWidth) * size_t(KernelHeight));
    const TIntegerKernel integer = MakeIntegerKernel(kernel, Factor);
    const bool inPlace = TIETargetRows(*Bitmap).Shared();
    TConvolveShared shared{kernel,  &integer, Factor, &rows, {}, {}, Bitmap->GetWidth() - 1, Bitmap->GetHeight() - 1,
                           clip,    inPlace,  Bitmap, OnProgress, Sender};
    for (int32_t ky = -(KernelHeight / 2); ky <= KernelHeight / 2; ++ky)
        for (int32_t kx = -(KernelWidth / 2); kx <= KernelWidth / 2; ++kx) {
            shared.coX.push_back(kx);
            shared.coY.push_back(ky);
        }
    const int32_t t = !inPlace || Bitmap->GetLocation() == TIELocation::ieFile ? 1 : std::max(1, IEGetCoresCount());
    const int32_t per = (clip.yLast - clip.y1) / t;
    // Every band copies the rows next to it before any band starts writing.
    std::vector<std::unique_ptr<TIEWorkerThread>> bands;
    int32_t first = clip.y1;
    for (int32_t i = 0; i < t; ++i) {
        int32_t last = i == 0 ? clip.y1 + per : first + per;
        if (i == t - 1) last = clip.yLast;
        last = std::min(last, clip.yLast);
        // Surplus threads get empty bands.
        bands.push_back(std::make_unique<TConvolveThread>(first, last, shared, i));
        first = last + 1;
    }
    // The calling thread works the first band itself, so that its progress reaches the caller on
    // the caller's own thread (as a synchronised call would); the pool runs the others meanwhile.
    TIEThreadPool pool;
    for (size_t i = 1; i < bands.size(); ++i) pool.Add(std::move(bands[i]));
    bands[0]->Execute();
    pool.Join();
}

void IEApplyGraphFilter(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                        const TGraphFilter& Filter, const TIEProgressEvent& OnProgress, void* Sender) {
    if (Bitmap == nullptr || Bitmap->GetPixelFormat() != TIEPixelFormat::ie24RGB) return;
    const TIEClipRect clip = IEClipRect(Bitmap, x1, y1, x2, y2);
    if (clip.Empty()) return;
    const int32_t divisor = Filter.Divisor == 0 ? 1 : Filter.Divisor;
    int32_t table[9][256];
    for (int32_t k = 0; k < 9; ++k)
        for (int32_t v = 0; v < 256; ++v) table[k][v] = Filter.Values[k / 3][k % 3] * v;
    const int32_t W = Bitmap->GetWidth(), n = clip.yLast - clip.y1 + 1;
    const TIERowTable rows(*Bitmap);
    TIERectResult result(clip);
    int32_t percentage = -1;
    for (int32_t y = clip.y1; y <= clip.yLast; ++y) {
        TIENeighbourhood around(rows, y);
        TRGB* out = result.Row(y);
        for (int32_t x = clip.x1; x <= clip.xLast; ++x) {
            around.Column(x, W);
            int32_t sb = 0, sg = 0, sr = 0;
            for (int32_t k = 0; k < 9; ++k) {
                const TRGB& p = around.At(k);
                sb += table[k][p.b], sg += table[k][p.g], sr += table[k][p.r];
            }
            out[x] = {platform::ClampByte(std::abs(sb) / divisor), platform::ClampByte(std::abs(sg) / divisor),
                      platform::ClampByte(std::abs(sr) / divisor)};
        }
        if (OnProgress) {
            const int32_t per = platform::Trunc32((y - clip.y1 + 1) * 100.0L / (n - 1 + 0.5L));
            if (per != percentage) OnProgress(Sender, percentage = per);
        }
    }
    result.CopyInto(Bitmap);
}

void IECalcChannelMeans(TIEBitmap* Bitmap, double Means[3]) {
    long double sum[3] = {};
    int64_t count[3] = {};
    for (int32_t y = 0; y < Bitmap->GetHeight(); ++y) {
        const uint8_t* row = Bitmap->GetScanLine(y);
        for (int64_t i = 0; i < int64_t{Bitmap->GetWidth()} * 3; ++i)
            if (row[i] != 0) sum[i % 3] += row[i], ++count[i % 3];
    }
    for (int c = 0; c < 3; ++c) Means[c] = count[c] == 0 ? std::nan("") : double(sum[c] / count[c]);
}

namespace {

// Visit(p) for every counted pixel of the rectangle; returns the count.
template <typename Visit>
int64_t ForCounted(TIEBitmap* b, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TIEMask* mask, Visit visit) {
    const TIEClipRect clip = IEClipRect(b, x1, y1, x2, y2);
    const bool masked = mask != nullptr && !mask->IsEmpty();
    int64_t count = 0;
    for (int32_t y = clip.y1; y <= clip.yLast; ++y) {
        const TRGB* row = reinterpret_cast<const TRGB*>(b->GetScanLine(y));
        for (int32_t x = clip.x1; x <= clip.xLast; ++x) {
            if (masked && mask->GetPixel(x + mask->X1(), y + mask->Y1()) == 0) continue;
            visit(row[x]);
            ++count;
        }
    }
    return count;
}

} // namespace

TRGB IECalcAverageRGB(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TIEMask* Mask) {
    if (Bitmap == nullptr || Bitmap->GetPixelFormat() != TIEPixelFormat::ie24RGB) return {};
    long double b = 0, g = 0, r = 0;
    const int64_t count = ForCounted(Bitmap, x1, y1, x2, y2, Mask, [&](const TRGB& p) { b += p.b, g += p.g, r += p.r; });
    if (count == 0) return {};
    return {uint8_t(platform::Trunc(b / count)), uint8_t(platform::Trunc(g / count)), uint8_t(platform::Trunc(r / count))};
}

double IECalcStdDev(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TIEMask* Mask) {
    if (Bitmap == nullptr || Bitmap->GetPixelFormat() != TIEPixelFormat::ie24RGB) return 0;
    double means[3];
    IECalcChannelMeans(Bitmap, means);
    // A channel that is 0 everywhere has no mean (0 / 0); its deviation is 0, not NaN.
    for (double& m : means)
        if (std::isnan(m)) m = 0;
    long double sq[3] = {};
    const int64_t count = ForCounted(Bitmap, x1, y1, x2, y2, Mask, [&](const TRGB& p) {
        sq[0] += (p.b - means[0]) * (p.b - means[0]);
        sq[1] += (p.g - means[1]) * (p.g - means[1]);
        sq[2] += (p.r - means[2]) * (p.r - means[2]);
    });
    if (count == 0) return 0;
    return double((std::sqrt(sq[0] / count) + std::sqrt(sq[1] / count) + std::sqrt(sq[2] / count)) / 3);
}

} // namespace imaging
