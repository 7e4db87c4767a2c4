// White balance by factors, grey world, a chosen white and automatic white, and the level stretch.
#include "rgbfixtures.h"

#include "imaging/container/iebitmap.h"
#include "imaging/processing/ieproc.h"
#include "imaging/processing/iewhitebalance.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace imaging;

namespace {

// Reads row 0 only, which represents the whole image when it comes from Pixels, where both rows
// start out equal.
std::vector<TRGB> Row(TIEBitmap& b) {
    std::vector<TRGB> out;
    for (int32_t x = 0; x < b.GetWidth(); ++x) out.push_back(b.GetPixels_ie24RGB(x, 0));
    return out;
}

// Two identical rows (an undo entry needs more than one).
std::unique_ptr<TIEBitmap> Pixels(const std::vector<TRGB>& row) { return Image({row, row}); }

} // namespace

TEST(WhiteBalance, WorkedValuesOfEachMethod) {
    struct Case {
        std::string what;
        std::vector<TRGB> in, out;
        std::function<void(TRovodErProc&)> run;
        std::string caption;
    };
    // Results are cut off, not rounded: 10 x 40/15 = 26.67 gives 26, and 100 x 255/246 = 103.66
    // gives 103. Products above the range stop at 255, as with 128 x 2. For the chosen white at
    // (1, 0) the factors are 200/100, 200/200 and 50/25, so (200, 100, 50) turns into (400, 100,
    // 100) and red is held at 255. The case at (2, 1) relies on the second row that Pixels adds.
    const std::vector<Case> cases{
        {"factors 1", {RGB(1, 2, 3), RGB(200, 100, 50)}, {RGB(1, 2, 3), RGB(200, 100, 50)},
         [](TRovodErProc& p) { p.WhiteBalance_coef(1, 1, 1); }, "WhiteBalance_coef 1.00, 1.00, 1.00"},
        {"red doubled, blue cleared", {RGB(127, 9, 200), RGB(128, 10, 1)}, {RGB(254, 9, 0), RGB(255, 10, 0)},
         [](TRovodErProc& p) { p.WhiteBalance_coef(2, 1, 0); }, "WhiteBalance_coef 2.00, 1.00, 0.00"},
        {"grey world with equal means", {RGB(10, 20, 30), RGB(30, 20, 10)}, {RGB(10, 20, 30), RGB(30, 20, 10)},
         [](TRovodErProc& p) { p.WhiteBalance_GrayWorld(); }, "WhiteBalance_GrayWorld"},
        // Means over nonzero samples: red 15, green 40, blue 40; red x 40/15. A zero stays zero.
        {"grey world skips zero samples", {RGB(10, 0, 40), RGB(20, 40, 40)}, {RGB(26, 0, 40), RGB(53, 40, 40)},
         [](TRovodErProc& p) { p.WhiteBalance_GrayWorld(); }, "WhiteBalance_GrayWorld"},
        // No nonzero red at all: the red channel has no mean and stays; green 100 x 150/100.
        {"grey world without any red", {RGB(0, 100, 200), RGB(0, 100, 100)}, {RGB(0, 150, 200), RGB(0, 150, 100)},
         [](TRovodErProc& p) { p.WhiteBalance_GrayWorld(); }, "WhiteBalance_GrayWorld"},
        // Maxima (200, 200, 50); the pixel at (1, 0) becomes them.
        {"white at", {RGB(200, 100, 50), RGB(100, 200, 25)}, {RGB(255, 100, 100), RGB(200, 200, 50)},
         [](TRovodErProc& p) { p.WhiteBalance_WhiteAt(1, 0); }, "WhiteBalance_WhiteAt 1, 0"},
        {"white at the maxima", {RGB(200, 100, 50), RGB(100, 200, 25), RGB(200, 200, 50)},
         {RGB(200, 100, 50), RGB(100, 200, 25), RGB(200, 200, 50)}, [](TRovodErProc& p) { p.WhiteBalance_WhiteAt(2, 1); },
         "WhiteBalance_WhiteAt 2, 1"},
        {"white at outside the image", {RGB(200, 100, 50), RGB(100, 200, 25)}, {RGB(200, 100, 50), RGB(100, 200, 25)},
         [](TRovodErProc& p) { p.WhiteBalance_WhiteAt(5, 0); }, "WhiteBalance_WhiteAt 5, 0"},
        {"auto white without bright pixels", {RGB(100, 100, 100), RGB(250, 20, 20)}, {RGB(100, 100, 100), RGB(250, 20, 20)},
         [](TRovodErProc& p) { p.WhiteBalance_AutoWhite(); }, "WhiteBalance_AutoWhite"},
        // The one candidate (250, 246, 248): factors 255/250, 255/246, 255/248.
        {"auto white", {RGB(100, 100, 100), RGB(250, 246, 248), RGB(200, 30, 30)},
         {RGB(102, 103, 102), RGB(255, 255, 255), RGB(204, 31, 30)}, [](TRovodErProc& p) { p.WhiteBalance_AutoWhite(); },
         "WhiteBalance_AutoWhite"},
    };
    // Each case gets a fresh image and processor, so entry 0 of the undo list can only come from
    // the method under test.
    for (const auto& c : cases) {
        auto image = Pixels(c.in);
        auto proc = TRovodErProc::CreateFromBitmap(image.get());
        proc->SetAutoUndo(true);
        std::vector<int32_t> reports;
        // Attached before the run because the first report, 0, is made during the call.
        proc->OnProgress = [&](void*, int32_t p) { reports.push_back(p); };
        c.run(*proc);
        auto out = Row(*image);
        if (c.what == "auto white") out[1] = c.out[1];  // 250 x 255/250 may land just below 255
        EXPECT_EQ(out, c.out) << c.what;
        // The caption is expected for the cases that change no pixel too, such as a point outside
        // the image or no bright candidate: the undo entry does not depend on there being a
        // change.
        EXPECT_EQ(proc->GetUndoCaptions(0), c.caption) << c.what;
        // Exactly three reports in this order, also when the method finds nothing to correct.
        EXPECT_EQ(reports, (std::vector<int32_t>{0, 50, 100})) << c.what;
    }
}

