/*
 * Checks hash maps that keep insertion order, sets built on them, and a queue that threads can
 * share. Map tests add, look up and remove keys, then read entries back by index, so order and
 * spelling are checked along with content. Ownership is checked by a counter that stored objects
 * raise when they die. Queue tests push, rearrange and then pop items in order, once with several
 * worker threads competing for them.
 */
#include "Common/hash.h"
#include "Common/queue.h"
#include "Common/stringhash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <numeric>
#include <thread>
#include <vector>

namespace common {
namespace {

// Counts its own destructions, so ownership can be checked without leaks or double frees.
struct Tracked {
    explicit Tracked(int* deaths) : deaths(deaths) {}
    ~Tracked() { ++*deaths; }
    int* deaths;
};

// Reads the keys by index, so the result shows the map's order and also that indexes 0 to Count()
// - 1 are filled without gaps.
std::vector<QString> Keys(const THash<QString, int>& h) {
    std::vector<QString> keys;
    for (int i = 0; i < h.Count(); ++i) keys.push_back(h.GetKey(i));
    return keys;
}

TEST(HashTest, StringKeysFoldCaseAndKeepTheirSpelling) {
    THash<QString, int> h;
    h.Add("Abc", 1);
    EXPECT_EQ(h.Get("ABC"), 1);
    EXPECT_TRUE(h.Exists("abc"));
    EXPECT_EQ(h.GetKey(0), "Abc");

    // A present key keeps its first value.
    h.Add("aBC", 2);
    EXPECT_EQ(h.Get("abc"), 1);
    EXPECT_EQ(h.Count(), 1);

    // Folding is Unicode folding of the text, not of its bytes: these are different letters
    // whose UTF-8 forms differ only in a byte that 8-bit folding would pair.
    h.Add(QString::fromUtf8("\u011A"), 3);  // E with caron
    // In UTF-8 the two letters are C4 9A and C4 8A. Windows-1252 has 9A and 8A as the small and
    // capital form of one letter, so folding byte by byte would find the first key here and drop
    // the value 4.
    h.Add(QString::fromUtf8("\u010A"), 4);  // C with dot above
    EXPECT_EQ(h.Get(QString::fromUtf8("\u011A")), 3);
    EXPECT_EQ(h.Get(QString::fromUtf8("\u011B")), 3);  // its lower case
    EXPECT_EQ(h.Get(QString::fromUtf8("\u010A")), 4);
    EXPECT_EQ(h.Get(QString::fromUtf8("\u00C9T\u00C9")), 0);
    h.Add(QString::fromUtf8("\u00C9T\u00C9"), 5);
    EXPECT_EQ(h.Get(QString::fromUtf8("\u00E9t\u00E9")), 5);
}

TEST(HashTest, AbsentKeysGiveTheEmptyValue) {
    THash<QString, int> ints;
    int value = 99;
    EXPECT_EQ(ints.Get("x"), 0);
    // The 99 set above shows that a failed lookup writes the empty value to the output argument
    // rather than leaving it alone.
    EXPECT_FALSE(ints.Get("x", value));
    EXPECT_EQ(value, 0);
    ints.Add("x", 7);
    EXPECT_TRUE(ints.Get("X", value));
    EXPECT_EQ(value, 7);

    THash<int, Tracked*> objects;
    EXPECT_EQ(objects.Get(3), nullptr);
}

TEST(HashTest, IndexesFollowInsertionOrderAcrossRemovals) {
    THash<QString, int> h;
    for (const char* k : {"a", "b", "c", "d", "e"}) h.Add(k, 1);
    h.Remove("b");
    // Removal folds case too, so this takes out d.
    h.Remove("D");
    h.Remove("zz");  // absent: nothing
    EXPECT_EQ(h.Count(), 3);
    EXPECT_EQ(Keys(h), (std::vector<QString>{"a", "c", "e"}));
    // Adding after removals appends, and lookups still find every live entry.
    h.Add("b", 2);
    // b started at index 1; removed and added again, it comes last, at index 3.
    EXPECT_EQ(Keys(h), (std::vector<QString>{"a", "c", "e", "b"}));
    EXPECT_EQ(h.Get("B"), 2);
    EXPECT_EQ(h.Get("e"), 1);
    EXPECT_FALSE(h.Exists("d"));
}

TEST(HashTest, PointerKeysAndSets) {
    int a = 0, b = 0;
    // Both variables hold 0, so a table that compared the pointed-to values would take &b for a
    // present key and return 1.
    THash<const int*, int> byAddress;
    byAddress.Add(&a, 1);
    byAddress.Add(&b, 2);
    EXPECT_EQ(byAddress.Get(&b), 2);

    THash<QString, TNull> set;
    set.Add(".JPG");
    EXPECT_TRUE(set.Exists(".jpg"));
    EXPECT_FALSE(set.Exists(".png"));
}

TEST(HashTest, OwningMapFreesItsObjectsAndANonOwningOneDoesNot) {
    int deaths = 0;
    {
        THash<QString, Tracked*> owning(true);
        owning.Add("a", new Tracked(&deaths));
        owning.Add("b", new Tracked(&deaths));
        owning.Add("c", new Tracked(&deaths));
        Tracked* rejected = new Tracked(&deaths);
        owning.Add("A", rejected);  // present key: neither stored nor freed
        EXPECT_EQ(deaths, 0);
        delete rejected;
        // Deleting the rejected object raised the count to 1. Starting again from 0 leaves only
        // the deaths the map causes: one for Remove, two more for Clear (b and c), and one for d
        // at the end of the scope.
        deaths = 0;
        owning.Remove("a");
        EXPECT_EQ(deaths, 1);
        owning.Clear();
        EXPECT_EQ(deaths, 3);
        owning.Add("d", new Tracked(&deaths));
    }
    EXPECT_EQ(deaths, 4);  // destroying the map freed the last one

    deaths = 0;
    // Lives on the stack, so the map must not delete it. The final check runs before its own
    // destructor, which raises the count to 1.
    Tracked kept(&deaths);
    {
        THash<QString, Tracked*> borrowing;
        borrowing.Add("a", &kept);
        borrowing.Remove("a");
        // Stored again so that the map's destructor meets a borrowed object too, as Remove did
        // just before.
        borrowing.Add("a", &kept);
    }
    EXPECT_EQ(deaths, 0);
}

// Pops until an empty text comes back, which is what Pop gives for an empty queue. An empty item
// would end the loop early, so the cases push only non-empty texts.
std::vector<QString> Drain(TQueue<QString>& q) {
    std::vector<QString> order;
    for (QString s = q.Pop(); !s.isEmpty(); s = q.Pop()) order.push_back(s);
    return order;
}

TEST(QueueTest, OrderAndMoves) {
    struct Case {
        const char* name;
        std::function<void(TQueue<QString>&)> move;
        std::vector<QString> order;
    };
    // Each move works on a fresh queue of A, B, C, and order is the sequence that Pop then gives.
    // Places count from 0 at the front, so C moved to place 1 gives A, C, B. A place past the end
    // means the back.
    const std::vector<Case> cases = {
        {"plain", [](auto&) {}, {"A", "B", "C"}},
        {"move first", [](auto& q) { q.MoveFirst("C"); }, {"C", "A", "B"}},
        {"move to place 1", [](auto& q) { q.MoveIndex("C", 1); }, {"A", "C", "B"}},
        {"move to place 0", [](auto& q) { q.MoveIndex("B", 0); }, {"B", "A", "C"}},
        {"move beyond the back", [](auto& q) { q.MoveIndex("A", 10); }, {"B", "C", "A"}},
        {"move absent", [](auto& q) { q.MoveFirst("X"); q.MoveIndex("X", 0); }, {"A", "B", "C"}},
        {"remove", [](auto& q) { q.Remove("B"); q.Remove("X"); }, {"A", "C"}},
    };
    for (const Case& c : cases) {
        TQueue<QString> q;
        for (const char* s : {"A", "B", "C"}) q.Push(s);
        c.move(q);
        EXPECT_EQ(Drain(q), c.order) << c.name;
    }
}

TEST(QueueTest, PopOfAnEmptyQueueGivesNone) {
    TQueue<int*> q;
    EXPECT_EQ(q.Pop(), nullptr);
    int x = 0;
    q.Push(&x);
    EXPECT_EQ(q.Pop(), &x);
    EXPECT_EQ(q.Pop(), nullptr);
}

TEST(QueueTest, LockBracketsDirectListWork) {
    TQueue<int> q;
    q.Lock();
    // Pop takes from the back of this list, so 5 comes out before the 1 that is pushed after it.
    q.Items().push_back(5);  // straight to the front
    q.Push(1);               // the lock is re-entrant
    q.Unlock();
    EXPECT_EQ(q.Pop(), 5);
    EXPECT_EQ(q.Pop(), 1);
}

// Worker threads pop while the main thread pushes and moves items forward: every item is taken
// exactly once. Run under ThreadSanitizer to check the locking as well.
TEST(QueueTest, SharedBetweenThreads) {
    constexpr int kItems = 20000;
    constexpr int kWorkers = 4;
    TQueue<int> q;  // 0 means "empty"
    std::atomic<bool> done{false};
    // One vector per worker, written only by that worker, so recording needs no lock. The main
    // thread reads them after the joins.
    std::vector<std::vector<int>> taken(kWorkers);
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w)
        workers.emplace_back([&, w] {
            for (;;) {
                const int item = q.Pop();
                if (item != 0) {
                    taken[w].push_back(item);
                } else if (done) {
                    // An item may have been pushed between the failed Pop and the reading of done,
                    // so an empty Pop alone is no reason to stop. Once done is seen no more pushes
                    // follow and a count of 0 is final; otherwise the loop goes round and pops
                    // again.
                    if (q.Count() == 0) return;
                } else {
                    std::this_thread::yield();
                }
            }
        });
    for (int i = 1; i <= kItems; ++i) {
        q.Push(i);
        // The item may already be gone: at i = 7 this asks for item 4, which a worker may have
        // taken. The move must then do nothing, since putting the item back would deliver it
        // twice.
        if (i % 7 == 0) q.MoveFirst(i - 3);
        if (i % 11 == 0) q.MoveIndex(i - 5, 2);
    }
    done = true;
    for (auto& t : workers) t.join();

