#include "imaging/container/ieblockpool.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iememory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define POOL_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define POOL_TEST_ASAN 1
#endif
#endif
#ifdef POOL_TEST_ASAN
#include <sanitizer/asan_interface.h>
#endif

using namespace imaging;

namespace {

constexpr int64_t kMiB = int64_t{1} << 20;

bool AllZero(const void* p, int64_t size) {
    static const std::vector<uint8_t> zeros(1 << 16, 0);
    const auto* bytes = static_cast<const uint8_t*>(p);
    for (int64_t at = 0; at < size; at += static_cast<int64_t>(zeros.size())) {
        const auto n = static_cast<size_t>(std::min<int64_t>(size - at, static_cast<int64_t>(zeros.size())));
        if (std::memcmp(bytes + at, zeros.data(), n) != 0) return false;
    }
    return true;
}

// Every test starts from an empty pool with the default limits and leaves it so.
class BlockPoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        IEBlockPoolSetLimits(TIEBlockPoolLimits{});
        IEBlockPoolTrim();
    }
    void TearDown() override {
        IEBlockPoolSetLimits(TIEBlockPoolLimits{});
        IEBlockPoolTrim();
    }

    // A block of Size from IEAutoGetMem, filled with Fill (so stale data would show), then freed.
    static void* FreedBlock(int64_t size, uint8_t fill = 0xAB) {
        void* p = IEAutoGetMem(size);
        EXPECT_NE(p, nullptr);
        if (p == nullptr) return nullptr;
        std::memset(p, fill, static_cast<size_t>(size));
        void* address = p;
        IEAutoFreeMem(p);
        return address;
    }
};

} // namespace

TEST_F(BlockPoolTest, AFreedLargeBlockServesTheNextRequestOfAboutItsSizeCleared) {
    void* first = FreedBlock(16 * kMiB);
    EXPECT_EQ(IEBlockPoolGetStats().Blocks, 1);
#ifdef POOL_TEST_ASAN
    EXPECT_TRUE(__asan_address_is_poisoned(first));  // a use after free is still caught
#endif
    const int64_t reusedBefore = IEBlockPoolGetStats().Reused;
    void* again = IEAutoGetMem(15 * kMiB);
    ASSERT_EQ(again, first);
    EXPECT_EQ(IEBlockPoolGetStats().Reused, reusedBefore + 1);
    EXPECT_EQ(IEBlockPoolGetStats().Blocks, 0);
    EXPECT_EQ(static_cast<uint8_t*>(again)[-1], 1);  // still tagged as a zeroed block
    EXPECT_TRUE(AllZero(again, 15 * kMiB));
    std::memset(again, 0xCD, static_cast<size_t>(15 * kMiB));
    IEAutoFreeMem(again);
    // The capacity travels with the block: freed again, it serves a full-size request.
    void* full = IEAutoGetMem(16 * kMiB);
    EXPECT_EQ(full, first);
    EXPECT_TRUE(AllZero(full, 16 * kMiB));
    IEAutoFreeMem(full);
}

TEST_F(BlockPoolTest, ARequestTakesOnlyABlockItFitsClosely) {
    struct Case { int64_t request; bool reused; };
    for (const Case c : {Case{20 * kMiB, true}, Case{17 * kMiB, true}, Case{21 * kMiB, false},
                         Case{15 * kMiB, false}, Case{kMiB, false}, Case{100, false}}) {
        IEBlockPoolTrim();
        void* pooled = FreedBlock(20 * kMiB);
        void* p = IEAutoGetMem(c.request);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p == pooled, c.reused) << c.request;
        EXPECT_EQ(IEBlockPoolGetStats().Blocks, c.reused ? 0 : 1) << c.request;
        EXPECT_TRUE(AllZero(p, std::min<int64_t>(c.request, 64 * 1024)) || c.request < kMiB) << c.request;
        IEAutoFreeMem(p);
    }
    // Of two that fit, the smaller is taken.
    IEBlockPoolTrim();
    void* larger = IEAutoGetMem(24 * kMiB);
    void* smaller = IEAutoGetMem(21 * kMiB);
    void* l = larger;
    void* s = smaller;
    IEAutoFreeMem(larger);
    IEAutoFreeMem(smaller);
    void* p = IEAutoGetMem(20 * kMiB);
    EXPECT_EQ(p, s);
    EXPECT_NE(p, l);
    IEAutoFreeMem(p);
    // Blocks below the pool's minimum are left to the heap.
    IEBlockPoolTrim();
    FreedBlock(static_cast<int64_t>(kIEBlockPoolMinimum) / 2);
    EXPECT_EQ(IEBlockPoolGetStats().Blocks, 0);
}

