/*
 * Pins down the numeric conversions with fixed inputs and known answers: powers, fractions,
 * sexagesimal angles, TIFF field sizes and the YCbCr colour transform. Ordinary values sit in
 * tables beside the edge cases, such as zero bases, values too large for a fraction and colours
 * out of range. The tests share no state, and the output variables are passed by reference and
 * checked after each call.
 */
#include "imaging/container/ieconvert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace imaging;

TEST(Convert, Power) {
    struct Case {
        double base, exponent, result;
    };
    for (const Case c : {Case{0, 0, 1}, Case{0, 3, 0}, Case{0, -1, 0}, Case{0, 0.5, 0}, Case{5, 0, 1}, Case{5, 1, 5},
                         Case{3, 2, 9}, Case{2, 10, 1024}, Case{-2, 3, -8}, Case{2, -1, 0.5}, Case{2, -2, 0.25},
                         Case{2, -3, 0.125}, Case{1.5, 7, 17.0859375}, Case{4, 0.5, 2}}) {
        EXPECT_DOUBLE_EQ(IEPower(c.base, c.exponent), c.result) << c.base << "^" << c.exponent;
    }
    // No short exact answer exists here, so the library power serves as reference with a small
    // absolute tolerance.
    EXPECT_NEAR(IEPower(0.5, 2.4), std::pow(0.5, 2.4), 1e-15);
}

TEST(Convert, FloatToRational) {
    struct Case {
        double value;
        int32_t num, den;
    };
    // Values outside what the fraction can hold end at a limit: 1e-20 becomes 1/999999999 and not
    // 0, -1e20 becomes -999999999/1. NaN gives 0/1, so the denominator stays usable.
    for (const Case c : {Case{0.5, 1, 2}, Case{0.333333333, 1, 3}, Case{3.0, 3, 1}, Case{-0.25, -1, 4}, Case{0, 0, 1},
                         Case{1e-20, 1, 999999999}, Case{-1e20, -999999999, 1}, Case{2.75, 11, 4},
                         // The integer part alone beyond 32 bits: the stand-in for huge values, not a wrapped number.
                         Case{3e9, 999999999, 1}, Case{3e9 + 0.5, 999999999, 1},
                         Case{std::numeric_limits<double>::quiet_NaN(), 0, 1}}) {
        // Both start at 0 and no case expects a denominator of 0, so a call that leaves them
        // unwritten fails.
        int32_t n = 0, d = 0;
        // The tolerance decides how simple the fraction may be: 0.333333333 is about 3.3e-10 from
        // 1/3, inside 5e-9, so 1/3 is accepted.
        IEFloatToRational(n, d, c.value, 5e-9);
        EXPECT_EQ(n, c.num) << c.value;
        EXPECT_EQ(d, c.den) << c.value;
    }
    int32_t n = 0, d = 0;
    IEFloatToRational(n, d, M_PI, 5e-9);
    EXPECT_LT(std::fabs(M_PI - double(n) / d), 5e-9);
    IEFloatToRational(n, d, 1234567.123456789, 5e-9);  // runs out of 32 bits before the precision
    EXPECT_GT(d, 0);
    EXPECT_LT(std::fabs(1234567.123456789 - double(n) / d), 1e-3);
}

TEST(Convert, GPSDegrees) {
    // 45 + 30/60 + 36/3600 = 45.51; the reference letter only decides the sign.
    EXPECT_DOUBLE_EQ(IEDMSToDegrees("N", 45, 30, 36), 45.51);
    EXPECT_DOUBLE_EQ(IEDMSToDegrees("W", 45, 30, 36), -45.51);
    EXPECT_DOUBLE_EQ(IEDMSToDegrees("w", 45, 30, 36), 45.51);  // exactly "W" or "S" only

    double deg, min, sec;
    std::string ref;
    // The first letter of the pair is for negative angles, the second for the others: -45.51 gives
    // S and 7.25 gives E, with the parts themselves positive.
    IEDegreesToDMS("SN", -45.51, deg, min, sec, ref);
    EXPECT_EQ(ref, "S");
    EXPECT_EQ(deg, 45);
    EXPECT_EQ(min, 30);
    EXPECT_NEAR(sec, 36, 1e-9);
    IEDegreesToDMS("WE", 7.25, deg, min, sec, ref);
    EXPECT_EQ(ref, "E");
    EXPECT_EQ(deg, 7);
    EXPECT_EQ(min, 15);
    EXPECT_NEAR(sec, 0, 1e-9);
}

TEST(Convert, TIFFTypeSizes) {
    // Indexed by the TIFF type number; 0 and 19 lie just outside the known types and have size 0,
    // like -1 below.
    const int32_t expected[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4, 1, 1, 8, 8, 8, 0};
    for (int32_t type = 0; type < 20; ++type) EXPECT_EQ(IETIFFTypeSize(type), expected[type]) << type;
    EXPECT_EQ(IETIFFTypeSize(-1), 0);
}

TEST(Convert, YCbCr) {
    struct Case {
        TRGB rgb;
        int32_t y, cb, cr;
    };
    // TRGB lists blue first.
    for (const Case c : {Case{{0, 0, 0}, 0, 128, 128}, Case{{0, 0, 255}, 76, 84, 255}, Case{{255, 0, 0}, 29, 255, 107},
                         Case{{0, 255, 0}, 149, 43, 21}}) {
        int32_t y, cb, cr;
        IERGBToYCbCr(c.rgb, y, cb, cr);
        EXPECT_EQ(y, c.y) << int(c.rgb.r) << "," << int(c.rgb.g) << "," << int(c.rgb.b);
        EXPECT_EQ(cb, c.cb) << int(c.rgb.r) << "," << int(c.rgb.g) << "," << int(c.rgb.b);
        EXPECT_EQ(cr, c.cr) << int(c.rgb.r) << "," << int(c.rgb.g) << "," << int(c.rgb.b);
    }
    TRGB rgb;
    IEYCbCrToRGB(rgb, 0, 0, 0);  // far outside: clamped
    EXPECT_EQ(rgb.r, 0);
    // 0.344 * 128 + 0.714 * 128 is about 135, because zero chroma means -128 from the neutral
    // point; red and blue go negative and stop at 0.
    EXPECT_EQ(rgb.g, 135);
    EXPECT_EQ(rgb.b, 0);
    IEYCbCrToRGB(rgb, 255, 255, 255);
    EXPECT_EQ(rgb.r, 255);
    EXPECT_EQ(rgb.b, 255);
    // Within a unit or two for colours inside the gamut.
    for (TRGB c : {TRGB{10, 200, 30}, TRGB{128, 128, 128}, TRGB{250, 5, 100}}) {
        // Rounding to whole y, cb and cr loses a little, so each channel may come back up to 3
        // off.
        int32_t y, cb, cr;
        IERGBToYCbCr(c, y, cb, cr);
        IEYCbCrToRGB(rgb, y, cb, cr);
        EXPECT_LE(std::abs(rgb.r - c.r), 3);
        EXPECT_LE(std::abs(rgb.g - c.g), 3);
        EXPECT_LE(std::abs(rgb.b - c.b), 3);
    }
}
