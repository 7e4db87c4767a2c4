/*
 * Checks the small arithmetic helpers for pixels: rounding up, clamping, ordering corners, packing
 * colours into numbers and converting to grey. Most are tested with plain values at the edges of
 * their ranges. The grey conversion also depends on the global settings, so its test changes them
 * and has to clean up afterwards.
 */
#include "imaging/processing/iepixmath.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>

#include "imaging/container/iesettings.h"

using namespace imaging;

TEST(PixMath, Ceil) {
    struct Case {
        long double x;
        int32_t ceil;
    };
    // Any fraction above a whole number counts, even 1e-12, and negative values round towards
    // zero: -2.5 gives -2.
    for (const Case c : {Case{2.0L, 2}, Case{2.1L, 3}, Case{-2.5L, -2}, Case{-2.0L, -2}, Case{0.0L, 0}, Case{-0.1L, 0},
                         Case{1e-12L, 1},
                         // beyond 32 bits the result saturates instead of wrapping
                         Case{2147483647.5L, INT32_MAX}, Case{1e20L, INT32_MAX}, Case{-1e20L, INT32_MIN}}) {
        EXPECT_EQ(IECeil(c.x), c.ceil) << static_cast<double>(c.x);
    }
}

TEST(PixMath, ClampsAndOrder) {
    EXPECT_EQ(IEClampInt(5, 10, 0), 10);  // crossed bounds: the minimum wins
    EXPECT_EQ(IEClampInt(5, 0, 10), 5);
    EXPECT_EQ(IEClampInt(11, 0, 10), 10);
    EXPECT_EQ(IEClampInt(-1, 0, 10), 0);
    EXPECT_EQ(IEClampToByte(300), 255);
    EXPECT_EQ(IEClampToByte(-3), 0);
    EXPECT_EQ(IEClampToByte(17), 17);
    EXPECT_EQ(IEClampToWord(-1), 0);
    EXPECT_EQ(IEClampToWord(70000), 65535);
    EXPECT_EQ(IEClampToWord(1234), 1234);

    // The x pair and the y pair are ordered independently: here only x is swapped, in the second
    // call only y.
    int32_t x1 = 5, y1 = 1, x2 = 2, y2 = 9;
    IEOrderRectCorners(x1, y1, x2, y2);
    EXPECT_EQ((std::array{x1, y1, x2, y2}), (std::array{2, 1, 5, 9}));
    x1 = 1, y1 = 9, x2 = 5, y2 = 2;
    IEOrderRectCorners(x1, y1, x2, y2);
    EXPECT_EQ((std::array{x1, y1, x2, y2}), (std::array{1, 2, 5, 9}));

    // On equal values the first argument is the result (tells -0.0 from 0.0).
    EXPECT_TRUE(std::signbit(IEMinDouble(-0.0, 0.0)));
    EXPECT_TRUE(std::signbit(IEMaxDouble(-0.0, 0.0)));
    EXPECT_EQ(IEMinInt64(INT64_MIN, 0), INT64_MIN);
    EXPECT_EQ(IEMaxInt64(INT64_MIN, 0), 0);
    // Compared as signed numbers, UINT64_MAX would be -1 and win.
    EXPECT_EQ(IEMinUInt64(UINT64_MAX, 1), 1u);
}

TEST(PixMath, RecordsAndColourNumbers) {
    const TRGB rgb = IEMakeRGB(17, 34, 51);
    EXPECT_EQ(rgb.r, 17);
    EXPECT_EQ(rgb.b, 51);
    // Red goes into the lowest byte and blue into the third.
    EXPECT_EQ(IERGBToTColor(rgb), 3351057);  // 51 * 65536 + 34 * 256 + 17
    EXPECT_EQ(IETColorToRGB(3351057), rgb);
    EXPECT_EQ(IETColorToRGBA(3351057, 7), IEMakeRGBA(17, 34, 51, 7));
    EXPECT_EQ(IEMakeRGB48(1, 2, 65535), (TRGB48{1, 2, 65535}));
    EXPECT_TRUE(IEEqualRGB(rgb, IEMakeRGB(17, 34, 51)));
    EXPECT_FALSE(IEEqualRGB(rgb, IEMakeRGB(17, 34, 52)));
}

TEST(PixMath, GrayFollowsTheSettings) {
    EXPECT_EQ(IERGBToGray(IEMakeRGB(255, 255, 255)), 255);
    EXPECT_EQ(IERGBToGray(IEMakeRGB(100, 0, 0)), 21);
    // The blue weight is 8, and 7.92 is truncated, not rounded.
    EXPECT_EQ(IERGBToGray(IEMakeRGB(0, 0, 99)), 7);  // 792 div 100
    TIERovodErGlobalSettings* s = GlobalSettingsInstance();
    // With all the weight on red, green 200 and blue 50 add nothing.
    s->RedToGrayCoef = 100, s->GreenToGrayCoef = 0, s->BlueToGrayCoef = 0;
    EXPECT_EQ(IERGBToGray(IEMakeRGB(100, 200, 50)), 100);
    // Discards the changed weights so later tests do not inherit them; s must not be used after
    // this.
    DestroySingletonInstance();
}
