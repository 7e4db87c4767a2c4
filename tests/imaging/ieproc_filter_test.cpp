// Convolution, the 3 x 3 filter presets and the mean colour and deviation of the processing
// component.
#include "imaging/processing/ieproc.h"

#include "bitmappattern.h"
#include "bitmapstorage.h"
#include "fakeviews.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iesettings.h"
#include "imaging/processing/ieconvolve.h"
#include "imaging/processing/iefilterpresets.h"
#include "imaging/processing/iepixmath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace imaging;

namespace {

std::unique_ptr<TIEBitmap> Solid(int32_t w, int32_t h, TRGB c) {
    auto b = std::make_unique<TIEBitmap>(w, h, TIEPixelFormat::ie24RGB);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) b->SetPixels_ie24RGB(x, y, c);
    return b;
}

// All three channels alike, so the tests that use it do not depend on the order of the channels in
// TRGB.
constexpr TRGB Grey(uint8_t v) { return TRGB{v, v, v}; }

class ProcFilterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The presets are shared by the process and outlast a test, so they are created only when
        // there are none yet.
        if (IEFilterPresetCount() == 0) IECreateFilterPresets();
    }
};

} // namespace

TEST_F(ProcFilterTest, PresetsGiveTheirWorkedValues) {
    struct Case {
        int32_t preset;
        uint8_t in, out;
    };
    // None keeps, Edges of a uniform picture is 0, Low Pass 1 divides nine equal values by 10.
    const Case cases[] = {{0, 100, 100}, {2, 100, 0}, {7, 100, 90}, {1, 100, 100}, {8, 100, 100}, {5, 100, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preset);
        auto image = Solid(5, 4, Grey(c.in));
        auto proc = TRovodErProc::CreateFromBitmap(image.get());
        proc->ApplyFilterPreset(c.preset);
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 5; ++x) ASSERT_EQ(image->GetPixels_ie24RGB(x, y), Grey(c.out)) << x << "," << y;
    }
    auto image = Solid(2, 2, Grey(1));
    auto proc = TRovodErProc::CreateFromBitmap(image.get());
    // Preset 8 works above, so 9 is the first number past the end. Both wrong numbers must raise
    // rather than be clamped to a neighbour.
    EXPECT_THROW(proc->ApplyFilterPreset(9), std::out_of_range);
    EXPECT_THROW(proc->ApplyFilterPreset(-1), std::out_of_range);
}

TEST_F(ProcFilterTest, FilterTakesTheAbsoluteSumAndRepeatsTheEdges) {
    // One dark pixel of 25 in a field of 0: "Edges" gives 8 x 25 = 200 there (a sum of -200) and
    // 25 around it; the corner pixel's neighbours outside the picture repeat it.
    auto image = Solid(4, 4, Grey(0));
    image->SetPixels_ie24RGB(0, 0, Grey(25));
    auto proc = TRovodErProc::CreateFromBitmap(image.get());
    proc->ApplyFilterPreset(2);
    // At (0,0) the clamped neighbourhood holds (0,0) four times: 3 x 25 - 8 x 25 = -125.
    EXPECT_EQ(image->GetPixels_ie24RGB(0, 0), Grey(125));
    EXPECT_EQ(image->GetPixels_ie24RGB(1, 0), Grey(50));   // two of its neighbours read (0,0)
    EXPECT_EQ(image->GetPixels_ie24RGB(1, 1), Grey(25));
    // No neighbour of (3, 3) reaches the bright pixel, so its sum stays 0.
    EXPECT_EQ(image->GetPixels_ie24RGB(3, 3), Grey(0));

    auto center = Solid(3, 3, Grey(0));
    center->SetPixels_ie24RGB(1, 1, Grey(25));
    proc = TRovodErProc::CreateFromBitmap(center.get());
    proc->ApplyFilterPreset(2);
    // The sum here is -8 x 25 = -200. Clamping it would give 0; 200 shows that the absolute value
    // is taken.
    EXPECT_EQ(center->GetPixels_ie24RGB(1, 1), Grey(200));
}

