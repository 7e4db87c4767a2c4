/*
 * Checks a sort that reaches its data only through two index callbacks, and a xorshift128 random
 * generator with several ways of seeding. The sort tests let the callbacks swap and compare
 * elements of captured vectors, match the outcome against std::sort, and pin the exact calls made
 * for tiny counts. The generator tests read the four state words directly after seeding, which
 * must happen before the first draw because drawing changes them.
 */
#include "imaging/container/ierandom.h"
#include "imaging/container/iesort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

using namespace imaging;

TEST(QuickSort, SortsThroughCallbacks) {
    // The fixed seed makes a failure repeatable.
    std::mt19937 random(2);
    for (int32_t count : {2, 3, 10, 100, 1000}) {
        for (int32_t range : {2, 1000000}) {  // many duplicates, and few
            std::vector<int> items(static_cast<size_t>(count));
            for (auto& v : items) v = static_cast<int>(random() % static_cast<unsigned>(range));
            std::vector<int> expected = items;
            std::sort(expected.begin(), expected.end());
            IEQuickSort(
                count, [&](int32_t a, int32_t b) { std::swap(items[static_cast<size_t>(a)], items[static_cast<size_t>(b)]); },
                [&](int32_t a, int32_t b) { return items[static_cast<size_t>(a)] - items[static_cast<size_t>(b)]; });
            EXPECT_EQ(items, expected) << count << " " << range;
        }
    }
    std::vector<int> sorted = {1, 2, 3, 4, 5, 6}, reversed = {6, 5, 4, 3, 2, 1};
    IEQuickSort(6, [&](int32_t a, int32_t b) { std::swap(reversed[size_t(a)], reversed[size_t(b)]); },
                [&](int32_t a, int32_t b) { return reversed[size_t(a)] - reversed[size_t(b)]; });
    EXPECT_EQ(reversed, sorted);
}

TEST(QuickSort, CallsForTinyCounts) {
    std::vector<std::pair<int, int>> compares, swaps;
    auto swap = [&](int32_t a, int32_t b) { swaps.emplace_back(a, b); };
    auto compare = [&](int32_t a, int32_t b) {
        compares.emplace_back(a, b);
        // Reporting every pair as equal and only recording the swaps leaves the call pattern
        // dependent on the count alone.
        return 0;
    };
    IEQuickSort(0, swap, compare);
    IEQuickSort(-5, swap, compare);
    EXPECT_TRUE(compares.empty());
    EXPECT_TRUE(swaps.empty());
    IEQuickSort(1, swap, compare);
    // A single item is still compared with itself twice and swapped with itself once, so callbacks
    // must accept equal indices.
    EXPECT_EQ(compares, (std::vector<std::pair<int, int>>{{0, 0}, {0, 0}}));
    EXPECT_EQ(swaps, (std::vector<std::pair<int, int>>{{0, 0}}));
}

TEST(RandomGenerator, SeedsAndSequence) {
    TIERandomGenerator zero(0u);
    EXPECT_EQ(zero.x, 123456789u);
    EXPECT_EQ(zero.y, 362436069u);
    EXPECT_EQ(zero.z, 521288629u);
    EXPECT_EQ(zero.w, 88675123u);
    EXPECT_EQ(zero.NextDWORD(), 3701687786u);  // the published first value of xorshift128

    TIERandomGenerator seeded(1u);
    EXPECT_EQ(seeded.x, 123456789u ^ 1u);
    EXPECT_EQ(seeded.w, (1u << 24) ^ 88675123u);

    TIERandomGenerator empty(std::string_view{});
    TIERandomGenerator fromText(std::string_view{"\x01"});
    EXPECT_EQ(empty.x, 123456789u);
    // The one text byte is mixed into all four words, each time one byte higher: bit 0 in x, bit 8
    // in y, bit 16 in z and bit 24 in w.
    EXPECT_EQ(fromText.x, 123456789u ^ 1u);
    EXPECT_EQ(fromText.y, 362436069u ^ 0x100u);
    EXPECT_EQ(fromText.z, 521288629u ^ 0x10000u);
    EXPECT_EQ(fromText.w, 88675123u ^ 0x1000000u);

    TIERandomGenerator a(1, 2, 3, 4), b(1, 2, 3, 4);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(a.NextDWORD(), b.NextDWORD());
    TIERandomGenerator c(1, 2, 3, 4), d(1, 2, 3, 4);
    // Separate declarators run in order, so the first draw is surely the low half; inside one
    // expression the order of the two draws would be open.
    const uint64_t low = d.NextDWORD(), high = d.NextDWORD();
    EXPECT_EQ(c.NextINT64(), low | (high << 32));
}
