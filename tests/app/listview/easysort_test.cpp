// Sorting and automatic grouping of the list control, with the subclass hooks in charge.
#include "easyfixture.h"

#include <gtest/gtest.h>

#include <map>

using namespace app;
using easytest::AddGroup;
using easytest::Captions;

namespace {

// The margin of 64 is a marker: the regrouping test reads it back from a group the list asked for,
// which shows that the object returned by DoAutoSortGroupCreate is the one placed in the list.
class KeyedGroup : public TEasyGroupStored {
public:
    KeyedGroup() { MarginTop().Size = 64; }
};

// Items carry a number in Data: the sort key, and the group key is its tens.
class NumberList : public TEasyListview {
public:
    // Data holds the number itself, cast to a pointer, and must not be dereferenced. Going through
    // intptr_t keeps the sign, so -14 comes back as -14.
    static int Value(const TEasyItem* item) { return int(reinterpret_cast<std::intptr_t>(item->Data())); }
    TEasyItem* Add(const QString& caption, int value) {
        TEasyItem* item = AddItem(reinterpret_cast<void*>(std::intptr_t(value)));
        item->SetCaption(caption);
        return item;
    }
    // Zero means a tie, which leaves the order to the list's sort. The plain subtraction relies on
    // the small values used here, whose difference fits in an int.
    int DoItemCompare(TEasyColumn*, TEasyGroup*, TEasyItem* a, TEasyItem* b) override {
        return Value(a) - Value(b);
    }
    // Integer division truncates toward zero: 25 gives 2 and 3 gives 0, but -14 gives -1.
    // DoItemGetGroupKey below replaces that -1 with 0, so -14 shares a group with 1 and 3.
    std::int64_t DoAutoGroupGetKey(TEasyItem* item, int) override { return Value(item) / 10; }
    std::int64_t DoItemGetGroupKey(TEasyItem* item, int column, std::int64_t key) override {
        // Negative numbers join group 0 whatever their proposed key.
        return Value(item) < 0 ? 0 : TEasyListview::DoItemGetGroupKey(item, column, key);
    }
    // Ownership of the new group passes to the caller. The key is only logged here and not set on
    // the group, yet the test reads keys 1 and 0 back, so the list has to assign them.
    std::unique_ptr<TEasyGroup> DoAutoSortGroupCreate(std::int64_t key) override {
        created.push_back(key);
        return std::make_unique<KeyedGroup>();
    }
    int DoGroupCompare(const TEasyGroup* a, const TEasyGroup* b) override {
        return int(b->Key() - a->Key());  // highest key first
    }
    // Logs the number and not the pointer, because the item is about to go away. Data must still
    // be readable when the hook runs.
    void DoItemFreeing(TEasyItem* item) override { freed.push_back(Value(item)); }