// The same sums have to come out wherever the pixels are kept, so the whole check is repeated for
// each kind of storage.
TEST_F(ProcFilterTest, ConvolveWorkedValuesOnEveryStorage) {
    for (const BitmapStorage storage : kEveryBitmapStorage) {
        SCOPED_TRACE(BitmapStorageName(storage));
        TIEBitmap image;
        // The storage is settled on the still empty bitmap, before Allocate gives it pixels.
        if (storage == BitmapStorage::File) image.SetMinFileSize(0);
        if (storage == BitmapStorage::SystemBitmap) image.SetLocation(TIELocation::ieTBitmap);
        image.Allocate(9, 7, TIEPixelFormat::ie24RGB);
        FillPattern(image, 3);
        const std::vector<uint8_t> before = RowBytes(image);
        auto proc = TRovodErProc::CreateFromBitmap(&image);
        // 1 x 1 kernel [2] with factor 0.5 is the identity; factor 0 does nothing.
        const double two[] = {2.0};
        // 2 x 0.5 = 1, so every pixel must come back exactly. Factor 0 would make the picture
        // black if it were applied; it is taken as nothing to do.
        proc->Convolve(two, 1, 1, 0.5);
        EXPECT_EQ(RowBytes(image), before);
        proc->Convolve(two, 1, 1, 0);
        EXPECT_EQ(RowBytes(image), before);
        // 3 x 3 box: each pixel the rounded mean of its clamped neighbourhood.
        std::vector<TRGB> expected(9 * 7);
        // Worked out before the call, because Convolve overwrites the image it reads from.
        for (int32_t y = 0; y < 7; ++y)
            for (int32_t x = 0; x < 9; ++x) {
                long double s[3] = {};
                for (int32_t dy = -1; dy <= 1; ++dy)
                    for (int32_t dx = -1; dx <= 1; ++dx) {
                        const TRGB p = image.GetPixels_ie24RGB(std::clamp(x + dx, 0, 8), std::clamp(y + dy, 0, 6));
                        // Blue, green, red: the order in which the braces below fill a TRGB.
                        s[0] += p.b, s[1] += p.g, s[2] += p.r;
                    }
                // A sum of nine whole numbers divided by 9 never ends in exactly one half, so this
                // check does not depend on how halves are rounded.
                expected[size_t(y * 9 + x)] = {uint8_t(std::nearbyint(s[0] / 9)), uint8_t(std::nearbyint(s[1] / 9)),
                                               uint8_t(std::nearbyint(s[2] / 9))};
            }
        const std::vector<double> box(9, 1.0);
        proc->Convolve(box, 3, 3, 1.0 / 9);
        for (int32_t y = 0; y < 7; ++y)
            for (int32_t x = 0; x < 9; ++x) ASSERT_EQ(image.GetPixels_ie24RGB(x, y), expected[size_t(y * 9 + x)]) << x << "," << y;
    }
}

TEST_F(ProcFilterTest, ConvolveBandsGiveTheSameResultForAnyThreadCount) {
    TIEBitmap image(37, 23, TIEPixelFormat::ie24RGB);
    FillPattern(image, 11);
    // Neither symmetrical nor square, so swapped width and height or a mirrored kernel would
    // change the picture. Being 3 rows high, it makes each band read rows that belong to its
    // neighbours.
    const double kernel[] = {0, -1, 0, -1, 5, -1, 0, -1, 0, 1, 2, 1, 0, 0, 0};  // 5 x 3
    std::vector<std::vector<uint8_t>> results;
    // A reference to the setting of the whole process, so the old value is kept and put back for
    // the tests that follow.
    auto& cores = GlobalSettingsInstance()->DefaultCoresCount;
    const int32_t saved = cores;
    // 64 asks for more threads than the picture has rows (23), so there cannot be one row for
    // each.
    for (const int32_t count : {1, 2, 5, 64}) {
        // The filter works in place; each count needs an unfiltered copy of its own.
        TIEBitmap copy(&image);
        cores = count;
        IEConvolve(&copy, 0, 0, 37, 23, kernel, 5, 3, 0.5, nullptr, nullptr);
        results.push_back(RowBytes(copy));
    }
    cores = saved;
    for (size_t i = 1; i < results.size(); ++i) EXPECT_EQ(results[i], results[0]) << i;
    // Guards against all results agreeing only because the filter did nothing.
    EXPECT_NE(results[0], RowBytes(image));
}

