// Resampling: size rule, dispatch by filter and pixel format, and the kernel-filter engine.
//
// The engine is separable: a horizontal pass from the source into a work image DstW wide and SrcH
// high, then a vertical pass from the work image into the target. Weights are integers (kernel x
// 256), so both passes are integer multiply-adds and their results do not depend on how the rows
// are split among the workers.
#include "imaging/processing/ieresample.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "imaging/codecs/streambytes.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iefit.h"
#include "imaging/container/iesettings.h"
#include "imaging/container/iethreadpool.h"
#include "imaging/container/ieworkbitmap.h"
#include "imaging/processing/iepixmath.h"
#include "imaging/processing/ieresample_kernel.h"
#include "imaging/processing/ieresample_nokernel.h"
#include "imaging/processing/ierowbands.h"
#include "platform/rtl/arith.h"

namespace imaging {

namespace {

using F = TIEPixelFormat;
using R = TResampleFilter;

// acc / wsum truncated toward zero, limited to 0..Max; a zero sum gives the accumulator read as an
// unsigned 32-bit number shifted right by 8 (so a negative accumulator gives Max).
int32_t DivideOrShift(int32_t acc, int32_t wsum, int32_t Max) {
    if (wsum != 0) return platform::Clamp(acc / wsum, 0, Max);
    const uint32_t v = static_cast<uint32_t>(acc) >> 8;
    return static_cast<int32_t>(std::min<uint32_t>(v, static_cast<uint32_t>(Max)));
}

// ---- 24 bits -------------------------------------------------------------------------------------

// acc / d truncated toward zero and limited to 0..255, for d = 1 .. 65535: with m = 2^40 div d + 1,
// (n * m) shr 40 is exactly n div d for every n in 0 .. 255 d (the error n (m - 2^40 / d) / 2^40
// stays below 1 / d), which spares the integer division per channel.
struct TByteDivider {
    int32_t d = 1;
    int32_t limit = 255;
    uint64_t m = 0;

    explicit TByteDivider(int32_t divisor) : d(divisor), limit(255 * divisor), m((uint64_t{1} << 40) / divisor + 1) {}
    static bool Usable(int32_t divisor) { return divisor > 0 && divisor < 65536; }
    uint8_t operator()(int32_t acc) const {
        const int32_t n = acc < 0 ? 0 : (acc > limit ? limit : acc);
        return static_cast<uint8_t>((static_cast<uint64_t>(n) * m) >> 40);
    }
};

// The horizontal lists in the form the inner loop runs fastest: each column whose contributors are
// consecutive source pixels (all but a few at the mirrored edges) becomes a window of L pixels
// from First[x] with L weights, zeros included; the others keep their lists (First[x] = -1).
struct THorizTaps {
    int32_t L = 0;  // even
    std::vector<int32_t> First;
    std::vector<int16_t> Weights;  // DstW x L
    std::vector<int32_t> Divisor;  // the weight sum, 256 for an empty sum
};

THorizTaps MakeHorizTaps(const TIEContributorLists& c, int32_t srcW, int32_t dstW) {
    THorizTaps t;
    t.First.assign(static_cast<size_t>(dstW), -1);
    t.Divisor.resize(static_cast<size_t>(dstW));
    const auto windowed = [&](int32_t x) {
        if (c.Count(x) == 0) return false;
        for (int32_t k = c.Start[x] + 1; k < c.Start[x + 1]; ++k)
            if (c.Pixel[k] <= c.Pixel[k - 1]) return false;
        for (int32_t k = c.Start[x]; k < c.Start[x + 1]; ++k)
            if (c.Weight[k] < INT16_MIN || c.Weight[k] > INT16_MAX) return false;
        return true;
    };
    for (int32_t x = 0; x < dstW; ++x) {
        t.Divisor[x] = c.WeightSum[x] == 0 ? 256 : c.WeightSum[x];
        if (windowed(x)) t.L = std::max(t.L, c.Pixel[c.Start[x + 1] - 1] - c.Pixel[c.Start[x]] + 1);
    }
    t.L += t.L & 1;
    if (t.L == 0 || t.L > srcW) return THorizTaps{0, std::vector<int32_t>(static_cast<size_t>(dstW), -1), {}, t.Divisor};
    t.Weights.assign(static_cast<size_t>(dstW) * t.L, 0);
    for (int32_t x = 0; x < dstW; ++x) {
        if (!windowed(x)) continue;
        const int32_t first = std::min(c.Pixel[c.Start[x]], srcW - t.L);
        t.First[x] = first;
        for (int32_t k = c.Start[x]; k < c.Start[x + 1]; ++k)
            t.Weights[static_cast<size_t>(x) * t.L + (c.Pixel[k] - first)] = static_cast<int16_t>(c.Weight[k]);
    }
    return t;
}

// Everything a worker needs, read before the workers start: a worker calls nothing on the bitmaps
// but GetScanLine (the size getters of a system-bitmap-held image refresh it).
struct THorizShared {
    int32_t SrcWidth = 0;
    int32_t DstWidth = 0;
    const TIEContributorLists* contrib = nullptr;
    const THorizTaps* taps = nullptr;
    TIEBaseBitmap* Src = nullptr;
    TIEWorkBitmap* Work = nullptr;
    double per1 = 0;
    TIEProgressEvent OnProgress;
    void* Sender = nullptr;
};

// Sum of weight x channel over a window of L pixels of a row widened to four 16-bit lanes per
// pixel (blue, green, red, 0); pairs of pixels go through one multiply-add of 16-bit lanes.
inline void WindowSum(const int16_t* px, const int16_t* w, int32_t L, int32_t out[4]) {
#if defined(__SSE2__)
    __m128i acc = _mm_setzero_si128();
    for (int32_t t = 0; t < L; t += 2) {
        const __m128i p0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(px + 4 * t));
        const __m128i p1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(px + 4 * t + 4));
        int32_t pair;
        std::memcpy(&pair, w + t, sizeof pair);
        acc = _mm_add_epi32(acc, _mm_madd_epi16(_mm_unpacklo_epi16(p0, p1), _mm_set1_epi32(pair)));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), acc);
