#include "imaging/container/iehash1.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "imaging/container/iebase.h"

using namespace imaging;

TEST(Hash1, CollidingKeysKeepTheirOwnValues) {
    THash1 hash(13);
    int32_t p1;
    THash1Item* p2;
    ASSERT_TRUE(hash.Insert2(5, p1, p2));
    EXPECT_EQ(p1, 5);
    EXPECT_EQ(p2, nullptr);  // held directly in the slot
    hash.SetValue(p1, p2, 111);

    ASSERT_TRUE(hash.Insert2(5 + 8192, p1, p2));  // same slot: the slot becomes a chain
    EXPECT_EQ(p1, 5);
    ASSERT_NE(p2, nullptr);
    hash.SetValue(p1, p2, 222);

    ASSERT_FALSE(hash.Insert2(5 + 8192, p1, p2));
    EXPECT_EQ(hash.GetValue(p1, p2), 222);
    ASSERT_FALSE(hash.Insert2(5, p1, p2));  // the first key moved into the chain with its value
    EXPECT_EQ(hash.GetValue(p1, p2), 111);

    EXPECT_EQ(hash.nkeys, 2);
    EXPECT_TRUE(hash.KeyPresent(5 + 8192));
    EXPECT_FALSE(hash.KeyPresent(5 + 2 * 8192));
    EXPECT_FALSE(hash.KeyPresent(6));
    // Negative keys take their slot from their low bits like any other.
    EXPECT_TRUE(hash.Insert(-1));
    EXPECT_TRUE(hash.KeyPresent(-1));
    EXPECT_FALSE(hash.Insert(-1));
}

TEST(Hash1, IterationVisitsEveryKeyOnce) {
    THash1 empty(4);
    EXPECT_FALSE(empty.IterateBegin());
    EXPECT_FALSE(empty.IterateNext());

    // Counting colours: key = colour, value = occurrences.
    THash1 hash(6);
    std::map<int32_t, int32_t> expected;
    std::mt19937 random(7);
    for (int i = 0; i < 2000; ++i) {
        const auto key = static_cast<int32_t>(random() % 500) * 64 + static_cast<int32_t>(random() % 3);  // many collisions
        int32_t p1;
        THash1Item* p2;
        hash.Insert2(key, p1, p2);
        hash.SetValue(p1, p2, hash.GetValue(p1, p2) + 1);
        ++expected[key];
    }
    EXPECT_EQ(hash.nkeys, static_cast<int32_t>(expected.size()));
    std::multiset<int32_t> seen, want;
    for (const auto& [k, v] : expected) want.insert(v);
    for (bool more = hash.IterateBegin(); more; more = hash.IterateNext()) seen.insert(hash.IterateGetValue());
    EXPECT_EQ(seen, want);
}

TEST(Hash1, RejectsImpossibleSizes) {
    EXPECT_THROW(THash1(-1), EIEException);
    EXPECT_THROW(THash1(31), EIEException);
    THash1 one(0);  // a single slot: everything chains
    for (int k = 0; k < 10; ++k) EXPECT_TRUE(one.Insert(k));
    EXPECT_FALSE(one.Insert(9));
}
