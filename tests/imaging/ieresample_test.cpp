// Resampling with kernel filters, the size rule and the dispatch by pixel format.
#include "imaging/processing/ieresample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <cmath>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bitmappattern.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iesettings.h"
#include "imaging/processing/ieproc.h"
#include "imaging/processing/ieresample_kernel.h"

using namespace imaging;
using F = TIEPixelFormat;
using R = TResampleFilter;

namespace {

// Sets the worker count for the life of the object.
class CoresScope {
public:
    explicit CoresScope(int n) : fOld(GlobalSettingsInstance()->DefaultCoresCount.load()) {
        GlobalSettingsInstance()->DefaultCoresCount = n;
    }
    ~CoresScope() { GlobalSettingsInstance()->DefaultCoresCount = fOld; }

private:
    int fOld;
};

class DefaultFilterScope {
public:
    explicit DefaultFilterScope(R f) : fOld(GlobalSettingsInstance()->DefaultResampleFilter) {
        GlobalSettingsInstance()->DefaultResampleFilter = f;
    }
    ~DefaultFilterScope() { GlobalSettingsInstance()->DefaultResampleFilter = fOld; }

private:
    R fOld;
};

// A 24-bit image whose pixel (x, y) is grey(values[y][x]) with distinct channels: blue v, green
// v / 2, red 255 - v.
std::unique_ptr<TIEBitmap> Grey24(const std::vector<std::vector<int>>& values) {
    auto b = std::make_unique<TIEBitmap>();
    const auto h = static_cast<int32_t>(values.size()), w = static_cast<int32_t>(values[0].size());
    b->Allocate(w, h, F::ie24RGB);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const auto v = static_cast<uint8_t>(values[y][x]);
            b->SetPixels_ie24RGB(x, y, TRGB{v, static_cast<uint8_t>(v / 2), static_cast<uint8_t>(255 - v)});
        }
    return b;
}

std::vector<std::vector<int>> BlueOf(TIEBitmap& b) {
    std::vector<std::vector<int>> out(b.GetHeight(), std::vector<int>(b.GetWidth()));
    for (int32_t y = 0; y < b.GetHeight(); ++y)
        for (int32_t x = 0; x < b.GetWidth(); ++x) {
            const TRGB p = b.GetPixels_ie24RGB(x, y);
            EXPECT_EQ(p.g, p.b / 2) << x << "," << y;
            EXPECT_EQ(p.r, 255 - p.b) << x << "," << y;
            out[y][x] = p.b;
        }
    return out;
}

// The pixels of an image, bit by bit for 1-bit images and without row padding otherwise.
std::vector<uint8_t> PixelBytes(TIEBitmap& b) {
    std::vector<uint8_t> all;
    for (int32_t y = 0; y < b.GetHeight(); ++y) {
        if (b.GetPixelFormat() == F::ie1g) {
            for (int32_t x = 0; x < b.GetWidth(); ++x) all.push_back(b.GetPixels_ie1g(x, y) ? 1 : 0);
        } else {
            const uint8_t* row = b.GetScanLine(y);
            all.insert(all.end(), row, row + int64_t{b.GetWidth()} * b.GetBitCount() / 8);
        }
    }
    return all;
}

std::unique_ptr<TIEBitmap> Resampled(TIEBitmap& src, int32_t w, int32_t h, R filter,
                                     const TIEProgressEvent& progress = nullptr) {
    auto dst = std::make_unique<TIEBitmap>();
    dst->Allocate(w, h, src.GetPixelFormat());
    IEResampleTo(&src, dst.get(), filter, progress, nullptr);
    return dst;
}

} // namespace

// ---- Kernels and contributor lists -------------------------------------------------------------

