/*
 * Checks the conversion of single pixel rows between bit depths by IEConvertRowBitDepth. A table
 * of small rows is run through one loop that compares both the returned byte count and the whole
 * destination buffer, so a write past the row's end is caught as well. Separate tests cover a very
 * wide row, a palette with too few entries and colour reduction without a quantizer.
 */
#include "imaging/processing/ierowdepth.h"

#include <gtest/gtest.h>

#include <vector>

using namespace imaging;

namespace {

using Bytes = std::vector<uint8_t>;

struct RowCase {
    const char* name;
    int32_t srcBits, destBits, width;
    Bytes src;
    Bytes expected;  // the whole destination buffer afterwards (pre-filled with 0xEE unless the
                     // conversion ORs into a zeroed buffer)
    int64_t length;
};

// Entry i is i, i + 1, i + 2, wrapping within a byte, so entry 255 is 255, 0, 1. Three different
// components reveal a swapped channel order.
const std::vector<TRGB> kPalette = [] {
    std::vector<TRGB> p(256);
    for (int i = 0; i < 256; ++i) p[i] = TRGB{static_cast<uint8_t>(i), static_cast<uint8_t>(i + 1), static_cast<uint8_t>(i + 2)};
    return p;
}();

} // namespace

TEST(RowBitDepth, Conversions) {
    // In the 1->4 row the bits 1 0 1 1 0 become one nibble each, packed as 0x10, 0x11, 0x00. In
    // 8->1 the values 1, 0, 1 fill the byte from the top bit down, giving 0xA0.
    const RowCase cases[] = {
        {"1->1", 1, 1, 10, {0xA5, 0xC0}, {0xA5, 0xC0, 0xEE}, 2},
        {"1->4 ORs into a zeroed row", 1, 4, 5, {0b10110000}, {0x10, 0x11, 0x00}, 3},
        {"1->8", 1, 8, 4, {0b10010000}, {1, 0, 0, 1, 0xEE}, 4},
        {"1->24 from the palette", 1, 24, 2, {0b01000000}, {0, 1, 2, 1, 2, 3, 0xEE}, 6},
        {"4->4", 4, 4, 3, {0x12, 0x30}, {0x12, 0x30, 0xEE}, 2},
        {"4->8", 4, 8, 3, {0x1F, 0x70}, {1, 15, 7, 0xEE}, 3},
        {"4->24", 4, 24, 2, {0x2A}, {2, 3, 4, 10, 11, 12, 0xEE}, 6},
        {"8->1", 8, 1, 3, {1, 0, 1}, {0xA0, 0xEE}, 1},
        {"8->1 clears the padding", 8, 1, 9, {0, 0, 0, 0, 0, 0, 0, 0, 1}, {0x00, 0x80, 0xEE}, 2},
        {"8->1 shifts larger values within the byte", 8, 1, 2, {3, 0xFF}, {0xC0, 0xEE}, 1},
        {"8->8", 8, 8, 3, {9, 8, 7}, {9, 8, 7, 0xEE}, 3},
        {"8->24", 8, 24, 2, {255, 16}, {255, 0, 1, 16, 17, 18, 0xEE}, 6},
        {"24->24", 24, 24, 1, {1, 2, 3}, {1, 2, 3, 0xEE}, 3},
        {"32->24 drops the fourth byte", 32, 24, 2, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 5, 6, 7, 0xEE}, 6},
        {"no conversion: nothing written, length of the target", 4, 1, 9, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0xEE, 0xEE, 0xEE}, 2},
        {"unknown target depth", 8, 16, 2, {1, 2}, {0xEE, 0xEE}, 0},
        {"zero width", 8, 24, 0, {}, {0xEE}, 0},
        {"negative width counts as zero", 8, 8, -5, {1}, {0xEE}, 0},
    };
    for (const RowCase& c : cases) {
        // True just for 1->4, whose bits are ORed in and would be lost in 0xEE.
        const bool ors = c.destBits == 4 && c.srcBits != 4;
        Bytes dest(c.expected.size(), ors ? 0 : 0xEE);
        Bytes src = c.src;
        // The padding also gives the zero-width case, whose source is empty, a real buffer to
        // point to.
        src.resize(src.size() + 8);  // room so that a wrong read stays inside the buffer
        EXPECT_EQ(IEConvertRowBitDepth(src.data(), dest.data(), c.srcBits, c.destBits, c.width, kPalette, nullptr),
                  c.length)
            << c.name;
        EXPECT_EQ(dest, c.expected) << c.name;
    }
}

TEST(RowBitDepth, WideRowsAreNotCut) {
    // More pixels than a 16-bit count can hold.
    const int32_t width = 70001;
    Bytes src(width);
    for (int32_t x = 0; x < width; ++x) src[x] = static_cast<uint8_t>(x * 7);
    Bytes dest(3 * static_cast<size_t>(width));
    // A count cut to 16 bits would convert 70001 - 65536 = 4465 pixels and return 13395 instead of
    // 210003.
    EXPECT_EQ(IEConvertRowBitDepth(src.data(), dest.data(), 8, 24, width, kPalette, nullptr), 3 * int64_t{width});
    const TRGB last = kPalette[src[width - 1]];
    EXPECT_EQ(dest[3 * (width - 1) + 2], last.r);
    Bytes bits((width + 7) / 8);
    EXPECT_EQ(IEConvertRowBitDepth(src.data(), bits.data(), 8, 1, width, {}, nullptr), (width + 7) / 8);
    EXPECT_EQ(bits.back(), src[width - 1] & 1 ? 0x80 : 0x00);  // 70000 is a multiple of 8
}

TEST(RowBitDepth, ShortPaletteGivesBlackInsteadOfReadingPastIt) {
    const std::vector<TRGB> two = {TRGB{1, 1, 1}, TRGB{2, 2, 2}};
    const Bytes src = {0, 1, 200};
    Bytes dest(9, 0xEE);
    // Index 200 lies beyond the two entries. The zeros replacing 0xEE show that its pixel is
    // written, not skipped.
    IEConvertRowBitDepth(src.data(), dest.data(), 8, 24, 3, two, nullptr);
    EXPECT_EQ(dest, (Bytes{1, 1, 1, 2, 2, 2, 0, 0, 0}));
}

TEST(RowBitDepth, ColourReductionNeedsTheQuantizer) {
    const Bytes src = {1, 2, 3};
    Bytes dest(1);
    // The null last argument stands for the missing quantizer; the conversions above pass null
    // too, as they need no colour reduction.
    EXPECT_THROW(IEConvertRowBitDepth(src.data(), dest.data(), 24, 8, 1, {}, nullptr), EIEException);
    EXPECT_THROW(IEConvertRowBitDepth(src.data(), dest.data(), 24, 4, 1, {}, nullptr), EIEException);
}