#else
    out[0] = out[1] = out[2] = out[3] = 0;
    for (int32_t t = 0; t < L; ++t)
        for (int c = 0; c < 3; ++c) out[c] += w[t] * px[4 * t + c];
#endif
}

// The horizontal pass over source rows [y0, y0 + rows) of a 24-bit source into the work image.
void HorizontalRows24(const THorizShared& s, int32_t y0, int32_t rows, bool reportProgress) {
    const TIEContributorLists& c = *s.contrib;
    const THorizTaps& taps = *s.taps;
    const int32_t srcW = s.SrcWidth;
    std::vector<int16_t> wide(static_cast<size_t>(srcW) * 4 + 8, 0);
    std::vector<TByteDivider> dividers;
    dividers.reserve(static_cast<size_t>(s.DstWidth));
    for (int32_t x = 0; x < s.DstWidth; ++x)
        dividers.emplace_back(TByteDivider::Usable(taps.Divisor[x]) ? taps.Divisor[x] : 1);
    int32_t percentage = 0;
    for (int32_t y = y0; y < y0 + rows; ++y) {
        const uint8_t* src = s.Src->GetScanLine(y);
        for (int32_t x = 0; x < srcW; ++x) {
            wide[4 * x] = src[3 * x];
            wide[4 * x + 1] = src[3 * x + 1];
            wide[4 * x + 2] = src[3 * x + 2];
        }
        uint8_t* dst = s.Work->GetScanline(y);
        for (int32_t x = 0; x < s.DstWidth; ++x, dst += 3) {
            int32_t acc[4];
            if (taps.First[x] >= 0) {
                WindowSum(wide.data() + 4 * int64_t{taps.First[x]}, taps.Weights.data() + int64_t{x} * taps.L, taps.L,
                          acc);
            } else {
                acc[0] = acc[1] = acc[2] = 0;
                for (int32_t k = c.Start[x]; k < c.Start[x + 1]; ++k) {
                    const uint8_t* p = src + int64_t{c.Pixel[k]} * 3;
                    acc[0] += c.Weight[k] * p[0];
                    acc[1] += c.Weight[k] * p[1];
                    acc[2] += c.Weight[k] * p[2];
                }
            }
            const int32_t d = taps.Divisor[x];
            if (TByteDivider::Usable(d)) {
                for (int ch = 0; ch < 3; ++ch) dst[ch] = dividers[x](acc[ch]);
            } else {
                for (int ch = 0; ch < 3; ++ch) dst[ch] = static_cast<uint8_t>(platform::Clamp(acc[ch] / d, 0, 255));
            }
        }
        if (reportProgress && s.OnProgress) {
            const auto v = static_cast<int32_t>(platform::Trunc((int64_t{y} + 1) * s.per1));
            if (v != percentage) {
                percentage = v;
                s.OnProgress(s.Sender, v);
            }
        }
    }
}