TEST(ResampleKernel, ValuesComputedByHand) {
    struct Case {
        R filter;
        double x, expected;
    };
    const Case cases[] = {
        {R::rfTriangle, 0.25, 0.75},      {R::rfTriangle, -1.0, 0.0},       {R::rfHermite, 0.5, 0.5},
        {R::rfHermite, -0.25, 0.84375},   {R::rfBell, 0.0, 0.75},           {R::rfBell, 0.5, 0.5},
        {R::rfBell, -1.0, 0.125},         {R::rfBell, 1.5, 0.0},            {R::rfBSpline, 0.0, 2.0 / 3},
        {R::rfBSpline, 1.0, 1.0 / 6},     {R::rfBSpline, -1.5, 0.125 / 6},  {R::rfBSpline, 2.0, 0.0},
        {R::rfLanczos3, 0.0, 1.0},        {R::rfLanczos3, 1.0, 0.0},        {R::rfLanczos3, 3.0, 0.0},
        {R::rfLanczos3, 0.5, (2 / M_PI) * (0.5 / (M_PI / 6))},             {R::rfMitchell, 0.0, 16.0 / 18},
        {R::rfMitchell, 1.0, 1.0 / 18},   {R::rfMitchell, -1.5, -0.208333333333333 / 6},
        {R::rfMitchell, 2.0, 0.0},        {R::rfNearest, 0.5, 1.0},         {R::rfNearest, -0.5, 0.0},
        {R::rfNearest, 0.0, 1.0},         {R::rfLinear, -1.0, 0.0},         {R::rfLinear, -0.5, 0.5},
        {R::rfLinear, 0.75, 0.25},        {R::rfLinear, 1.0, 0.0},
    };
    for (const Case& c : cases) {
        const TIEResampleFilterRow* row = IEResampleFilterTable(c.filter);
        ASSERT_NE(row, nullptr);
        EXPECT_NEAR(row->Filter(c.x), c.expected, 1e-9) << static_cast<int>(c.filter) << " at " << c.x;
    }
    const struct {
        R filter;
        double support;
    } supports[] = {{R::rfTriangle, 1}, {R::rfHermite, 1}, {R::rfBell, 1.5}, {R::rfBSpline, 2},
                    {R::rfLanczos3, 3}, {R::rfMitchell, 2}, {R::rfNearest, 1}, {R::rfLinear, 1}};
    for (const auto& s : supports) EXPECT_EQ(IEResampleFilterTable(s.filter)->Support, s.support);
    for (R f : {R::rfNone, R::rfFastLinear, R::rfBilinear, R::rfBicubic, R::rfProjectBW, R::rfProjectWB})
        EXPECT_EQ(IEResampleFilterTable(f), nullptr);
}

TEST(ResampleKernel, ContributorListsOfEnlargingAndShrinking) {
    const TIEResampleFilterRow& triangle = *IEResampleFilterTable(R::rfTriangle);
    // 2 -> 3: scale 2; the middle column halves columns 0 and 1, the outer ones copy them.
    const TIEContributorLists up = IEBuildContributors(triangle, 2, 3, IEResampleScale(2, 3));
    EXPECT_EQ(IEResampleScale(2, 3), 2.0);
    const std::vector<std::vector<std::pair<int, int>>> expectedUp = {{{0, 256}}, {{0, 128}, {1, 128}}, {{1, 256}}};
    for (int32_t i = 0; i < 3; ++i) {
        std::vector<std::pair<int, int>> got;
        for (int32_t k = up.Start[i]; k < up.Start[i + 1]; ++k) got.emplace_back(up.Pixel[k], up.Weight[k]);
        EXPECT_EQ(got, expectedUp[i]) << i;
    }
    // 4 -> 2: scale 1/3, the kernel three times as wide and weights Round(K(d / 3) * 256 / 3):
    // 85 at the centre, 57 and 28 beside it; the ends mirror back into the row.
    const TIEContributorLists down = IEBuildContributors(triangle, 4, 2, IEResampleScale(4, 2));
    const std::vector<std::vector<std::pair<int, int>>> expectedDown = {
        {{2, 28}, {1, 57}, {0, 85}, {1, 57}, {2, 28}},
        {{1, 28}, {2, 57}, {3, 85}, {3, 57}, {2, 28}}};
    for (int32_t i = 0; i < 2; ++i) {
        std::vector<std::pair<int, int>> got;
        for (int32_t k = down.Start[i]; k < down.Start[i + 1]; ++k) got.emplace_back(down.Pixel[k], down.Weight[k]);
        EXPECT_EQ(got, expectedDown[i]) << i;
        EXPECT_EQ(down.WeightSum[i], 255);
    }
    // Lanczos3 300 -> 100 widens the support to 3 * 299 / 99 (about 9.06): room for
    // Trunc(2 * 9.06 + 1) = 19 entries, of which the zeros of the kernel leave 17; every pixel
    // inside the row.
    const TIEContributorLists lz = IEBuildContributors(*IEResampleFilterTable(R::rfLanczos3), 300, 100,
                                                       IEResampleScale(300, 100));
    int32_t longest = 0;
    for (int32_t i = 0; i < 100; ++i) longest = std::max(longest, lz.Count(i));
    EXPECT_EQ(longest, 17);
    for (int32_t p : lz.Pixel) {
        EXPECT_GE(p, 0);
        EXPECT_LT(p, 300);
    }
}

