// Picture comparison, density profiles, gamma and the dot grid.
#include "imaging/container/iebitmap.h"
#include "imaging/container/iesettings.h"
#include "imaging/processing/iecompare.h"
#include "imaging/processing/iegamma.h"
#include "imaging/processing/ieproc.h"

#include "bitmappattern.h"
#include "bitmapstorage.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

using namespace imaging;

namespace {

void FillRGB(TIEBitmap& b, TRGB c) {
    for (int32_t y = 0; y < b.GetHeight(); ++y)
        for (int32_t x = 0; x < b.GetWidth(); ++x) b.SetPixels_ie24RGB(x, y, c);
}

// The outputs start at -1, so a test can tell a value the comparison wrote from one it left alone.
struct Equality {
    bool result = false;
    std::array<double, 10> out{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
};

// Unpacks the ten reference outputs of ComputeImageEquality into one array, so the tests can loop
// over them or pick one by index. a must outlive the call only: proc works on it directly and is
// gone on return.
Equality Compare(TIEBitmap& a, TIEBitmap* b) {
    auto proc = TRovodErProc::CreateFromBitmap(&a);
    Equality e;
    auto& o = e.out;
    e.result = proc->ComputeImageEquality(b, o[0], o[1], o[2], o[3], o[4], o[5], o[6], o[7], o[8], o[9]);
    return e;
}

} // namespace

TEST(ImageEquality, IdenticalDifferentAndRefused) {
    TIEBitmap a(7, 5, TIEPixelFormat::ie24RGB);
    FillPattern(a, 3);
    // A copy in its own bitmap, so equality must come from the pixels and not from comparing an
    // object with itself.
    TIEBitmap same(&a);
    const Equality eq = Compare(a, &same);
    EXPECT_TRUE(eq.result);
    for (const double v : eq.out) EXPECT_EQ(v, 0);  // PSNR of identical channels counts as 0

    TIEBitmap darker(&a);
    TRGB p = darker.GetPixels_ie24RGB(2, 3);
    // Going down from 20 upwards and up below it keeps the byte from wrapping, so the green error
    // is exactly 20 whatever the pattern holds at this pixel.
    p.g = static_cast<uint8_t>(p.g >= 20 ? p.g - 20 : p.g + 20);
    darker.SetPixels_ie24RGB(2, 3, p);
    const Equality diff = Compare(a, &darker);
    EXPECT_FALSE(diff.result);
    EXPECT_EQ(diff.out[7], 20);  // pae_max
    EXPECT_EQ(diff.out[6], 0);   // pae_min: the other channels are identical
    // One green error of 20 squared is 400, averaged over the 7 x 5 = 35 pixels. Red and blue have
    // no error, so green gives the maximum.
    EXPECT_DOUBLE_EQ(diff.out[3], 400.0 / 35);  // mse_max
    EXPECT_GT(diff.out[1], 0);

    // Refusals leave every output as it was.
    TIEBitmap other(7, 6, TIEPixelFormat::ie24RGB);
    TIEBitmap grey(7, 5, TIEPixelFormat::ie8g);
    TIEBitmap empty;
    // One picture differs only in height, the other only in pixel format; either is enough for a
    // refusal.
    for (TIEBitmap* second : {&other, &grey}) {
        const Equality r = Compare(a, second);
        EXPECT_FALSE(r.result);
        EXPECT_EQ(r.out[0], -1);
    }
    EXPECT_FALSE(Compare(empty, &a).result);
}

TEST(CompareWith, ScoreAndDifferenceMap) {
    TIEBitmap a(6, 4, TIEPixelFormat::ie24RGB);
    FillPattern(a, 9);
    auto proc = TRovodErProc::CreateFromBitmap(&a);
    // Starts at 1 x 1 on purpose: CompareWith has to resize the map to the compared area, here 6 x
    // 4.
    TIEBitmap diff(1, 1, TIEPixelFormat::ie8g);
    EXPECT_DOUBLE_EQ(proc->CompareWith(&a, &diff), 1.0);
    ASSERT_EQ(diff.GetWidth(), 6);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 6; ++x) EXPECT_EQ(diff.GetPixels_ie8(x, y), 0);

    // Each picture is larger in one direction, so the common area takes its width from white and
    // its height from black: min(8, 3) x min(2, 9) = 3 x 2. The pixel (2, 1) read below is its
    // last one.
    TIEBitmap black(8, 2, TIEPixelFormat::ie24RGB), white(3, 9, TIEPixelFormat::ie24RGB);
    FillRGB(black, TRGB{0, 0, 0});
    FillRGB(white, TRGB{255, 255, 255});
    auto bp = TRovodErProc::CreateFromBitmap(&black);
    EXPECT_DOUBLE_EQ(bp->CompareWith(&white, &diff), 0.0);
    EXPECT_EQ(diff.GetWidth(), 3);  // the common area
    EXPECT_EQ(diff.GetHeight(), 2);
    EXPECT_EQ(diff.GetPixels_ie8(2, 1), 255);