// Work over the rows [0, Count) in blocks of a few rows, handed out in order to Workers threads, the
// calling thread among them (IERunRowBlocks). Done hears how many rows are done, on the calling
// thread, whose caller hears it: before each block that thread takes, and once all are done. The
// blocks that ended since it last heard are passed on one by one (rows done a block at a time), so
// that a pass of several blocks moves its caller's bar as often whichever thread ran them, even
// when the other threads took every block while this one ran its first. A Done that raises (its
// caller leaving the work) ends the run: no block starts any more, and the error is raised again
// once the running ones have ended.
void RowBlocksReported(int32_t Count, int32_t Workers, const std::function<void(int32_t, int32_t)>& Work,
                       const std::function<void(int32_t)>& Done) {
    constexpr int32_t kBlockRows = 16;
    std::atomic<int32_t> done{0};
    int32_t told = 0;
    std::exception_ptr left;
    const auto work = [&](int32_t First, int32_t Last) {
        Work(First, Last);
        done.fetch_add(Last - First, std::memory_order_relaxed);
    };
    const auto tell = [&](int32_t Rows) {
        while (told < Rows) {
            told = std::min(told + kBlockRows, Rows);
            Done(told);
        }
    };
    const auto report = [&] {
        if (!Done) return false;
        try {
            tell(done.load(std::memory_order_relaxed));
        } catch (...) {
            left = std::current_exception();
            return true;
        }
        return false;
    };
    if (!IERunRowBlocks(Count, kBlockRows, Workers, work, report)) std::rethrow_exception(left);
    if (Done) tell(Count);
}

// RowBlocksReported's count of rows done as the last row done of a row-by-row report (none without one).
std::function<void(int32_t)> RowsDone(std::function<void(int32_t)> RowDone) {
    if (!RowDone) return nullptr;
    return [RowDone = std::move(RowDone)](int32_t Rows) {
        if (Rows > 0) RowDone(Rows - 1);
    };
}

// Rows of a file-held image are mapped one at a time, and a virtual image fills one shared row
// buffer: both are used by one thread only. So are bitmaps of other classes.
bool RowsShareable(TIEBaseBitmap* b) {
    auto* bitmap = dynamic_cast<TIEBitmap*>(b);
    return bitmap != nullptr && bitmap->GetLocation() != TIELocation::ieFile && !bitmap->IsVirtual();
}

// A worker for each 64 Ki pixels at most: starting a thread costs more than a small band's rows (a
// copy of an animation resamples thousands of small frames).
int32_t WorkerCount(TIEBaseBitmap* b) {
    if (auto* bitmap = dynamic_cast<TIEBitmap*>(b); bitmap && (bitmap->GetLocation() == TIELocation::ieFile || bitmap->IsVirtual()))
        return 1;
    const int64_t bands = int64_t{b->GetWidth()} * b->GetHeight() >> 16;
    return static_cast<int32_t>(std::clamp<int64_t>(bands, 1, std::max(1, IEGetCoresCount())));
}

// acc[e] += wa * a[e] + wb * b[e] for e < n. With 16-bit weights the bytes of the two rows are
// interleaved and go through one 16-bit multiply-add per pair.
void AddWeightedRows(int32_t* acc, size_t n, const uint8_t* a, int32_t wa, const uint8_t* b, int32_t wb) {
    size_t e = 0;
#if defined(__SSE2__)
    if (wa >= INT16_MIN && wa <= INT16_MAX && wb >= INT16_MIN && wb <= INT16_MAX) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i w = _mm_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(wb) << 16) | (static_cast<uint32_t>(wa) & 0xFFFF)));
        for (; e + 8 <= n; e += 8) {
            const __m128i pa = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + e)), zero);
            const __m128i pb = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + e)), zero);
            auto* out = reinterpret_cast<__m128i*>(acc + e);
            _mm_storeu_si128(out, _mm_add_epi32(_mm_loadu_si128(out), _mm_madd_epi16(_mm_unpacklo_epi16(pa, pb), w)));
            _mm_storeu_si128(out + 1,
                             _mm_add_epi32(_mm_loadu_si128(out + 1), _mm_madd_epi16(_mm_unpackhi_epi16(pa, pb), w)));
        }
    }
#endif
    for (; e < n; ++e) acc[e] += wa * a[e] + wb * b[e];
}