// ---- Size rule -----------------------------------------------------------------------------------

TEST(ResampleSize, RequestedSizesBecomeFinalSizes) {
    struct Case {
        int32_t w, h, srcW, srcH;
        bool aspect;
        int32_t ew, eh;
    };
    const Case cases[] = {
        {-1, 100, 400, 300, false, 133, 100}, {200, -1, 400, 300, false, 200, 150},
        {0, 0, 400, 300, false, 400, 300},    {-1, -1, 400, 300, false, -1, -1},
        {-5, 10, 400, 300, false, 5, 10},     {100, 100, 400, 300, true, 100, 75},
        {200, 200, 4000, 3000, true, 200, 150}, {200, 200, 100, 50, true, 200, 100},
        {0, 100, 400, 300, true, 400, 100},   {-1, 1, 1, 400, false, 1, 1},
        // A side of one pixel stays one pixel, however far the other is brought down.
        {640, 640, 1, 5000, true, 1, 640},    {640, 640, 3000, 1, true, 640, 1},
        // The proportional side is worked out in 64 bits, not wrapped at 32.
        {-1, 60000, 60000, 50000, false, 72000, 60000},
    };
    for (const Case& c : cases) {
        int32_t w = c.w, h = c.h;
        IECalcResampleSize(w, h, c.srcW, c.srcH, c.aspect);
        EXPECT_EQ(w, c.ew) << c.w << "x" << c.h << " of " << c.srcW << "x" << c.srcH;
        EXPECT_EQ(h, c.eh) << c.w << "x" << c.h << " of " << c.srcW << "x" << c.srcH;
    }
}

// ---- The kernel engine ----------------------------------------------------------------------------

TEST(ResampleKernelEngine, ResultsComputedByHand) {
    // 2 x 2 -> 3 x 3 with rfTriangle: the middle row and column are the means, the corners copies.
    auto up = Grey24({{10, 50}, {100, 200}});
    auto big = Resampled(*up, 3, 3, R::rfTriangle);
    EXPECT_EQ(BlueOf(*big), (std::vector<std::vector<int>>{{10, 30, 50}, {55, 90, 125}, {100, 150, 200}}));

    // 4 x 1 -> 2 x 1 with rfTriangle: weights (85, 114, 56) and (28, 85, 142) over a sum of 255,
    // quotients truncated: 6780 / 255 = 26.6 and 18720 / 255 = 73.4.
    auto row = Grey24({{0, 30, 60, 90}});
    auto small = Resampled(*row, 2, 1, R::rfTriangle);
    EXPECT_EQ(small->GetPixels_ie24RGB(0, 0).b, 26);
    EXPECT_EQ(small->GetPixels_ie24RGB(1, 0).b, 73);
}

