#include "imaging/container/iebase.h"

#include <gtest/gtest.h>

#include <cstring>
#include <cstdlib>
#include <utility>
#include <vector>

using namespace imaging;

TEST(BaseTypes, PixelRecordsHaveTheirMemoryOrder) {
    const uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
    TRGB rgb;
    std::memcpy(&rgb, bytes, sizeof rgb);
    EXPECT_EQ(rgb.b, 1);
    EXPECT_EQ(rgb.g, 2);
    EXPECT_EQ(rgb.r, 3);

    TRGB48 rgb48;
    std::memcpy(&rgb48, bytes, sizeof rgb48);
    uint16_t first;
    std::memcpy(&first, bytes, 2);
    EXPECT_EQ(rgb48.r, first);  // red first, unlike TRGB

    // A row of pixels is an array of records without gaps.
    TRGB row[2];
    EXPECT_EQ(reinterpret_cast<uint8_t*>(&row[1]) - reinterpret_cast<uint8_t*>(&row[0]), 3);
}

TEST(BaseTypes, PixelFormatTables) {
    EXPECT_EQ(IEBitsPerPixelOf(TIEPixelFormat::ie1g), 1);
    EXPECT_EQ(IEBitsPerPixelOf(TIEPixelFormat::ie48RGB), 48);
    EXPECT_EQ(IEChannelsPerPixelOf(TIEPixelFormat::ieCMYK), 4);
    EXPECT_EQ(IEChannelsPerPixelOf(TIEPixelFormat::ie32f), 1);

    // Every row of the preference table: targets first, unused places after them, never the source itself.
    for (int f = 0; f < IEPixelFormatCount; ++f) {
        const auto& row = IEPixelFormatConvertPreference[static_cast<size_t>(f)];
        bool seenNull = false;
        for (TIEPixelFormat target : row) {
            if (target == TIEPixelFormat::ienull) {
                seenNull = true;
                continue;
            }
            EXPECT_FALSE(seenNull) << "format " << f;
            EXPECT_NE(static_cast<int>(target), f);
        }
    }
    EXPECT_EQ(IEPixelFormatConvertPreference[5][3], TIEPixelFormat::ie8p);  // ie24RGB's fourth choice

    TIEPixelFormatSet set{TIEPixelFormat::ie1g, TIEPixelFormat::ie24RGB};
    EXPECT_EQ(set.ToBits(), (1u << 1) | (1u << 5));
    EXPECT_TRUE(set.Contains(TIEPixelFormat::ie24RGB));
    EXPECT_FALSE(set.Contains(TIEPixelFormat::ie8g));
    set.Exclude(TIEPixelFormat::ie1g);
    EXPECT_EQ(set, TIEPixelFormatSet{TIEPixelFormat::ie24RGB});
}

TEST(BaseTypes, RGBToCIELabTruncatesTowardZero) {
    struct Case {
        TRGB rgb;
        int l, a, b;
    };
    // Lab of the sRGB primaries: red L 53.2 a 80.1 b 67.2; green L 87.7 a -86.2 b 83.2;
    // blue L 32.3 a 79.2 b -107.9. The negative components lose their fraction toward zero.
    const Case cases[] = {
        {{0, 0, 0}, 0, 0, 0},
        {{0, 0, 255}, 135, 80, 67},
        {{0, 255, 0}, 223, -86, 83},
        {{255, 0, 0}, 82, 79, -107},
    };
    for (const auto& c : cases) {
        const TCIELab lab = IERGBToCIELab(c.rgb);
        EXPECT_EQ(lab.l, c.l) << int(c.rgb.r) << "," << int(c.rgb.g) << "," << int(c.rgb.b);
        EXPECT_EQ(lab.a, c.a) << int(c.rgb.r) << "," << int(c.rgb.g) << "," << int(c.rgb.b);
        EXPECT_EQ(lab.b, c.b) << int(c.rgb.r) << "," << int(c.rgb.g) << "," << int(c.rgb.b);
    }
    // Grey has no colour: a and b are tiny and truncate to 0 whatever their sign.
    for (int v : {1, 50, 128, 200, 255}) {
        const TCIELab lab = IERGBToCIELab({uint8_t(v), uint8_t(v), uint8_t(v)});
        EXPECT_EQ(lab.a, 0) << v;
        EXPECT_EQ(lab.b, 0) << v;
    }
}

TEST(BaseTypes, CIELabToRGBRoundTripsAndClamps) {
    for (TRGB c : {TRGB{10, 20, 30}, TRGB{200, 100, 50}, TRGB{128, 128, 128}, TRGB{255, 255, 255}, TRGB{0, 128, 255}}) {
        const TRGB back = IECIELabToRGB(IERGBToCIELab(c));
        EXPECT_LE(std::abs(back.r - c.r), 3);
        EXPECT_LE(std::abs(back.g - c.g), 3);
        EXPECT_LE(std::abs(back.b - c.b), 3);
    }
    // Far outside the gamut: clamped, not wrapped.
    TCIELab lab;
    lab.l = 255;
    lab.a = 127;
    lab.b = 127;
    const TRGB c = IECIELabToRGB(lab);
    EXPECT_EQ(c.r, 255);
    EXPECT_EQ(c.b, 0);
    lab.l = 0;
    lab.a = -128;
    lab.b = -128;
    const TRGB d = IECIELabToRGB(lab);
    EXPECT_EQ(d.r, 0);
}

TEST(BaseTypes, ProgressConventionStopsShortOfHundred) {
    std::vector<int> reported;
    bool abort = false;
    TProgressRec progress;
    progress.fOnProgress = [&](void*, int32_t per) { reported.push_back(per); };
    progress.Aborting = &abort;
    for (auto [steps, last] : {std::pair{100, 99}, std::pair{1, 66}, std::pair{3, 85}}) {
        reported.clear();
        progress.BeginSteps(steps);
        for (int n = 1; n <= steps; ++n) progress.ReportStep(n);
        ASSERT_FALSE(reported.empty());
        EXPECT_EQ(reported.back(), last) << steps;
    }
    EXPECT_FALSE(progress.IsAborting());
    progress.SetAborting();
    EXPECT_TRUE(abort);

    TProgressRec silent;  // no handler and no flag: reporting and aborting are harmless
    silent.BeginSteps(10);
    silent.ReportStep(5);
    silent.SetAborting();
    EXPECT_FALSE(silent.IsAborting());
}

TEST(BaseTypes, LibraryErrorsAreRuntimeExceptions) {
    try {
        throw EIEException("bad image");
    } catch (const platform::Exception& e) {
        EXPECT_EQ(e.Message(), "bad image");
    }
}
