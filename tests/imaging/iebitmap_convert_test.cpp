// Pixel format conversion of TIEBitmap: every pair of the eleven formats, in place and into an
// allocated image, in each storage; then the rules with a behaviour of their own (display mapping,
// ordered dithering, palettes, alpha, float clamping, sources that pass through 24-bit RGB).
#include "cmykformula.h"
#include "bitmapstorage.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iesettings.h"
#include "platform/graphics/bitmap.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using namespace imaging;
using F = TIEPixelFormat;

namespace {

const char* Name(F f) {
    static const char* names[] = {"ienull", "ie1g", "ie8p", "ie8g", "ie16g", "ie24RGB",
                                  "ie32f", "ieCMYK", "ie48RGB", "ieCIELab", "ie32RGB"};
    return names[static_cast<int>(f)];
}

// One pixel as numbers: 1g {bit}; 8p {r, g, b of its palette entry, index}; grey {value};
// 24RGB and 48RGB {r, g, b}; 32RGB {r, g, b, fourth byte}; CMYK {c, m, y, k}; Lab {l, a, b}.
std::vector<double> Probe(TIEBitmap& b, int32_t x, int32_t y) {
    switch (b.GetPixelFormat()) {
        case F::ie1g: return {double(b.GetPixels_ie1g(x, y))};
        case F::ie8p: {
            const uint8_t i = b.GetPixels_ie8(x, y);
            const TRGB c = b.GetPalette(i);
            return {double(c.r), double(c.g), double(c.b), double(i)};
        }
        case F::ie8g: return {double(b.GetPixels_ie8(x, y))};
        case F::ie16g: return {double(b.GetPixels_ie16g(x, y))};
        case F::ie24RGB: {
            const TRGB c = b.GetPixels_ie24RGB(x, y);
            return {double(c.r), double(c.g), double(c.b)};
        }
        case F::ie32f: return {double(b.GetPixels_ie32f(x, y))};
        case F::ieCMYK: {
            const TCMYK c = b.GetPixels_ieCMYK(x, y);
            return {double(c.c), double(c.m), double(c.y), double(c.k)};
        }
        case F::ie48RGB: {
            const TRGB48 c = b.GetPixels_ie48RGB(x, y);
            return {double(c.r), double(c.g), double(c.b)};
        }
        case F::ieCIELab: {
            const TCIELab c = b.GetPixels_ieCIELab(x, y);
            return {double(c.l), double(c.a), double(c.b)};
        }
        case F::ie32RGB: {
            const TRGBA c = b.GetPixels_ie32RGB(x, y);
            return {double(c.r), double(c.g), double(c.b), double(c.a)};
        }
        default: return {};
    }
}

std::string Show(const std::vector<double>& v) {
    std::string s = "{";
    for (double d : v) s += std::to_string(d) + " ";
    return s + "}";
}

// Lab values were worked out in double precision; the library computes in extended precision, so
// a component may land one step away.
void ExpectProbe(const std::vector<double>& got, const std::vector<double>& want, const std::string& where,
                 double tolerance = 1e-6) {
    ASSERT_EQ(got.size(), want.size()) << where << " got " << Show(got);
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], tolerance) << where << " got " << Show(got);
}

// The bright pixel A fills columns 0..3, the dark pixel B columns 4..7 of an 8 x 8 image.
void SetTwoTone(TIEBitmap& b, F f) {
    for (int32_t y = 0; y < 8; ++y) {
        for (int32_t x = 0; x < 8; ++x) {
            const bool a = x < 4;
            switch (f) {
                case F::ie1g: b.SetPixels_ie1g(x, y, a); break;
                case F::ie8p: b.SetPixels_ie8(x, y, a ? 5 : 7); break;
                case F::ie8g: b.SetPixels_ie8(x, y, a ? 200 : 100); break;
                case F::ie16g: b.SetPixels_ie16g(x, y, a ? 65535 : 4660); break;
                case F::ie24RGB: b.SetPixels_ie24RGB(x, y, a ? TRGB{50, 100, 200} : TRGB{120, 80, 40}); break;
                // Above 1: a float white that is a little too bright.
                case F::ie32f: b.SetPixels_ie32f(x, y, a ? 1.5f : 0.5f); break;
                case F::ieCMYK: b.SetPixels_ieCMYK(x, y, a ? TCMYK{255, 255, 255, 255} : TCMYK{128, 255, 0, 200}); break;
                case F::ie48RGB:
                    b.SetPixels_ie48RGB(x, y, a ? TRGB48{65535, 65535, 65535} : TRGB48{0x1000, 0x8000, 0xFF00});
                    break;
                case F::ieCIELab: b.SetPixels_ieCIELab(x, y, a ? TCIELab{255, 0, 0} : TCIELab{128, 20, -30}); break;
                case F::ie32RGB: b.SetPixels_ie32RGB(x, y, a ? TRGBA{50, 100, 200, 7} : TRGBA{120, 80, 40, 9}); break;
                default: break;
            }
        }
    }
    if (f == F::ie8p) {
        b.SetPalette(5, TRGB{50, 100, 200});
        b.SetPalette(7, TRGB{120, 80, 40});
    }
}