// The engine against the two passes written out plainly from the contributor lists: per pixel
// sums, quotients truncated and clamped, an empty horizontal sum divided by 256, an empty vertical
// sum shifted. Sizes cover enlarging, shrinking, lists cut by the edges and a shrink so strong that
// every weight rounds to zero.
TEST(ResampleKernelEngine, MatchesThePassesWrittenOutPlainly) {
    const struct {
        int32_t sw, sh, dw, dh;
    } sizes[] = {{61, 47, 200, 150}, {300, 211, 97, 64}, {1100, 3, 2, 700}, {9, 9, 5, 13}};
    CoresScope many(5);
    for (const auto& sz : sizes) {
        TIEBitmap src;
        src.Allocate(sz.sw, sz.sh, F::ie24RGB);
        for (int32_t y = 0; y < sz.sh; ++y) {
            uint8_t* row = src.GetScanLine(y);
            for (int32_t i = 0; i < sz.sw * 3; ++i) row[i] = static_cast<uint8_t>((i * 37 + y * 101 + (i * y) % 7) & 255);
        }
        for (int f = static_cast<int>(R::rfTriangle); f <= static_cast<int>(R::rfLinear); ++f) {
            const TIEResampleFilterRow& k = *IEResampleFilterTable(static_cast<R>(f));
            const TIEContributorLists h = IEBuildContributors(k, sz.sw, sz.dw, IEResampleScale(sz.sw, sz.dw));
            const TIEContributorLists v = IEBuildContributors(k, sz.sh, sz.dh, IEResampleScale(sz.sh, sz.dh));
            std::vector<int32_t> work(static_cast<size_t>(sz.dw) * sz.sh * 3);
            for (int32_t y = 0; y < sz.sh; ++y)
                for (int32_t x = 0; x < sz.dw; ++x)
                    for (int c = 0; c < 3; ++c) {
                        int32_t acc = 0, wsum = 0;
                        for (int32_t j = h.Start[x]; j < h.Start[x + 1]; ++j) {
                            acc += h.Weight[j] * src.GetScanLine(y)[h.Pixel[j] * 3 + c];
                            wsum += h.Weight[j];
                        }
                        if (wsum == 0) wsum = 256;
                        work[(static_cast<size_t>(y) * sz.dw + x) * 3 + c] = std::clamp(acc / wsum, 0, 255);
                    }
            auto dst = Resampled(src, sz.dw, sz.dh, static_cast<R>(f));
            int mismatches = 0;
            for (int32_t i = 0; i < sz.dh && mismatches < 5; ++i)
                for (int32_t x = 0; x < sz.dw && mismatches < 5; ++x)
                    for (int c = 0; c < 3; ++c) {
                        int32_t acc = 0, wsum = 0;
                        for (int32_t j = v.Start[i]; j < v.Start[i + 1]; ++j) {
                            acc += v.Weight[j] * work[(static_cast<size_t>(v.Pixel[j]) * sz.dw + x) * 3 + c];
                            wsum += v.Weight[j];
                        }
                        const int32_t expected = wsum != 0 ? std::clamp(acc / wsum, 0, 255)
                                                           : static_cast<int32_t>(std::min<uint32_t>(static_cast<uint32_t>(acc) >> 8, 255));
                        const int32_t got = dst->GetScanLine(i)[x * 3 + c];
                        if (got != expected) {
                            ++mismatches;
                            ADD_FAILURE() << "filter " << f << " " << sz.sw << "x" << sz.sh << " -> " << sz.dw << "x"
                                          << sz.dh << " at " << x << "," << i << " channel " << c << ": " << got
                                          << " instead of " << expected;
                        }
                    }
        }
    }
}

TEST(ResampleKernelEngine, OvershootIsClampedToTheChannelRange) {
    // A hard edge enlarged with Lanczos3 rings above 255 and below 0; every channel is clamped.
    // A value let through unclamped would wrap round: an overshoot on the bright side would come
    // out dark, an undershoot on the dark side bright. Blue rises from left to right, red falls.
    auto edge = Grey24({{0, 0, 0, 255, 255, 255}});
    auto big = Resampled(*edge, 23, 1, R::rfLanczos3);
    bool sawBlack = false, sawWhite = false;
    for (int32_t x = 0; x < 23; ++x) {
        const TRGB p = big->GetPixels_ie24RGB(x, 0);
        sawBlack |= p.b == 0;
        sawWhite |= p.b == 255;
        if (x == 11) continue;  // the middle of the edge
        const bool left = x < 11;
        EXPECT_EQ(p.b > 191, !left) << "blue, column " << x << ": " << int{p.b};
        EXPECT_EQ(p.b < 64, left) << "blue, column " << x << ": " << int{p.b};
        EXPECT_EQ(p.r > 191, left) << "red, column " << x << ": " << int{p.r};
        EXPECT_EQ(p.r < 64, !left) << "red, column " << x << ": " << int{p.r};
    }
    EXPECT_TRUE(sawBlack && sawWhite);
}

