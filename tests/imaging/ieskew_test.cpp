// Skew detection of pages and the edge detection operation.
#include "imaging/processing/ieskew.h"

#include "imaging/container/iebitmap.h"
#include "imaging/processing/ieproc.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

using namespace imaging;

namespace {

// A white 1-bit page with black lines of "words" Thickness pixels high, turned by Angle degrees
// counter-clockwise. Long lines: the angular resolution of the vote is about one pixel over the
// line's length.
std::unique_ptr<TIEBitmap> Page(double Angle, int32_t Thickness, int32_t w = 1200, int32_t h = 320) {
    auto page = std::make_unique<TIEBitmap>(w, h, TIEPixelFormat::ie1g);
    page->Fill(255);
    for (int32_t line = 50; line + Thickness < h - 50; line += 28) {
        int32_t x = 50 + (line * 7) % 23;
        for (int32_t word = 0; x < w - 50; ++word) {
            const int32_t len = 18 + (word * 13 + line) % 37;
            for (int32_t y = line; y < line + Thickness; ++y)
                for (int32_t i = x; i < std::min(x + len, w - 50); ++i) page->SetPixels_ie1g(i, y, false);
            x += len + 9;
        }
    }
    if (Angle == 0) return page;
    // The corners the turn uncovers come out black: a turned all-white sheet tells which they are,
    // and they become paper again.
    TIEBitmap sheet(w, h, TIEPixelFormat::ie1g);
    sheet.Fill(255);
    page->RotateEx(Angle, TIEAntialiasMode::ierNone, 0, nullptr, nullptr);
    sheet.RotateEx(Angle, TIEAntialiasMode::ierNone, 0, nullptr, nullptr);
    for (int32_t y = 0; y < page->GetHeight(); ++y)
        for (int32_t x = 0; x < page->GetWidth(); ++x)
            if (!sheet.GetPixels_ie1g(x, y)) page->SetPixels_ie1g(x, y, true);
    return page;
}

double Detect(TIEBitmap* b, int32_t resample, bool edges) {
    auto proc = TRovodErProc::CreateFromBitmap(b);
    return proc->SkewDetection(resample, 20, 0.1, edges);
}

} // namespace

// The result is the turn that straightens the page: a page turned counter-clockwise reads negative.
TEST(SkewDetection, FindsAKnownTiltWithinATenthOfADegree) {
    for (const double angle : {0.0, 2.5, -3.7, 6.2}) {
        auto thin = Page(angle, 1);
        EXPECT_NEAR(Detect(thin.get(), 0, false), -angle, 0.1) << angle;
        auto bars = Page(angle, 8);
        EXPECT_NEAR(Detect(bars.get(), 0, true), -angle, 0.1) << angle << " edges";
        TIEBitmap colour(bars.get());
        colour.ConvertToPixelFormat(TIEPixelFormat::ie24RGB);
        EXPECT_NEAR(Detect(&colour, colour.GetWidth(), false), -angle, 0.1) << angle << " colour";
    }
    // A resampled copy to half the width: half the angular resolution.
    auto page = Page(-2.0, 8, 1600, 400);
    EXPECT_NEAR(Detect(page.get(), 800, false), 2.0, 0.2);
    EXPECT_NEAR(Detect(page.get(), 800, true), 2.0, 0.2);
}

TEST(SkewDetection, ParametersOutOfRange) {
    auto page = Page(0, 1);
    TProgressRec none;
    struct Case {
        int32_t range;
        double precision;
        double expected;
    };
    for (const Case c : {Case{20, 0.05, 0}, Case{20, 1.5, 0}, Case{181, 1, 0}, Case{-1, 1, 0}, Case{0, 1, -90},
                         Case{20, 1, 0}, Case{20, 0.35, 0}})
        EXPECT_EQ(IEHoughSkew(page.get(), none, c.range, c.precision), c.expected) << c.range << " " << c.precision;
    TIEBitmap white(50, 40, TIEPixelFormat::ie1g);
    white.Fill(255);
    EXPECT_EQ(IEHoughSkew(&white, none, 20, 1), -90);
    TIEBitmap colour(10, 10, TIEPixelFormat::ie24RGB);
    EXPECT_EQ(IEHoughSkew(&colour, none, 20, 1), 0);
}

TEST(SkewDetection, CornerVotesStayInsideTheAccumulator) {
    // Black squares voting over all 180 degrees: the corners' rounded distance terms reach one
    // column beyond the accumulator's ends on these sizes.
    for (const auto& [side, precision] : {std::pair{2, 1.0}, std::pair{4, 1.0}, std::pair{10, 1.0},
                                          std::pair{3, 0.1}, std::pair{1, 1.0}, std::pair{40, 0.1}}) {
        TIEBitmap black(side, side, TIEPixelFormat::ie1g);
        black.Fill(0);
        std::vector<int32_t> reports;
        TProgressRec progress;
        progress.fOnProgress = [&](void*, int32_t per) { reports.push_back(per); };
        const double angle = IEHoughSkew(&black, progress, 180, precision);
        EXPECT_GE(angle, -90) << side;
        EXPECT_LT(angle, 90) << side;
        EXPECT_EQ(reports.size(), static_cast<size_t>(side));
    }
}

TEST(EdgeDetect, ReplacesTheImageWithItsEdgeMap) {
    TIEBitmap b(40, 30, TIEPixelFormat::ie24RGB);
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 40; ++x)
            b.SetPixels_ie24RGB(x, y, x < 20 ? TRGB{0, 0, 0} : TRGB{255, 255, 255});
    auto proc = TRovodErProc::CreateFromBitmap(&b);
    proc->SetAutoUndo(true);
    proc->EdgeDetect_ShenCastan(0.99, 0.9, 7, 0, true);
    EXPECT_EQ(proc->GetUndoCaptions(0), "EdgeDetect");
    ASSERT_EQ(b.GetPixelFormat(), TIEPixelFormat::ie1g);
    int edges = 0;
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 40; ++x)
            if (!b.GetPixels_ie1g(x, y)) {
                ++edges;
                EXPECT_NEAR(x, 19.5, 2) << x << "," << y;
            }
    EXPECT_GT(edges, 10);
}

TEST(SkewDetection, TinyAndFlattenedPictures) {
    // Pictures that leave the edge map or the resampled copy with no rows or columns.
    for (const auto format : {TIEPixelFormat::ie24RGB, TIEPixelFormat::ie1g}) {
        for (const auto& [w, h, resample] : {std::tuple{1, 1, 0}, std::tuple{100, 1, 10}, std::tuple{3, 2, 1},
                                             std::tuple{2, 50, 1}}) {
            TIEBitmap b(w, h, format);
            b.Fill(0);
            for (const bool edges : {false, true}) {
                const double angle = IESkewDetect(&b, resample, 20, nullptr, nullptr, edges, 1);
                EXPECT_GE(angle, -90) << w << "x" << h;
                EXPECT_LT(angle, 90) << w << "x" << h;
            }
        }
    }
}