// The sum in doubles, kernel entry by entry as specified, rounded half to even and clamped; edges
// repeat. Kernels of whole numbers take a faster path inside the image that must give the same bytes.
TEST_F(ProcFilterTest, ConvolveGivesTheSpecifiedSumsForWholeAndFractionalKernels) {
    struct Case {
        const char* name;
        int32_t w, h;
        std::vector<double> kernel;
        double factor;
    };
    std::vector<double> wide(7 * 5);
    // Weights from -200 to 200 in a scattered order: entry 0 is -200, entry 1 is -163, entry 11 is
    // 407 mod 401 - 200 = -194. A sum of 35 such products can go far beyond 16 bits.
    for (size_t i = 0; i < wide.size(); ++i) wide[i] = double(int(i * 37 % 401) - 200);  // sums need 32 bits
    // Several factors are 1 over the sum of the weights (25, 201, -139), so an even area keeps its
    // value and few results are lost to clamping. In the last case -140 x 255 = -35,700 is below
    // what a signed 16-bit number holds, and a negative factor turns the sum positive again.
    const std::vector<Case> cases{
        {"box 5 x 5", 5, 5, std::vector<double>(25, 1.0), 1.0 / 25},
        {"sharpen", 3, 3, {0, -1, 0, -1, 5, -1, 0, -1, 0}, 1.0},
        {"emboss halves", 3, 3, {-2, -1, 0, -1, 1, 1, 0, 1, 2}, 0.5},
        {"wide weights", 7, 5, wide, 1.0 / 3000},
        {"fractions", 3, 3, {0.1, 0.2, 0.1, 0.2, 0.3, 0.2, 0.1, 0.2, 0.1}, 0.7},
        {"one tap", 1, 1, {3}, 1.0 / 3},
        // 200 x 255 = 51,000 fits 16 bits only unsigned: the sums need 32.
        {"heavy tap", 3, 3, {0, 0, 0, 1, 200, 0, 0, 0, 0}, 1.0 / 201},
        {"heavy negative tap", 3, 3, {0, 0, 0, 0, 1, 0, -140, 0, 0}, -1.0 / 139}};
    TIEBitmap source(41, 19, TIEPixelFormat::ie24RGB);
    FillPattern(source, 29);
    // Bands of one row up to the whole picture: each band writes in place what its neighbours read.
    auto& cores = GlobalSettingsInstance()->DefaultCoresCount;
    const int32_t saved = cores;
    // The whole picture, where the kernels reach over the edges, and an inner rectangle of 27 x 12
    // with pixels on all sides that must stay as they are. Right and Bottom are the first column
    // and row outside.
    for (const Case& c : cases)
        for (const TRect r : {TRect{0, 0, 41, 19}, TRect{6, 3, 33, 15}})
            for (const int32_t threads : {1, 3, 19}) {
                SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(r.Left) + ", threads " + std::to_string(threads));
                TIEBitmap image(&source);
                // Set only around the call and put back before the checks, since a failed ASSERT
                // leaves the test at once and would otherwise leave the setting changed.
                cores = threads;
                IEConvolve(&image, r.Left, r.Top, r.Right, r.Bottom, c.kernel, c.w, c.h, c.factor, nullptr, nullptr);
                cores = saved;
                for (int32_t y = 0; y < 19; ++y)
                    for (int32_t x = 0; x < 41; ++x) {
                        // Pixels outside the rectangle are expected unchanged; the sum below
                        // replaces this only inside it.
                        TRGB expected = source.GetPixels_ie24RGB(x, y);
                        if (x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom) {
                            double sb = 0, sg = 0, sr = 0;
                            size_t k = 0;
                            // k runs through the kernel row by row, in step with dy and dx.
                            // Neighbours are clamped to the picture and not to the rectangle: at x
                            // = 6 the 7-wide kernel reads columns 3 to 9, and they come from the
                            // untouched source.
                            for (int32_t dy = -(c.h / 2); dy <= c.h / 2; ++dy)
                                for (int32_t dx = -(c.w / 2); dx <= c.w / 2; ++dx, ++k) {
                                    const TRGB p = source.GetPixels_ie24RGB(std::clamp(x + dx, 0, 40), std::clamp(y + dy, 0, 18));
                                    sb += c.kernel[k] * p.b, sg += c.kernel[k] * p.g, sr += c.kernel[k] * p.r;
                                }
                            // Halves go to the even number, so 2.5 gives 2 and 3.5 gives 4, which
                            // the factor 0.5 of the emboss case brings about. Clamping comes
                            // before the cast, as a double outside 0 to 255 has no defined value
                            // as a byte.
                            const auto byte = [&](double v) { return uint8_t(std::clamp(std::nearbyint(v * c.factor), 0.0, 255.0)); };
                            expected = {byte(sb), byte(sg), byte(sr)};
                        }
                        ASSERT_EQ(image.GetPixels_ie24RGB(x, y), expected) << x << "," << y;
                    }
            }
}

