#include "imaging/io/iecmyk.h"

#include <gtest/gtest.h>

using namespace imaging;

TEST(CMYKPixel, BothDirections) {
    struct Case {
        TRGB rgb;
        TCMYK cmyk;  // stored inverted: 255 = no ink
    };
    for (const Case c : {Case{TRGB{0, 0, 0}, TCMYK{255, 255, 255, 0}}, Case{TRGB{255, 255, 255}, TCMYK{255, 255, 255, 255}},
                         Case{TRGB{0, 0, 255}, TCMYK{255, 0, 0, 255}},  // red: r is the first CMYK byte
                         Case{TRGB{50, 100, 200}, TCMYK{255, 127, 63, 200}}}) {
        EXPECT_EQ(IERGBToCMYKPixel(c.rgb), c.cmyk) << int(c.rgb.r) << "," << int(c.rgb.g) << "," << int(c.rgb.b);
        TRGB back;
        IECMYKToRGBPixel(c.cmyk, back);
        // integer division loses at most one step each way
        EXPECT_NEAR(back.r, c.rgb.r, 1);
        EXPECT_NEAR(back.g, c.rgb.g, 1);
        EXPECT_NEAR(back.b, c.rgb.b, 1);
    }
    TRGB rgb;
    IECMYKToRGBPixel(TCMYK{10, 20, 30, 0}, rgb);  // K 0 is black whatever the rest
    EXPECT_EQ(rgb, (TRGB{0, 0, 0}));
}
