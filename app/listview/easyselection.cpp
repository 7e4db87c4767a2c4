/*
 * Keeps the selected, focused and checked states held by the items in step with the counts and
 * pointers held by the managers. Operations on the whole list walk it group by group and go
 * through the setters of the items. ItemSelectionChanged adjusts the count, and the event waits
 * until the outermost BeginChange is matched by EndChange. Forget has to run before an item is
 * freed, because focused_ and anchor_ are plain pointers.
 */
#include "app/listview/easyselection.h"

#include "app/listview/easylistview.h"

#include <algorithm>

namespace app {

namespace {

template <typename Visit>
void ForAllItems(const TEasyListview* list, Visit visit) {
    for (int g = 0; g < list->GroupCount(); ++g) {
        const TEasyGroup* group = list->Groups(g);
        for (int i = 0; i < group->ItemCount(); ++i) visit(group->Items(i));
    }
}

// State points to a getter of TEasyItem, so one walk serves both the selected and the checked
// items.
std::vector<TEasyItem*> ItemsWhere(const TEasyListview* list, bool (TEasyItem::*state)() const) {
    std::vector<TEasyItem*> items;
    ForAllItems(list, [&](TEasyItem* item) {
        if ((item->*state)()) items.push_back(item);
    });
    return items;
}

} // namespace

TEasyItem* TEasySelectionManager::First() const {
    if (count_ == 0) return nullptr;
    for (TEasyItem* item = owner_->ItemCount() ? owner_->Items(0) : nullptr; item; item = owner_->NextItem(item))
        if (item->Selected()) return item;
    return nullptr;
}

TEasyItem* TEasySelectionManager::Next(TEasyItem* item) const {
    for (item = owner_->NextItem(item); item; item = owner_->NextItem(item))
        if (item->Selected()) return item;
    return nullptr;
}

std::vector<TEasyItem*> TEasySelectionManager::SelectedToArray() const {
    if (count_ == 0) return {};
    return ItemsWhere(owner_, &TEasyItem::Selected);
}

void TEasySelectionManager::SetFocusedItem(TEasyItem* item) {
    if (item == focused_) return;
    if (TEasyItem* old = focused_) {
        old->focused_ = false;
        owner_->InvalidateItem(old);
    }
    focused_ = item;
    if (item) {
        item->focused_ = true;
        owner_->InvalidateItem(item);
    }
    // focused_ already holds the new item here, so a handler that asks for FocusedItem gets the
    // new answer, null included.
    owner_->ItemFocusChanged(item);
}

void TEasySelectionManager::SelectAll() {
    BeginChange();
    // Without MultiSelect nothing is selected; with it, hidden items keep the state they had.
    if (MultiSelect)
        ForAllItems(owner_, [](TEasyItem* item) {
            if (item->Visible()) item->SetSelected(true);
        });
    EndChange();
}

void TEasySelectionManager::ClearAll() {
    if (count_ == 0) return;
    BeginChange();
    ForAllItems(owner_, [](TEasyItem* item) { item->SetSelected(false); });
    EndChange();
}

void TEasySelectionManager::SelectRange(TEasyItem* from, TEasyItem* to, bool keep) {
    if (!to) return;
    if (!from || !MultiSelect) {
        if (!keep) ClearAll();
        to->SetSelected(true);
        return;
    }
    owner_->EnsureLayout();
    const TEasyLayout& layout = owner_->Layout();
    std::vector<TEasyItem*> range;
    if (RectSelect) {
        // The united rectangle spans both cells, so the range may also run up or left from the
        // anchor.
        range = layout.ItemsIn(layout.CellRect(from).united(layout.CellRect(to)));
    } else if (from->displayIndex_ >= 0 && to->displayIndex_ >= 0) {
        const auto& shown = layout.DisplayItems();
        // Either end may come first: from 7 to 3 gives lo 3 and hi 7, and the + 1 below takes in
        // both ends, five items.
        const auto [lo, hi] = std::minmax(from->displayIndex_, to->displayIndex_);
        range.assign(shown.begin() + lo, shown.begin() + hi + 1);
    } else {
        range = {to};
    }
    BeginChange();
    if (!keep) ClearAll();
    for (TEasyItem* item : range) item->SetSelected(true);
    EndChange();
}

void TEasySelectionManager::SelectOnly(TEasyItem* item) {
    BeginChange();
    ClearAll();
    if (item) item->SetSelected(true);
    EndChange();
}

void TEasySelectionManager::EndChange() {
    if (--changeDepth_ > 0 || !changed_) return;
    // Reset before the handler runs, so a selection change made by the handler counts as a new one
    // and raises its own event.
    changed_ = false;
    if (owner_->OnItemSelectionsChanged) owner_->OnItemSelectionsChanged();
}

void TEasySelectionManager::ItemSelectionChanged(bool selected) {
    count_ += selected ? 1 : -1;
    changed_ = true;
    // Outside any Begin/End pair the change makes its own, which raises the event at once.
    if (changeDepth_ == 0) {
        BeginChange();
        EndChange();
    }
}

void TEasySelectionManager::Forget(TEasyItem* item) {
    if (anchor_ == item) anchor_ = nullptr;
    if (focused_ == item) {
        focused_ = nullptr;
        owner_->ItemFocusChanged(nullptr);
    }
    // The count must drop with the flag; inside an open pair the event still waits for the last
    // EndChange.
    if (item->selected_) {
        item->selected_ = false;
        ItemSelectionChanged(false);
    }
}

std::vector<TEasyItem*> TEasyCheckManager::CheckedToArray() const {
    if (count_ == 0) return {};
    return ItemsWhere(owner_, &TEasyItem::Checked);
}

void TEasyCheckManager::CheckAll(bool checked) {
    ForAllItems(owner_, [checked](TEasyItem* item) { item->SetChecked(checked); });
}

} // namespace app