TEST(ResampleKernelEngine, OnePixelSourceFillsTheTarget) {
    auto one = Grey24({{77}});
    for (R f : {R::rfTriangle, R::rfLanczos3, R::rfFastLinear, R::rfBicubic, R::rfNone}) {
        auto big = Resampled(*one, 3, 2, f);
        for (int32_t y = 0; y < 2; ++y)
            for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(big->GetPixels_ie24RGB(x, y).b, 77) << static_cast<int>(f);
    }
}

// Every filter on every pixel format: the same result whatever the number of workers, also when
// the source rows are fewer than the workers and when the source is held in a temporary file.
TEST(ResampleKernelEngine, WorkerCountNeverChangesTheResult) {
    const F formats[] = {F::ie24RGB, F::ie8g, F::ie16g, F::ie48RGB, F::ie1g, F::ie8p, F::ie32RGB, F::ieCMYK};
    const struct {
        int32_t sw, sh, dw, dh;
    } sizes[] = {{37, 29, 101, 61}, {90, 70, 31, 23}, {40, 3, 17, 9}};
    for (F format : formats) {
        for (const auto& s : sizes) {
            TIEBitmap src;
            src.Allocate(s.sw, s.sh, format);
            FillPattern(src, static_cast<int>(format) * 13 + s.sw);
            for (int f = 1; f <= static_cast<int>(R::rfProjectWB); ++f) {
                const auto filter = static_cast<R>(f);
                std::vector<uint8_t> single;
                {
                    CoresScope one(1);
                    auto dst = Resampled(src, s.dw, s.dh, filter);
                    single = PixelBytes(*dst);
                }
                for (int cores : {4, 7}) {
                    CoresScope many(cores);
                    auto dst = Resampled(src, s.dw, s.dh, filter);
                    EXPECT_EQ(PixelBytes(*dst), single) << "format " << static_cast<int>(format) << " filter " << f
                                                         << " cores " << cores << " " << s.sw << "x" << s.sh;
                }
            }
        }
    }
    TIEBitmap src;
    src.Allocate(53, 41, F::ie24RGB);
    FillPattern(src, 5);
    CoresScope many(4);
    auto inMemory = Resampled(src, 20, 70, R::rfMitchell);
    for (TIELocation location : {TIELocation::ieFile, TIELocation::ieTBitmap}) {
        src.SetLocation(location);
        auto other = Resampled(src, 20, 70, R::rfMitchell);
        EXPECT_EQ(PixelBytes(*other), PixelBytes(*inMemory)) << static_cast<int>(location);
    }
}

TEST(ResampleKernelEngine, AHandlerThatRaisesInTheFirstPassFailsTheCall) {
    CoresScope many(4);
    TIEBitmap src;
    src.Allocate(512, 512, F::ie24RGB);  // a worker for each 64 Ki pixels
    FillPattern(src, 1);
    // The horizontal pass ends at Trunc(SrcH x 100 / (SrcH + DstH + 0.5)) = 94: a report past it
    // comes from the vertical pass.
    std::atomic<bool> verticalRan{false};
    const TIEProgressEvent progress = [&](void*, int32_t v) {
        if (v > 94) verticalRan = true;
        if (v >= 10) throw std::runtime_error("left");
    };
    TIEBitmap dst;
    dst.Allocate(30, 30, F::ie24RGB);
    EXPECT_THROW(IEResampleTo(&src, &dst, R::rfLanczos3, progress, nullptr), std::runtime_error);
    EXPECT_FALSE(verticalRan);
}

// Every kernel engine, the colour one and those of one channel (grey, 16-bit grey, one bit).
TEST(ResampleKernelEngine, ProgressRisesAndStaysBelowHundred) {
    for (F format : {F::ie24RGB, F::ie8g, F::ie16g, F::ie1g}) {
        for (int cores : {1, 4}) {
            SCOPED_TRACE(testing::Message() << "format " << static_cast<int>(format) << " cores " << cores);
            CoresScope scope(cores);
            TIEBitmap src;
            src.Allocate(50, 40, format);
            FillPattern(src, 3);
            std::vector<int32_t> seen;
            std::mutex m;
            Resampled(src, 20, 60, R::rfBell, [&](void*, int32_t v) {
                std::lock_guard<std::mutex> lock(m);
                seen.push_back(v);
            });
            ASSERT_FALSE(seen.empty());
            EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
            EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << "values repeat";
            // The vertical pass ends at Trunc((SrcH + DstH) * 100 / (SrcH + DstH + 0.5)).
            EXPECT_EQ(seen.back(), 99);
        }
    }
}