    // A 24-bit difference map is left alone; the score is still given.
    TIEBitmap rgbDiff(2, 2, TIEPixelFormat::ie24RGB);
    FillRGB(rgbDiff, TRGB{7, 7, 7});
    EXPECT_DOUBLE_EQ(bp->CompareWith(&white, &rgbDiff), 0.0);
    EXPECT_EQ(rgbDiff.GetWidth(), 2);
    EXPECT_EQ(rgbDiff.GetPixels_ie24RGB(0, 0).r, 7);

    // No common area: 0, not a division by zero.
    TIEBitmap none(0, 0, TIEPixelFormat::ie24RGB);
    EXPECT_EQ(IECompareImages(&black, &none, &diff), 0.0);
    EXPECT_EQ(bp->CompareWith(&none), 0.0);
}

// Grey weights that sum above 100: the difference of white and black is the largest, 255 in the
// map (not 459 wrapped to 203), and the score stays 0.
TEST(CompareWith, GreyLevelsAboveAByteAreClamped) {
    TIERovodErGlobalSettings* s = GlobalSettingsInstance();
    // The weights are process-wide, so they are saved here and put back right after the
    // comparison, before the checks; otherwise later tests would compute grey with 60, 60, 60.
    // White then gives 255 x 180 / 100 = 459.
    const int32_t saved[3] = {s->RedToGrayCoef, s->GreenToGrayCoef, s->BlueToGrayCoef};
    s->RedToGrayCoef = s->GreenToGrayCoef = s->BlueToGrayCoef = 60;
    TIEBitmap black(2, 2, TIEPixelFormat::ie24RGB), white(2, 2, TIEPixelFormat::ie24RGB);
    FillRGB(black, TRGB{0, 0, 0});
    FillRGB(white, TRGB{255, 255, 255});
    TIEBitmap diff(1, 1, TIEPixelFormat::ie8g);
    const double score = TRovodErProc::CreateFromBitmap(&black)->CompareWith(&white, &diff);
    s->RedToGrayCoef = saved[0], s->GreenToGrayCoef = saved[1], s->BlueToGrayCoef = saved[2];
    EXPECT_DOUBLE_EQ(score, 0.0);
    EXPECT_EQ(diff.GetPixels_ie8(1, 1), 255);
}

TEST(DensityHistogram, ProfilesAndSizes) {
    TIEBitmap page(10, 4, TIEPixelFormat::ie1g);
    page.Fill(255);
    auto proc = TRovodErProc::CreateFromBitmap(&page);
    // vert takes one entry per row and horiz one per column. The last two arguments are the values
    // that the fullest row and the fullest column are scaled to.
    std::vector<int32_t> vert(4, -1), horiz(10, -1);
    proc->CalcDensityHistogram(vert, horiz, 100, 100);
    for (const int32_t v : vert) EXPECT_EQ(v, 100);
    for (const int32_t v : horiz) EXPECT_EQ(v, 100);

    // One black column and one half-black row.
    for (int32_t y = 0; y < 4; ++y) page.SetPixels_ie1g(3, y, false);
    // This row crosses the black column at x = 3, so row 2 has 5 black pixels, not 6, and column 3
    // stays entirely black.
    for (int32_t x = 0; x < 5; ++x) page.SetPixels_ie1g(x, 2, false);
    proc->CalcDensityHistogram(vert, horiz, 90, 4);
    EXPECT_EQ(vert, (std::vector<int32_t>{90, 90, 50, 90}));  // 9, 9, 5, 9 white of 9
    // The fullest column has 4 white pixels and the target is 4, so the entries are plain counts:
    // 3 where only row 2 is black, 0 for the black column, 4 from x = 5 on.
    EXPECT_EQ(horiz, (std::vector<int32_t>{3, 3, 3, 0, 3, 4, 4, 4, 4, 4}));

    // Arrays shorter than the picture get what fits, nothing beyond.
    std::vector<int32_t> shortVert(3, -1), shortHoriz(2, -1);
    // The peak still comes from the whole picture: columns 0 and 1 hold 3 white pixels and stay 3.
    // Scaled to the peak of the two entries that fit, they would become 4.
    proc->CalcDensityHistogram(std::span(shortVert), std::span(shortHoriz), 90, 4);
    EXPECT_EQ(shortVert, (std::vector<int32_t>{90, 90, 50}));
    EXPECT_EQ(shortHoriz, (std::vector<int32_t>{3, 3}));
    // Empty spans are accepted; the call only has to return.
    proc->CalcDensityHistogram({}, {}, 1, 1);

    TIEBitmap rgb(3, 2, TIEPixelFormat::ie24RGB);
    FillRGB(rgb, TRGB{0, 0, 0});
    // The only white pixel makes row 1 and column 1 the peaks, so a count of 1 is stretched to 10
    // in both profiles.
    rgb.SetPixels_ie24RGB(1, 1, TRGB{255, 255, 255});
    auto rp = TRovodErProc::CreateFromBitmap(&rgb);
    std::vector<int32_t> v2(2, -1), h2(3, -1);
    rp->CalcDensityHistogram(v2, h2, 10, 10);
    EXPECT_EQ(v2, (std::vector<int32_t>{0, 10}));
    EXPECT_EQ(h2, (std::vector<int32_t>{0, 10, 0}));
}

