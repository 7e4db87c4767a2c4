#pragma once
// Sorting and automatic grouping of the grouped list control. SortAll sorts the items of every
// group with the list's DoItemCompare hook (stable: items that compare equal keep their order).
// With AutoRegroup on, every sort first asks each item for its group key (DoAutoGroupGetKey, then
// DoItemGetGroupKey), moves it into the group of that key, creating missing groups through
// DoAutoSortGroupCreate, drops the groups left empty and orders the groups with DoGroupCompare.
#include <functional>

namespace app {

class TEasyGroup;
class TEasyListview;

class TEasySortManager {
public:
    explicit TEasySortManager(TEasyListview* owner) : owner_(owner) {}

    bool AutoRegroup() const { return autoRegroup_; }
    void SetAutoRegroup(bool value) { autoRegroup_ = value; }
    // The column whose captions the default comparison reads, and whose sort direction it follows.
    int SortColumn() const { return sortColumn_; }
    void SetSortColumn(int column) { sortColumn_ = column; }

    void SortAll();
    // Moves every item into the group of its key (as SortAll does with AutoRegroup on), without
    // sorting the items.
    void ReGroup();
    // Orders the groups (stable) by Compare (negative: A first) and renumbers them.
    void SortGroups(const std::function<int(const TEasyGroup* a, const TEasyGroup* b)>& compare);

private:
    TEasyListview* owner_;
    bool autoRegroup_ = false;
    int sortColumn_ = 0;
};

} // namespace app