// A caller leaves a long resample from its progress handler, which asks its own thread whether to
// go on: a colour, grey or one-bit picture reports on the calling thread, whatever the number of
// workers, all the way through both passes, and a handler that raises there ends the call. A handler
// that lets it run changes no pixel.
TEST(ResampleKernelEngine, AResampleEndsWhereItsCallerLeaves) {
    const std::thread::id caller = std::this_thread::get_id();
    for (F format : {F::ie24RGB, F::ie8g, F::ie16g, F::ie1g}) {
        for (int cores : {1, 4}) {
            SCOPED_TRACE(testing::Message() << "format " << static_cast<int>(format) << " cores " << cores);
            CoresScope scope(cores);
            TIEBitmap src;
            src.Allocate(600, 500, format);  // a worker for each 64 Ki pixels
            FillPattern(src, 6);
            const auto quiet = Resampled(src, 230, 170, R::rfLanczos3);
            std::atomic<bool> elsewhere{false};
            std::vector<int32_t> seen;  // on the calling thread
            const auto reported = Resampled(src, 230, 170, R::rfLanczos3, [&](void*, int32_t v) {
                if (std::this_thread::get_id() != caller) {
                    elsewhere = true;
                    return;
                }
                seen.push_back(v);
            });
            EXPECT_FALSE(elsewhere);
            EXPECT_EQ(PixelBytes(*reported), PixelBytes(*quiet));
            // Both the horizontal pass (to 74) and the vertical one report there: the first for each
            // block of 16 rows before its last, whichever threads ran them.
            const auto below = std::count_if(seen.begin(), seen.end(), [](int32_t v) { return v < 74; });
            EXPECT_GE(below, (500 - 1) / 16);
            EXPECT_GE(static_cast<int64_t>(seen.size()) - below, 1);
            for (int32_t leaveAt : {1, 90}) {  // in the horizontal pass, in the vertical one
                EXPECT_THROW(Resampled(src, 230, 170, R::rfLanczos3,
                                       [&](void*, int32_t v) {
                                           if (v >= leaveAt) throw std::runtime_error("left");
                                       }),
                             std::runtime_error);
            }
        }
    }
}

// ---- Dispatch by pixel format and filter ----------------------------------------------------------

TEST(ResampleDispatch, TargetFormatFollowsSourceAndFilter) {
    struct Case {
        F source;
        R filter;
        F expected;
    };
    const Case cases[] = {
        {F::ie24RGB, R::rfLanczos3, F::ie24RGB},  {F::ie8g, R::rfMitchell, F::ie8g},
        {F::ie16g, R::rfTriangle, F::ie16g},      {F::ie48RGB, R::rfTriangle, F::ie24RGB},
        {F::ie48RGB, R::rfBicubic, F::ie48RGB},   {F::ie1g, R::rfLanczos3, F::ie24RGB},
        {F::ie1g, R::rfProjectBW, F::ie1g},       {F::ie1g, R::rfBilinear, F::ie24RGB},
        {F::ie24RGB, R::rfProjectWB, F::ie1g},    {F::ie32RGB, R::rfBicubic, F::ie24RGB},
        {F::ie8p, R::rfHermite, F::ie24RGB},      {F::ieCMYK, R::rfNone, F::ieCMYK},
    };
    for (const Case& c : cases) {
        TIEBitmap src;
        src.Allocate(12, 10, c.source);
        FillPattern(src, 9);
        auto dst = Resampled(src, 7, 15, c.filter);
        EXPECT_EQ(dst->GetPixelFormat(), c.expected) << static_cast<int>(c.source) << " " << static_cast<int>(c.filter);
        EXPECT_EQ(dst->GetWidth(), 7);
        EXPECT_EQ(dst->GetHeight(), 15);
    }
}

