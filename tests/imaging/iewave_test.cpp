// The wave and lens distortions.
#include "imaging/processing/iewave.h"

#include "bitmappattern.h"
#include "imaging/container/iebitmap.h"
#include "imaging/processing/ieproc.h"

#include <gtest/gtest.h>

#include <vector>

using namespace imaging;

namespace {

// Red = 5 x column, green = 3 x row.
void FillGradient(TIEBitmap& b) {
    for (int32_t y = 0; y < b.GetHeight(); ++y)
        for (int32_t x = 0; x < b.GetWidth(); ++x)
            b.SetPixels_ie24RGB(x, y, TRGB{0, uint8_t(3 * y), uint8_t(5 * x)});
}

} // namespace

TEST(Wave, BilinearSampleTable) {
    struct Case {
        uint8_t p00, p10, p01, p11;
        double X, Y;
        uint8_t expected;
    };
    for (const Case c : {
             Case{0, 100, 0, 100, 0.5, 0, 50},
             Case{10, 20, 30, 40, 2.25, 3.75, 27},  // top 12.5, bottom 32.5
             Case{0, 100, 0, 100, -0.25, 0, 75},    // a negative coordinate's fraction counts from the left
             Case{0, 0, 200, 200, 7, -3.5, 100},
             Case{9, 1, 1, 1, 4, 4, 9},
         })
        EXPECT_EQ(IEBilinearSample(c.p00, c.p10, c.p01, c.p11, c.X, c.Y), c.expected) << c.X << "," << c.Y;
}

TEST(Wave, NoAmplitudeOrWavelengthKeepsThePixelsButRecordsUndo) {
    TIEBitmap b(20, 10, TIEPixelFormat::ie24RGB);
    FillPattern(b, 5);
    const std::vector<uint8_t> before = RowBytes(b);
    auto proc = TRovodErProc::CreateFromBitmap(&b);
    proc->SetAutoUndo(true);
    int finished = 0;
    proc->OnFinishWork = [&](void*) { ++finished; };
    proc->Wave(0, 10, 0, false);
    proc->Wave(5, 0, 0, true);
    EXPECT_EQ(RowBytes(b), before);
    EXPECT_EQ(proc->GetUndoCount(), 1);  // the limit is one entry
    EXPECT_EQ(proc->GetUndoCaptions(0), "Wave");
    EXPECT_EQ(finished, 2);
}

TEST(Wave, ReflectiveSamplesBetweenCentreAndTarget) {
    TIEBitmap b(41, 41, TIEPixelFormat::ie24RGB);  // centre (20, 20), square: no aspect scaling
    FillGradient(b);
    std::vector<int32_t> reports;
    TProgressRec progress;
    progress.fOnProgress = [&](void*, int32_t per) { reports.push_back(per); };
    IEWaveEngine(&b, 1, 6, progress, true, 0);
    for (int32_t y = 0; y < 41; ++y)
        for (int32_t x = 0; x < 41; ++x) {
            const TRGB p = b.GetPixels_ie24RGB(x, y);
            EXPECT_GE(p.r + 1, std::min(5 * x, 100)) << x << "," << y;
            EXPECT_LE(p.r, std::max(5 * x, 100)) << x << "," << y;
            EXPECT_GE(p.g + 1, std::min(3 * y, 60)) << x << "," << y;
            EXPECT_LE(p.g, std::max(3 * y, 60)) << x << "," << y;
        }
    EXPECT_EQ(b.GetPixels_ie24RGB(20, 20), (TRGB{0, 60, 100}));  // sin 0 = 0: the centre itself
    ASSERT_EQ(reports.size(), 41u);
    EXPECT_EQ(reports.back(), 97);  // Trunc(40 x 100 / 41)
}

TEST(Wave, ShiftAndClampAtTheBorder) {
    // Phase 90 at the centre: a = amplitude, so the centre samples amplitude pixels right and down.
    TIEBitmap b(21, 21, TIEPixelFormat::ie24RGB);
    FillGradient(b);
    IEWaveEngine(&b, 3, 1000, TProgressRec{}, false, 90);
    EXPECT_EQ(b.GetPixels_ie24RGB(10, 10), (TRGB{0, 39, 65}));
    // Wide pictures stretch the wave across: the corner samples beyond the border and gets the
    // border's pixels (both neighbours are the last two columns), weighted by the unclamped fraction.
    TIEBitmap wide(8, 2, TIEPixelFormat::ie24RGB);
    FillGradient(wide);
    IEWaveEngine(&wide, 40, 1000, TProgressRec{}, false, 90);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 8; ++x) EXPECT_LE(wide.GetPixels_ie24RGB(x, y).r, 35) << x;
}

TEST(Wave, PicturesOnePixelWideOrHigh) {
    for (const auto& [w, h] : {std::pair{1, 1}, std::pair{1, 6}, std::pair{6, 1}}) {
        TIEBitmap b(w, h, TIEPixelFormat::ie24RGB);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) b.SetPixels_ie24RGB(x, y, TRGB{200, 200, 200});
        IEWaveEngine(&b, 1, 3, TProgressRec{}, false, 90);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) EXPECT_LE(b.GetPixels_ie24RGB(x, y).r, 200);
        if (w == 1 && h == 1) EXPECT_EQ(b.GetPixels_ie24RGB(0, 0).r, 200);  // X = Y = 1: no fraction
    }
}

TEST(Lens, ThroughTheComponent) {
    TIEBitmap b(40, 30, TIEPixelFormat::ie24RGB);
    FillGradient(b);
    TIEBitmap original(&b);
    auto proc = TRovodErProc::CreateFromBitmap(&b);
    proc->SetAutoUndo(true);
    proc->Lens(20, 15, 30, 20, 2.0);
    EXPECT_EQ(proc->GetUndoCaptions(0), "Lens");
    EXPECT_NE(b.GetPixels_ie24RGB(10, 15), original.GetPixels_ie24RGB(10, 15));
    EXPECT_EQ(b.GetPixels_ie24RGB(0, 0), original.GetPixels_ie24RGB(0, 0));
}