TEST_F(BlockPoolTest, ThePoolStaysWithinItsLimitsAndTheOldestBlockLeavesFirst) {
    IEBlockPoolSetLimits({2, 40 * kMiB});
    void* a = IEAutoGetMem(16 * kMiB);
    void* b = IEAutoGetMem(16 * kMiB);
    void* c = IEAutoGetMem(16 * kMiB);
    void* const keptB = b;
    void* const keptC = c;
    IEAutoFreeMem(a);
    IEAutoFreeMem(b);
    IEAutoFreeMem(c);
    TIEBlockPoolStats stats = IEBlockPoolGetStats();
    EXPECT_EQ(stats.Blocks, 2);
    EXPECT_LE(stats.Bytes, 40 * kMiB);
    EXPECT_GE(stats.Bytes, 32 * kMiB);
    void* x = IEAutoGetMem(16 * kMiB);
    void* y = IEAutoGetMem(16 * kMiB);
    EXPECT_TRUE((x == keptB && y == keptC) || (x == keptC && y == keptB));
    IEAutoFreeMem(x);
    IEAutoFreeMem(y);

    // The byte limit binds before the count: a third block pushes the oldest out.
    IEBlockPoolSetLimits({4, 40 * kMiB});
    IEBlockPoolTrim();
    void* d = IEAutoGetMem(16 * kMiB);
    void* e = IEAutoGetMem(16 * kMiB);
    IEAutoFreeMem(d);
    IEAutoFreeMem(e);
    EXPECT_EQ(IEBlockPoolGetStats().Blocks, 2);
    void* big = IEAutoGetMem(24 * kMiB);
    IEAutoFreeMem(big);
    stats = IEBlockPoolGetStats();
    EXPECT_LE(stats.Bytes, 40 * kMiB);
    EXPECT_EQ(stats.Blocks, 1);  // 24 + 16 would be over 40 MiB with the header

    // A block larger than the pool may hold is freed at once; lowering the limits frees what no
    // longer fits; no blocks at all switches the pool off.
    FreedBlock(48 * kMiB);
    EXPECT_LE(IEBlockPoolGetStats().Bytes, 40 * kMiB);
    IEBlockPoolSetLimits({4, 20 * kMiB});
    EXPECT_LE(IEBlockPoolGetStats().Bytes, 20 * kMiB);
    for (const TIEBlockPoolLimits off : {TIEBlockPoolLimits{0, 40 * kMiB}, TIEBlockPoolLimits{4, 0},
                                         TIEBlockPoolLimits{4, -1}}) {
        IEBlockPoolSetLimits(off);
        EXPECT_EQ(IEBlockPoolGetStats().Blocks, 0) << off.MaxBlocks << " " << off.MaxBytes;
        FreedBlock(16 * kMiB);
        EXPECT_EQ(IEBlockPoolGetStats().Blocks, 0) << off.MaxBlocks << " " << off.MaxBytes;
        EXPECT_EQ(IEBlockPoolGetStats().Bytes, 0);
    }
}

TEST_F(BlockPoolTest, ThreadsNeverShareABlockAndAlwaysGetItCleared) {
    IEBlockPoolSetLimits({3, 128 * kMiB});
    std::atomic<int> faults{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &faults] {
            for (int i = 0; i < 40; ++i) {
                const int64_t size = 9 * kMiB + ((t + i) % 3) * kMiB;
                auto* p = static_cast<uint8_t*>(IEAutoGetMem(size));
                if (p == nullptr) {
                    ++faults;
                    continue;
                }
                // Stale bytes from another thread's block would show at either end or on any page.
                for (int64_t at = 0; at < size; at += 4096)
                    if (p[at] != 0) ++faults;
                if (p[size - 1] != 0) ++faults;
                const auto mark = static_cast<uint8_t>(t + 1);
                for (int64_t at = 0; at < size; at += 4096) p[at] = mark;
                std::this_thread::yield();
                for (int64_t at = 0; at < size; at += 4096)
                    if (p[at] != mark) ++faults;  // another thread was handed the same block
                void* v = p;
                IEAutoFreeMem(v);
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(faults.load(), 0);
    EXPECT_LE(IEBlockPoolGetStats().Blocks, 3);
}

TEST_F(BlockPoolTest, ANewBitmapGetsTheStorageOfAFreedOneWithNoOldPixels) {
    const int64_t reusedBefore = IEBlockPoolGetStats().Reused;
    {
        TIEBitmap old;
        old.SetMinFileSize(int64_t{1} << 60);
        ASSERT_TRUE(old.Allocate(2400, 1600, TIEPixelFormat::ie24RGB));
        ASSERT_EQ(old.GetLocation(), TIELocation::ieMemory);
        for (int32_t y = 0; y < old.GetHeight(); ++y) std::memset(old.GetScanLine(y), 0xEE, old.GetRowLen());
    }
    EXPECT_EQ(IEBlockPoolGetStats().Blocks, 1);
    TIEBitmap fresh;
    fresh.SetMinFileSize(int64_t{1} << 60);
    ASSERT_TRUE(fresh.Allocate(2400, 1600, TIEPixelFormat::ie24RGB));
    EXPECT_EQ(IEBlockPoolGetStats().Reused, reusedBefore + 1);
    for (int32_t y = 0; y < fresh.GetHeight(); ++y)
        ASSERT_TRUE(AllZero(fresh.GetScanLine(y), fresh.GetRowLen())) << y;
}
