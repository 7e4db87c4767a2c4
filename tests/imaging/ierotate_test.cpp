// Mirroring, nearest-pixel rotation and the Exif upright turn.
#include "imaging/processing/ierotate.h"

#include "imaging/container/iefit.h"

#include "bitmappattern.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace imaging;

namespace {

using F = TIEPixelFormat;

// Every pixel of the picture, as bytes (1-bit: one byte per pixel), without row padding.
std::vector<uint8_t> Pixels(TIEBitmap& b) {
    std::vector<uint8_t> out;
    // Zero marks the 1-bit format, whose pixels share bytes and have to be read one at a time with
    // IEGetBit. The other formats take whole bytes, such as 3 for 24-bit colour.
    const int32_t bytes = b.GetPixelFormat() == F::ie1g ? 0 : b.GetBitCount() / 8;
    for (int32_t y = 0; y < b.GetHeight(); ++y) {
        const uint8_t* row = b.GetScanLine(y);
        if (bytes == 0) {
            for (int32_t x = 0; x < b.GetWidth(); ++x) out.push_back(IEGetBit(row, x) != 0);
        } else {
            // Copying stops at the last pixel, so whatever the row padding holds cannot decide a
            // comparison. The width is widened first to keep the product in 64 bits.
            out.insert(out.end(), row, row + int64_t{b.GetWidth()} * bytes);
        }
    }
    return out;
}

// Colour and alpha get different pattern arguments, so a plane filled or moved from the other one
// would show up. Two calls with the same arguments must give equal pictures, which the stepwise
// Exif comparison relies on.
std::unique_ptr<TIEBitmap> MakePicture(F f, int32_t w, int32_t h) {
    auto b = std::make_unique<TIEBitmap>(w, h, f);
    FillPattern(*b, 11);
    FillPattern(*b->GetAlphaChannel(), 77);
    return b;
}

const F kFormats[] = {F::ie1g, F::ie8g, F::ie8p, F::ie16g, F::ie24RGB, F::ie32RGB, F::ie32f,
                      F::ieCMYK, F::ie48RGB, F::ieCIELab};

} // namespace

TEST(IERotate, FourQuarterTurnsAndTwoFlipsGiveTheOriginalForEveryFormat) {
    for (F f : kFormats) {
        SCOPED_TRACE(static_cast<int>(f));
        // With 13 columns a 1-bit row ends inside its second byte, so the turns and mirrors have
        // to cope with padding bits.
        auto pb = MakePicture(f, 13, 5);
        TIEBitmap& b = *pb;
        const auto pix = Pixels(b), alpha = Pixels(*b.GetAlphaChannel());
        // Each of these is a quarter turn once whole turns are taken off: 450 and -270 both reduce
        // to 90. The same bitmap goes through every round, so each one starts from what the
        // previous round restored.
        for (double angle : {90.0, -90.0, 450.0, -270.0}) {
            for (int i = 0; i < 4; ++i) {
                b.Rotate(angle, TIEAntialiasMode::ierFast, 0);
                // Starting from 13 x 5, the width is 5 after the first and third turn and 13 after
                // the second and fourth.
                EXPECT_EQ(b.GetWidth(), i % 2 == 0 ? 5 : 13);
            }
            EXPECT_EQ(Pixels(b), pix);
            EXPECT_EQ(Pixels(*b.GetAlphaChannel()), alpha);
        }
        for (TFlipDir d : {TFlipDir::fdHorizontal, TFlipDir::fdVertical}) {
            b.Flip(d);
            // A Flip that did nothing would also give the original after two calls, so one call
            // has to change the pixels.
            EXPECT_NE(Pixels(b), pix);
            b.Flip(d);
            EXPECT_EQ(Pixels(b), pix);
            EXPECT_EQ(Pixels(*b.GetAlphaChannel()), alpha);
        }
    }
}

TEST(IERotate, QuarterTurnAndMirrorMovePixelsWhereExpected) {
    // 3 x 2 picture, values 1..6 row by row.
    TIEBitmap b(3, 2, F::ie8g);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x) b.SetPixels_ie8(x, y, static_cast<uint8_t>(1 + y * 3 + x));
    // Rows 1 2 3 and 4 5 6 become 3 6, 2 5 and 1 4: the right column, read downwards, is the new
    // top row.
    b.Rotate(90, TIEAntialiasMode::ierNone, 0);  // counter-clockwise: top-right goes top-left
    ASSERT_EQ(b.GetWidth(), 2);
    ASSERT_EQ(b.GetHeight(), 3);
    EXPECT_EQ(Pixels(b), (std::vector<uint8_t>{3, 6, 2, 5, 1, 4}));
    b.Rotate(360, TIEAntialiasMode::ierNone, 0);
    EXPECT_EQ(Pixels(b), (std::vector<uint8_t>{3, 6, 2, 5, 1, 4}));
    b.Flip(TFlipDir::fdHorizontal);
    EXPECT_EQ(Pixels(b), (std::vector<uint8_t>{6, 3, 5, 2, 4, 1}));
    // A half turn reverses the whole pixel sequence, so 6 3 5 2 4 1 reads 1 4 2 5 3 6 afterwards.
    b.Rotate(180, TIEAntialiasMode::ierNone, 0);
    EXPECT_EQ(Pixels(b), (std::vector<uint8_t>{1, 4, 2, 5, 3, 6}));
}