// Target rows [i0, i0 + rows) of the vertical pass.
void VerticalRows24(const TIEContributorLists& v, TIEWorkBitmap& work, TIEBaseBitmap* Target, int32_t dstW,
                    int32_t srcH, int32_t i0, int32_t rows, const std::function<void(int32_t)>& rowDone) {
    const size_t n = static_cast<size_t>(dstW) * 3;
    std::vector<int32_t> acc(n);
    for (int32_t i = i0; i < i0 + rows; ++i) {
        std::fill(acc.begin(), acc.end(), 0);
        int32_t k = v.Start[i];
        const int32_t end = v.Start[i + 1];
        const auto row = [&](int32_t j) { return work.GetScanline(platform::Clamp(v.Pixel[j], 0, srcH - 1)); };
        for (; k + 1 < end; k += 2) AddWeightedRows(acc.data(), n, row(k), v.Weight[k], row(k + 1), v.Weight[k + 1]);
        if (k < end) AddWeightedRows(acc.data(), n, row(k), v.Weight[k], row(k), 0);
        const int32_t wsum = v.WeightSum[i];
        uint8_t* dst = Target->GetScanLine(i);
        if (TByteDivider::Usable(wsum)) {
            const TByteDivider div(wsum);
            for (size_t e = 0; e < n; ++e) dst[e] = div(acc[e]);
        } else {
            for (size_t e = 0; e < n; ++e) dst[e] = static_cast<uint8_t>(DivideOrShift(acc[e], wsum, 255));
        }
        if (rowDone) rowDone(i);
    }
}

void KernelEngine24(TIEBaseBitmap* Src, TIEBaseBitmap* Target, const TIEResampleFilterRow& kernel,
                    const TIEProgressEvent& OnProgress, void* Sender) {
    const int32_t srcW = Src->GetWidth(), srcH = Src->GetHeight();
    const int32_t dstW = Target->GetWidth(), dstH = Target->GetHeight();
    if (srcW < 1 || srcH < 1 || dstW < 1 || dstH < 1) return;
    const double xscale = IEResampleScale(srcW, dstW);
    const double yscale = IEResampleScale(srcH, dstH);
    const double per1 = 100.0 / (srcH + dstH + 0.5);

    TIEWorkBitmap work(dstW, srcH, 24);
    {
        const TIEContributorLists hlists = IEBuildContributors(kernel, srcW, dstW, xscale);
        const THorizTaps taps = MakeHorizTaps(hlists, srcW, dstW);
        THorizShared shared;
        shared.SrcWidth = srcW;
        shared.DstWidth = dstW;
        shared.contrib = &hlists;
        shared.taps = &taps;
        shared.Src = Src;
        shared.Work = &work;
        shared.per1 = per1;
        shared.OnProgress = OnProgress;
        shared.Sender = Sender;
        const int32_t threads = WorkerCount(Src);
        if (threads == 1) {
            HorizontalRows24(shared, 0, srcH, true);
        } else {
            int32_t lastReported = -1;
            RowBlocksReported(
                srcH, threads, [&](int32_t First, int32_t Last) { HorizontalRows24(shared, First, Last - First, false); },
                [&](int32_t Rows) {
                    const auto v = static_cast<int32_t>(platform::Trunc(Rows * per1));
                    if (OnProgress && Rows > 0 && v != lastReported) {
                        lastReported = v;
                        OnProgress(Sender, v);
                    }
                });
        }
    }

    // The vertical pass: row by row on the calling thread, or in blocks on the workers and the
    // calling thread (RowBlocksReported), the rows done reported as they come.
    const TIEContributorLists vlists = IEBuildContributors(kernel, srcH, dstH, yscale);
    int32_t lastReported = -1;
    const auto report = [&](int32_t i) {
        if (!OnProgress) return;
        const auto v = static_cast<int32_t>(platform::Trunc((int64_t{srcH} + i + 1) * per1));
        if (v != lastReported) {
            lastReported = v;
            OnProgress(Sender, v);
        }
    };
    const int32_t threads = RowsShareable(Target) ? std::min(WorkerCount(Target), dstH) : 1;
    if (threads == 1) {
        VerticalRows24(vlists, work, Target, dstW, srcH, 0, dstH, report);
        return;
    }
    RowBlocksReported(
        dstH, threads,
        [&](int32_t First, int32_t Last) { VerticalRows24(vlists, work, Target, dstW, srcH, First, Last - First, nullptr); },
        RowsDone(report));
}

// ---- One channel (8-bit, 16-bit and 1-bit sources) -------------------------------------------------

// The rows of a one-channel engine's two passes as progress, on the calling thread: v = Trunc((SrcH
// + i + 1) x 100 / (SrcH + DstH + 0.5)) after row i of the vertical pass (i alone for the horizontal
// one), when it differs from the last value, as the 24-bit engine reports. A report that raises (its
// caller leaving the work) makes the bands on the other threads end at their next row, so that the
// call gives up at once instead of when every band is done.
class TOneChannelProgress {
public:
    TOneChannelProgress(const TIEProgressEvent& OnProgress, void* Sender, int32_t SrcH, int32_t DstH)
        : fOnProgress(OnProgress), fSender(Sender), fPer1(100.0 / (SrcH + DstH + 0.5)) {}

