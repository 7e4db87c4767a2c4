// Worked values of the median filter, the Wallis filter, box sharpening and the unsharp mask.
#include "rgbfixtures.h"

#include "imaging/container/iebitmap.h"
#include "imaging/processing/ieblur.h"
#include "imaging/processing/iemedian.h"
#include "imaging/processing/ieproc.h"
#include "imaging/processing/iesharpen.h"
#include "imaging/processing/iewallis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace imaging;

namespace {

TRGB Grey(int v) { return RGB(v, v, v); }

// Rows of grey levels.
std::unique_ptr<TIEBitmap> Greys(const std::vector<std::vector<int>>& rows) {
    std::vector<std::vector<TRGB>> colours;
    for (const auto& r : rows) {
        colours.emplace_back();
        for (int v : r) colours.back().push_back(Grey(v));
    }
    return Image(colours);
}

std::vector<int> GreyRow(TIEBitmap& b, int32_t y) {
    std::vector<int> out;
    for (int32_t x = 0; x < b.GetWidth(); ++x) {
        const TRGB p = b.GetPixels_ie24RGB(x, y);
        out.push_back(p.r == p.g && p.g == p.b ? p.r : -1);
    }
    return out;
}

std::unique_ptr<TIEBitmap> Uniform(int32_t w, int32_t h, TRGB c) {
    auto b = std::make_unique<TIEBitmap>(w, h, TIEPixelFormat::ie24RGB);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) b->SetPixels_ie24RGB(x, y, c);
    return b;
}

} // namespace

// A 3 x 3 window around (2, 1) holds 10..90 in steps of 10 with C at the centre: its quartile
// levels at the plain positions 2, 4 and 6 are 30, 50 (or 60) and 70 (or 80).
TEST(MedianFilter, ThresholdKeepsPixelsNearTheMedianAndReplacesOutliersByTheNearestNeighbour) {
    struct Case {
        int centre, threshold;
        std::vector<int> row1;
    };
    const std::vector<Case> cases{
        // Threshold 50: the centre lies within the quartile spread of the median: it stays.
        {50, 50, {0, 40, 50, 60, 0}},
        // 200 lies 140 from the median 60 (spread 50): the mean of the others is 50, and 40 is the
        // first of the two neighbours 10 away. (3, 1) stays: 60 is 30 from its median 30 (spread 80).
        {200, 50, {0, 40, 40, 60, 0}},
        // Threshold 0 replaces every filtered pixel: (3, 1) by 30, the nearest to its mean 33.
        {50, 0, {0, 40, 40, 30, 0}},
    };
    for (const auto& c : cases) {
        auto image = Greys({{0, 10, 20, 30, 0}, {0, 40, c.centre, 60, 0}, {0, 70, 80, 90, 0}});
        auto proc = TRovodErProc::CreateFromBitmap(image.get());
        proc->MedianFilter(3, 3, 50, 50, 0, c.threshold, TIEMedFilType::mfMedianFilter);
        EXPECT_EQ(GreyRow(*image, 1), c.row1) << "centre " << c.centre << " threshold " << c.threshold;
        // the first and last rows are borders
        EXPECT_EQ(GreyRow(*image, 0), (std::vector<int>{0, 10, 20, 30, 0}));
        EXPECT_EQ(GreyRow(*image, 2), (std::vector<int>{0, 70, 80, 90, 0}));
    }
}

TEST(MedianFilter, UnfilteredColumnsAreTheFirstRadiusPlusOneAndTheLastRadius) {
    // a white speck in every column of row 2 of a 7 x 5 grey image, 3 x 3 window
    auto image = Uniform(7, 5, Grey(100));
    for (int32_t x = 0; x < 7; ++x) image->SetPixels_ie24RGB(x, 2, Grey(x % 2 == 0 ? 255 : 100));
    image->SetPixels_ie24RGB(1, 2, Grey(255));
    auto proc = TRovodErProc::CreateFromBitmap(image.get());
    proc->MedianFilter(3, 3, 50, 50, 0, 0, TIEMedFilType::mfMedianFilter);
    // columns 0 and 1 and column 6 keep their specks; 2 and 4 lose them; 3 and 5 stay 100
    EXPECT_EQ(GreyRow(*image, 2), (std::vector<int>{255, 255, 100, 100, 100, 100, 255}));
}

