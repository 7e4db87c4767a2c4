/*
 * Orders items within their groups, and the groups themselves, by moving the owning pointers
 * inside the list's vectors. SortAll regroups first when asked to, then sorts each group. Every
 * operation renumbers through ReIndexItems, since positions have changed, and does so before
 * EndUpdate. The update pairs nest, so a sort that regroups still lays out once.
 */
#include "app/listview/easysort.h"

#include "app/listview/easylistview.h"

#include <algorithm>
#include <unordered_map>

namespace app {

void TEasySortManager::SortAll() {
    TEasyListview& list = *owner_;
    list.BeginUpdate();
    if (autoRegroup_) ReGroup();
    // A sort column outside the header's range gives null, and the comparison hook is called with
    // that null.
    TEasyColumn* column =
        sortColumn_ >= 0 && sortColumn_ < list.Header().ColumnCount() ? list.Header().Columns(sortColumn_) : nullptr;
    for (auto& group : list.groups_) {
        TEasyGroup* g = group.get();
        std::stable_sort(g->items_.begin(), g->items_.end(), [&](const auto& a, const auto& b) {
            return list.DoItemCompare(column, g, a.get(), b.get()) < 0;
        });
    }
    list.ReIndexItems();
    list.EndUpdate();
}

void TEasySortManager::ReGroup() {
    TEasyListview& list = *owner_;
    list.BeginUpdate();
    std::vector<std::unique_ptr<TEasyItem>> items;
    items.reserve(list.ItemCount());
    std::unordered_map<std::int64_t, TEasyGroup*> byKey;
    for (auto& group : list.groups_) {
        // When two groups share a key the first one wins; the later one receives no items and is
        // dropped below.
        byKey.try_emplace(group->key_, group.get());
        for (auto& item : group->items_) items.push_back(std::move(item));
        group->items_.clear();
    }
    // Keys first: the hooks may look at the item's present group.
    for (auto& item : items)
        item->sortKey_ = list.DoItemGetGroupKey(item.get(), sortColumn_, list.DoAutoGroupGetKey(item.get(), sortColumn_));
    for (auto& item : items) {
        // A key met for the first time inserts a null entry; the reference then stores the new
        // group, so later items with that key find it.
        TEasyGroup*& target = byKey[item->sortKey_];
        if (!target) {
            std::unique_ptr<TEasyGroup> created = list.DoAutoSortGroupCreate(item->sortKey_);
            if (!created) created = std::make_unique<TEasyGroupStored>();
            created->key_ = item->sortKey_;
            target = list.AddGroup(std::move(created));
        }
        item->group_ = target;
        target->items_.push_back(std::move(item));
    }
    // This also removes groups that had no items before the regrouping.
    std::erase_if(list.groups_, [](const auto& group) { return group->items_.empty(); });
    std::stable_sort(list.groups_.begin(), list.groups_.end(),
                     [&](const auto& a, const auto& b) { return list.DoGroupCompare(a.get(), b.get()) < 0; });
    list.ReIndexItems();
    list.EndUpdate();
}

void TEasySortManager::SortGroups(const std::function<int(const TEasyGroup* a, const TEasyGroup* b)>& compare) {
    TEasyListview& list = *owner_;
    list.BeginUpdate();
    std::stable_sort(list.groups_.begin(), list.groups_.end(),
                     [&](const auto& a, const auto& b) { return compare(a.get(), b.get()) < 0; });
    list.ReIndexItems();
    list.EndUpdate();
}

} // namespace app