    // The rows of a pass whose first row is row Offset of both: none without a handler.
    std::function<void(int32_t)> Rows(int32_t Offset) {
        if (!fOnProgress) return nullptr;
        return [this, Offset](int32_t Row) {
            const auto v = static_cast<int32_t>(platform::Trunc((int64_t{Offset} + Row + 1) * fPer1));
            if (v == fLast) return;
            fLast = v;
            try {
                fOnProgress(fSender, v);
            } catch (...) {
                fLeft.store(true, std::memory_order_relaxed);
                throw;
            }
        };
    }
    bool Left() const { return fLeft.load(std::memory_order_relaxed); }

private:
    const TIEProgressEvent& fOnProgress;
    void* fSender;
    const double fPer1;
    int32_t fLast = -1;
    std::atomic<bool> fLeft{false};
};

// The kernel engine of one channel. ReadRow fills a row of SrcW samples; WriteRow stores a row of
// DstW results. Work samples are of type Sample, limited to 0..Max in both passes. Both passes run
// in row bands on Workers threads (1 when a bitmap's rows cannot be shared); ReadRow and WriteRow
// are then called from several threads at once, each row once. The values do not depend on Workers.
// Progress as TOneChannelProgress reports it.
template <typename Sample, typename ReadRow, typename WriteRow>
void KernelEngine1(int32_t srcW, int32_t srcH, int32_t dstW, int32_t dstH, const TIEResampleFilterRow& kernel,
                   int32_t Max, int32_t Workers, ReadRow readRow, WriteRow writeRow, const TIEProgressEvent& OnProgress,
                   void* Sender) {
    TOneChannelProgress progress(OnProgress, Sender, srcH, dstH);
    const TIEContributorLists hl = IEBuildContributors(kernel, srcW, dstW, IEResampleScale(srcW, dstW));
    // every sample is written by the first pass before the second reads it: not cleared first
    std::vector<Sample, TIEUnclearedAllocator<Sample>> work(static_cast<size_t>(dstW) * srcH);
    RowBlocksReported(srcH, std::min(Workers, srcH), [&](int32_t first, int32_t last) {
        std::vector<int32_t> line(static_cast<size_t>(srcW));
        for (int32_t y = first; y < last && !progress.Left(); ++y) {
            readRow(y, line.data());
            Sample* out = work.data() + static_cast<size_t>(y) * dstW;
            for (int32_t x = 0; x < dstW; ++x) {
                int32_t acc = 0;
                for (int32_t k = hl.Start[x]; k < hl.Start[x + 1]; ++k) acc += hl.Weight[k] * line[hl.Pixel[k]];
                out[x] = static_cast<Sample>(DivideOrShift(acc, hl.WeightSum[x], Max));
            }
        }
    }, RowsDone(progress.Rows(0)));
    const TIEContributorLists vl = IEBuildContributors(kernel, srcH, dstH, IEResampleScale(srcH, dstH));
    RowBlocksReported(dstH, std::min(Workers, dstH), [&](int32_t first, int32_t last) {
        std::vector<int32_t> acc(static_cast<size_t>(dstW));
        for (int32_t i = first; i < last && !progress.Left(); ++i) {
            std::fill(acc.begin(), acc.end(), 0);
            for (int32_t k = vl.Start[i]; k < vl.Start[i + 1]; ++k) {
                const Sample* p =
                    work.data() + static_cast<size_t>(platform::Clamp(vl.Pixel[k], 0, srcH - 1)) * dstW;
                const int32_t w = vl.Weight[k];
                for (int32_t x = 0; x < dstW; ++x) acc[x] += w * p[x];
            }
            for (int32_t x = 0; x < dstW; ++x) acc[x] = DivideOrShift(acc[x], vl.WeightSum[i], Max);
            writeRow(i, acc.data());
        }
    }, RowsDone(progress.Rows(srcH)));
}

// Workers for a one-channel pass from Source to Target: one unless both share their rows.
int32_t KernelWorkers(TIEBitmap* Source, TIEBitmap* Target) {
    return RowsShareable(Source) && RowsShareable(Target) ? WorkerCount(Source) : 1;
}

template <typename Sample>
void ResampleGrayKernel(TIEBitmap* Source, TIEBitmap* Target, const TIEResampleFilterRow& kernel, int32_t Max,
                        const TIEProgressEvent& OnProgress, void* Sender) {
    const int32_t srcW = Source->GetWidth(), srcH = Source->GetHeight();
    const int32_t dstW = Target->GetWidth(), dstH = Target->GetHeight();
    KernelEngine1<Sample>(
        srcW, srcH, dstW, dstH, kernel, Max, KernelWorkers(Source, Target),
        [&](int32_t y, int32_t* line) {
            const auto* src = reinterpret_cast<const Sample*>(Source->GetScanLine(y));
            for (int32_t x = 0; x < srcW; ++x) line[x] = src[x];
        },
        [&](int32_t y, const int32_t* values) {
            auto* dst = reinterpret_cast<Sample*>(Target->GetScanLine(y));
            for (int32_t x = 0; x < dstW; ++x) dst[x] = static_cast<Sample>(values[x]);
        },
        OnProgress, Sender);
}