TEST(MedianFilter, SharpenWorkedValuesAndTheMultiplierWithoutFiniteGain) {
    // Centre 100 among 80s, 3 x 3 (N = 9). Multiplier 9: F = 41, G = 1/32:
    // (100 x 41 - 80 x 9) / 32 = 105.6 -> 105, plus the brightness offset (60 - 50) x 5.1 = 51.
    // Multiplier 109 makes F = N: the gain's limit puts a pixel above its typical colour at 255, one
    // below at 0, and one equal to it at itself plus the brightness offset.
    struct Case {
        int multiplier, brightness, centre;
        int expected;
    };
    const std::vector<Case> cases{
        {9, 50, 100, 105}, {9, 60, 100, 156}, {109, 50, 100, 255}, {109, 50, 60, 0}, {109, 60, 80, 131},
    };
    for (const auto& c : cases) {
        auto image = Uniform(5, 3, Grey(80));
        image->SetPixels_ie24RGB(2, 1, Grey(c.centre));
        auto proc = TRovodErProc::CreateFromBitmap(image.get());
        proc->MedianFilter(3, 3, c.brightness, 50, c.multiplier, 50, TIEMedFilType::mfSharpen);
        EXPECT_EQ(GreyRow(*image, 1)[2], c.expected) << "multiplier " << c.multiplier << " brightness " << c.brightness;
    }
}

TEST(MedianFilter, EdgeExtractOnUniformGreyIsWhiteUnlessTheThresholdIsFull) {
    for (const int threshold : {0, 50, 99, 100}) {
        auto image = Uniform(6, 5, Grey(120));
        auto proc = TRovodErProc::CreateFromBitmap(image.get());
        proc->MedianFilter(3, 3, 50, 50, 0, threshold, TIEMedFilType::mfEdgeExtract);
        for (int32_t y = 0; y < 5; ++y)
            for (int32_t x = 0; x < 6; ++x) {
                const bool filtered = y >= 1 && y <= 3 && x >= 2 && x <= 4;
                const int expected = filtered && threshold == 100 ? 0 : 255;
                EXPECT_EQ(image->GetPixels_ie24RGB(x, y), Grey(expected)) << threshold << " at " << x << "," << y;
            }
    }
}

TEST(MedianFilter, WindowsWithoutNeighboursAndProgress) {
    // 1 x 1 has no neighbour to take a colour from: nothing changes.
    auto image = Greys({{1, 2, 3, 4}, {5, 6, 7, 8}});
    IEMedianFilter(image.get(), 1, 1, 50, 50, 0, 0, TIEMedFilType::mfMedianFilter, nullptr, nullptr);
    EXPECT_EQ(GreyRow(*image, 1), (std::vector<int>{5, 6, 7, 8}));

    // 25 rows, 3 x 3: border rows 0 and 24, filtered rows 1, 11, 21 report Trunc(row / 25 x 100) + 1.
    image = Uniform(6, 25, Grey(9));
    std::vector<int32_t> reports;
    IEMedianFilter(image.get(), 3, 3, 50, 50, 0, 0, TIEMedFilType::mfMedianFilter,
                   [&](void*, int32_t per) { reports.push_back(per); }, nullptr);
    EXPECT_EQ(reports, (std::vector<int32_t>{1, 5, 45, 85, 97}));
}

TEST(WallisFilter, UniformImagesKeepTheirLightnessWithoutEdgeWeightAndTakeTheTargetMeanWithIt) {
    // Smaller than the 21-pixel window: the window runs over the extended image.
    auto image = Uniform(5, 5, Grey(60));
    IEWallisFilter(image.get(), 10, 10, 50, 50, 5, 0, 80, false, nullptr, nullptr);
    for (int32_t y = 0; y < 5; ++y) EXPECT_EQ(GreyRow(*image, y), (std::vector<int>(5, 60)));
    // Edge 100 makes the target the mean 0.5: lightness 0.5 is grey 127.5, rounded to even 128.
    IEWallisFilter(image.get(), 10, 10, 50, 50, 5, 100, 80, false, nullptr, nullptr);
    // The right column's last write comes from the copied margin of its row: it keeps the source.
    for (int32_t y = 0; y < 5; ++y) EXPECT_EQ(GreyRow(*image, y), (std::vector<int>{128, 128, 128, 128, 60}));
}

