/*
 * Checks the conversion of a 24-bit picture to 1 bit, which yields a bitmap only for exactly two
 * colours and orders them with the darker first, whichever is met first.
 */
#include "imaging/processing/ietwocolor.h"

#include "imaging/container/iebitmap.h"

#include <gtest/gtest.h>

using namespace imaging;

namespace {

TEST(TwoColorTo1Bit, OnlyExactlyTwoColoursGiveABitmapWithTheDarkerAsZero) {
    const TRGB white{255, 255, 255}, black{0, 0, 0}, grey{128, 128, 128};
    struct Case {
        const char* name;
        std::vector<TRGB> pixels;  // a 3 x 1 picture
        bool want;
        TRGB color0, color1;
    } cases[] = {
        {"white with one black pixel", {white, black, white}, true, black, white},
        {"darker met second", {grey, grey, black}, true, black, grey},
        {"one colour", {white, white, white}, false, {}, {}},
        {"three colours", {white, black, grey}, false, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TIEBitmap src(3, 1, TIEPixelFormat::ie24RGB);
        for (int32_t x = 0; x < 3; ++x) src.SetPixels_ie24RGB(x, 0, c.pixels[x]);
        TRGB c0, c1;
        const auto out = IEConvertTwoColorTo1Bit(src, c0, c1);
        ASSERT_EQ(out != nullptr, c.want);
        // Without a bitmap there is nothing to read, and the colour outputs are left unchecked.
        if (!c.want) continue;
        EXPECT_EQ(c0, c.color0);
        EXPECT_EQ(c1, c.color1);
        // A set bit stands for color1: grey, grey, black must give 1, 1, 0.
        for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(out->GetPixels_ie1g(x, 0), c.pixels[x] == c.color1) << x;
    }
}

} // namespace