TEST(ResampleDispatch, OneBitSourceGivesGreyValues) {
    TIEBitmap bw;
    bw.Allocate(8, 2, F::ie1g);
    for (int32_t x = 0; x < 8; ++x)
        for (int32_t y = 0; y < 2; ++y) bw.SetPixels_ie1g(x, y, x >= 4);
    auto grey = Resampled(bw, 16, 4, R::rfLanczos3);
    ASSERT_EQ(grey->GetPixelFormat(), F::ie24RGB);
    for (int32_t x = 0; x < 16; ++x) {
        const TRGB p = grey->GetPixels_ie24RGB(x, 1);
        EXPECT_TRUE(p.r == p.g && p.g == p.b) << x;
    }
    EXPECT_EQ(grey->GetPixels_ie24RGB(0, 0).b, 0);
    EXPECT_EQ(grey->GetPixels_ie24RGB(15, 3).b, 255);
}

TEST(ResampleDispatch, AreaFiltersOnOtherFormatsUseTheDefaultFilter) {
    TIEBitmap src;
    src.Allocate(9, 7, F::ie32RGB);
    FillPattern(src, 4);
    TIEBitmap src24;
    src24.Allocate(9, 7, F::ie24RGB);
    for (int32_t y = 0; y < 7; ++y)
        for (int32_t x = 0; x < 9; ++x) src24.SetPixels_ie24RGB(x, y, src.GetPixels(x, y));
    // The default filter serves the request (on the image made 24-bit); with no filter as default,
    // the nearest pixel of the image as it is.
    for (R def : {R::rfFastLinear, R::rfMitchell, R::rfNone}) {
        DefaultFilterScope scope(def);
        auto viaDefault = Resampled(src, 4, 11, R::rfBicubic);
        auto direct = Resampled(def == R::rfNone ? src : src24, 4, 11, def);
        EXPECT_EQ(PixelBytes(*viaDefault), PixelBytes(*direct)) << static_cast<int>(def);
    }
}

TEST(ResampleDispatch, AlphaChannelIsResampledWithTheImage) {
    for (R f : {R::rfLanczos3, R::rfBicubic, R::rfProjectBW, R::rfNone}) {
        TIEBitmap src;
        src.Allocate(10, 8, F::ie24RGB);
        FillPattern(src, 2);
        TIEBitmap* alpha = src.GetAlphaChannel();
        for (int32_t y = 0; y < 8; ++y)
            for (int32_t x = 0; x < 10; ++x) alpha->SetPixels_ie8(x, y, x < 5 ? 0 : 255);
        alpha->SetFull(false);
        auto dst = Resampled(src, 20, 16, f);
        ASSERT_TRUE(dst->HasAlphaChannel()) << static_cast<int>(f);
        TIEBitmap* out = dst->AlphaChannelOpt();
        EXPECT_EQ(out->GetWidth(), 20);
        EXPECT_EQ(out->GetHeight(), 16);
        EXPECT_FALSE(out->GetFull());
        EXPECT_EQ(out->GetPixels_ie8(0, 0), 0);
        EXPECT_EQ(out->GetPixels_ie8(19, 15), 255);
        // The projections resample the alpha channel with fast linear interpolation.
        if (f == R::rfProjectBW) {
            TIEBitmap a20;
            a20.Allocate(20, 16, F::ie8g);
            IEResampleGray8(alpha, &a20, R::rfFastLinear);
            EXPECT_EQ(PixelBytes(*out), PixelBytes(a20));
        }
    }
}

// A caller leaves a long resample from its progress handler: a colour picture's alpha channel,
// scaled after the colours, reports its rows at the value the colours ended on, so that the caller
// can still leave while it is scaled, and the value never goes back.
TEST(ResampleDispatch, TheAlphaChannelIsScaledWhereItsCallerCanLeave) {
    for (int cores : {1, 4}) {
        SCOPED_TRACE(cores);
        CoresScope scope(cores);
        TIEBitmap src;
        src.Allocate(600, 500, F::ie24RGB);
        FillPattern(src, 7);
        FillPattern(*src.GetAlphaChannel(), 8);
        src.AlphaChannelOpt()->SetFull(false);
        std::vector<int32_t> seen;
        std::mutex m;
        Resampled(src, 230, 170, R::rfLanczos3, [&](void*, int32_t v) {
            std::lock_guard<std::mutex> lock(m);
            seen.push_back(v);
        });
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
        // The colours end at Trunc((SrcH + DstH) * 100 / (SrcH + DstH + 0.5)): what comes after is
        // the alpha channel's.
        bool coloursDone = false;
        EXPECT_THROW(Resampled(src, 230, 170, R::rfLanczos3,
                               [&](void*, int32_t v) {
                                   std::lock_guard<std::mutex> lock(m);
                                   if (coloursDone) throw std::runtime_error("left");
                                   coloursDone = v == 99;
                               }),
                     std::runtime_error);
    }
}