struct PairCase {
    F from, to;
    std::vector<double> a, b;  // the converted pixels A and B
};

// Expected results, worked out by hand from the conversion rules: grey8 = (21 r + 71 g + 8 b) div 100,
// grey16 and float grey with fixed weights, 16 to 8 bits by the high byte, float clamped to 0..1;
// conversions to 1 bit use the threshold (the grey of the mean colour), so A is white and B black;
// a 24-bit image of two colours reduces to exactly those two, in the order they first appear.
const std::vector<PairCase> kPairs = {
        {F::ie1g, F::ie8p, {255, 255, 255, 1}, {0, 0, 0, 0}},
        {F::ie1g, F::ie8g, {255}, {0}},
        {F::ie1g, F::ie16g, {65535}, {0}},
        {F::ie1g, F::ie24RGB, {255, 255, 255}, {0, 0, 0}},
        {F::ie1g, F::ie32f, {1.0}, {0.0}},
        {F::ie1g, F::ieCMYK, {255, 255, 255, 255}, {255, 255, 255, 0}},
        {F::ie1g, F::ie48RGB, {65535, 65535, 65535}, {0, 0, 0}},
        {F::ie1g, F::ieCIELab, {254, 0, 0}, {0, 0, 0}},
        {F::ie1g, F::ie32RGB, {255, 255, 255, 255}, {0, 0, 0, 255}},
        {F::ie8p, F::ie1g, {1}, {0}},
        {F::ie8p, F::ie8g, {117}, {74}},
        {F::ie8p, F::ie16g, {30184}, {19151}},
        {F::ie8p, F::ie24RGB, {200, 100, 50}, {40, 80, 120}},
        {F::ie8p, F::ie32f, {0.4613725543022156}, {0.2917019724845886}},
        {F::ie8p, F::ieCMYK, {255, 127, 63, 200}, {85, 170, 255, 120}},
        {F::ie8p, F::ie48RGB, {51400, 25700, 12850}, {10280, 20560, 30840}},
        {F::ie8p, F::ieCIELab, {136, 36, 45}, {84, 0, -26}},
        {F::ie8p, F::ie32RGB, {200, 100, 50, 255}, {40, 80, 120, 255}},
        {F::ie8g, F::ie1g, {1}, {0}},
        {F::ie8g, F::ie8p, {200, 200, 200, 200}, {100, 100, 100, 100}},
        {F::ie8g, F::ie16g, {51400}, {25700}},
        {F::ie8g, F::ie24RGB, {200, 200, 200}, {100, 100, 100}},
        {F::ie8g, F::ie32f, {0.7843137383460999}, {0.3921568691730499}},
        {F::ie8g, F::ieCMYK, {255, 255, 255, 200}, {255, 255, 255, 100}},
        {F::ie8g, F::ie48RGB, {51400, 51400, 51400}, {25700, 25700, 25700}},
        {F::ie8g, F::ieCIELab, {205, 0, 0}, {108, 0, 0}},
        {F::ie8g, F::ie32RGB, {200, 200, 200, 255}, {100, 100, 100, 255}},
        {F::ie16g, F::ie1g, {1}, {0}},
        {F::ie16g, F::ie8p, {255, 255, 255, 255}, {18, 18, 18, 18}},
        {F::ie16g, F::ie8g, {255}, {18}},
        {F::ie16g, F::ie24RGB, {255, 255, 255}, {18, 18, 18}},
        {F::ie16g, F::ie32f, {1.0}, {0.07110704481601715}},
        {F::ie16g, F::ieCMYK, {255, 255, 255, 255}, {255, 255, 255, 18}},
        {F::ie16g, F::ie48RGB, {65535, 65535, 65535}, {4660, 4660, 4660}},
        {F::ie16g, F::ieCIELab, {254, 0, 0}, {13, 0, 0}},
        {F::ie16g, F::ie32RGB, {255, 255, 255, 255}, {18, 18, 18, 255}},
        {F::ie24RGB, F::ie1g, {1}, {0}},
        {F::ie24RGB, F::ie8p, {200, 100, 50, 0}, {40, 80, 120, 1}},
        {F::ie24RGB, F::ie8g, {117}, {74}},
        {F::ie24RGB, F::ie16g, {30184}, {19151}},
        {F::ie24RGB, F::ie32f, {0.4613725543022156}, {0.2917019724845886}},
        {F::ie24RGB, F::ieCMYK, {255, 127, 63, 200}, {85, 170, 255, 120}},
        {F::ie24RGB, F::ie48RGB, {51400, 25700, 12850}, {10280, 20560, 30840}},
        {F::ie24RGB, F::ieCIELab, {136, 36, 45}, {84, 0, -26}},
        {F::ie24RGB, F::ie32RGB, {200, 100, 50, 255}, {40, 80, 120, 255}},
        {F::ie32f, F::ie1g, {1}, {0}},
        {F::ie32f, F::ie8p, {255, 255, 255, 255}, {127, 127, 127, 127}},
        {F::ie32f, F::ie8g, {255}, {127}},
        {F::ie32f, F::ie16g, {65535}, {32767}},
        {F::ie32f, F::ie24RGB, {255, 255, 255}, {127, 127, 127}},
        {F::ie32f, F::ieCMYK, {255, 255, 255, 255}, {255, 255, 255, 127}},
        {F::ie32f, F::ie48RGB, {65535, 65535, 65535}, {32767, 32767, 32767}},
        {F::ie32f, F::ieCIELab, {254, 0, 0}, {135, 0, 0}},
        {F::ie32f, F::ie32RGB, {255, 255, 255, 255}, {127, 127, 127, 255}},
        {F::ieCMYK, F::ie1g, {1}, {0}},
        {F::ieCMYK, F::ie8p, {255, 255, 255, 0}, {100, 200, 0, 1}},
        {F::ieCMYK, F::ie8g, {255}, {163}},
        {F::ieCMYK, F::ie16g, {65535}, {42096}},
        {F::ieCMYK, F::ie24RGB, {255, 255, 255}, {100, 200, 0}},
        {F::ieCMYK, F::ie32f, {1.0}, {0.6443137526512146}},
        {F::ieCMYK, F::ie48RGB, {65535, 65535, 65535}, {25700, 51400, 0}},
        {F::ieCMYK, F::ieCIELab, {254, 0, 0}, {184, -56, 71}},
        {F::ieCMYK, F::ie32RGB, {255, 255, 255, 255}, {100, 200, 0, 255}},
        {F::ie48RGB, F::ie1g, {1}, {0}},
        {F::ie48RGB, F::ie8p, {255, 255, 255, 0}, {16, 128, 255, 1}},
        {F::ie48RGB, F::ie8g, {255}, {114}},
        {F::ie48RGB, F::ie16g, {65535}, {29127}},
        {F::ie48RGB, F::ie24RGB, {255, 255, 255}, {16, 128, 255}},
        {F::ie48RGB, F::ie32f, {1.00390625}, {0.44454196095466614}},
        {F::ie48RGB, F::ieCMYK, {255, 255, 255, 255}, {16, 128, 255, 255}},
        {F::ie48RGB, F::ieCIELab, {254, 0, 0}, {139, 19, -70}},
        {F::ie48RGB, F::ie32RGB, {255, 255, 255, 255}, {16, 128, 255, 255}},
        {F::ieCIELab, F::ie1g, {1}, {0}},
        {F::ieCIELab, F::ie8p, {255, 255, 255, 0}, {127, 110, 171, 1}},
        {F::ieCIELab, F::ie8g, {255}, {118}},
        {F::ieCIELab, F::ie16g, {65535}, {30372}},
        {F::ieCIELab, F::ie24RGB, {255, 255, 255}, {127, 110, 171}},
        {F::ieCIELab, F::ie32f, {1.0}, {0.4628172516822815}},
        {F::ieCIELab, F::ieCMYK, {255, 255, 255, 255}, {189, 164, 255, 171}},
        {F::ieCIELab, F::ie48RGB, {65535, 65535, 65535}, {32639, 28270, 43947}},
        {F::ieCIELab, F::ie32RGB, {255, 255, 255, 255}, {127, 110, 171, 255}},
        {F::ie32RGB, F::ie1g, {1}, {0}},
        {F::ie32RGB, F::ie8p, {200, 100, 50, 0}, {40, 80, 120, 1}},
        {F::ie32RGB, F::ie8g, {117}, {74}},
        {F::ie32RGB, F::ie16g, {30184}, {19151}},
        {F::ie32RGB, F::ie24RGB, {200, 100, 50}, {40, 80, 120}},
        {F::ie32RGB, F::ie32f, {0.4613725543022156}, {0.2917019724845886}},
        {F::ie32RGB, F::ieCMYK, {255, 127, 63, 200}, {85, 170, 255, 120}},
        {F::ie32RGB, F::ie48RGB, {51400, 25700, 12850}, {10280, 20560, 30840}},
        {F::ie32RGB, F::ieCIELab, {136, 36, 45}, {84, 0, -26}},
};