// The shared part of IEResampleGray8 and IEResampleGray16.
template <typename Sample>
void ResampleGray(TIEBitmap* Source, TIEBitmap* Target, TResampleFilter FilterType, int32_t Max,
                  void (*fastLinear)(TIEBitmap*, TIEBitmap*, void*, const TIEProgressEvent&),
                  const TIEProgressEvent& OnProgress, void* Sender) {
    if (Source == nullptr || Target == nullptr) return;
    const F format = Source->GetPixelFormat();
    if (Target->GetPixelFormat() != format || IEBitsPerPixelOf(format) != 8 * static_cast<int32_t>(sizeof(Sample)))
        return;
    switch (FilterType) {
        case R::rfBilinear:
        case R::rfBicubic:
            IEResampleFiltered(Source, Target, Source->AlphaChannelOpt(), FilterType, OnProgress, Sender);
            return;
        case R::rfFastLinear:
        case R::rfProjectBW:
        case R::rfProjectWB:
            fastLinear(Source, Target, Sender, OnProgress);
            return;
        case R::rfNone:
            IEResampleNoFilter(Source, Target, Sender, OnProgress);
            return;
        default: break;
    }
    const int32_t srcW = Source->GetWidth(), srcH = Source->GetHeight();
    if (srcW < 1 || srcH < 1 || Target->GetWidth() < 1 || Target->GetHeight() < 1) return;
    if (srcW == 1 && srcH == 1) {
        IEResampleSinglePixel(Source, Target);
        return;
    }
    ResampleGrayKernel<Sample>(Source, Target, *IEResampleFilterTable(FilterType), Max, OnProgress, Sender);
}

// A 24-bit copy of a source in another format; the source itself is left as it is.
std::unique_ptr<TIEBitmap> CopyAs24(TIEBitmap& Source) {
    auto copy = std::make_unique<TIEBitmap>();
    copy->Assign(&Source);
    copy->SetPixelFormat(F::ie24RGB);
    if (copy->GetPixelFormat() != F::ie24RGB || copy->GetWidth() != Source.GetWidth())
        throw EIEException("Not enough memory to resample the image");
    return copy;
}

// Gives Target the pixel format Format at its current size; its old pixels are not kept, since the
// resampler overwrites every one of them.
void SetTargetFormat(TIEBitmap* Target, TIEPixelFormat Format) {
    if (Target->GetPixelFormat() == Format) return;
    const int32_t w = Target->GetWidth(), h = Target->GetHeight();
    if (!Target->Allocate(w, h, Format)) throw EIEException("Not enough memory to resample the image");
}

} // namespace

// ---- Size rule -------------------------------------------------------------------------------------

void IECalcResampleSize(int32_t& Width, int32_t& Height, int32_t SrcWidth, int32_t SrcHeight,
                        bool MaintainAspectRatio) {
    if (Width < 1 || Height < 1) MaintainAspectRatio = false;
    if (Width < 0 && Height < 0) return;
    // Products in 64 bits; a side that would not fit in 32 bits is limited to the largest that does.
    const auto proportional = [](int64_t a, int64_t b, int64_t c) -> int32_t {
        if (c == 0) return 0;
        return static_cast<int32_t>(std::clamp<int64_t>(a * b / c, INT32_MIN, INT32_MAX));
    };
    const auto absolute = [](int32_t v) { return v == INT32_MIN ? INT32_MAX : (v < 0 ? -v : v); };
    if (Width == -1) {
        Width = proportional(SrcWidth, Height, SrcHeight);
    } else if (Width == 0) {
        Width = SrcWidth;
    } else {
        Width = absolute(Width);
    }
    if (Width < 1) Width = 1;
    if (Height == -1) {
        Height = proportional(Width, SrcHeight, SrcWidth);
    } else if (Height == 0) {
        Height = SrcHeight;
    } else {
        Height = absolute(Height);
    }
    if (Height < 1) Height = 1;
    if (MaintainAspectRatio) {
        // The short side of a thin picture may round to nothing: it keeps one pixel, as above.
        const TSize s = IEFitSize(SrcWidth, SrcHeight, Width, Height, true, false);
        Width = std::max(s.cx, 1);
        Height = std::max(s.cy, 1);
    }
}