TEST(WallisFilter, RowsNoFullWindowReachesKeepTheSource) {
    // 10 x 40: the extended image is 40 x 70, its side 39; a window of full height is 39 rows
    // (ah = 20), so extended rows 20..49 (image rows 5..34) are written and the rest are not.
    // The right column takes the copied last extended column: the source.
    auto image = Uniform(10, 40, Grey(60));
    IEWallisFilter(image.get(), 0, 100, 50, 50, 5, 100, 80, false, nullptr, nullptr);
    for (int32_t y = 0; y < 40; ++y) {
        std::vector<int> expected(10, y >= 5 && y <= 34 ? 128 : 60);
        expected[9] = 60;
        EXPECT_EQ(GreyRow(*image, y), expected) << "row " << y;
    }
}

TEST(WallisFilter, ThresholdingGivesPureBlackAndWhite) {
    auto image = std::make_unique<TIEBitmap>(30, 24, TIEPixelFormat::ie24RGB);
    for (int32_t y = 0; y < 24; ++y)
        for (int32_t x = 0; x < 30; ++x) image->SetPixels_ie24RGB(x, y, RGB(x * 8, y * 10, (x * y) % 256));
    std::vector<int32_t> reports;
    IEWallisFilter(image.get(), 20, 20, 50, 50, 5, 30, 80, true, [&](void*, int32_t p) { reports.push_back(p); },
                   nullptr);
    int whites = 0;
    for (int32_t y = 0; y < 24; ++y)
        for (int32_t x = 0; x < 30; ++x) {
            const TRGB p = image->GetPixels_ie24RGB(x, y);
            ASSERT_TRUE(p == Grey(0) || p == Grey(255)) << x << "," << y;
            whites += p == Grey(255);
        }
    EXPECT_GT(whites, 0);
    EXPECT_LT(whites, 30 * 24);
    ASSERT_EQ(reports.size(), 54u);  // one per extended row
    EXPECT_EQ(reports.front(), 1);
    EXPECT_EQ(reports.back(), 99);  // Trunc(53 / 54 x 100) + 1
}

TEST(Sharpen, WorkedValuesOfTheBoxMean) {
    struct Case {
        int intensity, neighbourhood;
        std::vector<int> centreRow;
    };
    // 3 x 3 with corners 10, 20, 30, 40, centre 100, edges 50.
    const std::vector<Case> cases{
        // Neighbourhood 1: a one-pixel box, no mean: c x 1.5 (Intensity 5).
        {5, 1, {75, 150, 75}},
        {0, 3, {50, 100, 50}},
        // The centre's mean is that of the four corners (25): 100 + (100 - 25) = 175.
        // (0, 1): box columns 0..1, rows 0..2 without row 1 and column 0: the two 50s, no change.
        {10, 3, {50, 175, 50}},
        // Intensity 30 triples the difference: 100 + 3 x 75 -> 255.
        {30, 3, {50, 255, 50}},
    };
    for (const auto& c : cases) {
        auto image = Greys({{10, 50, 20}, {50, 100, 50}, {30, 50, 40}});
        auto proc = TRovodErProc::CreateFromBitmap(image.get());
        proc->SetAutoUndo(true);
        proc->Sharpen(c.intensity, c.neighbourhood);
        EXPECT_EQ(GreyRow(*image, 1), c.centreRow) << c.intensity << ", " << c.neighbourhood;
        EXPECT_EQ(proc->GetUndoCaptions(0), "Sharpen " + std::to_string(c.intensity) + ", " + std::to_string(c.neighbourhood));
    }
    // a corner: its box holds one pixel besides its row and column, the centre 100: 10 - 90 -> 0
    auto image = Greys({{10, 50, 20}, {50, 100, 50}, {30, 50, 40}});
    std::vector<int32_t> reports;
    IESharpen(image.get(), 10, 3, [&](void*, int32_t p) { reports.push_back(p); }, nullptr);
    EXPECT_EQ(GreyRow(*image, 0)[0], 0);
    EXPECT_EQ(reports, (std::vector<int32_t>{40, 80, 120}));
}

