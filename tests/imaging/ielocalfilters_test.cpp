// Field removal, the Sobel edges, motion blur, local thresholds, noise and histogram comparison:
// worked values and the guards of windows, divisors and one-row pictures.
#include "imaging/container/iebitmap.h"
#include "imaging/processing/iebeep.h"
#include "imaging/processing/iedeinterlace.h"
#include "imaging/processing/iehistcompare.h"
#include "imaging/processing/ielocalthreshold.h"
#include "imaging/processing/iemotionblur.h"
#include "imaging/processing/ienoise.h"
#include "imaging/processing/ieproc.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace imaging;
using F = TIEPixelFormat;

namespace {

// An ie24RGB picture whose grey levels (equal channels) are levels[y][x].
std::unique_ptr<TIEBitmap> GreyPicture(const std::vector<std::vector<int>>& levels) {
    // The first row sets the width, so levels must hold at least one row, and later rows must be
    // at least as long. Levels are cut to 8 bits: 256 would come out as 0.
    auto b = std::make_unique<TIEBitmap>(int32_t(levels[0].size()), int32_t(levels.size()), F::ie24RGB);
    for (int32_t y = 0; y < b->GetHeight(); ++y)
        for (int32_t x = 0; x < b->GetWidth(); ++x) {
            const auto v = uint8_t(levels[size_t(y)][size_t(x)]);
            b->SetPixels_ie24RGB(x, y, TRGB{v, v, v});
        }
    return b;
}

// Rows of an ie1g picture as '0' (black) and '1' (white).
std::vector<std::string> Bits(TIEBitmap& b) {
    std::vector<std::string> rows;
    for (int32_t y = 0; y < b.GetHeight(); ++y) {
        std::string row;
        for (int32_t x = 0; x < b.GetWidth(); ++x) row += b.GetPixels_ie1g(x, y) ? '1' : '0';
        rows.push_back(row);
    }
    return rows;
}

// Reads through the ie8 accessor, so the picture has to be 8-bit by now; the Sobel test asserts
// the format before it calls this.
std::vector<int> Row8(TIEBitmap& b, int32_t y) {
    std::vector<int> row;
    for (int32_t x = 0; x < b.GetWidth(); ++x) row.push_back(b.GetPixels_ie8(x, y));
    return row;
}

// A global because IESetBeep is given a plain function address, which cannot capture a local
// counter.
int gBeeps = 0;
void CountBeep() { ++gBeeps; }

} // namespace

TEST(Deinterlace, DiscardCopiesEveryOddRowOverTheRowAboveFromTheBottom) {
    struct Case {
        int height;
        std::vector<int> rowsAfter;  // the level each row ends with (row y starts with level 10 y)
    };
    // The bottom row is the first source and the walk goes up two rows at a time, so the height
    // decides which rows survive. With 6 rows, row 5 goes over 4 and row 3 over 2, while rows 0
    // and 1 keep 0 and 10. With 5 rows, row 4 goes over 3 and row 2 over 1.
    for (const Case& c : {Case{6, {0, 10, 30, 30, 50, 50}}, Case{5, {0, 20, 20, 40, 40}}, Case{1, {0}}}) {
        SCOPED_TRACE(c.height);
        std::vector<std::vector<int>> levels;
        for (int y = 0; y < c.height; ++y) levels.push_back({10 * y, 10 * y, 10 * y});
        auto b = GreyPicture(levels);
        auto proc = TRovodErProc::CreateFromBitmap(b.get());
        proc->SetAutoUndo(true);
        proc->Deinterlace(TIEDeinterlaceMode::iedDiscard);
        for (int y = 0; y < c.height; ++y) EXPECT_EQ(b->GetPixels(2, y).g, c.rowsAfter[size_t(y)]) << y;
        if (c.height > 1) EXPECT_EQ(proc->GetUndoCaptions(0), "Deinterlace");  // a one-row image keeps no undo
    }
}

