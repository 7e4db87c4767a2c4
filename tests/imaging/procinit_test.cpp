// The processing start-up: the nine filter presets in their order, their text keys, the 1-bit
// expansion, and the shut-down that frees the list.
#include "imaging/processing/procinit.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "imaging/processing/iecolordepth.h"
#include "imaging/processing/iefilterpresets.h"

using namespace imaging;

TEST(ProcInit, StartUpBuildsTheNinePresetsInOrderAndShutDownFreesThem) {
    IEProcInitialize();
    ASSERT_EQ(IEFilterPresetCount(), 9);
    const std::vector<std::string> names = {"None",        "Blur",        "Edges",      "Emboss",    "High Pass 1",
                                            "High Pass 2", "High Pass 3", "Low Pass 1", "Low Pass 2"};
    for (int32_t i = 0; i < 9; ++i) EXPECT_EQ(IEFilterPresetName(i), names[size_t(i)]) << i;

    struct Case {
        int32_t index;
        std::string key;
    };
    const Case keys[] = {
        {0, "0/00/00/00/01/00/00/00/00/0"},
        {1, "1/91/91/91/91/91/91/91/91/9"},
        {2, "1/11/11/11/1-8/11/11/11/11/1"},
        {3, "-1/10/11/1-1/11/11/1-1/10/11/1"},
        {4, "0/1-1/10/1-1/15/1-1/10/1-1/10/1"},
        {5, "-1/1-1/1-1/1-1/19/1-1/1-1/1-1/1-1/1"},
        {6, "1/1-2/11/1-2/15/1-2/11/1-2/11/1"},
        {7, "1/101/101/101/101/101/101/101/101/10"},
        {8, "1/162/161/162/164/162/161/162/161/16"},
    };
    for (const auto& c : keys) EXPECT_EQ(IEGraphFilterToString(IEFilterPreset(c.index)), c.key) << c.index;

    // A second start-up replaces the list instead of doubling it.
    IEProcInitialize();
    EXPECT_EQ(IEFilterPresetCount(), 9);
    TGraphFilter own{{{0, 1, 0}, {1, 1, 1}, {0, 1, 0}}, 5};
    EXPECT_EQ(IEAddFilterPreset(own, "Cross"), 9);
    EXPECT_EQ(IEFilterPreset(9), own);
    EXPECT_THROW(IEFilterPreset(10), std::out_of_range);
    EXPECT_THROW(IEFilterPresetName(-1), std::out_of_range);

    IEProcFinalize();
    EXPECT_EQ(IEFilterPresetCount(), 0);
    EXPECT_THROW(IEFilterPreset(0), std::out_of_range);
    IEProcInitialize();  // the library's own start-up may have been running: leave the presets there
}

TEST(ProcInit, ByteOf128ExpandsToOneWhitePixelAndSevenBlack) {
    IEProcInitialize();
    const uint8_t src[] = {128};
    std::vector<uint8_t> dst(24, 0x55);
    IEExpand1To24Row(src, dst.data(), 8);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(dst[size_t(i)], 255) << i;
    for (int i = 3; i < 24; ++i) EXPECT_EQ(dst[size_t(i)], 0) << i;
}