TEST(UnsharpMask, ThresholdDecidesWhichDifferencesFromTheBlurAreAmplified) {
    const auto step = [] { return Greys({{0, 0, 0, 0, 255, 255, 255, 255}, {0, 0, 0, 0, 255, 255, 255, 255}}); };
    auto blurred = step();
    IEGaussianBlur(blurred.get(), nullptr, 1.0, nullptr);
    // Threshold 0: every pixel that differs from its blur moves away from it by Amount.
    auto image = step();
    auto proc = TRovodErProc::CreateFromBitmap(image.get());
    proc->SetAutoUndo(true);
    proc->UnsharpMask(1.0, 0.5, 0);
    EXPECT_EQ(proc->GetUndoCaptions(0), "UnsharpMask 1.00, 0.50, 0.00");
    const auto source = GreyRow(*step(), 0), blur = GreyRow(*blurred, 0), result = GreyRow(*image, 0);
    for (size_t i = 0; i < source.size(); ++i) {
        const int d = source[i] - blur[i];
        const int expected = std::clamp(int(std::nearbyint(d * 0.5 + source[i])), 0, 255);
        EXPECT_EQ(result[i], expected) << i;
    }
    // a step between 0 and 255 is pushed beyond both ends and clamped back to itself
    EXPECT_EQ(result, source);

    // a softer step does change, and Threshold 1 keeps all differences below 127.5
    const auto soft = [] { return Greys({{60, 60, 60, 60, 180, 180, 180, 180}, {60, 60, 60, 60, 180, 180, 180, 180}}); };
    image = soft();
    IEUnsharpMask(image.get(), 1.0, 1.0, 0);
    EXPECT_NE(GreyRow(*image, 0), GreyRow(*soft(), 0));
    image = soft();
    IEUnsharpMask(image.get(), 1.0, 1.0, 1);
    EXPECT_EQ(GreyRow(*image, 0), GreyRow(*soft(), 0));
    // a radius of 0 blurs nothing: no difference anywhere
    image = soft();
    IEUnsharpMask(image.get(), 0, 3.0, 0);
    EXPECT_EQ(GreyRow(*image, 0), GreyRow(*soft(), 0));
}

TEST(UnsharpMask, LargeImagesInBandsMatchTheLibrarysBlur) {
    // enough rows and column strips for several workers
    auto image = std::make_unique<TIEBitmap>(301, 157, TIEPixelFormat::ie24RGB);
    uint32_t seed = 7;
    for (int32_t y = 0; y < 157; ++y)
        for (int32_t x = 0; x < 301; ++x) {
            seed = seed * 1103515245u + 12345u;
            image->SetPixels_ie24RGB(x, y, RGB((x * 3 + (seed >> 24)) % 256, (y * 5) % 256, (seed >> 16) % 256));
        }
    TIEBitmap blurred(image.get());
    IEGaussianBlur(&blurred, nullptr, 2.5, nullptr);
    TIEBitmap source(image.get());
    IEUnsharpMask(image.get(), 2.5, 0.7, 0.1);
    for (int32_t y = 0; y < 157; ++y)
        for (int32_t x = 0; x < 301; ++x) {
            const TRGB s = source.GetPixels_ie24RGB(x, y), b = blurred.GetPixels_ie24RGB(x, y);
            const auto channel = [](int sv, int bv) {
                const int d = sv - bv;
                return 2 * std::abs(d) >= 0.1 * 255 ? std::clamp(int(std::nearbyint(d * 0.7 + sv)), 0, 255) : sv;
            };
            ASSERT_EQ(image->GetPixels_ie24RGB(x, y), RGB(channel(s.r, b.r), channel(s.g, b.g), channel(s.b, b.b)))
                << x << "," << y;
        }
}