TEST(IERotate, HorizontalMirrorOfWidePixelsKeepsEachPixelWhole) {
    TIEBitmap b(2, 1, F::ie48RGB);
    b.SetPixels_ie48RGB(0, 0, TRGB48{1, 2, 3});
    b.SetPixels_ie48RGB(1, 0, TRGB48{4, 5, 6});
    b.Flip(TFlipDir::fdHorizontal);
    EXPECT_EQ(b.GetPixels_ie48RGB(0, 0).r, 4);
    // Red and blue are both checked on the moved pixel. Reversing the row channel by channel would
    // give 3 and 1 here instead of 1 and 3.
    EXPECT_EQ(b.GetPixels_ie48RGB(1, 0).r, 1);
    EXPECT_EQ(b.GetPixels_ie48RGB(1, 0).b, 3);
}

TEST(IERotate, OneBitMirrorSkipsPaddingBits) {
    TIEBitmap b(10, 1, F::ie1g);
    std::memset(b.GetScanLine(0), 0, static_cast<size_t>(b.RowLen64()));
    // Pixels 8 and 9 are the top two bits of this byte and the low six are padding. A mirror that
    // reversed whole bytes would bring those set bits into the picture, while the right one moves
    // pixel 0 to pixel 9 and leaves the rest clear.
    b.GetScanLine(0)[1] = 0x3F;  // padding bits set
    b.SetPixels_ie1g(0, 0, true);
    b.Flip(TFlipDir::fdHorizontal);
    std::vector<uint8_t> expect(10, 0);
    expect[9] = 1;
    EXPECT_EQ(Pixels(b), expect);
}

TEST(IERotate, NearestRotationByOtherAnglesFillsTheCorners) {
    TIEBitmap b(100, 50, F::ie24RGB);
    b.Fill(0xFFFFFF);
    // The box is 100 cos 30 + 50 sin 30 = 111.6 wide and 100 sin 30 + 50 cos 30 = 93.3 high, which
    // gives 112 x 93. The background 0x0000FF is red, because the low byte of the colour value
    // holds red.
    b.Rotate(30, TIEAntialiasMode::ierNone, 0x0000FF);
    EXPECT_EQ(b.GetWidth(), 112);
    EXPECT_EQ(b.GetHeight(), 93);
    // Blue tells the two areas apart: it is 0 in the red background and 255 in the white picture.
    const TRGB corner = b.GetPixels_ie24RGB(0, 0), centre = b.GetPixels_ie24RGB(56, 46);
    EXPECT_EQ(corner.r, 255);
    EXPECT_EQ(corner.b, 0);
    EXPECT_EQ(centre.b, 255);
}