const PairCase* FindPair(F from, F to) {
    for (const PairCase& c : kPairs)
        if (c.from == from && c.to == to) return &c;
    return nullptr;
}

double Tolerance(F to) { return to == F::ieCIELab ? 1 : 1e-6; }

// The expected values state the CMYK formulas; the built-in press profile gives other values.
class PixelConvertTest : public BitmapStorageTest {
    TCMYKFormulaScope fFormula;
};

} // namespace

// All 121 pairs: in place (SetPixelFormat) in each storage, and into an allocated image
// (CopyAndConvertFormat). A pair of equal formats changes nothing; ienull has no pixels to give
// and an image converted to ienull has none left.
TEST_F(PixelConvertTest, EveryPairOfFormats) {
    for (BitmapStorage storage : {BitmapStorage::Memory, BitmapStorage::File, BitmapStorage::SystemBitmap}) {
        for (int fi = 0; fi < IEPixelFormatCount; ++fi) {
            const auto from = static_cast<F>(fi);
            if (storage == BitmapStorage::SystemBitmap && !SystemBitmapHolds(from)) continue;
            for (int ti = 0; ti < IEPixelFormatCount; ++ti) {
                const auto to = static_cast<F>(ti);
                const std::string where = std::string(BitmapStorageName(storage)) + " " + Name(from) + " -> " + Name(to);
                SCOPED_TRACE(where);
                // A system bitmap shows an 8-bit grey ramp palette as grey: that pair reads back as ie8g.
                if (storage == BitmapStorage::SystemBitmap && to == F::ie8p &&
                    (from == F::ie8g || from == F::ie32f))
                    continue;
                TIEBitmap img;
                Prepare(img, storage);
                if (from == F::ienull) {
                    img.SetPixelFormat(to);
                    EXPECT_TRUE(img.IsEmpty());
                    continue;
                }
                Allocated(img, storage, 8, 8, from);
                SetTwoTone(img, from);
                const std::vector<double> a0 = Probe(img, 1, 5), b0 = Probe(img, 6, 7);

                // Into an allocated image (the source is a copy: it may be brought to 24 bits).
                if (to != F::ienull) {
                    TIEBitmap src;
                    src.Assign(&img);
                    TIEBitmap dst(8, 8, to);
                    dst.Fill(0);
                    const std::vector<double> before = Probe(dst, 1, 5);
                    dst.CopyAndConvertFormat(&src);
                    if (from == to) {
                        ExpectProbe(Probe(dst, 1, 5), before, where + " copy");
                    } else {
                        const PairCase* c = FindPair(from, to);
                        ASSERT_NE(c, nullptr);
                        ExpectProbe(Probe(dst, 1, 5), c->a, where + " copy A", Tolerance(to));
                        ExpectProbe(Probe(dst, 6, 7), c->b, where + " copy B", Tolerance(to));
                    }
                }

                img.SetPixelFormat(to);
                if (to == F::ienull) {
                    EXPECT_TRUE(img.IsEmpty());
                    continue;
                }
                ASSERT_EQ(img.GetPixelFormat(), to);
                ASSERT_EQ(img.GetWidth(), 8);
                ASSERT_EQ(img.GetHeight(), 8);
                if (from == to) {
                    ExpectProbe(Probe(img, 1, 5), a0, where);
                    ExpectProbe(Probe(img, 6, 7), b0, where);
                    continue;
                }
                const PairCase* c = FindPair(from, to);
                ASSERT_NE(c, nullptr);
                ExpectProbe(Probe(img, 1, 5), c->a, where + " A", Tolerance(to));
                ExpectProbe(Probe(img, 6, 7), c->b, where + " B", Tolerance(to));
            }
        }
    }
}

