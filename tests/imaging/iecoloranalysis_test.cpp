// The dominant colour, transparency by colour, red-eye removal, histogram matching and black and
// white by error diffusion.
#include "rgbfixtures.h"

#include "imaging/container/iebitmap.h"
#include "imaging/processing/iebwdiffusion.h"
#include "imaging/processing/iecoloranalysis.h"
#include "imaging/processing/ieproc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace imaging;
using F = TIEPixelFormat;

namespace {

// Builds a 1-bit image in which a non-zero entry sets the pixel, and a set pixel is white in the
// checks below. The width comes from the first row alone, so rows must not be empty and all rows
// need the same length.
std::unique_ptr<TIEBitmap> Bits(const std::vector<std::vector<int>>& rows) {
    auto b = std::make_unique<TIEBitmap>(int32_t(rows[0].size()), int32_t(rows.size()), F::ie1g);
    for (int32_t y = 0; y < b->GetHeight(); ++y)
        for (int32_t x = 0; x < b->GetWidth(); ++x) b->SetPixels_ie1g(x, y, rows[size_t(y)][size_t(x)] != 0);
    return b;
}

// Every pixel gets the same colour, so a result that varies across such an image comes from the
// operation under test and not from its input.
std::unique_ptr<TIEBitmap> Uniform(int32_t w, int32_t h, TRGB c) {
    return Image(std::vector<std::vector<TRGB>>(size_t(h), std::vector<TRGB>(size_t(w), c)));
}

// The inverse of Bits: reads the pixels back as rows of 0 and 1, so that a whole picture can be
// compared in one expectation.
std::vector<std::vector<int>> BitRows(TIEBitmap& b) {
    std::vector<std::vector<int>> out;
    for (int32_t y = 0; y < b.GetHeight(); ++y) {
        out.emplace_back();
        for (int32_t x = 0; x < b.GetWidth(); ++x) out.back().push_back(b.GetPixels_ie1g(x, y) ? 1 : 0);
    }
    return out;
}

} // namespace

TEST(DominantColor, CountsAndTiesOnEachFormat) {
    struct Case {
        std::string what;
        std::unique_ptr<TIEBitmap> image;
        TRGB colour;
        double percent;
    };
    std::vector<Case> cases;
    // Two pixels of each colour: the tie goes to white, with 50 percent.
    cases.push_back({"half black, half white", Bits({{0, 1}, {1, 0}}), RGB(255, 255, 255), 50});
    cases.push_back({"mostly black", Bits({{0, 0}, {1, 0}}), RGB(0, 0, 0), 75});
    cases.push_back({"one colour", Uniform(3, 2, RGB(12, 34, 56)), RGB(12, 34, 56), 100});
    cases.push_back({"three reds, one blue", Image({{RGB(200, 0, 0), RGB(0, 0, 200)}, {RGB(200, 0, 0), RGB(200, 0, 0)}}),
                     RGB(200, 0, 0), 75});
    for (auto& c : cases) {
        auto proc = TRovodErProc::CreateFromBitmap(c.image.get());
        int finished = 0;
        proc->OnFinishWork = [&](void*) { ++finished; };
        // A start value that is none of the expected colours, so a call that leaves the variable
        // alone can be told from one that writes it.
        TRGB colour{1, 2, 3};
        EXPECT_DOUBLE_EQ(proc->GetDominantColor(colour), c.percent) << c.what;
        EXPECT_EQ(colour, c.colour) << c.what;
        EXPECT_EQ(finished, 1) << c.what;
    }
    // Grey and empty images have no answer: -1, the colour untouched, no finish notification.
    auto grey = std::make_unique<TIEBitmap>(2, 2, F::ie8g);
    auto empty = std::make_unique<TIEBitmap>();
    for (TIEBitmap* image : {grey.get(), empty.get()}) {
        auto proc = TRovodErProc::CreateFromBitmap(image);
        // With automatic conversion left on, the grey image could be turned into an accepted
        // format first; switching it off lets the refusal itself be tested.
        proc->SetAutoConvertFormat(false);
        int finished = 0;
        proc->OnFinishWork = [&](void*) { ++finished; };
        TRGB colour{1, 2, 3};
        EXPECT_EQ(proc->GetDominantColor(colour), -1);
        EXPECT_EQ(colour, (TRGB{1, 2, 3}));
        EXPECT_EQ(finished, 0);
    }
}

