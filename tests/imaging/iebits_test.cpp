/*
 * Checks bit helpers against fixed results: byte order swaps, bit reversal, mask width, rounded-up
 * log2 and image row size. The scalar swaps return their result, while the array swaps and the
 * reversals change the caller's data in place. No state is shared between the tests.
 */
#include "imaging/container/iebits.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace imaging;

TEST(Bits, ByteSwaps) {
    EXPECT_EQ(IESwapWord(0x1234), 0x3412);
    EXPECT_EQ(IESwapDWord(0x12345678u), 0x78563412u);
    EXPECT_EQ(IESwapInt64(0x0102030405060708ull), 0x0807060504030201ull);
    EXPECT_EQ(IESwapWordIf(0x1234, false), 0x1234);
    EXPECT_EQ(IESwapDWordIf(0x12345678u, true), 0x78563412u);

    // Arrays are swapped in place, also at an odd address.
    uint8_t buffer[9] = {0xEE, 1, 2, 3, 4, 5, 6, 7, 8};
    // The count is in words, not bytes: 2 covers bytes 1 to 4, so 0xEE and 5 to 8 must survive.
    IESwapWordArray(buffer + 1, 2);
    EXPECT_EQ(std::memcmp(buffer, (const uint8_t[]){0xEE, 2, 1, 4, 3, 5, 6, 7, 8}, 9), 0);
    // Works on the word swap's result, so 2 1 4 3 becomes 3 4 1 2.
    IESwapDWordArray(buffer + 1, 2);
    EXPECT_EQ(std::memcmp(buffer, (const uint8_t[]){0xEE, 3, 4, 1, 2, 8, 7, 6, 5}, 9), 0);
}

TEST(Bits, BitReversal) {
    for (auto [in, out] : {std::pair<uint8_t, uint8_t>{0x01, 0x80}, {0xF0, 0x0F}, {0xA5, 0xA5}, {0x12, 0x48}}) {
        uint8_t b = in;
        IEReverseByteBits(b);
        EXPECT_EQ(b, out) << int(in);
    }
    uint32_t v = 0x00000001u;
    IEReverseDWordBits(v);
    EXPECT_EQ(v, 0x80000000u);
    v = 0x12345678u;
    IEReverseDWordBits(v);
    EXPECT_EQ(v, 0x1E6A2C48u);
}

TEST(Bits, MaskWidthAndCeilLog2) {
    // Set bits are not simply counted: 0x0F0F has eight of them but gives 4, the length of one
    // unbroken run.
    for (auto [mask, width] : {std::pair<uint32_t, int>{0, 0}, {0x00FF0000u, 8}, {0xFFFFFFFFu, 32}, {0x7C00u, 5},
                               {0x80000000u, 1}, {0x0F0Fu, 4}}) {
        EXPECT_EQ(IEBitMaskWidth(mask), width) << std::hex << mask;
    }
    // 0 has no logarithm and gives -1; 257 is just past 2^8 and rounds up to 9.
    for (auto [value, bits] : {std::pair<uint32_t, int>{0, -1}, {1, 0}, {2, 1}, {3, 2}, {5, 3}, {256, 8}, {257, 9},
                               {0x80000000u, 31}, {0xFFFFFFFFu, 32}}) {
        EXPECT_EQ(IECeilLog2(value), bits) << value;
    }
}

TEST(Bits, RowLength) {
    struct Case {
        int32_t width, bits, alignment;
        int64_t bytes;
    };
    // Alignment is in bits, the result in bytes: 33 one-bit pixels round up to 64 bits, which is 8
    // bytes.
    for (const Case c : {Case{7, 1, 32, 4}, Case{3, 24, 32, 12}, Case{3, 24, 8, 9}, Case{5, 4, 16, 4}, Case{0, 24, 32, 0},
                         Case{33, 1, 32, 8}, Case{1, 48, 32, 8},
                         // A width whose bit count does not fit in 32 bits must not wrap around.
                         Case{100000000, 48, 32, 600000000}, Case{2147483647, 32, 8, 8589934588}}) {
        EXPECT_EQ(IERowLength(c.width, c.bits, c.alignment), c.bytes) << c.width << " " << c.bits << " " << c.alignment;
    }
}