// Ordered dithering: every source format reaches level 33 for its grey, and the 8 x 8 pattern sets
// exactly the positions whose matrix entry [x mod 8][y mod 8] is below 33. Level 33 tells the two
// indexings apart: entry [0][1] is 32 (white) while [1][0] is 48 (black).
TEST(PixelConvert, OrderedDitherPatternForEverySource) {
    const int kMatrix[8][8] = {{0, 32, 8, 40, 2, 34, 10, 42},   {48, 16, 56, 24, 50, 18, 58, 26},
                               {12, 44, 4, 36, 14, 46, 6, 38},  {60, 28, 52, 20, 62, 30, 54, 22},
                               {3, 35, 11, 43, 1, 33, 9, 41},   {51, 19, 59, 27, 49, 17, 57, 25},
                               {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21}};
    for (F from : {F::ie8p, F::ie8g, F::ie16g, F::ie24RGB, F::ie32f, F::ie48RGB}) {
        SCOPED_TRACE(Name(from));
        TIEBitmap b(16, 9, from);
        switch (from) {
            case F::ie8p: b.SetPalette(3, TRGB{132, 132, 132}); b.Fill(3); break;
            case F::ie8g: b.Fill(132); break;
            case F::ie16g: b.Fill(33 * 1024 + 1023); break;
            case F::ie24RGB: b.Fill(0x848484); break;
            case F::ie32f: b.Fill(132.5 / 255); break;
            case F::ie48RGB:
                for (int32_t y = 0; y < 9; ++y)
                    for (int32_t x = 0; x < 16; ++x) b.SetPixels_ie48RGB(x, y, TRGB48{0x84FF, 0x8400, 0x8480});
                break;
            default: break;
        }
        b.SetDefaultDitherMethod(TIEDitherMethod::ieOrdered);
        b.SetPixelFormat(F::ie1g);
        ASSERT_EQ(b.GetPixelFormat(), F::ie1g);
        for (int32_t y = 0; y < 9; ++y)
            for (int32_t x = 0; x < 16; ++x)
                EXPECT_EQ(b.GetPixels_ie1g(x, y), kMatrix[x % 8][y % 8] < 33) << x << "," << y;
    }
}