// ---- Entry points ----------------------------------------------------------------------------------

void IEResampleTo(TIEBitmap* Source, TIEBitmap* Target, TResampleFilter FilterType, const TIEProgressEvent& OnProgress,
                  void* Sender) {
    if (Source == nullptr || Target == nullptr) return;
    if (Source->GetWidth() == Target->GetWidth() && Source->GetHeight() == Target->GetHeight()) {
        Target->Assign(Source);
        return;
    }
    // The alpha channel is scaled after the picture, its rows reported at the value the picture's
    // ended on: a caller can still leave from its handler, and the value never goes back.
    std::atomic<int32_t> reached{0};
    TIEProgressEvent picture, alpha;
    if (OnProgress && Source->AlphaChannelOpt() != nullptr) {
        picture = [&](void* S, int32_t V) {
            reached = V;
            OnProgress(S, V);
        };
        alpha = [&](void* S, int32_t) { OnProgress(S, reached); };
    }
    const TIEProgressEvent& progress = picture ? picture : OnProgress;
    if (FilterType == R::rfNone) {
        IEResampleNoFilter(Source, Target, Sender, progress);
    } else if (Source->GetPixelFormat() == F::ie1g) {
        const bool project = FilterType == R::rfProjectBW || FilterType == R::rfProjectWB;
        SetTargetFormat(Target, project ? F::ie1g : F::ie24RGB);
        IEResampleBW(Source, Target, FilterType, progress, Sender);
    } else {
        IEResampleFiltered(Source, Target, Source->AlphaChannelOpt(), FilterType, progress, Sender);
    }
    if (TIEBitmap* srcAlpha = Source->AlphaChannelOpt()) {
        TIEBitmap* dstAlpha = Target->GetAlphaChannel();
        if (dstAlpha->GetWidth() != Target->GetWidth() || dstAlpha->GetHeight() != Target->GetHeight())
            dstAlpha->Allocate(Target->GetWidth(), Target->GetHeight(), F::ie8g);
        if (FilterType == R::rfNone) {
            IEResampleNoFilter(srcAlpha, dstAlpha, nullptr, nullptr);
        } else {
            IEResampleGray8(srcAlpha, dstAlpha, FilterType, alpha, Sender);
        }
        dstAlpha->SetFull(srcAlpha->GetFull());
    }
}

void IEResampleInPlace(TIEBitmap* Bitmap, TResampleFilter FilterType, int32_t NewWidth, int32_t NewHeight,
                       const TIEProgressEvent& OnProgress, void* Sender) {
    if (Bitmap == nullptr) return;
    TIEBitmap copy;
    copy.Assign(Bitmap);
    Bitmap->Resize(NewWidth, NewHeight, 0, 255, TIEHAlign::iehLeft, TIEVAlign::ievTop);
    IEResampleTo(&copy, Bitmap, FilterType, OnProgress, Sender);
}

void IEResampleFiltered(TIEBaseBitmap* Source, TIEBaseBitmap* Target, TIEBitmap* SourceAlpha,
                        TResampleFilter FilterType, const TIEProgressEvent& OnProgress, void* Sender) {
    if (Source == nullptr || Target == nullptr) return;
    const int32_t srcW = Source->GetWidth(), srcH = Source->GetHeight();
    if (srcW < 1 || srcH < 1) return;
    if (srcW == 1 && srcH == 1) {
        IEResampleSinglePixel(Source, Target);
        return;
    }
    auto* src = dynamic_cast<TIEBitmap*>(Source);
    auto* dst = dynamic_cast<TIEBitmap*>(Target);
    const F sf = Source->GetPixelFormat(), df = Target->GetPixelFormat();
    if (FilterType == R::rfBilinear || FilterType == R::rfBicubic) {
        const bool bicubic = FilterType == R::rfBicubic;
        if (src && dst && sf == df && (sf == F::ie24RGB || sf == F::ie8g)) {
            IEResampleBilinearBicubic(src, dst, SourceAlpha, bicubic, OnProgress, Sender);
            return;
        }
        if (src && dst && sf == df && (sf == F::ie48RGB || sf == F::ie16g)) {
            IEResampleBilinearBicubic16(src, dst, bicubic, OnProgress, Sender);
            return;
        }
        FilterType = GlobalSettingsInstance()->DefaultResampleFilter;
        // A default that no path below serves (no filter, or the area filters themselves) takes
        // the nearest pixel rather than doing nothing.
        if (FilterType == R::rfNone || FilterType == R::rfBilinear || FilterType == R::rfBicubic) {
            IEResampleNoFilter(Source, Target, Sender, OnProgress);
            return;
        }
    }
    if (FilterType == R::rfNone) {
        IEResampleNoFilter(Source, Target, Sender, OnProgress);
        return;
    }
    if (src && dst && sf == F::ie8g && df == F::ie8g) {
        IEResampleGray8(src, dst, FilterType, OnProgress, Sender);
        return;
    }
    if (src && dst && sf == F::ie16g && df == F::ie16g) {
        IEResampleGray16(src, dst, FilterType, OnProgress, Sender);
        return;
    }

    // The 24-bit source, and a 24-bit target for it.
    TIEBaseBitmap* src24 = Source;
    std::unique_ptr<TIEBitmap> converted;
    if (sf != F::ie24RGB) {
        if (!src || !dst) return;
        converted = CopyAs24(*src);
        src24 = converted.get();
    }
    if (df != F::ie24RGB) {
        if (!dst) return;  // another bitmap class keeps its format: nothing to write into
        SetTargetFormat(dst, F::ie24RGB);
    }

    switch (FilterType) {
        case R::rfFastLinear:
        case R::rfProjectBW:
        case R::rfProjectWB: {
            auto* s24 = dynamic_cast<TIEBitmap*>(src24);
            if (!s24 || !dst) return;
            if (FilterType == R::rfFastLinear) {
                IEResampleFastLinear24(s24, dst, Sender, OnProgress);
            } else {
                IEResampleProject24(s24, dst, FilterType == R::rfProjectWB, Sender, OnProgress);
            }
            return;
        }
        default: break;
    }
    if (const TIEResampleFilterRow* kernel = IEResampleFilterTable(FilterType))
        KernelEngine24(src24, Target, *kernel, OnProgress, Sender);
}