    std::vector<int> all;
    for (const auto& t : taken) all.insert(all.end(), t.begin(), t.end());
    // Which worker gets which item depends on timing, so the lists are merged and sorted.
    // Comparing with 1 to 20000 then shows a lost item as well as a repeated one.
    std::sort(all.begin(), all.end());
    std::vector<int> expected(kItems);
    std::iota(expected.begin(), expected.end(), 1);
    EXPECT_EQ(all, expected);
}

TEST(WideStringHashTest, CaseAndFileMasks) {
    TWideStringHash set;
    set.Add(".JPG");
    set.Add(".jpg");
    EXPECT_TRUE(set.Exists(".jpg"));
    EXPECT_EQ(set.Count(), 1);
    EXPECT_EQ(set.GetString(0), ".JPG");

    struct Case {
        const char* mask;
        std::vector<QString> keys;
    };
    for (const Case& c : std::vector<Case>{{"jpg;.png;;tif", {".jpg", ".png", ".tif"}},
                                           {";", {}},
                                           {"", {}},
                                           {" jpg;*.gif", {". jpg", ".*.gif"}}}) {
        TWideStringHash s;
        // Splits at semicolons, skips empty parts and puts a dot before a part that lacks one.
        // Parts are not trimmed and wildcards get no special treatment, so "*.gif" becomes
        // ".*.gif".
        s.LoadFileMask(c.mask);
        std::vector<QString> keys;
        for (int i = 0; i < s.Count(); ++i) keys.push_back(s.GetString(i));
        EXPECT_EQ(keys, c.keys) << c.mask;
    }
}

TEST(StringObjectHashTest, OwnershipOnUpdateAddAndDestroy) {
    int deaths = 0;
    {
        TStringObjectHash<Tracked> h(true);
        h.Add("key", new Tracked(&deaths));
        Tracked* second = new Tracked(&deaths);
        h.Add("KEY", second);  // present: the old object stays, the new one is not taken
        EXPECT_NE(h.Get("key"), second);
        delete second;
        deaths = 0;
        Tracked* third = new Tracked(&deaths);
        h.Update("Key", third);  // frees the old object
        EXPECT_EQ(deaths, 1);
        EXPECT_EQ(h.Get("key"), third);
        // Replacing the value keeps the spelling under which the key was first added.
        EXPECT_EQ(h.GetKey(0), "key");
        // Update with an absent key adds it. Leaving the scope frees this object and third, which
        // takes deaths from 1 to 3.
        h.Update(QString::fromUtf8("\u00C9T\u00C9"), new Tracked(&deaths));
        EXPECT_TRUE(h.Exists(QString::fromUtf8("\u00E9t\u00E9")));
    }
    EXPECT_EQ(deaths, 3);

    // DestroyObjects frees even for a table that does not own, each object once.
    deaths = 0;
    TStringObjectHash<Tracked> borrowing;
    // Stored under two keys, so freeing entry by entry would delete it twice. The expected 2 is
    // one death for this object and one for the object of c.
    Tracked* shared = new Tracked(&deaths);
    borrowing.Add("a", shared);
    borrowing.Add("b", shared);
    borrowing.Add("c", new Tracked(&deaths));
    borrowing.DestroyObjects();
    EXPECT_EQ(deaths, 2);
    EXPECT_EQ(borrowing.Count(), 0);
}

TEST(IntegerPointerHashTest, DeleteClosesUp) {
    TIntegerPointerHash h;
    int values[3];
    for (int i = 0; i < 3; ++i) h.Add(i + 1, &values[i]);
    h.Add(2, nullptr);  // present: unchanged
    // The argument is a key, not an index: index 2 holds key 3, which has to stay. Key 3 then
    // moves down to index 1 together with its value.
    h.Delete(2);
    EXPECT_EQ(h.Count(), 2);
    EXPECT_EQ(h.GetKey(0), 1);
    EXPECT_EQ(h.GetKey(1), 3);
    EXPECT_EQ(h.GetValue(1), &values[2]);
    EXPECT_EQ(h.Get(2), nullptr);
    // Addresses of 64-bit objects are full keys.
    const intptr_t high = static_cast<intptr_t>(0x7fff00001234LL);
    h.Add(high, &values[0]);
    EXPECT_EQ(h.Get(high), &values[0]);
    // 0x1234 is what the high key would become if cut to 32 bits, so finding nothing here shows
    // that the upper half counts.
    EXPECT_EQ(h.Get(0x1234), nullptr);
}

} // namespace
} // namespace common
