// Projection profiles, text orientation and fine skew detection.
#include "imaging/processing/ieprojectionprofiles.h"

#include "bitmappattern.h"
#include "imaging/container/iebitmap.h"
#include "imaging/processing/ieproc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace imaging;
using F = TIEPixelFormat;

TEST(ProjectionProfiles, SumsGreyOrWhiteAndScalesTheLargestToTheScale) {
    // Grey levels 0, 100, 200 / 50, 50, 50 (grey pixels keep their level).
    auto rgb = std::make_unique<TIEBitmap>(3, 2, F::ie24RGB);
    const uint8_t levels[2][3] = {{0, 100, 200}, {50, 50, 50}};
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x) rgb->SetPixels_ie24RGB(x, y, TRGB{levels[y][x], levels[y][x], levels[y][x]});
    std::vector<int32_t> columns, rows, progress;
    // The two scales differ on purpose, so a mix-up of the column and row scale would show: the
    // first column gives 50 * 1000 / 250 = 200, the second row 150 * 10 / 300 = 5.
    IEProjectionProfiles(rgb.get(), 0, 0, 3, 2, columns, rows, 1000, 10, nullptr,
                         [&](void*, int32_t per) { progress.push_back(per); });
    EXPECT_EQ(columns, (std::vector<int32_t>{200, 600, 1000}));  // 50, 150, 250 of 250
    EXPECT_EQ(rows, (std::vector<int32_t>{10, 5}));              // 300, 150 of 300
    EXPECT_EQ(progress, (std::vector<int32_t>{66, 133}));        // 100 / 1.5 per row

    // A part of the image, its right and bottom limited to the image.
    IEProjectionProfiles(rgb.get(), 1, 1, 9, 9, columns, rows, 100, 100, nullptr, {});
    // Only columns 1 and 2 of row 1 remain, both at level 50. Equal sums are both the largest, so
    // both reach the full scale. The vectors still held the earlier results, so their new lengths
    // also show that they are replaced, not appended to.
    EXPECT_EQ(columns, (std::vector<int32_t>{100, 100}));
    EXPECT_EQ(rows, (std::vector<int32_t>{100}));

    // 1 bit: white pixels counted; an all-black profile stays 0.
    auto bw = std::make_unique<TIEBitmap>(10, 3, F::ie1g);
    bw->Fill(0);
    for (int32_t x = 0; x < 4; ++x) bw->SetPixels_ie1g(x, 1, true);
    bw->SetPixels_ie1g(9, 1, true);
    IEProjectionProfiles(bw.get(), 0, 0, 10, 3, columns, rows, 1000, 1000, nullptr, {});
    // Each of the five columns with a white pixel has a sum of 1, which is also the largest sum,
    // so one pixel is enough for 1000.
    EXPECT_EQ(columns, (std::vector<int32_t>{1000, 1000, 1000, 1000, 0, 0, 0, 0, 0, 1000}));
    EXPECT_EQ(rows, (std::vector<int32_t>{0, 1000, 0}));
    bw->Fill(0);
    IEProjectionProfiles(bw.get(), 0, 0, 10, 3, columns, rows, 1000, 1000, nullptr, {});
    // The largest sum is 0 here, so scaling by it would divide by zero; the profile has to keep
    // its length and stay at 0.
    EXPECT_EQ(rows, (std::vector<int32_t>{0, 0, 0}));

    auto grey = std::make_unique<TIEBitmap>(4, 4, F::ie8g);
    IEProjectionProfiles(grey.get(), 0, 0, 4, 4, columns, rows, 1000, 1000, nullptr, {});
    // An 8-bit grey image yields no profiles, and the results left by the previous call must be
    // cleared rather than kept.
    EXPECT_TRUE(columns.empty() && rows.empty());
}

namespace {

// A white page with lines of black "words", tilted counter-clockwise by Tilt degrees, in Format.
std::unique_ptr<TIEBitmap> TextPage(F format, double tilt, bool turned = false) {
    const int32_t w = 300, h = 230;
    auto page = std::make_unique<TIEBitmap>(w, h, F::ie24RGB);
    page->Fill(0xFFFFFF);
    for (int32_t line = 0; line < 7; ++line)
        for (int32_t y = 25 + line * 28; y < 25 + line * 28 + 11; ++y)
            for (int32_t x = 25; x < w - 25; ++x)
                if ((x + line * 7) % 29 < 23) page->SetPixels_ie24RGB(x, y, TRGB{0, 0, 0});
    // Both turns are made while the page is still 24-bit, with white passed as the colour;
    // converting last gives each format the same layout.
    if (tilt != 0) page->Rotate(tilt, TIEAntialiasMode::ierNone, 0xFFFFFF);
    if (turned) page->Rotate(90, TIEAntialiasMode::ierNone, 0xFFFFFF);
    if (format != F::ie24RGB) page->ConvertToPixelFormat(format);
    return page;
}

} // namespace