TEST(PixelConvert, GreyDisplayMappingUsesTheTargetsRangeThenClearsIt) {
    TIEBitmap b(2, 1, F::ie8g);
    b.SetPixels_ie8(0, 0, 200);
    b.SetPixels_ie8(1, 0, 50);  // below the range: black
    b.SetBlackValue(100);
    b.SetWhiteValue(300);
    b.SetPixelFormat(F::ie24RGB);
    EXPECT_EQ(b.GetPixels_ie24RGB(0, 0), (TRGB{127, 127, 127}));
    EXPECT_EQ(b.GetPixels_ie24RGB(1, 0), (TRGB{0, 0, 0}));
    EXPECT_EQ(b.GetBlackValue(), 0);
    EXPECT_EQ(b.GetWhiteValue(), 0);

    TIEBitmap g(1, 1, F::ie16g);
    g.SetPixels_ie16g(0, 0, 60000);
    g.SetBlackValue(0);
    g.SetWhiteValue(30000);  // above the range: white
    g.SetPixelFormat(F::ie24RGB);
    EXPECT_EQ(g.GetPixels_ie24RGB(0, 0), (TRGB{255, 255, 255}));
}

// A 16-bit white becomes a float grey a little above 1; further on it must stay white.
TEST(PixelConvert, FloatAboveOneStaysWhiteDownTheChain) {
    TIEBitmap b(1, 1, F::ie48RGB);
    b.SetPixels_ie48RGB(0, 0, TRGB48{65535, 65535, 65535});
    b.SetPixelFormat(F::ie32f);
    EXPECT_GT(b.GetPixels_ie32f(0, 0), 1.0f);
    TIEBitmap to16(1, 1, F::ie16g), to8(1, 1, F::ie8g);
    to16.CopyAndConvertFormat(&b);
    EXPECT_EQ(to16.GetPixels_ie16g(0, 0), 65535);
    b.SetPixelFormat(F::ie8g);
    EXPECT_EQ(b.GetPixels_ie8(0, 0), 255);
    // Below 0 and NaN are black.
    TIEBitmap f(2, 1, F::ie32f);
    f.SetPixels_ie32f(0, 0, -0.5f);
    f.SetPixels_ie32f(1, 0, std::numeric_limits<float>::quiet_NaN());
    f.SetPixelFormat(F::ie8g);
    EXPECT_EQ(f.GetPixels_ie8(0, 0), 0);
    EXPECT_EQ(f.GetPixels_ie8(1, 0), 0);
}