TEST(Deinterlace, IntelliMergeDiscardsOnlyWhatLooksInterlacedAndBeepsOtherwise) {
    IESetBeep(&CountBeep);
    gBeeps = 0;
    // alternate rows of 0 and 40: a mean difference of 40 x 2 pairs / 5 rows = 16
    auto striped = GreyPicture({{0, 0}, {40, 40}, {0, 0}, {40, 40}, {0, 0}});
    EXPECT_DOUBLE_EQ(IEInterlaceDifference(striped.get()), 16.0);
    TRovodErProc::CreateFromBitmap(striped.get())->Deinterlace(TIEDeinterlaceMode::iedIntelliMerge);
    EXPECT_EQ(striped->GetPixels(0, 3).g, 0);
    EXPECT_EQ(gBeeps, 0);

    // only the pair (0, 1) lies below height - 2: 20 x 2 / 8 = 5 is not above the limit
    auto calm = GreyPicture({{0, 0}, {20, 20}, {0, 0}, {20, 20}});
    EXPECT_DOUBLE_EQ(IEInterlaceDifference(calm.get()), 5.0);
    auto calmProc = TRovodErProc::CreateFromBitmap(calm.get());
    calmProc->SetAutoUndo(true);
    int finished = 0;
    calmProc->OnFinishWork = [&](void*) { ++finished; };
    calmProc->Deinterlace(TIEDeinterlaceMode::iedIntelliMerge);
    // A discard would have put the 20 of row 3 here. The refused merge still beeps once and calls
    // OnFinishWork once, yet adds no undo entry even with auto undo on.
    EXPECT_EQ(calm->GetPixels(0, 2).g, 0);
    EXPECT_EQ(gBeeps, 1);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(calmProc->GetUndoCount(), 0);
    IESetBeep(nullptr);
}

TEST(EdgeDetectSobel, UniformIsBlackAndAStepGives255AlongItInAnyFormat) {
    auto uniform = GreyPicture(std::vector<std::vector<int>>(4, std::vector<int>(5, 90)));
    TRovodErProc::CreateFromBitmap(uniform.get())->EdgeDetect_Sobel();
    ASSERT_EQ(uniform->GetPixelFormat(), F::ie8g);
    for (int32_t y = 0; y < 4; ++y) EXPECT_EQ(Row8(*uniform, y), std::vector<int>(5, 0));

    for (const F format : {F::ie24RGB, F::ie1g, F::ie8g}) {
        SCOPED_TRACE(int(format));
        TIEBitmap step(7, 4, F::ie24RGB);
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 7; ++x) step.SetPixels_ie24RGB(x, y, x < 4 ? TRGB{0, 0, 0} : TRGB{255, 255, 255});
        // Only pure black and white occur, so the converted pictures hold the same step and one
        // set of expected rows serves all three formats.
        if (format != F::ie24RGB) step.ConvertToPixelFormat(format);
        std::vector<int32_t> progress;
        auto proc = TRovodErProc::CreateFromBitmap(&step);
        proc->OnProgress = [&](void*, int32_t per) { progress.push_back(per); };
        proc->EdgeDetect_Sobel();
        ASSERT_EQ(step.GetPixelFormat(), F::ie8g);
        EXPECT_EQ(Row8(step, 0), std::vector<int>(7, 0));
        // The step lies between columns 3 and 4. Those two columns have both colours among their 3
        // x 3 neighbours, which makes the edge two pixels wide. Rows 0 and 3 lack a complete
        // neighbourhood and stay 0.
        EXPECT_EQ(Row8(step, 1), (std::vector<int>{0, 0, 0, 255, 255, 0, 0}));
        EXPECT_EQ(Row8(step, 2), (std::vector<int>{0, 0, 0, 255, 255, 0, 0}));
        EXPECT_EQ(Row8(step, 3), std::vector<int>(7, 0));
        EXPECT_EQ(progress, (std::vector<int32_t>{25, 50, 100}));
    }
}

TEST(MotionBlur, AngleZeroMixesEachPixelWithThoseToItsRightOnly) {
    TIEBitmap b(9, 2, F::ie8g);
    b.Fill(0);
    b.SetPixels_ie8(5, 0, 255);
    b.SetPixels_ie8(8, 1, 200);  // the last column repeats past the edge
    auto proc = TRovodErProc::CreateFromBitmap(&b);
    proc->SetAutoUndo(true);
    // Each pixel gathers from itself and the two pixels to its right, so the dot at column 5
    // leaves traces at 5, 4 and 3: 255 x 0.6473 = 165.06, 255 x 0.2986 = 76.1 and 255 x 0.0541 =
    // 13.8, each truncated.
    proc->MotionBlur(0, 1, 1);
    // weights of taps 0, 1, 2: 0.6473, 0.2986, 0.0541
    EXPECT_EQ(Row8(b, 0), (std::vector<int>{0, 0, 0, 13, 76, 165, 0, 0, 0}));
    EXPECT_EQ(b.GetPixels_ie8(7, 1), 70);  // 0.6473 x 0 + 0.2986 x 200 + 0.0541 x 200, truncated
    EXPECT_EQ(proc->GetUndoCaptions(0), "MotionBlur 0.00, 1, 1");

    // 90 degrees runs downwards: the dot spreads upwards
    TIEBitmap column(1, 5, F::ie8g);
    column.Fill(0);
    column.SetPixels_ie8(0, 3, 255);
    TRovodErProc::CreateFromBitmap(&column)->MotionBlur(90, 1, 1);
    EXPECT_EQ(column.GetPixels_ie8(0, 1), 13);
    EXPECT_EQ(column.GetPixels_ie8(0, 2), 76);
    EXPECT_EQ(column.GetPixels_ie8(0, 4), 0);
}

