#include "imaging/io/iecmyk.h"

#include "cmykformula.h"
#include "imaging/container/iesettings.h"
#include "imaging/io/ieicc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

using namespace imaging;

TEST(CMYKPixel, BothDirections) {
    const TCMYKFormulaScope formula;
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
    IECMYKToRGBPixel(TCMYK{0, 0, 0, 0}, rgb);  // every ink
    EXPECT_EQ(rgb, (TRGB{0, 0, 0}));
}

// Through the built-in press profile: paper white, ink black and the hue of a colour survive, and a
// colour the press can print comes back close to itself.
TEST(CMYKPixel, ThroughTheProfile) {
    ASSERT_TRUE(GlobalSettingsInstance()->UseCMYKProfile);
    ASSERT_TRUE(IEPrepareCMYKProfiles());
    TRGB rgb;
    IECMYKToRGBPixel(TCMYK{255, 255, 255, 255}, rgb);  // no ink
    EXPECT_GE(std::min({rgb.r, rgb.g, rgb.b}), 240);
    IECMYKToRGBPixel(TCMYK{0, 0, 0, 0}, rgb);
    EXPECT_LE(std::max({rgb.r, rgb.g, rgb.b}), 60);
    IECMYKToRGBPixel(TCMYK{255, 0, 0, 255}, rgb);  // magenta and yellow inks: red
    EXPECT_GT(rgb.r, 180);
    EXPECT_LT(rgb.g, 90);
    EXPECT_LT(rgb.b, 90);

    const TCMYK white = IERGBToCMYKPixel(TRGB{255, 255, 255});
    EXPECT_GE(std::min({white.c, white.m, white.y, white.k}), 250) << "white needs no ink";
    const TCMYK red = IERGBToCMYKPixel(TRGB{0, 0, 255});
    EXPECT_GT(red.c, 200) << "red needs little cyan";
    EXPECT_LT(red.m, 60);
    EXPECT_LT(red.y, 60);

    for (const TRGB c : {TRGB{128, 128, 128}, TRGB{90, 140, 200}, TRGB{60, 90, 120}}) {
        IECMYKToRGBPixel(IERGBToCMYKPixel(c), rgb);
        // perceptual rendering compresses the darker tones a little
        EXPECT_NEAR(rgb.r, c.r, 16);
        EXPECT_NEAR(rgb.g, c.g, 16);
        EXPECT_NEAR(rgb.b, c.b, 16);
    }
}

TEST(CMYKRow, WeightsBlendTowardsTheResult) {
    const TCMYKFormulaScope formula;
    const TCMYK black{0, 0, 0, 0}, white{255, 255, 255, 255};
    struct Case {
        TCMYK pixel;
        int32_t weight;
        uint8_t before, after;
    };
    // d + ((new - d) x w) shr 18 with an arithmetic shift: a negative half step rounds down.
    const Case cases[] = {
        {black, 0, 200, 200},   {black, 262144, 200, 0}, {black, 131072, 200, 100},
        {black, 131072, 1, 0},  {white, 131072, 0, 127}, {white, 262144, 9, 255},
    };
    std::vector<TCMYK> src;
    std::vector<TRGB> dst;
    std::vector<int32_t> weights;
    for (const Case& c : cases) {
        src.push_back(c.pixel);
        dst.push_back(TRGB{c.before, c.before, c.before});
        weights.push_back(c.weight);
    }
    IECMYKToRGBRow(src.data(), dst.data(), static_cast<int32_t>(src.size()), weights.data());
    for (size_t i = 0; i < src.size(); ++i) EXPECT_EQ(dst[i], (TRGB{cases[i].after, cases[i].after, cases[i].after})) << i;

    // Without weights the results are stored; a count of 0 writes nothing.
    IECMYKToRGBRow(src.data(), dst.data(), 1, nullptr);
    EXPECT_EQ(dst[0], (TRGB{0, 0, 0}));
    IECMYKToRGBRow(src.data() + 4, dst.data(), 0, nullptr);
    EXPECT_EQ(dst[0], (TRGB{0, 0, 0}));
}

TEST(CMYKRow, ProfileRowsMatchPixelsOnEveryThread) {
    ASSERT_TRUE(GlobalSettingsInstance()->UseCMYKProfile);
    std::vector<TCMYK> row;
    for (int i = 0; i < 256; ++i)
        row.push_back(TCMYK{uint8_t(i), uint8_t(255 - i), uint8_t(i * 7), uint8_t(128 + i / 2)});
    std::vector<TRGB> expected(row.size());
    for (size_t i = 0; i < row.size(); ++i) IECMYKToRGBPixel(row[i], expected[i]);

    // The shared transform converts for several threads at once.
    std::vector<std::vector<TRGB>> results(4, std::vector<TRGB>(row.size()));
    std::vector<std::thread> threads;
    for (auto& r : results)
        threads.emplace_back([&row, &r] {
            for (int pass = 0; pass < 20; ++pass) IECMYKToRGBRow(row.data(), r.data(), int32_t(row.size()), nullptr);
        });
    for (auto& t : threads) t.join();
    for (const auto& r : results) EXPECT_EQ(r, expected);

    // A holder without a prepared transform writes nothing.
    TIEICC unprepared;
    unprepared.Assign_CMYKProfile();
    std::vector<TRGB> untouched(row.size(), TRGB{1, 2, 3});
    IECMYKToRGBRowICC(row.data(), untouched.data(), int32_t(row.size()), unprepared, nullptr);
    EXPECT_EQ(untouched[0], (TRGB{1, 2, 3}));
}