void IEResampleGray8(TIEBitmap* Source, TIEBitmap* Target, TResampleFilter FilterType,
                     const TIEProgressEvent& OnProgress, void* Sender) {
    ResampleGray<uint8_t>(Source, Target, FilterType, 255, IEResampleFastLinearGray8, OnProgress, Sender);
}

void IEResampleGray16(TIEBitmap* Source, TIEBitmap* Target, TResampleFilter FilterType,
                      const TIEProgressEvent& OnProgress, void* Sender) {
    ResampleGray<uint16_t>(Source, Target, FilterType, 65535, IEResampleFastLinearGray16, OnProgress, Sender);
}

void IEResampleBW(TIEBitmap* Source, TIEBitmap* Target, TResampleFilter FilterType, const TIEProgressEvent& OnProgress,
                  void* Sender) {
    if (Source == nullptr || Target == nullptr) return;
    switch (FilterType) {
        case R::rfFastLinear:
        case R::rfBilinear:
        case R::rfBicubic: IEResampleFastLinearBW(Source, Target, Sender, OnProgress); return;
        case R::rfProjectBW: IEResampleProject1(Source, Target, false, Sender, OnProgress); return;
        case R::rfProjectWB: IEResampleProject1(Source, Target, true, Sender, OnProgress); return;
        case R::rfNone: IEResampleNoFilter(Source, Target, Sender, OnProgress); return;
        default: break;
    }
    const int32_t srcW = Source->GetWidth(), srcH = Source->GetHeight();
    const int32_t dstW = Target->GetWidth(), dstH = Target->GetHeight();
    if (srcW < 1 || srcH < 1 || dstW < 1 || dstH < 1) return;
    if (srcW == 1 && srcH == 1) {
        IEResampleSinglePixel(Source, Target);
        return;
    }
    if (Target->GetPixelFormat() != F::ie24RGB) return;
    KernelEngine1<uint8_t>(
        srcW, srcH, dstW, dstH, *IEResampleFilterTable(FilterType), 255, KernelWorkers(Source, Target),
        [&](int32_t y, int32_t* line) {
            const uint8_t* src = Source->GetScanLine(y);
            for (int32_t x = 0; x < srcW; ++x) line[x] = (src[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
        },
        [&](int32_t y, const int32_t* values) {
            auto* dst = reinterpret_cast<TRGB*>(Target->GetScanLine(y));
            for (int32_t x = 0; x < dstW; ++x) {
                const auto v = static_cast<uint8_t>(values[x]);
                dst[x] = TRGB{v, v, v};
            }
        },
        OnProgress, Sender);
}

void IEResampleSinglePixel(TIEBaseBitmap* Source, TIEBaseBitmap* Target) {
    auto* src = dynamic_cast<TIEBitmap*>(Source);
    auto* dst = dynamic_cast<TIEBitmap*>(Target);
    if (!src || !dst) return;
    dst->Fill(IERGBToTColor(src->GetPixels(0, 0)));
}

} // namespace imaging