TEST(CalcOrientation, HorizontalLinesGiveZeroAndTurnedNinetyInEveryFormat) {
    for (const F format : {F::ie24RGB, F::ie1g, F::ie8g, F::ie8p, F::ie16g, F::ie48RGB, F::ie32RGB, F::ieCMYK}) {
        SCOPED_TRACE(int(format));
        for (const bool turned : {false, true}) {
            auto page = TextPage(format, 0, turned);
            // A copy of the pixel data taken before the call, to prove that measuring leaves the
            // attached image as it was, in content as well as format.
            const auto before = RowBytes(*page);
            auto proc = TRovodErProc::CreateFromBitmap(page.get());
            int finished = 0;
            proc->OnFinishWork = [&](void*) { ++finished; };
            EXPECT_EQ(proc->CalcOrientation(), turned ? 90 : 0);
            EXPECT_EQ(page->GetPixelFormat(), format);
            EXPECT_EQ(RowBytes(*page), before);
            // The finish event has to fire exactly once per call, also when the work goes through
            // internal steps.
            EXPECT_EQ(finished, 1);
        }
    }
    // A page without any text has no direction to find and must fall back to 0.
    auto blank = std::make_unique<TIEBitmap>(30, 20, F::ie24RGB);
    blank->Fill(0xFFFFFF);
    EXPECT_EQ(TRovodErProc::CreateFromBitmap(blank.get())->CalcOrientation(), 0);
    TRovodErProc none;
    // With no bitmap attached the call still has to return normally, with 0.
    none.SetAttachedIEBitmap(nullptr);
    EXPECT_EQ(none.CalcOrientation(), 0);
}

TEST(SkewDetectionFine, FindsTheAngleThatStraightensATiltedPage) {
    struct Case {
        F format;
        double tilt;
        bool maxQuality;
        double resolution;
        int32_t range;
    };
    const Case cases[] = {
        {F::ie24RGB, 2, false, 0.1, 10},
        {F::ie24RGB, -2, true, 0.25, 6},
        {F::ie1g, 2, false, 0.25, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.format)) + " tilt " + std::to_string(c.tilt) + (c.maxQuality ? " max" : ""));
        auto page = TextPage(c.format, c.tilt);
        const auto before = RowBytes(*page);
        auto proc = TRovodErProc::CreateFromBitmap(page.get());
        std::vector<int32_t> progress;
        proc->OnProgress = [&](void*, int32_t per) { progress.push_back(per); };
        const double angle = proc->SkewDetectionFine(0, c.resolution, c.range, c.maxQuality);
        // The result is the correcting turn, so its sign is opposite to the tilt: a page tilted by
        // 2 must give a value between -2.15 and -1.85.
        EXPECT_NEAR(angle, -c.tilt, 0.15);
        EXPECT_EQ(RowBytes(*page), before);
        // This has to be an ASSERT, because front() and back() on an empty vector are undefined.
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.front(), 0);
        EXPECT_EQ(progress.back(), 100);
        EXPECT_LE(*std::max_element(progress.begin(), progress.end()), 100);
    }
    // Starting near the answer searches around it.
    auto page = TextPage(F::ie24RGB, 2);
    // The range of 2 is counted from the starting angle: from -1.5 the answer -2 is only half a
    // degree away.
    EXPECT_NEAR(TRovodErProc::CreateFromBitmap(page.get())->SkewDetectionFine(-1.5, 0.1, 2, false), -2, 0.15);
}

TEST(SkewDetectionFine, NothingToMeasureOrNoStepGivesTheStartingAngle) {
    auto black = std::make_unique<TIEBitmap>(60, 40, F::ie24RGB);
    black->Fill(0);
    // An all-black page gives no angle a better score, so the start comes back unchanged, which is
    // why the comparison can be exact.
    EXPECT_EQ(TRovodErProc::CreateFromBitmap(black.get())->SkewDetectionFine(1.25, 0.5, 10, false), 1.25);
    auto page = TextPage(F::ie24RGB, 2);
    auto proc = TRovodErProc::CreateFromBitmap(page.get());
    // None of these steps can walk through a range: zero never advances, a negative one runs the
    // wrong way, and NaN or infinity never lands on a usable angle.
    for (const double resolution : {0.0, -0.5, std::nan(""), HUGE_VAL})
        EXPECT_EQ(proc->SkewDetectionFine(0.75, resolution, 10, false), 0.75) << resolution;
    EXPECT_EQ(proc->SkewDetectionFine(0.75, 0.1, 0, false), 0.75);
    EXPECT_EQ(proc->SkewDetectionFine(0.75, 0.1, -4, false), 0.75);
    // With automatic conversion off the 8-bit page may not be brought into a format that can be
    // measured, so the start is returned although the page is visibly tilted.
    proc->SetAutoConvertFormat(false);
    auto grey = TextPage(F::ie8g, 2);
    proc->SetAttachedIEBitmap(grey.get());
    EXPECT_EQ(proc->SkewDetectionFine(0.75, 0.1, 10, false), 0.75);
    TRovodErProc none;
    none.SetAttachedIEBitmap(nullptr);
    EXPECT_EQ(none.SkewDetectionFine(3, 0.1, 10, false), 3);
}
