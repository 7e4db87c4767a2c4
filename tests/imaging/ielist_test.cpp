/*
 * Checks the two growable stores, a list of fixed-size records and a byte array, mainly by how
 * their capacity follows their size. The record list copies raw bytes in and out through untyped
 * pointers, doubles its room as it grows and gives it back on deletion. The byte array instead
 * keeps one block of spare room beyond its size whenever it reallocates.
 */
#include "imaging/container/ielist.h"
#include "imaging/container/iebytearray.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/rtl/exception.h"
#include "platform/rtl/streams.h"

using namespace imaging;

namespace {
struct Record {
    int32_t a, b, c;
};
// Copies the record out, so the result stays valid when a later call moves the list's storage.
Record Get(TIEList& list, int32_t idx) {
    Record r;
    std::memcpy(&r, list.GetItem(idx), sizeof r);
    return r;
}
} // namespace

TEST(RecordList, AddInsertDeleteAndCapacity) {
    TIERecordList list(sizeof(Record));
    const Record r0{1, 2, 3}, r1{4, 5, 6}, r2{7, 8, 9}, r3{10, 11, 12};
    EXPECT_EQ(list.Add(&r0), 0);
    EXPECT_EQ(list.Add(&r1), 1);
    EXPECT_EQ(list.Add(&r2), 2);
    EXPECT_TRUE(list.GetChanged().Contains(TIEListChange::ielItems));

    // Deletion cuts the capacity down to the new count, so the next insertion has to grow the list
    // again.
    list.Delete(1);
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.GetCapacity(), 2);
    EXPECT_EQ(Get(list, 0).a, 1);
    EXPECT_EQ(Get(list, 1).a, 7);
    list.Delete(5);  // outside: nothing
    list.Delete(-1);
    EXPECT_EQ(list.GetCount(), 2);

    list.Insert(5, &r3);  // beyond the end: appended
    EXPECT_EQ(list.GetCount(), 3);
    EXPECT_EQ(Get(list, 2).a, 10);
    // The order is now r1, r0, r2, r3.
    list.Insert(0, &r1);
    EXPECT_EQ(list.GetCount(), 4);
    EXPECT_EQ(list.GetCapacity(), 4);
    EXPECT_EQ(Get(list, 0).a, 4);
    EXPECT_EQ(Get(list, 1).a, 1);
    EXPECT_EQ(Get(list, 3).a, 10);

    // Growth takes the larger of twice the capacity and the count asked for: 5 turns 4 into 8,
    // while 20 exceeds 16 and is taken exactly.
    list.SetCount(5);
    EXPECT_EQ(list.GetCapacity(), 8);
    EXPECT_EQ(Get(list, 3).a, 10);  // kept across the move
    list.SetCount(20);
    EXPECT_EQ(list.GetCapacity(), 20);
    EXPECT_THROW(list.SetCount(-1), platform::EListError);

    list.SetItem(0, &r2);
    EXPECT_EQ(Get(list, 0).a, 7);
    list.SetItem(20, &r2);  // beyond the count: nothing

    // Clearing also resets the change flags, not just the items.
    list.Clear();
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetCapacity(), 0);
    EXPECT_TRUE(list.GetChanged().Empty());
}

TEST(RecordList, IndexOfComparesRawBytesAndAssignCopies) {
    TIERecordList list(sizeof(Record));
    Record a, b;
    std::memset(&a, 0x11, sizeof a);
    std::memset(&b, 0x22, sizeof b);
    a.a = b.a = 5;  // equal in the field the caller set, different in the others
    list.Add(&a);
    EXPECT_EQ(list.IndexOf(&a), 0);
    EXPECT_EQ(list.IndexOf(&b), -1);
    list.Add(&b);
    EXPECT_EQ(list.IndexOf(&b), 1);

    // The item size of 1 is deliberately wrong: Assign must take over the source's 12. A null
    // source leaves the copy as it was.
    TIERecordList copy(1);
    copy.Assign(&list);
    EXPECT_EQ(copy.GetItemSize(), static_cast<int32_t>(sizeof(Record)));
    EXPECT_EQ(copy.GetCount(), 2);
    EXPECT_EQ(copy.GetCapacity(), 2);
    EXPECT_EQ(copy.IndexOf(&b), 1);
    copy.Assign(nullptr);
    EXPECT_EQ(copy.GetCount(), 2);
}

TEST(RecordList, CurrentValueCallbacks) {
    int got = 0, set = 0;
    // The list passes the caller's pointer straight to the callbacks, without any item being
    // stored.
    TIEList list(4, [&](TIEList*, void* v) { got = *static_cast<int*>(v); }, [&](TIEList*, void* v) { set = *static_cast<int*>(v); });
    int value = 42;
    list.GetCurrentValue(&value);
    list.SetCurrentValue(&value);
    EXPECT_EQ(got, 42);
    EXPECT_EQ(set, 42);
    TIERecordList plain(4);  // no callbacks: nothing happens
    plain.GetCurrentValue(&value);
}

TEST(ByteArray, GrowsAndShrinksInBlocks) {
    TIEByteArray bytes(4096);
    EXPECT_EQ(bytes.GetSize(), 0);
    EXPECT_EQ(bytes.GetAllocated(), 4096);
    // Byte 4097 no longer fits, so the array reallocates to the new size plus one block: 4097 +
    // 4096 = 8193.
    for (int i = 0; i < 4097; ++i) bytes.AddByte(static_cast<uint8_t>(i));
    EXPECT_EQ(bytes.GetSize(), 4097);
    EXPECT_EQ(bytes.GetAllocated(), 8193);
    EXPECT_EQ(bytes.Data()[4096], static_cast<uint8_t>(4096));

    bytes.SetSize(8000);  // shrinking less than a block: only the size changes
    EXPECT_EQ(bytes.GetAllocated(), 8193);
    // Now more than a block is spare, so the room falls to 10 + 4096 = 4106 and the first ten
    // bytes survive.
    bytes.SetSize(10);
    EXPECT_EQ(bytes.GetAllocated(), 4106);
    EXPECT_EQ(bytes.Data()[9], 9);
    EXPECT_THROW(bytes.SetSize(-1), platform::EListError);

    bytes.Clear();
    EXPECT_EQ(bytes.GetSize(), 0);
    EXPECT_EQ(bytes.GetAllocated(), 4096);
}

TEST(ByteArray, AppendFromStreamTakesWhatTheStreamHas) {
    platform::TMemoryStream source(std::vector<uint8_t>{1, 2, 3, 4, 5});
    TIEByteArray bytes(2);
    bytes.AddByte(9);
    EXPECT_EQ(bytes.AppendFromStream(source, 3), 3);
    // Two bytes are left in the stream, and the allocation must follow those rather than the count
    // asked for.
    EXPECT_EQ(bytes.AppendFromStream(source, 1000000000), 2);  // a huge count from a damaged file
    EXPECT_EQ(bytes.GetSize(), 6);
    EXPECT_LT(bytes.GetAllocated(), 100);
    EXPECT_EQ(std::memcmp(bytes.Data(), (const uint8_t[]){9, 1, 2, 3, 4, 5}, 6), 0);
    // An exhausted stream and a negative count both append nothing and return 0 instead of
    // throwing.
    EXPECT_EQ(bytes.AppendFromStream(source, 4), 0);
    EXPECT_EQ(bytes.AppendFromStream(source, -4), 0);
}