TEST_F(ProcFilterTest, ConvolveOnOneRowReadsTheRowAboveAndBelowAsItselfAndReportsProgressTo100) {
    auto image = Solid(4, 1, Grey(60));
    image->SetPixels_ie24RGB(0, 0, Grey(0));
    auto proc = TRovodErProc::CreateFromBitmap(image.get());
    std::vector<int32_t> reports;
    proc->OnProgress = [&](void*, int32_t per) { reports.push_back(per); };
    // Weights only in the rows above and below: the one row counts twice.
    const double kernel[] = {0, 1, 0, 0, 0, 0, 0, 1, 0};
    proc->Convolve(kernel, 3, 3, 0.5);
    EXPECT_EQ(image->GetPixels_ie24RGB(0, 0), Grey(0));
    EXPECT_EQ(image->GetPixels_ie24RGB(1, 0), Grey(60));
    ASSERT_FALSE(reports.empty());
    // With one row there is no partial progress to report, so each call must already say 100.
    for (int32_t per : reports) EXPECT_EQ(per, 100);
}

// The bands run on worker threads, but progress reaches the caller on its own thread, as the
// filter's does.
TEST_F(ProcFilterTest, ConvolveReportsProgressOnTheCallingThread) {
    auto& cores = GlobalSettingsInstance()->DefaultCoresCount;
    const int32_t saved = cores;
    // Asks for several threads on 64 rows, whatever number of cores the machine running the test
    // has.
    cores = 4;
    TIEBitmap image(40, 64, TIEPixelFormat::ie24RGB);
    FillPattern(image, 5);
    auto proc = TRovodErProc::CreateFromBitmap(&image);
    std::vector<std::thread::id> reporters;
    // The list is filled without a lock, which holds only because the reports come on one thread,
    // the very thing checked below.
    proc->OnProgress = [&](void*, int32_t) { reporters.push_back(std::this_thread::get_id()); };
    const std::vector<double> box(9, 1.0);
    proc->Convolve(box, 3, 3, 1.0 / 9);
    cores = saved;
    ASSERT_FALSE(reporters.empty());
    for (const std::thread::id id : reporters) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST_F(ProcFilterTest, FiltersStayInsideTheSelectionAndUndoRestoresExactly) {
    FakeLayeredView view;
    view.image = std::make_unique<TIEBitmap>(8, 6, TIEPixelFormat::ie24RGB);
    FillPattern(*view.image, 5);
    // The mask has the image's size, and the rectangle includes both its corners: columns 2 to 5
    // and rows 1 to 4.
    view.mask.AllocateBits(8, 6, 1);
    view.mask.SetRectangle(2, 1, 5, 4, 255);
    view.selected = true;
    TRovodErProc proc(&view);
    proc.SetAttachedRovodEr(&view);
    const std::vector<uint8_t> before = RowBytes(*view.image);
    // Kept for the comparison pixel by pixel, as the view's image is filtered in place.
    TIEBitmap original(view.image.get());
    proc.ApplyFilterPreset(3);
    // The preset is recorded under the general filter's caption, not under the name of the method
    // called.
    EXPECT_EQ(proc.GetUndoCaptions(0), "ApplyFilter");
    bool changedInside = false;
    for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 8; ++x) {
            const bool inside = x >= 2 && x <= 5 && y >= 1 && y <= 4;
            if (!inside) EXPECT_EQ(view.image->GetPixels_ie24RGB(x, y), original.GetPixels_ie24RGB(x, y)) << x << "," << y;
            else changedInside |= !(view.image->GetPixels_ie24RGB(x, y) == original.GetPixels_ie24RGB(x, y));
        }
    // Without this a filter that did nothing would pass, since the loop only demands that the
    // outside stays the same.
    EXPECT_TRUE(changedInside);
    proc.Undo();
    EXPECT_EQ(RowBytes(*view.image), before);

    const double box[] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    proc.Convolve(box, 3, 3, 1.0 / 9);
    EXPECT_EQ(proc.GetUndoCaptions(0), "Convolve");
    EXPECT_EQ(view.image->GetPixels_ie24RGB(0, 0), original.GetPixels_ie24RGB(0, 0));
    // This undo must take back only the convolution; the filter's entry was already used up above.
    proc.Undo();
    EXPECT_EQ(RowBytes(*view.image), before);
}