TEST(IERotate, ExifOrientationsComeOutUpright) {
    // The upright picture is 3 wide, 2 high, with one marked pixel at the top-left; each
    // orientation stores it differently, and turning it upright must put the mark back.
    struct Case {
        int orientation;
        int32_t w, h, mx, my;  // stored size and where the mark is stored
    };
    // Orientations 5 to 8 are stored with width and height swapped. Orientation 6, for example, is
    // 2 x 3 with the mark at the bottom-left (0, 2), and a clockwise quarter turn brings it to (0,
    // 0).
    const Case cases[] = {{1, 3, 2, 0, 0}, {2, 3, 2, 2, 0}, {3, 3, 2, 2, 1}, {4, 3, 2, 0, 1},
                          {5, 2, 3, 0, 0}, {6, 2, 3, 0, 2}, {7, 2, 3, 1, 2}, {8, 2, 3, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        TIEBitmap b(c.w, c.h, F::ie8g);
        b.Fill(0);
        b.SetPixels_ie8(c.mx, c.my, 200);
        IEApplyExifOrientation(&b, c.orientation);
        ASSERT_EQ(b.GetWidth(), 3);
        ASSERT_EQ(b.GetHeight(), 2);
        EXPECT_EQ(b.GetPixels_ie8(0, 0), 200);
    }
}

// Turning upright moves every pixel, and every alpha value, where the orientation's mirror and turn
// steps put them, for every pixel format and every orientation, on pictures wider and taller than
// the blocks the turn works in.
TEST(IERotate, ExifOrientationsMoveEveryPixelAsTheirSteps) {
    for (F f : kFormats)
        for (const auto& [w, h] : {std::pair{70, 67}, std::pair{1, 130}, std::pair{129, 2}})
            for (int32_t orientation = 1; orientation <= 8; ++orientation) {
                SCOPED_TRACE("format " + std::to_string(static_cast<int>(f)) + ", " + std::to_string(w) + " x " +
                             std::to_string(h) + ", orientation " + std::to_string(orientation));
                auto stepped = MakePicture(f, w, h);
                auto turned = MakePicture(f, w, h);
                const TIEExifOrientationSteps steps = IEExifOrientationSteps(orientation);
                // The order matters, because a mirror and a quarter turn give different results
                // when swapped: vertical mirror, then turn, then horizontal mirror.
                if (steps.FlipVertical) stepped->Flip(TFlipDir::fdVertical);
                if (steps.RotateDegrees != 0) stepped->Rotate(steps.RotateDegrees, TIEAntialiasMode::ierNone, 0);
                if (steps.FlipHorizontal) stepped->Flip(TFlipDir::fdHorizontal);
                IEApplyExifOrientation(turned.get(), orientation);
                ASSERT_EQ(turned->GetWidth(), stepped->GetWidth());
                ASSERT_EQ(turned->GetHeight(), stepped->GetHeight());
                EXPECT_EQ(Pixels(*turned), Pixels(*stepped));
                EXPECT_EQ(Pixels(*turned->GetAlphaChannel()), Pixels(*stepped->GetAlphaChannel()));
                // For a palette format the pixel comparison sees indexes only, so a palette entry
                // is compared separately.
                if (f == F::ie8p) EXPECT_EQ(turned->GetPalette(200), stepped->GetPalette(200));
            }
}

TEST(IERotate, AngleReducesIntoHalfOpenRange) {
    // Both ends are covered: 0 and 180 are kept as results, while 360 becomes 0 and -180 becomes
    // 180.
    const std::pair<double, double> cases[] = {{360, 0}, {450, 90}, {-270, 90}, {-360, 0}, {-180, 180}, {540, 180}, {30, 30}};
    for (auto [in, out] : cases) EXPECT_DOUBLE_EQ(IEReduceAngle(in), out) << in;
}

TEST(IERotate, GrayNearestKeepsTheTruncatedGeometry) {
    // Angle 0 samples: an even width maps target columns 0..3 to source columns 0, 1, 1, 2.
    TIEBitmap b(4, 1, F::ie8g);
    for (int32_t x = 0; x < 4; ++x) b.SetPixels_ie8(x, 0, static_cast<uint8_t>(10 + x));
    // Angle 0 is not a plain copy here: the last source value, 13, drops out and 11 appears twice.
    IERotateGrayNearest(&b, 0, 0);
    EXPECT_EQ(Pixels(b), (std::vector<uint8_t>{10, 11, 11, 12}));
    // 90 of 3 x 2: source (0, 0) lands in row 2, pixel 0.
    TIEBitmap g(3, 2, F::ie8g);
    g.Fill(0);
    g.SetPixels_ie8(0, 0, 9);
    IERotateGrayNearest(&g, 0, 90);
    ASSERT_EQ(g.GetWidth(), 2);
    ASSERT_EQ(g.GetHeight(), 3);
    EXPECT_EQ(g.GetPixels_ie8(0, 2), 9);
    // 45 of N x N: Trunc(1.4142 x N) a side, corners background.
    TIEBitmap d(10, 10, F::ie8g);
    d.Fill(200);
    // The second argument is the background and the third the angle. The side is 1.4142 x 10 =
    // 14.142, cut to 14.
    IERotateGrayNearest(&d, 7, 45);
    EXPECT_EQ(d.GetWidth(), 14);
    EXPECT_EQ(d.GetHeight(), 14);
    EXPECT_EQ(d.GetPixels_ie8(0, 0), 7);
    EXPECT_EQ(d.GetPixels_ie8(7, 7), 200);
}

TEST(IERotate, OneBitSmoothedRotationTakesTheNearestPixelWithItsAlpha) {
    TIEBitmap b(10, 10, F::ie1g);
    b.Fill(1);
    b.GetAlphaChannel()->Fill(255);
    // One bit cannot hold a mixed value, so even the bicubic mode must yield plain set or clear
    // pixels. The alpha channel has to grow to the same width, with 0 in the uncovered corners and
    // 255 inside.
    b.Rotate(45, TIEAntialiasMode::ierBicubic, 0);
    EXPECT_EQ(b.GetWidth(), 14);
    EXPECT_FALSE(b.GetPixels_ie1g(0, 0));
    EXPECT_TRUE(b.GetPixels_ie1g(7, 7));
    EXPECT_EQ(b.GetAlphaChannel()->GetWidth(), 14);
    EXPECT_EQ(b.GetAlphaChannel()->GetPixels_ie8(0, 0), 0);
    EXPECT_EQ(b.GetAlphaChannel()->GetPixels_ie8(7, 7), 255);
}

TEST(IERotate, NonFiniteAngleLeavesThePictureAsItIs) {
    for (const double angle : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        for (const auto mode : {TIEAntialiasMode::ierNone, TIEAntialiasMode::ierFast, TIEAntialiasMode::ierBicubic}) {
            auto b = MakePicture(F::ie24RGB, 9, 5);
            const std::vector<uint8_t> before = Pixels(*b);
            // Neither NaN nor infinity can be reduced to a turn, so the call must return without
            // throwing and keep size and pixels, whichever mode is asked for.
            b->RotateEx(angle, mode, 0, nullptr, nullptr);
            EXPECT_EQ(b->GetWidth(), 9);
            EXPECT_EQ(Pixels(*b), before);
        }
    }
}
