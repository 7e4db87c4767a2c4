// The Shen-Castan edge detector.
#include "imaging/processing/ieshencastan.h"

#include "imaging/container/iebitmap.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace imaging;

namespace {

// A picture black left of column Step and white from it on.
std::unique_ptr<TIEBitmap> StepPicture(int32_t w, int32_t h, int32_t step) {
    auto b = std::make_unique<TIEBitmap>(w, h, TIEPixelFormat::ie24RGB);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            // With a step of 0 no column satisfies x < step, so the whole picture comes out white;
            // the uniform test relies on that.
            const uint8_t v = x < step ? 0 : 255;
            b->SetPixels_ie24RGB(x, y, TRGB{v, v, v});
        }
    return b;
}

// The columns that hold an edge (a black pixel) in row y.
std::vector<int32_t> EdgeColumns(TIEBitmap& b, int32_t y) {
    std::vector<int32_t> cols;
    // In the 1-bit map a set pixel is white, so the unset ones are collected, in ascending column
    // order.
    for (int32_t x = 0; x < b.GetWidth(); ++x)
        if (!b.GetPixels_ie1g(x, y)) cols.push_back(x);
    return cols;
}

} // namespace

TEST(ShenCastan, UniformPictureIsAllWhiteAndProgressHasTheSixSteps) {
    auto image = StepPicture(20, 12, 0);
    TIEBitmap target;
    std::vector<int32_t> reports;
    TProgressRec progress;
    progress.fOnProgress = [&](void*, int32_t per) { reports.push_back(per); };
    IEShenCastan(image.get(), &target, 7, 0.99, 0.9, 0, true, progress);
    // Each report is the step number times 100 / 6, cut to an integer: step 1 gives 16, step 4
    // gives 66 and step 6 gives 100.
    EXPECT_EQ(reports, (std::vector<int32_t>{16, 33, 50, 66, 83, 100}));
    ASSERT_EQ(target.GetPixelFormat(), TIEPixelFormat::ie1g);
    ASSERT_EQ(target.GetWidth(), 20);
    for (int32_t y = 0; y < 12; ++y) EXPECT_TRUE(EdgeColumns(target, y).empty()) << y;
}

TEST(ShenCastan, VerticalStepGivesALineAlongTheStepInPlace) {
    auto image = StepPicture(100, 100, 50);
    // Source and target are the same bitmap, so the 24-bit picture itself must turn into the 1-bit
    // map.
    IEShenCastan(image.get(), image.get(), 7, 0.99, 0.9, 0, true, TProgressRec{});
    ASSERT_EQ(image->GetPixelFormat(), TIEPixelFormat::ie1g);
    for (int32_t y = 0; y < 99; ++y) {
        const std::vector<int32_t> cols = EdgeColumns(*image, y);
        ASSERT_FALSE(cols.empty()) << y;
        for (int32_t c : cols) EXPECT_NEAR(c, 50, 1) << y;
    }
    // The last row holds no edge although the step runs through it, which is why the loop above
    // stops at row 98.
    EXPECT_TRUE(EdgeColumns(*image, 99).empty());
    for (int32_t y = 0; y < 100; ++y) EXPECT_TRUE(image->GetPixels_ie1g(0, y));
}

TEST(ShenCastan, ThinningRemovesPixelsOfALongChainWithoutExhaustingTheStack) {
    // A step 20,000 rows long: the linked chain is as long as the picture is high.
    auto tall = StepPicture(8, 20000, 4);
    TIEBitmap plain, thinned;
    IEShenCastan(tall.get(), &plain, 7, 0.99, 0.9, 0, true, TProgressRec{});
    // Only the sixth argument differs from the call above, so any drop in the count comes from
    // thinning.
    IEShenCastan(tall.get(), &thinned, 7, 0.99, 0.9, 2, true, TProgressRec{});
    int64_t plainCount = 0, thinnedCount = 0;
    for (int32_t y = 0; y < 20000; ++y) {
        plainCount += int64_t(EdgeColumns(plain, y).size());
        thinnedCount += int64_t(EdgeColumns(thinned, y).size());
    }
    // Guards the comparison below: without a long line in the plain map, a low thinned count would
    // prove nothing.
    EXPECT_GT(plainCount, 19000);
    EXPECT_GT(thinnedCount, 0);
    // More than a third must go: for 19999 plain pixels the limit is 39998 / 3 = 13332.
    EXPECT_LT(thinnedCount, plainCount * 2 / 3);
}