// ---- The container's entry point ---------------------------------------------------------------

TEST(ResampleBitmap, ResampleInPlaceAppliesTheSizeRule) {
    TIEBitmap b;
    b.Allocate(400, 300, F::ie24RGB);
    FillPattern(b, 8);
    b.Resample(100, 100, R::rfLanczos3, true);
    EXPECT_EQ(b.GetWidth(), 100);
    EXPECT_EQ(b.GetHeight(), 75);
    b.Resample(-1, 150, R::rfBicubic, false);
    EXPECT_EQ(b.GetWidth(), 200);
    EXPECT_EQ(b.GetHeight(), 150);

    auto ref = Grey24({{10, 50}, {100, 200}});
    auto expected = Resampled(*ref, 3, 3, R::rfTriangle);
    ref->Resample(3, 3, R::rfTriangle, false);
    EXPECT_EQ(PixelBytes(*ref), PixelBytes(*expected));
}

// ---- The processing component -------------------------------------------------------------------

TEST(ResampleProc, ResampleSavesUndoAndNotifiesTwiceUnlessTheSizeIsUnchanged) {
    struct Case {
        int32_t w, h;
        bool maintain;
        int32_t ew, eh, undo, finishes;
    };
    const Case cases[] = {
        {400, 300, false, 400, 300, 0, 0},  // the raw arguments equal the size: nothing at all
        {-1, 300, false, 400, 300, 1, 2},   // resolves to the same size, still a full operation
        {200, 200, true, 200, 150, 1, 2},
        {100, -1, false, 100, 75, 1, 2},
    };
    for (const Case& c : cases) {
        TIEBitmap image;
        image.Allocate(400, 300, F::ie24RGB);
        FillPattern(image, 6);
        const std::vector<uint8_t> before = PixelBytes(image);
        auto proc = TRovodErProc::CreateFromBitmap(&image);
        proc->SetAutoUndo(true);
        int finishes = 0;
        proc->OnFinishWork = [&](void*) { ++finishes; };
        proc->Resample(c.w, c.h, R::rfLanczos3, c.maintain);
        EXPECT_EQ(image.GetWidth(), c.ew) << c.w << "x" << c.h;
        EXPECT_EQ(image.GetHeight(), c.eh) << c.w << "x" << c.h;
        EXPECT_EQ(proc->GetUndoCount(), c.undo) << c.w << "x" << c.h;
        EXPECT_EQ(finishes, c.finishes) << c.w << "x" << c.h;
        if (c.ew == 400 && c.eh == 300) {
            EXPECT_EQ(PixelBytes(image), before);
        }
        if (c.undo == 1) {
            EXPECT_EQ(proc->GetUndoCaptions(0), "Resample " + std::to_string(c.w) + ", " + std::to_string(c.h));
        }
    }
}

TEST(ResampleProc, ResampleToLeavesTheImageAndSkipsEmptyOnes) {
    TIEBitmap image;
    image.Allocate(40, 30, F::ie8g);
    FillPattern(image, 2);
    const std::vector<uint8_t> before = PixelBytes(image);
    auto proc = TRovodErProc::CreateFromBitmap(&image);
    std::vector<int32_t> progress;
    proc->OnProgress = [&](void*, int32_t v) { progress.push_back(v); };
    TIEBitmap target;
    proc->ResampleTo(&target, 20, -1, R::rfMitchell, false);
    EXPECT_EQ(target.GetWidth(), 20);
    EXPECT_EQ(target.GetHeight(), 15);
    EXPECT_EQ(target.GetPixelFormat(), F::ie8g);
    EXPECT_EQ(PixelBytes(image), before);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);  // the finish notification

    TIEBitmap empty;
    auto none = TRovodErProc::CreateFromBitmap(&empty);
    TIEBitmap untouched;
    untouched.Allocate(3, 3, F::ie24RGB);
    none->ResampleTo(&untouched, 10, 10, R::rfTriangle, false);
    EXPECT_EQ(untouched.GetWidth(), 3);
}