    std::vector<std::int64_t> created;
    std::vector<int> freed;
};

// Writes each group as its key, a colon and its captions, with a bar between groups. An empty
// group still shows up, as in "7: ", so the tests can tell an empty group from a removed one.
std::string GroupsText(const TEasyListview& list) {
    std::string text;
    for (int g = 0; g < list.GroupCount(); ++g) {
        const TEasyGroup* group = list.Groups(g);
        std::vector<TEasyItem*> items;
        for (int i = 0; i < group->ItemCount(); ++i) items.push_back(group->Items(i));
        text += (g ? " | " : "") + std::to_string(group->Key()) + ": " + Captions(items);
    }
    return text;
}

// Three items share the value 1 and are added with others in between, so only a stable sort yields
// a1 a2 a3.
TEST(EasySort, SortAllUsesTheHookAndKeepsEqualItemsInOrder) {
    NumberList list;
    for (auto [caption, value] : std::vector<std::pair<const char*, int>>{
             {"c", 3}, {"a1", 1}, {"b", 2}, {"a2", 1}, {"z", 0}, {"a3", 1}})
        list.Add(caption, value);
    list.Sort().SortAll();
    EXPECT_EQ(GroupsText(list), "0: z a1 a2 a3 b c");
    // Items are renumbered to their new places.
    for (int i = 0; i < list.ItemCount(); ++i) EXPECT_EQ(list.Items(i)->Index(), i);
    EXPECT_EQ(list.Items(0)->DisplayIndex(), 0);
    EXPECT_EQ(list.Items(5)->Caption(), "c");
}

TEST(EasySort, DefaultComparisonReadsTheSortColumnIgnoringCase) {
    TEasyListview list;
    TEasyColumn* name = list.Header().AddColumn("Name", 100);
    list.Header().AddColumn("Type", 100);
    for (const char* caption : {"beta", "Alpha", "gamma", "alpha2"}) {
        TEasyItem* item = list.AddItem();
        item->SetCaption(caption);
        // Only gamma gets "1" in the second column. The other three tie on "2", so the last check
        // looks at the first place alone.
        item->SetCaptions(1, caption[0] == 'g' ? "1" : "2");
    }
    list.Sort().SortAll();
    EXPECT_EQ(Captions({list.Items(0), list.Items(1), list.Items(2), list.Items(3)}), "Alpha alpha2 beta gamma");
    name->SetSortDirection(esdDescending);
    list.Sort().SortAll();
    EXPECT_EQ(Captions({list.Items(0), list.Items(1), list.Items(2), list.Items(3)}), "gamma beta alpha2 Alpha");
    // The descending direction was set on the Name column only. Were it applied to this column
    // too, the items with "2" would come before gamma.
    list.Sort().SetSortColumn(1);
    list.Sort().SortAll();
    EXPECT_EQ(list.Items(0)->Caption(), "gamma");
}

TEST(EasySort, AutoRegroupMovesItemsIntoTheGroupsOfTheirKeys) {
    NumberList list;
    KeyedGroup* existing = static_cast<KeyedGroup*>(list.AddGroup(std::make_unique<KeyedGroup>()));
    existing->SetKey(2);
    AddGroup(list, 7, "empty after regrouping");
    // Every item starts in the first group, whatever its key, so regrouping has to move four of
    // the six: only 25 and 21 belong to key 2.
    for (auto [caption, value] : std::vector<std::pair<const char*, int>>{
             {"n25", 25}, {"n3", 3}, {"n21", 21}, {"neg", -14}, {"n14", 14}, {"n1", 1}})
        list.AddItem(list.Groups(0), reinterpret_cast<void*>(std::intptr_t(value)))->SetCaption(caption);

    // Off: sorting stays inside the groups.
    list.Sort().SortAll();
    EXPECT_EQ(GroupsText(list), "2: neg n1 n3 n14 n21 n25 | 7: ");

    list.Sort().SetAutoRegroup(true);
    list.Sort().SortAll();
    // Group 2 is reused; 1 and 0 are created by the hook; the empty group 7 is gone; the
    // groups stand in the hook's order and each is sorted.
    EXPECT_EQ(GroupsText(list), "2: n21 n25 | 1: n14 | 0: neg n1 n3");
    // The order 0, 1 matches the items as the previous sort left them: neg with key 0 stands ahead
    // of n14 with key 1. Key 2 is absent because its group already existed.
    EXPECT_EQ(list.created, (std::vector<std::int64_t>{0, 1}));
    // Reuse means the same object, so a pointer to a group that keeps items stays valid across a
    // regroup.
    EXPECT_EQ(list.Groups(0), existing);
    EXPECT_EQ(list.Groups(1)->MarginTop().Size, 64);
    // Moving items must keep both directions in step: the group's list of items and each item's
    // owner, besides the group's own index.
    for (int g = 0; g < list.GroupCount(); ++g) {
        EXPECT_EQ(list.Groups(g)->Index(), g);
        for (int i = 0; i < list.Groups(g)->ItemCount(); ++i) EXPECT_EQ(list.Groups(g)->Items(i)->OwnerGroup(), list.Groups(g));
    }
    // Item order follows the groups.
    EXPECT_EQ(Captions({list.Items(0), list.Items(2), list.Items(5)}), "n21 n14 n3");

    // A changed key moves its item at the next sort; no group is made twice.
    list.Groups(2)->Items(0)->SetData(reinterpret_cast<void*>(std::intptr_t(15)));
    // The item captioned neg now holds 15, so its key is 1 and it sorts after n14. The log is not
    // cleared between sorts, so a size of 2 covers both regroups.
    list.Sort().SortAll();
    EXPECT_EQ(GroupsText(list), "2: n21 n25 | 1: n14 neg | 0: n1 n3");
    EXPECT_EQ(list.created.size(), 2u);
}

TEST(EasySort, SortGroupsOrdersByTheComparatorStably) {
    TEasyListview list;
    for (std::int64_t key : {3, 1, 4, 1, 5}) AddGroup(list, key, QString::number(key))->SetCaption(QString("k%1").arg(key));
    // Two groups have key 1. Renaming the later one makes them distinguishable, so the expected
    // text can show that the tie kept its order.
    static_cast<TEasyGroupStored*>(list.Groups(3))->SetCaption("second 1");
    list.Sort().SortGroups([](const TEasyGroup* a, const TEasyGroup* b) { return int(a->Key() - b->Key()); });
    std::string order;
    for (int g = 0; g < list.GroupCount(); ++g) order += list.Groups(g)->Caption().toStdString() + ";";
    EXPECT_EQ(order, "k1;second 1;k3;k4;k5;");
    EXPECT_EQ(list.Groups(4)->Index(), 4);
}

TEST(EasySort, FreeingHandsEveryItemToTheHookOnce) {
    NumberList list;
    for (int i = 0; i < 4; ++i) list.Add(QString::number(i), i);
    list.Selection().MultiSelect = true;
    // Selected, checked and focused states go to three different items, so the removals below have
    // to clear each kind of record.
    list.Items(1)->SetSelected(true);
    list.Items(2)->SetChecked(true);
    list.Items(3)->SetFocused(true);
    list.DeleteItem(list.Items(1));
    EXPECT_EQ(list.freed, std::vector<int>{1});
    EXPECT_EQ(list.Selection().Count(), 0);
    // The former item 3 has moved up to place 2 and must carry the new index.
    EXPECT_EQ(list.Items(2)->Index(), 2);
    list.ClearItems();
    // The log keeps the 1 from the single deletion, followed by the three remaining items in list
    // order. A second 1 would mean an item was handed over twice.
    EXPECT_EQ(list.freed, (std::vector<int>{1, 0, 2, 3}));
    EXPECT_EQ(list.ItemCount(), 0);
    EXPECT_EQ(list.CheckManager().Count(), 0);
    EXPECT_EQ(list.Selection().FocusedItem(), nullptr);
}

} // namespace