TEST_F(ProcFilterTest, AverageAndDeviation) {
    // Trunc of 0.5 in every channel.
    TIEBitmap two(2, 1, TIEPixelFormat::ie24RGB);
    two.SetPixels_ie24RGB(0, 0, Grey(0));
    two.SetPixels_ie24RGB(1, 0, Grey(1));
    auto proc = TRovodErProc::CreateFromBitmap(&two);
    // The mean of 0 and 1 is 0.5 and is cut off, not rounded up.
    EXPECT_EQ(proc->CalcAverageRGB(), Grey(0));

    // Pure red: the blue and green means are 0 / 0; the deviation is 0, not NaN.
    auto red = Solid(3, 3, IEMakeRGB(255, 0, 0));
    proc = TRovodErProc::CreateFromBitmap(red.get());
    EXPECT_EQ(proc->CalcStdDev(), 0.0);
    EXPECT_EQ(proc->CalcAverageRGB(), IEMakeRGB(255, 0, 0));

    // Values 10 and 30 (non-zero mean 20): deviation 10 in each channel.
    TIEBitmap pair(2, 1, TIEPixelFormat::ie24RGB);
    pair.SetPixels_ie24RGB(0, 0, Grey(10));
    pair.SetPixels_ie24RGB(1, 0, Grey(30));
    proc = TRovodErProc::CreateFromBitmap(&pair);
    // The squares of -10 and 10 average to 100, whose root is 10. Dividing by one less than the
    // number of pixels would give about 14.1.
    EXPECT_DOUBLE_EQ(proc->CalcStdDev(), 10.0);

    // With a selection only the selected pixels count; the means stay those of the whole picture.
    FakeLayeredView view;
    view.image = Solid(4, 4, Grey(200));
    view.image->SetPixels_ie24RGB(1, 1, Grey(40));
    view.mask.AllocateBits(4, 4, 1);
    view.mask.SetPixel(1, 1, 255);
    view.mask.SetPixel(2, 2, 255);
    view.selected = true;
    TRovodErProc selected;
    selected.SetAttachedRovodEr(&view);
    // The selected pixels are 40 and 200, with the mean 120; over all sixteen pixels it would be
    // (15 x 200 + 40) / 16 = 190.
    EXPECT_EQ(selected.CalcAverageRGB(), Grey(120));

    // Neither a bitmap nor a view is attached, so there are no pixels to divide by; both results
    // are 0 rather than an error.
    TRovodErProc empty;
    EXPECT_EQ(empty.CalcAverageRGB(), Grey(0));
    EXPECT_EQ(empty.CalcStdDev(), 0.0);
}