TEST(GammaCorrect, TablesChannelsAndRefusedGamma) {
    const std::array<uint8_t, 256> one = IEGammaTable8(1.0);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(one[static_cast<size_t>(i)], i);
    // The exponent is 1 / gamma, so values above 1 brighten. Results are rounded to nearest, not
    // truncated, here and in the 16-bit table.
    EXPECT_EQ(IEGammaTable8(2.0)[64], 128);  // sqrt(64/255) x 255 = 127.75
    EXPECT_EQ(IEGammaTable16(2.0)[16384], 32768);  // 32767.75
    EXPECT_EQ(IEGammaTable16(1.0)[12345], 12345);

    TIEBitmap a(4, 3, TIEPixelFormat::ie24RGB);
    FillRGB(a, TRGB{64, 64, 64});
    auto proc = TRovodErProc::CreateFromBitmap(&a);
    proc->SetAutoUndo(true);
    proc->GammaCorrect(2.0, {TIEChannel::iecRed});
    // TRGB lists blue first and red last, so only the third value moves, from 64 to 128.
    EXPECT_EQ(a.GetPixels_ie24RGB(1, 1), (TRGB{64, 64, 128}));
    EXPECT_EQ(proc->GetUndoCaptions(0), "GammaCorrect");
    // A gamma of zero or below is refused before anything happens: the pixels stay, and the undo
    // count checked after the loop is still the 1 left by the first call.
    for (const double g : {0.0, -1.0}) {
        proc->GammaCorrect(g, {TIEChannel::iecGreen});
        EXPECT_EQ(a.GetPixels_ie24RGB(1, 1), (TRGB{64, 64, 128}));
    }
    EXPECT_EQ(proc->GetUndoCount(), 1);

    TIEBitmap deep(2, 2, TIEPixelFormat::ie48RGB);
    deep.SetPixels_ie48RGB(0, 0, TRGB48{16384, 16384, 16384});
    auto dp = TRovodErProc::CreateFromBitmap(&deep);
    dp->GammaCorrect(2.0, {TIEChannel::iecGreen, TIEChannel::iecBlue});
    // TRGB48 lists red first, unlike TRGB, so the untouched channel is the first value here. The
    // samples go through the 16-bit table, and the bitmap keeps its 48-bit format.
    EXPECT_EQ(deep.GetPixels_ie48RGB(0, 0), (TRGB48{16384, 32768, 32768}));
    EXPECT_EQ(deep.GetPixelFormat(), TIEPixelFormat::ie48RGB);
}

TEST(PaintMark, DotGrid) {
    TIEBitmap a(5, 5, TIEPixelFormat::ie24RGB);
    FillRGB(a, TRGB{0, 0, 0});
    auto proc = TRovodErProc::CreateFromBitmap(&a);
    proc->SetAutoUndo(true);
    const TRGB red{0, 0, 255};
    proc->PaintMark(2, red);
    // The caption prints red first, although the TRGB initializer holds it last.
    EXPECT_EQ(proc->GetUndoCaptions(0), "PaintMark 2, (255, 0, 0)");
    // The first argument is the gap between dots, so the step is 2 + 1 = 3: in a 5 x 5 picture
    // dots fall where both coordinates are 0 or 3, four in all, and the other pixels must stay
    // black.
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 5; ++x)
            EXPECT_EQ(a.GetPixels_ie24RGB(x, y) == red, (x == 0 || x == 3) && (y == 0 || y == 3)) << x << "," << y;
    // A gap of 0 gives a step of 1 and paints every pixel, including (4, 4), which the first grid
    // skipped.
    proc->PaintMark(0, TRGB{1, 2, 3});
    EXPECT_EQ(a.GetPixels_ie24RGB(4, 4), (TRGB{1, 2, 3}));
}

class CompareStorage : public BitmapStorageTest {};

TEST_F(CompareStorage, APictureEqualsItselfInEveryStorage) {
    for (const BitmapStorage s : kEveryBitmapStorage) {
        // A new bitmap for each storage, so nothing carries over from the previous round; Prepare
        // comes before the allocation.
        TIEBitmap a;
        Prepare(a, s);
        Allocated(a, s, 9, 7, TIEPixelFormat::ie24RGB);
        FillPattern(a, 11);
        auto proc = TRovodErProc::CreateFromBitmap(&a);
        // The processor's own bitmap is also the argument, so both sides read the same rows at
        // once.
        EXPECT_DOUBLE_EQ(proc->CompareWith(&a), 1.0) << BitmapStorageName(s);
        double v[10];
        EXPECT_TRUE(proc->ComputeImageEquality(&a, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]))
            << BitmapStorageName(s);
    }
}