TEST(MotionBlur, SigmaBelowOneChangesNothingAndAOneRowPictureReportsProgressTo100) {
    TIEBitmap b(6, 1, F::ie24RGB);
    for (int32_t x = 0; x < 6; ++x) b.SetPixels_ie24RGB(x, 0, TRGB{uint8_t(40 * x), 7, 200});
    TIEBitmap before(&b);
    TRovodErProc::CreateFromBitmap(&b)->MotionBlur(30, 4, 0);
    for (int32_t x = 0; x < 6; ++x) EXPECT_EQ(b.GetPixels(x, 0), before.GetPixels(x, 0));

    std::vector<int32_t> progress;
    IEMotionBlur(&b, 0, 2, 2, [&](void*, int32_t per) { progress.push_back(per); }, nullptr);
    // A percentage taken over height - 1 would divide by zero for a single row; one report of 100
    // is expected instead.
    EXPECT_EQ(progress, std::vector<int32_t>{100});
    // The first channel climbs by 40 a column, so pixel 0 gains from its right neighbours. This
    // shows that the blur really ran and did not just report progress.
    EXPECT_NE(b.GetPixels(0, 0), before.GetPixels(0, 0));
}

TEST(LocalThreshold, EveryModeThresholdsByItsOwnWindow) {
    const std::vector<std::vector<int>> levels{{0, 37, 74, 111, 148, 185},
                                               {53, 110, 167, 224, 25, 82},
                                               {106, 183, 4, 81, 18, 95},
                                               {159, 0, 97, 54, 151, 108},
                                               {212, 73, 50, 167, 144, 5}};
    struct Case {
        int winSize;
        TIEThreshMode mode;
        int offset;
        std::vector<std::string> bits;
    };
    // The bits for window 3 with the mean fit a window of the pixel and its neighbours to the
    // right and below, cut at the picture's edges. Level 110 at (1, 1) is black against 116, the
    // mean of 110, 167, 183 and 4. The corner (5, 4) is compared with itself alone and is white,
    // so a level equal to the threshold counts as white. A positive offset makes white easier to
    // reach: 255 turns even level 0 white.
    const Case cases[] = {
        {3, TIEThreshMode::ietMean, 0, {"000011", "001100", "010100", "101011", "110111"}},
        {4, TIEThreshMode::ietMedian, 0, {"000111", "011100", "110001", "101011", "100110"}},
        {4, TIEThreshMode::ietMeanMinMax, 10, {"000111", "011100", "110001", "101011", "100110"}},
        {5, TIEThreshMode::ietMean, -20, {"000011", "001100", "010000", "100011", "100110"}},
        {3, TIEThreshMode::ietMedian, 255, {"111111", "111111", "111111", "111111", "111111"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("window " + std::to_string(c.winSize) + " mode " + std::to_string(int(c.mode)));
        auto b = GreyPicture(levels);
        TRovodErProc::CreateFromBitmap(b.get())->ConvertToBWLocalThreshold(c.winSize, c.mode, c.offset);
        ASSERT_EQ(b->GetPixelFormat(), F::ie1g);
        EXPECT_EQ(Bits(*b), c.bits);
    }
}

TEST(LocalThreshold, AWindowBelowTwoLeavesThePictureAlone) {
    for (const int winSize : {1, 0, -3}) {
        auto b = GreyPicture({{10, 200}, {30, 40}});
        auto proc = TRovodErProc::CreateFromBitmap(b.get());
        proc->SetAutoUndo(true);
        int finished = 0;
        proc->OnFinishWork = [&](void*) { ++finished; };
        proc->ConvertToBWLocalThreshold(winSize, TIEThreshMode::ietMean, 0);
        EXPECT_EQ(b->GetPixelFormat(), F::ie24RGB);
        EXPECT_EQ(b->GetPixels(1, 0).g, 200);
        // The refusal comes before the undo entry and the finish notification: OnFinishWork is not
        // called, unlike in the refused IntelliMerge above.
        EXPECT_EQ(proc->GetUndoCount(), 0);
        EXPECT_EQ(finished, 0);
    }
}

TEST(Noise, PolarMethodFromScriptedUniformsAndAConstantFill) {
    // (0.5, 0.5) gives q = 0 and is drawn again; (0.75, 0.5) gives e1 = 0.5, q = 0.25.
    std::vector<double> script{0.5, 0.5, 0.75, 0.5};
    size_t next = 0;
    TIEBitmap b(1, 1, F::ie8g);
    IEGaussianNoise(&b, 0, 0, 1, 1, 0.25, 0.1, [&] { return script[next++]; });
    // A uniform u becomes 2u - 1, so 0.5 maps to 0 and 0.75 to 0.5. Two pairs are drawn: the
    // rejected one and the one that gives the single pixel its value.
    EXPECT_EQ(next, 4u);
    EXPECT_EQ(b.GetPixels_ie8(0, 0), 106);  // Round((0.25 + 0.1 x 0.5 x sqrt(-2 ln 0.25 / 0.25)) x 255)

    // Standard deviation 0 and mean 0.5: Round(127.5) = 128 over the area, clipped to the picture.
    TIEBitmap rgb(4, 3, F::ie24RGB);
    rgb.Fill(0);
    // A deviation of 0 cancels the random term, so even the real uniform source gives a fixed
    // result.
    IEGaussianNoise(&rgb, 1, 1, 9, 9, 0.5, 0, IERuntimeUniformSource());
    EXPECT_EQ(rgb.GetPixels(0, 1), (TRGB{0, 0, 0}));
    EXPECT_EQ(rgb.GetPixels(1, 0), (TRGB{0, 0, 0}));
    EXPECT_EQ(rgb.GetPixels(3, 2), (TRGB{128, 128, 128}));
}

TEST(CompareHistogram, WorkedValuesForEveryMode) {
    // Grey levels 0, 0, 1, 2 against 0, 1, 1, 3 (channels equal, so grey and colour agree).
    auto a = GreyPicture({{0, 0, 1, 2}});
    auto b = GreyPicture({{0, 1, 1, 3}});
    auto proc = TRovodErProc::CreateFromBitmap(a.get());
    // The counts of levels 0 to 3 are 2, 1, 1, 0 against 1, 2, 0, 1. They differ by 1 at four
    // levels, hence the squared sum of 4 and the 4 levels that Hamming counts.
    for (const bool grey : {true, false}) {
        SCOPED_TRACE(grey);
        // sqrt(4 / 256) / (2 - 0)
        EXPECT_DOUBLE_EQ(proc->CompareHistogramWith(b.get(), TIECmpMode::iecmpRMSE, grey), 1 - 0.0625);
        EXPECT_DOUBLE_EQ(proc->CompareHistogramWith(b.get(), TIECmpMode::iecmpHamming, grey), 1 - 4.0 / 256);
        // The products of the counts add up to 2 x 1 + 1 x 2 = 4. Both means are 4 / 256 = 1 / 64,
        // so 256 x 1 / 64 x 1 / 64 = 0.0625 comes off and leaves 3.9375.
        EXPECT_NEAR(proc->CompareHistogramWith(b.get(), TIECmpMode::iecmpCovariance, grey), 1 - 3.9375 / 256, 1e-12);
    }
}

TEST(CompareHistogram, ItselfIsAlike1AndEqualCountsDoNotDivideByZero) {
    auto a = GreyPicture({{0, 7, 7, 200}, {3, 90, 91, 255}});
    auto proc = TRovodErProc::CreateFromBitmap(a.get());
    EXPECT_EQ(proc->CompareHistogramWith(a.get(), TIECmpMode::iecmpRMSE, false), 1.0);
    EXPECT_EQ(proc->CompareHistogramWith(a.get(), TIECmpMode::iecmpHamming, true), 1.0);

    // Every level once: all counts are equal (largest - smallest = 0).
    std::vector<std::vector<int>> ramp(1);
    for (int v = 0; v < 256; ++v) ramp[0].push_back(v);
    auto flat = GreyPicture(ramp);
    auto flatProc = TRovodErProc::CreateFromBitmap(flat.get());
    // The error is divided by largest - smallest count, here 1 - 1 = 0. Without a guard, 0 / 0
    // would give NaN, which is not equal to 1.0.
    EXPECT_EQ(flatProc->CompareHistogramWith(flat.get(), TIECmpMode::iecmpRMSE, true), 1.0);
    EXPECT_EQ(flatProc->CompareHistogramWith(flat.get(), TIECmpMode::iecmpRMSE, false), 1.0);

    EXPECT_EQ(proc->CompareHistogramWith(nullptr, TIECmpMode::iecmpRMSE, true), 0.0);
    TIEBitmap grey8(2, 2, F::ie8g);
    auto greyProc = TRovodErProc::CreateFromBitmap(&grey8);
    // With conversion off the ie8g picture stays as it is, and the comparison answers 0, the same
    // as for a null picture.
    greyProc->SetAutoConvertFormat(false);
    EXPECT_EQ(greyProc->CompareHistogramWith(a.get(), TIECmpMode::iecmpRMSE, true), 0.0);
}