TEST(SetTransparentColors, RangeOn24BitAndBlackOrWhiteOn1Bit) {
    const TRGB green = RGB(0, 255, 0);
    // The pixels beside the green ones miss it by a single step in one channel: green 254, red 1
    // or blue 1. They must stay opaque, which proves that both ends of the range are exact in
    // every channel.
    auto image = Image({{green, RGB(0, 254, 0), RGB(1, 255, 0)}, {RGB(0, 255, 1), green, RGB(9, 9, 9)}});
    auto proc = TRovodErProc::CreateFromBitmap(image.get());
    proc->SetAutoUndo(true);
    std::vector<int32_t> reports;
    proc->OnProgress = [&](void*, int32_t p) { reports.push_back(p); };
    // Minimum and maximum are the same colour, so the range holds exactly one value. Of 0x140 only
    // 0x40 fits an alpha byte.
    proc->SetTransparentColors(green, green, 0x140);  // low byte 0x40
    EXPECT_EQ(proc->GetUndoCaptions(0), "SetTransparentColors");
    const std::vector<std::vector<int>> expected{{0x40, 255, 255}, {255, 0x40, 255}};
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(image->GetAlpha(x, y), expected[size_t(y)][size_t(x)]) << x << "," << y;
    EXPECT_FALSE(image->GetAlphaChannel()->GetFull());
    EXPECT_EQ(reports, (std::vector<int32_t>{66, 133, 100}));

    // Nothing in range: the new alpha channel stays fully opaque and says so.
    image = Uniform(2, 2, RGB(5, 5, 5));
    proc = TRovodErProc::CreateFromBitmap(image.get());
    // Green 5 and blue 5 lie inside the range, but red 5 is below the minimum of 6. One channel
    // outside is enough to keep a pixel opaque.
    proc->SetTransparentColors(RGB(6, 0, 0), RGB(9, 255, 255), 0);
    EXPECT_TRUE(image->GetAlphaChannel()->GetFull());

    // 1 bit: MinColor's red 0 picks the black pixels, anything else the white ones.
    for (const int red : {0, 1}) {
        auto bits = Bits({{0, 1, 1}, {1, 0, 1}});
        auto bitProc = TRovodErProc::CreateFromBitmap(bits.get());
        // The maximum is white in both rounds, so only the red of the first colour changes the
        // outcome.
        bitProc->SetTransparentColors(RGB(red, 0, 0), RGB(255, 255, 255), 7);
        for (int32_t y = 0; y < 2; ++y)
            for (int32_t x = 0; x < 3; ++x) {
                const bool black = !bits->GetPixels_ie1g(x, y);
                // With red 0 the black pixels get alpha 7 and the white ones keep 255; with red 1
                // it is the other way round.
                EXPECT_EQ(bits->GetAlpha(x, y), black == (red == 0) ? 7 : 255) << red << " at " << x << "," << y;
            }
        EXPECT_EQ(bits->GetPixelFormat(), F::ie1g);
    }
}

TEST(RemoveRedEyes, WorkedPixels) {
    struct Case {
        TRGB in, out;
    };
    // The l values fit red / (green + blue): 200 / 40 = 5 and 120 / 120 = 1. For the third case t
    // = 0.600625, and the results fit 120 x t = 72.08, 60 x (3/4 + t/4) = 54.01 and 60 x (1/2 +
    // t/2) = 48.02. The last pixel has l = 0.25 and is left alone.
    const std::vector<Case> cases{
        {RGB(128, 128, 128), RGB(128, 128, 128)},  // l = 0.5: unchanged
        {RGB(200, 20, 20), RGB(0, 15, 10)},        // l = 5: o = 0, red gone, green x 3/4, blue x 1/2
        {RGB(120, 60, 60), RGB(72, 54, 48)},       // l = 1: t = 0.775^2
        {RGB(100, 1, 9), RGB(0, 1, 4)},            // green below 2: h = blue; 4.5 rounds to even 4
        {RGB(60, 200, 40), RGB(60, 200, 40)},
    };
    std::vector<TRGB> row;
    for (const auto& c : cases) {
        // The pixel routine is checked by itself first, so if only the image check below fails,
        // the fault lies in the walk over the image.
        EXPECT_EQ(IERemoveRedEyePixel(c.in), c.out);
        row.push_back(c.in);
    }
    auto image = Image({row, row, row});
    auto proc = TRovodErProc::CreateFromBitmap(image.get());
    proc->SetAutoUndo(true);
    std::vector<int32_t> reports;
    proc->OnProgress = [&](void*, int32_t p) { reports.push_back(p); };
    proc->RemoveRedEyes();
    EXPECT_EQ(proc->GetUndoCaptions(0), "RemoveRedEyes");
    // Reads the last of the three equal rows, which shows that the work reaches the bottom of the
    // image.
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(image->GetPixels_ie24RGB(int32_t(i), 2), cases[i].out);
    EXPECT_EQ(reports, (std::vector<int32_t>{40, 80, 120, 100}));
}

