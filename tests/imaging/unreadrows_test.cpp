// The rows a read did not reach are blank, whatever the picture's memory held before; blanking the
// untouched rows of a large new picture maps none of them in, so that a read stopped early in a
// picture of hundreds of megabytes ends at once.
#include "imaging/codecs/unreadrows.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/ieblockpool.h"

#include "memorygrowth.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace imaging;

namespace {

// Switches the pool of kept blocks off while it lives: a new picture then has untouched memory.
class TNoKeptBlocks {
public:
    TNoKeptBlocks() : fLimits(IEBlockPoolGetLimits()) { IEBlockPoolSetLimits({0, 0}); }
    ~TNoKeptBlocks() { IEBlockPoolSetLimits(fLimits); }

private:
    TIEBlockPoolLimits fLimits;
};

bool RowIs(TIEBitmap& b, int32_t y, uint8_t Value) {
    const uint8_t* row = b.GetScanLine(y);
    for (int64_t i = 0; i < b.RowLen64(); ++i)
        if (row[i] != Value) return false;
    return true;
}

} // namespace

// Rows of 15,000 bytes (pages cut across), written from the top or from the bottom, in a picture
// whose memory held other bytes: the rows counted as written keep them, every byte of the others
// (the ends of the pages among them) is 0.
TEST(UnreadRows, TheRowsNotWrittenAreBlank) {
    for (const bool bottomUp : {false, true}) {
        SCOPED_TRACE(bottomUp ? "bottom up" : "top down");
        TIEBitmap b(5000, 60, TIEPixelFormat::ie24RGB);
        for (int32_t y = 0; y < b.GetHeight(); ++y) std::memset(b.GetScanLine(y), 0xAB, size_t(b.RowLen64()));
        {
            TIEUnreadRows unread(b, bottomUp);
            unread.Written(7);
        }
        for (int32_t y = 0; y < b.GetHeight(); ++y) {
            const bool written = bottomUp ? y >= b.GetHeight() - 7 : y < 7;
            EXPECT_TRUE(RowIs(b, y, written ? 0xAB : 0)) << y;
        }
    }
}

// A picture of 64 MB of which a read wrote 16 rows: blanking the rest takes no memory.
TEST(UnreadRows, BlankingUntouchedRowsMapsNoneIn) {
    const TNoKeptBlocks fresh;
    TIEBitmap b(8192, 8192, TIEPixelFormat::ie8g);
    ASSERT_EQ(b.GetLocation(), TIELocation::ieMemory);
    for (int32_t y = 0; y < 16; ++y) std::memset(b.GetScanLine(y), 0x5A, size_t(b.RowLen64()));
    TIEUnreadRows unread(b);
    unread.Written(16);
    const int64_t growth = imaging_test::PeakMemoryGrowth([&] { unread.Finish(); });
    EXPECT_LT(growth, int64_t{8} << 20);
    for (const int32_t y : {0, 15}) EXPECT_TRUE(RowIs(b, y, 0x5A)) << y;
    for (const int32_t y : {16, 4000, 8191}) EXPECT_TRUE(RowIs(b, y, 0)) << y;
}
