#include "imaging/container/ieworkbitmap.h"

#include "imaging/container/iesettings.h"

#include <gtest/gtest.h>

#include <new>

using namespace imaging;

TEST(WorkBitmap, LayoutAndElementAddresses) {
    TIEWorkBitmap w(5, 3, 64);
    EXPECT_EQ(w.GetRowlen(), 40);
    ASSERT_NE(w.GetBits(), nullptr);
    EXPECT_EQ(w.GetScanline(0), w.GetBits() + 2 * 40);  // bottom row first
    auto* row = w.GetScanline(1);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(w.GetPDouble(1, 3)), row + 24);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(w.GetPRGB(1, 3)), row + 9);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(w.GetPWord(1, 3)), row + 6);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(w.GetPSingle(1, 3)), row + 12);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(w.GetPInteger(1, 3)), row + 12);
    EXPECT_EQ(w.GetPByte(1, 3), row + 3);

    *w.GetPDouble(2, 4) = 1.5;
    w.AllocateBits(5, 3, 64);  // unchanged arguments keep the content
    EXPECT_EQ(*w.GetPDouble(2, 4), 1.5);
    w.AllocateBits(33, 2, 1);
    EXPECT_EQ(w.GetRowlen(), 8);
    w.GetScanline(0)[1] = 0;
    w.SetBit(0, 9, 1);
    EXPECT_EQ(w.GetScanline(0)[1], 0x40);
    w.SetBit(0, 9, 0);
    EXPECT_EQ(w.GetScanline(0)[1], 0);
    w.FreeBits();
    EXPECT_EQ(w.GetWidth(), 0);
    EXPECT_EQ(w.GetBits(), nullptr);
}

TEST(WorkBitmap, RowsBeyondTwoGiBAreAddressedIn64Bits) {
    // 65,536 x 32,769 bytes is just above 2^31: the block must be had whole and the rows must
    // not wrap around at 2 GiB. Only two rows are touched, so the zeroed pages stay unmapped.
    TIEWorkBitmap w;
    try {
        w.AllocateBits(65536, 32769, 8);
    } catch (const std::bad_alloc&) {
        GTEST_SKIP() << "no 2 GiB of address space here";
    }
    const int64_t distance = w.GetScanline(0) - w.GetScanline(32768);
    EXPECT_EQ(distance, int64_t{65536} * 32768);
    w.GetScanline(0)[65535] = 7;
    w.GetScanline(32768)[0] = 9;
    EXPECT_EQ(*w.GetPByte(0, 65535), 7);
    EXPECT_EQ(*w.GetPByte(32768, 0), 9);
}