TEST(PixelConvert, OneBitIntoAPaletteSetsOnlyTheFirstTwoEntries) {
    TIEBitmap src(9, 1, F::ie1g);
    src.Fill(0);
    src.SetPixels_ie1g(8, 0, true);
    TIEBitmap dst(9, 1, F::ie8p);
    dst.SetPalette(0, TRGB{1, 2, 3});
    dst.SetPalette(2, TRGB{9, 8, 7});
    dst.CopyAndConvertFormat(&src);
    EXPECT_EQ(dst.GetPalette(0), (TRGB{0, 0, 0}));
    EXPECT_EQ(dst.GetPalette(1), (TRGB{255, 255, 255}));
    EXPECT_EQ(dst.GetPalette(2), (TRGB{9, 8, 7}));
    EXPECT_EQ(dst.GetPixels_ie8(0, 0), 0);
    EXPECT_EQ(dst.GetPixels_ie8(8, 0), 1);
}

// A conversion that passes through 24-bit RGB converts the caller's source; another size or a
// target held in a system bitmap is left alone.
TEST(PixelConvert, CopyConvertsTheSourceThroughRGBAndRefusesWrongTargets) {
    TIEBitmap src(2, 2, F::ieCMYK);
    src.Fill(0);
    TIEBitmap dst(2, 2, F::ie8g);
    dst.CopyAndConvertFormat(&src);
    EXPECT_EQ(src.GetPixelFormat(), F::ie24RGB);

    TIEBitmap grey(2, 2, F::ie8g);
    grey.Fill(77);
    TIEBitmap wrongSize(3, 2, F::ie24RGB);
    wrongSize.Fill(0);
    wrongSize.CopyAndConvertFormat(&grey);
    EXPECT_EQ(wrongSize.GetPixels_ie24RGB(0, 0), (TRGB{0, 0, 0}));
    TIEBitmap held;
    held.SetLocation(TIELocation::ieTBitmap);
    ASSERT_TRUE(held.Allocate(2, 2, F::ie24RGB));
    held.Fill(0);
    held.CopyAndConvertFormat(&grey);
    EXPECT_EQ(held.GetPixels_ie24RGB(0, 0), (TRGB{0, 0, 0}));
}

TEST(PixelConvert, AlphaChannelTravelsButTheFourthByteDoesNot) {
    TIEBitmap b(2, 1, F::ie24RGB);
    b.Fill(0x102030);
    b.SetAlpha(1, 0, 40);
    TIEBitmap dst(2, 1, F::ie48RGB);
    dst.CopyAndConvertFormat(&b);
    ASSERT_TRUE(dst.HasAlphaChannel());
    EXPECT_EQ(dst.GetAlpha(0, 0), 255);
    EXPECT_EQ(dst.GetAlpha(1, 0), 40);
    b.SetPixelFormat(F::ie16g);
    ASSERT_TRUE(b.HasAlphaChannel());
    EXPECT_EQ(b.GetAlpha(1, 0), 40);

    TIEBitmap rgba(1, 1, F::ie32RGB);
    rgba.SetPixels_ie32RGB(0, 0, TRGBA{1, 2, 3, 9});
    rgba.SetPixelFormat(F::ie24RGB);
    EXPECT_FALSE(rgba.HasAlphaChannel());
    EXPECT_EQ(rgba.GetPixels_ie24RGB(0, 0), (TRGB{1, 2, 3}));
}