TEST(MatchHistogram, MapsThroughTheEqualisedLevelsToTheNearestReferenceLevel) {
    // Reference: one black and one white pixel: R(i) = 127.5 for i < 255, R(255) = 255; levels up to
    // 191 are nearer 127.5 (level 0), from 192 on nearer 255.
    auto reference = Image({{RGB(0, 0, 0), RGB(255, 255, 255)}});
    // Target levels 10, 20, 30, 40 equalise to 63, 127, 191, 255.
    auto target = Image({{RGB(10, 10, 10), RGB(20, 20, 20), RGB(30, 30, 30), RGB(40, 40, 40)}});
    IEMatchHistogram(reference.get(), target.get());
    // Level 191 is 63.5 away from 127.5 and 64 away from 255, so the third pixel still goes dark.
    // Reference levels 0 to 254 all share 127.5, and the lowest of them is the one expected.
    const std::vector<int> expected{0, 0, 0, 255};
    for (int32_t x = 0; x < 4; ++x)
        EXPECT_EQ(target->GetPixels_ie24RGB(x, 0), RGB(expected[size_t(x)], expected[size_t(x)], expected[size_t(x)]));

    auto wide = std::make_unique<TIEBitmap>(4, 1, F::ie48RGB);
    for (int32_t x = 0; x < 4; ++x) {
        const auto v = uint16_t((x + 1) * 10 * 256 + 77);  // the high byte counts
        // Blue is 77 lower than red and green but has the same high byte, so the three channels
        // must end up equal. A lookup that used the low byte would separate them.
        wide->SetPixels_ie48RGB(x, 0, TRGB48{v, v, uint16_t(v - 77)});
    }
    IEMatchHistogram(reference.get(), wide.get());
    for (int32_t x = 0; x < 4; ++x) {
        // Multiplying by 257 repeats the byte in both halves of the word, so 255 becomes 65535,
        // full white at 16 bits.
        const auto v = uint16_t(expected[size_t(x)] * 257);
        EXPECT_EQ(wide->GetPixels_ie48RGB(x, 0), (TRGB48{v, v, v})) << x;
    }

    // A reference that is not 24-bit changes nothing.
    auto greyReference = std::make_unique<TIEBitmap>(2, 1, F::ie8g);
    target = Image({{RGB(10, 10, 10), RGB(20, 20, 20)}});
    IEMatchHistogram(greyReference.get(), target.get());
    // With the valid reference, level 20 would equalise to 255 and turn white, so a value of 20
    // proves that the call did nothing.
    EXPECT_EQ(target->GetPixels_ie24RGB(1, 0), RGB(20, 20, 20));
}

TEST(FloydSteinberg, SerpentineDiffusionWorkedValuesAndUniformImages) {
    // Grey 100 (weights 21, 71, 8): the first pixel is black, 7/16 of its error makes the next white...
    auto image = Uniform(3, 2, RGB(100, 100, 100));
    auto proc = TRovodErProc::CreateFromBitmap(image.get());
    proc->SetAutoUndo(true);
    std::vector<int32_t> reports;
    proc->OnProgress = [&](void*, int32_t p) { reports.push_back(p); };
    proc->ConvertToBW_FloydSteinberg();
    ASSERT_EQ(image->GetPixelFormat(), F::ie1g);
    // Top row: the first pixel is black with error 100, the second becomes 100 + 43.75 = 143.75
    // and turns white with error -111.25, and the third becomes 100 - 48.67 = 51.33 and stays
    // black.
    EXPECT_EQ(BitRows(*image), (std::vector<std::vector<int>>{{0, 1, 0}, {0, 1, 0}}));
    EXPECT_EQ(reports, (std::vector<int32_t>{0, 50, 100}));
    EXPECT_EQ(proc->GetUndoCaptions(0), "ConvertToBW_FloydSteinberg");
    // The conversion changed the pixel format as well as the pixels, so undo has to bring back
    // both.
    proc->Undo();
    ASSERT_EQ(image->GetPixelFormat(), F::ie24RGB);
    EXPECT_EQ(image->GetPixels_ie24RGB(2, 1), RGB(100, 100, 100));

    struct Case {
        int grey;
        bool firstWhite;
        int minWhites, maxWhites;  // of 20 x 20
    };
    // The first pixel has received no error yet, so 128 and 127 show the threshold directly. Both
    // greys should give about half of the 400 pixels white, with 20 either way allowed. Pure white
    // and pure black leave no error to spread, so their counts must be exact.
    const std::vector<Case> cases{{128, true, 180, 220}, {127, false, 180, 220}, {255, true, 400, 400}, {0, false, 0, 0}};
    for (const auto& c : cases) {
        TIEBitmap result;
        auto source = Uniform(20, 20, RGB(c.grey, c.grey, c.grey));
        // A null is passed for each of the last two arguments, so the routine has to work without
        // them.
        IEFloydSteinbergToBW(source.get(), &result, nullptr, nullptr);
        int whites = 0;
        for (const auto& row : BitRows(result))
            for (int v : row) whites += v;
        EXPECT_EQ(result.GetPixels_ie1g(0, 0), c.firstWhite) << c.grey;
        EXPECT_GE(whites, c.minWhites) << c.grey;
        EXPECT_LE(whites, c.maxWhites) << c.grey;
    }

    // any format converts to 24 bits first, then ends as 1 bit
    auto grey = std::make_unique<TIEBitmap>(4, 4, F::ie8g);
    grey->Fill(255);
    auto greyProc = TRovodErProc::CreateFromBitmap(grey.get());
    greyProc->ConvertToBW_FloydSteinberg();
    EXPECT_EQ(grey->GetPixelFormat(), F::ie1g);
    EXPECT_TRUE(grey->GetPixels_ie1g(3, 3));
}