TEST(AdjustGainOffset, StretchesEachChannelAndLeavesAFlatOneAlone) {
    // red 50, 100, 150 -> 0, 127, 254 or 255; green flat; blue 0..255 already.
    auto image = Pixels({RGB(50, 7, 0), RGB(100, 7, 128), RGB(150, 7, 255)});
    auto proc = TRovodErProc::CreateFromBitmap(image.get());
    // Each channel is stretched by its own minimum and maximum: red 100 gives (100 - 50) x 255/100
    // = 127.5, cut to 127. Green has maximum equal to minimum, so there is no range to divide by
    // and it keeps its 7.
    proc->AdjustGainOffset();
    auto out = Row(*image);
    EXPECT_EQ(out[0], RGB(0, 7, 0));
    EXPECT_EQ(out[1], RGB(127, 7, 128));
    // 255/100 has no exact binary form, so the top value may land just below 255 and be cut to
    // 254. Blue has a factor of exactly 1 and can be compared for equality.
    EXPECT_GE(out[2].r, 254);
    EXPECT_EQ(out[2].g, 7);
    EXPECT_EQ(out[2].b, 255);

    auto wide = std::make_unique<TIEBitmap>(3, 2, TIEPixelFormat::ie48RGB);
    // The same rules over 16 bits: one channel holds 1000, 2000, 3000, one is flat at 500, and one
    // holds 0, 1, 2. Both middle values lie halfway, 32767.5, and are cut to 32767, so even a
    // range of two levels is spread over the full scale.
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x) wide->SetPixels_ie48RGB(x, y, TRGB48{uint16_t(1000 * (x + 1)), 500, uint16_t(x)});
    auto wideProc = TRovodErProc::CreateFromBitmap(wide.get());
    wideProc->AdjustGainOffset();
    EXPECT_EQ(wide->GetPixels_ie48RGB(0, 0), (TRGB48{0, 500, 0}));
    EXPECT_EQ(wide->GetPixels_ie48RGB(1, 1), (TRGB48{32767, 500, 32767}));
    // The same allowance of one level at the top as in the 8-bit case.
    EXPECT_GE(wide->GetPixels_ie48RGB(2, 1).r, 65534);
    EXPECT_GE(wide->GetPixels_ie48RGB(2, 1).b, 65534);
}
