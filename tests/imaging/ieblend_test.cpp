/*
 * Checks how a source colour is blended into a destination colour, and how two channel values are
 * mixed by a weight. The cases sit in tables that run through the Blend helper, first with equal
 * channels for the per-channel formulas, then with differing channels for operations that treat
 * red, green and blue differently or depend on the row. The weighted mix is called directly,
 * without a blend operation.
 */
#include <gtest/gtest.h>

#include "imaging/container/ieblend.h"
#include "rgbfixtures.h"

using namespace imaging;
using Op = TIERenderOperation;

namespace {

// The checks are non-fatal, so a mismatch in red still lets green and blue be reported.
void ExpectSame(TRGB got, TRGB want) {
    EXPECT_EQ(got.r, want.r);
    EXPECT_EQ(got.g, want.g);
    EXPECT_EQ(got.b, want.b);
}

// IEBlendPixel writes its result over the destination argument; d is a by-value copy here, so the
// caller's colour stays as it was and the table entries can be reused.
TRGB Blend(TRGB s, TRGB d, Op op, int32_t row = 0) {
    IEBlendPixel(s, d, op, row);
    return d;
}

} // namespace

TEST(BlendPixel, ChannelOperations) {
    struct Case {
        Op op;
        int s, d, want;
    };
    // Overlay picks its branch by d and hard light by s, so swapping the two inputs swaps the
    // results: 2 * 200 * 100 / 255 gives 156 in the dark branch, and 255 - 2 * 155 * 55 / 255
    // gives 189 in the bright one. Some operations scale by 256 rather than 255:
    // ielInverseColorDodge with 100 and 127 is 100 * 256 / 128 = 200. ielStamp is d + 2 * s - 256
    // clamped at 0, so 100 and 50 end at 0.
    const Case cases[] = {
        {Op::ielNormal, 200, 100, 200},
        {Op::ielAdd, 200, 100, 255},
        {Op::ielSub, 100, 200, 100},
        {Op::ielDiv, 0, 100, 100},  // a zero source divides by 1
        {Op::ielDiv, 2, 100, 50},
        {Op::ielMul, 128, 200, 100},
        {Op::ielOR, 0x0F, 0xF0, 0xFF},
        {Op::ielAND, 0x3C, 0x0F, 0x0C},
        {Op::ielXOR, 0xFF, 0x0F, 0xF0},
        {Op::ielMAX, 10, 20, 20},
        {Op::ielMIN, 10, 20, 10},
        {Op::ielAverage, 101, 200, 150},
        {Op::ielScreen, 128, 128, 191},
        {Op::ielNegation, 200, 100, 210},
        {Op::ielExclusion, 200, 100, 144},
        {Op::ielOverlay, 200, 100, 156},
        {Op::ielOverlay, 100, 200, 189},
        {Op::ielHardLight, 100, 200, 156},
        {Op::ielHardLight, 200, 100, 189},
        {Op::ielSoftLight, 255, 0, 0},
        {Op::ielSoftLight, 0, 128, 64},  // D squared
        {Op::ielXFader, 128, 128, 128},
        {Op::ielColorEdge, 255, 7, 255},
        {Op::ielColorEdge, 128, 100, 201},
        {Op::ielColorBurn, 0, 100, 0},
        {Op::ielColorBurn, 200, 100, 57},
        {Op::ielInverseColorDodge, 7, 255, 255},
        {Op::ielInverseColorDodge, 100, 127, 200},
        {Op::ielInverseColorBurn, 100, 0, 0},
        {Op::ielInverseColorBurn, 100, 200, 57},
        {Op::ielSoftDodge, 100, 100, 82},
        {Op::ielSoftDodge, 200, 100, 185},
        {Op::ielSoftBurn, 100, 100, 82},
        {Op::ielSoftBurn, 200, 100, 156},
        {Op::ielReflect, 255, 3, 255},
        {Op::ielReflect, 155, 100, 100},
        {Op::ielGlow, 100, 155, 100},
        {Op::ielFreeze, 0, 50, 0},
        {Op::ielFreeze, 100, 155, 155},
        {Op::ielEat, 155, 100, 155},
        {Op::ielSubtractive, 200, 100, 44},
        {Op::ielInterpolation, 255, 255, 255},
        {Op::ielInterpolation, 0, 0, 0},
        {Op::ielStamp, 200, 100, 244},
        {Op::ielStamp, 50, 100, 0},
    };
    for (const Case& c : cases) {
        // A failure is reported at a line inside ExpectSame, so the trace is what tells which
        // table entry it came from.
        SCOPED_TRACE(::testing::Message() << "operation " << int(c.op) << " s " << c.s << " d " << c.d);
        ExpectSame(Blend(RGB(c.s, c.s, c.s), RGB(c.d, c.d, c.d), c.op), RGB(c.want, c.want, c.want));
    }
}

