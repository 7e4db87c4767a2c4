/*
 * Checks IEAverageRGB against means worked out by hand, using tiny images in a range of pixel
 * formats. A table pairs each format with a function that paints the pixels and with the expected
 * red, green and blue; the loop allocates the bitmap, paints it and compares the result through
 * one helper. Two further tests cover sums too large for 32 bits and images without pixels.
 */
#include "imaging/processing/ieaverage.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

#include "imaging/container/iebitmap.h"
#include "imaging/processing/iepixmath.h"

using namespace imaging;

namespace {

using F = TIEPixelFormat;

std::array<int32_t, 3> Average(TIEBitmap& b) {
    // No expected channel is negative, so starting from -1 exposes a channel that the call leaves
    // unwritten.
    int32_t r = -1, g = -1, bl = -1;
    IEAverageRGB(&b, r, g, bl);
    return {r, g, bl};
}

} // namespace

TEST(AverageRGB, MeanOfRowMeans) {
    struct Case {
        std::string what;
        F format;
        int32_t w, h;
        std::function<void(TIEBitmap&)> paint;
        std::array<int32_t, 3> rgb;
    };
    const Case cases[] = {
        {"24-bit 0, 0, 255", F::ie24RGB, 3, 1,
         [](TIEBitmap& b) {
             b.Fill(0);
             b.SetPixels_ie24RGB(2, 0, IEMakeRGB(255, 255, 255));
         },
         {85, 85, 85}},
        {"row means 10.5 and 11 truncate to 10 and 11", F::ie8g, 2, 2,
         [](TIEBitmap& b) {
             // The second truncation matters too: (10 + 11) / 2 = 10.5 becomes 10, while rounding
             // half up at either step would give 11.
             b.SetPixels_ie8(0, 0, 10), b.SetPixels_ie8(1, 0, 11);
             b.SetPixels_ie8(0, 1, 11), b.SetPixels_ie8(1, 1, 11);
         },
         {10, 10, 10}},
        {"32-bit takes blue from byte 0, ignores byte 3", F::ie32RGB, 2, 1,
         [](TIEBitmap& b) {
             b.SetPixels_ie32RGB(0, 0, TRGBA{200, 0, 10, 99});
             b.SetPixels_ie32RGB(1, 0, TRGBA{200, 0, 10, 0});
         },
         {10, 0, 200}},
        {"1-bit", F::ie1g, 4, 1,
         [](TIEBitmap& b) {
             b.Fill(0);
             // One white pixel in four: 255 / 4 = 63.75, truncated to 63.
             b.SetPixels_ie1g(1, 0, true);
         },
         {63, 63, 63}},
        {"palette", F::ie8p, 2, 1,
         [](TIEBitmap& b) {
             // Both pixels hold index 1, so the result must be the palette colour and not the
             // index.
             b.SetPalette(1, IEMakeRGB(100, 50, 20));
             b.SetPixels_ie8(0, 0, 1), b.SetPixels_ie8(1, 0, 1);
         },
         {100, 50, 20}},
        {"float scaled by 255", F::ie32f, 1, 1, [](TIEBitmap& b) { b.SetPixels_ie32f(0, 0, 0.5f); }, {127, 127, 127}},
        {"48-bit scaled to 8 bits", F::ie48RGB, 1, 1,
         [](TIEBitmap& b) { b.SetPixels_ie48RGB(0, 0, TRGB48{65535, 32896, 0}); }, {255, 128, 0}},
        {"16-bit scaled to 8 bits", F::ie16g, 2, 1,
         [](TIEBitmap& b) { b.SetPixels_ie16g(0, 0, 0x8000), b.SetPixels_ie16g(1, 0, 0x4000); }, {96, 96, 96}},
        {"CMYK", F::ieCMYK, 1, 1, [](TIEBitmap& b) { b.SetPixels_ieCMYK(0, 0, TCMYK{255, 255, 255, 255}); }, {255, 255, 255}},
        {"Lab black", F::ieCIELab, 1, 1, [](TIEBitmap& b) { b.SetPixels_ieCIELab(0, 0, TCIELab{}); }, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        TIEBitmap b(c.w, c.h, c.format);
        c.paint(b);
        EXPECT_EQ(Average(b), c.rgb) << c.what;
    }
}

TEST(AverageRGB, WideSixteenBitRowsDoNotOverflow) {
    // 40000 white 16-bit pixels sum past 2^31; the mean is still white on the 8-bit scale.
    TIEBitmap b(40000, 2, F::ie16g);
    b.Fill(65535);
    EXPECT_EQ(Average(b), (std::array<int32_t, 3>{255, 255, 255}));
}

TEST(AverageRGB, EmptyImageGivesZero) {
    TIEBitmap empty;
    EXPECT_EQ(Average(empty), (std::array<int32_t, 3>{0, 0, 0}));
    // Five rows of zero width: there are rows to visit, but a row mean would divide by zero.
    TIEBitmap none(0, 5, F::ie24RGB);
    EXPECT_EQ(Average(none), (std::array<int32_t, 3>{0, 0, 0}));
}
