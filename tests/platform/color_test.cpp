#include "platform/graphics/color.h"

#include <gtest/gtest.h>

using platform::ColorToRGB;

TEST(Color, SystemColoursResolveOthersPassThrough) {
    EXPECT_EQ(ColorToRGB(0x00332211u), 0x00332211u);
    EXPECT_EQ(ColorToRGB(0x1FFFFFFFu), 0x1FFFFFFFu);  // "no colour" is not a system colour
    EXPECT_EQ(ColorToRGB(0xFF00000Fu), 0x00F0F0F0u);  // button face
    EXPECT_EQ(ColorToRGB(0xFF000005u), 0x00FFFFFFu);  // window
    EXPECT_EQ(ColorToRGB(0xFF000008u), 0x00000000u);  // window text
    EXPECT_EQ(ColorToRGB(0xFF0000FFu), 0x00000000u);  // an index no scheme defines
}