TEST(BlendPixel, OperationsOnWholeColours) {
    // Has to come before the blends: with these weights ielStereoBW sees grey 40 in d, which goes
    // to red, and grey 10 in s, which goes to green and blue.
    GreyWeightsScope red(100, 0, 0);  // grey := red, so the stereo grey is easy to follow
    const TRGB s = RGB(10, 20, 30), d = RGB(40, 50, 60);
    struct Case {
        Op op;
        int32_t row;
        TRGB s, d, want;
    };
    // The row matters by its parity: ielStereoEven takes the source on row 4 and keeps the
    // destination on row 5, and ielStereoOdd does the reverse. An unknown operation value leaves
    // the destination unchanged.
    const Case cases[] = {
        {Op::ielRed, 0, s, d, RGB(10, 50, 60)},
        {Op::ielGreen, 0, s, d, RGB(40, 20, 60)},
        {Op::ielBlue, 0, s, d, RGB(40, 50, 30)},
        {Op::ielStereoColor, 0, s, d, RGB(40, 20, 30)},
        {Op::ielStereoBW, 0, s, d, RGB(40, 10, 10)},
        {Op::ielStereoEven, 4, s, d, s},
        {Op::ielStereoEven, 5, s, d, d},
        {Op::ielStereoOdd, 4, s, d, d},
        {Op::ielStereoOdd, 5, s, d, s},
        {Op::ielStereoColorDubois, 0, RGB(20, 60, 240), RGB(200, 100, 50), RGB(144, 35, 255)},
        // Greys have no hue or saturation: only the lightness carries over.
        {Op::ielLuminosity, 0, RGB(90, 90, 90), RGB(200, 200, 200), RGB(90, 90, 90)},
        {Op::ielHue, 0, RGB(255, 0, 0), RGB(70, 70, 70), RGB(70, 70, 70)},
        {Op::ielLuminosity2, 0, RGB(90, 90, 90), RGB(200, 200, 200), RGB(90, 90, 90)},
        {static_cast<Op>(200), 0, s, d, d},  // not an operation
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "operation " << int(c.op) << " row " << c.row);
        ExpectSame(Blend(c.s, c.d, c.op, c.row), c.want);
    }
}

TEST(BlendPixel, WeightedMixRoundsOverTheFullRange) {
    struct Case {
        int d, n, A, want;
    };
    // Weight 0 must return d exactly and 255 must return n exactly. The last case shows the
    // rounding: (100 * 127 + 50 * 128) / 255 is about 74.9, which gives 75 where truncation would
    // give 74.
    const Case cases[] = {
        {0, 255, 255, 255}, {255, 0, 255, 0}, {17, 200, 0, 17}, {0, 255, 128, 128}, {0, 255, 127, 127},
        {100, 50, 128, 75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.d << " -> " << c.n << " by " << c.A);
        EXPECT_EQ(IEBlendChannel(uint8_t(c.d), uint8_t(c.n), c.A), c.want);
    }
}