// More colours than a palette holds are reduced to 256, never past the quantizer's tables.
TEST(PixelConvert, PaletteOfMoreThan256ColoursIsCapped) {
    TIEBitmap b(40, 20, F::ie24RGB);
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 40; ++x)
            b.SetPixels_ie24RGB(x, y, TRGB{uint8_t(x * 6), uint8_t(y * 12), uint8_t((x * y) & 0xFF)});
    b.SetPaletteUsed(1000);
    b.SetPixelFormat(F::ie8p);
    ASSERT_EQ(b.GetPixelFormat(), F::ie8p);
    EXPECT_EQ(b.GetPaletteLength(), 256);
}

// A picture held in a system bitmap is converted through memory: the held bitmap gets the new
// depth with correct rows, and formats it cannot hold move the picture to memory.
TEST(PixelConvert, SystemBitmapHeldImagesConvertTheirRows) {
    platform::TBitmap sys;
    sys.SetPixelFormat(platform::TPixelFormat::pf24bit);
    sys.SetSize(11, 3);
    TIEBitmap b;
    b.EncapsulateTBitmap(&sys, true);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 11; ++x) b.SetPixels_ie24RGB(x, y, x == 10 ? TRGB{255, 255, 255} : TRGB{0, 0, 0});
    b.SetDefaultDitherMethod(TIEDitherMethod::ieOrdered);
    b.SetPixelFormat(F::ie1g);
    EXPECT_EQ(sys.PixelFormat(), platform::TPixelFormat::pf1bit);
    EXPECT_TRUE(b.GetPixels_ie1g(10, 2));
    EXPECT_FALSE(b.GetPixels_ie1g(9, 2));
    b.SetPixelFormat(F::ie24RGB);
    EXPECT_EQ(sys.PixelFormat(), platform::TPixelFormat::pf24bit);
    EXPECT_EQ(b.GetPixels_ie24RGB(10, 1), (TRGB{255, 255, 255}));
    EXPECT_EQ(b.GetPixels_ie24RGB(0, 1), (TRGB{0, 0, 0}));
    b.SetPixelFormat(F::ie48RGB);
    EXPECT_EQ(b.GetLocation(), TIELocation::ieMemory);
    EXPECT_EQ(b.GetPixels_ie48RGB(10, 0), (TRGB48{65535, 65535, 65535}));
}

// Converting to the format the image already has is no change, wherever its rows live.
TEST_F(PixelConvertTest, ConvertingToTheSameFormatKeepsThePixels) {
    const auto rows = [](TIEBitmap& b) {
        std::vector<uint8_t> bytes;
        const int32_t used = (b.GetWidth() * b.GetBitCount() + 7) / 8;
        for (int32_t y = 0; y < b.GetHeight(); ++y) {
            const uint8_t* row = b.GetScanLine(y);  // a file-held image keeps only the last row mapped
            bytes.insert(bytes.end(), row, row + used);
        }
        return bytes;
    };
    for (const BitmapStorage s : kEveryBitmapStorage) {
        for (const F f : {F::ie24RGB, F::ie8g, F::ie48RGB}) {
            if (s == BitmapStorage::SystemBitmap && !SystemBitmapHolds(f)) continue;
            SCOPED_TRACE(std::string(BitmapStorageName(s)) + ", format " + std::to_string(static_cast<int>(f)));
            TIEBitmap b;
            Prepare(b, s);
            Allocated(b, s, 5, 3, f);
            for (int32_t y = 0; y < 3; ++y) {
                uint8_t* row = b.GetScanLine(y);
                for (int32_t i = 0; i < (5 * b.GetBitCount() + 7) / 8; ++i) row[i] = static_cast<uint8_t>(17 * y + 5 * i + 1);
            }
            const std::vector<uint8_t> before = rows(b);
            b.ConvertToPixelFormat(f);
            EXPECT_EQ(b.GetPixelFormat(), f);
            EXPECT_EQ(rows(b), before);
        }
    }
}
