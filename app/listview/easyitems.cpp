/*
 * Ties items, groups and columns to the list that owns them. Setters that move cells invalidate
 * the list's layout, those that only change looks ask for a repaint, and the geometry getters here
 * run EnsureLayout first so that they answer current positions. An item finds its list through its
 * group; without one it just keeps its own state. Once there is a list, selection and focus
 * changes go through its selection manager.
 */
#include "app/listview/easyitems.h"

#include "app/listview/easylistview.h"

namespace app {

// --- TEasyItem -------------------------------------------------------------------------------------

TEasyListview* TEasyItem::OwnerListview() const { return group_ ? group_->owner_ : nullptr; }

int TEasyItem::DisplayIndex() const {
    // The number is assigned by the layout pass, so a pending pass has to run before it is read.
    if (auto* list = OwnerListview()) list->EnsureLayout();
    return displayIndex_;
}

QString TEasyItem::Captions(int column) const {
    if (auto* list = OwnerListview()) return list->DoItemGetCaption(this, column);
    return StoredCaption(column);
}

QString TEasyItem::StoredCaption(int column) const {
    return column >= 0 && column < int(captions_.size()) ? captions_[column] : QString();
}

void TEasyItem::SetCaptions(int column, const QString& text) {
    if (column < 0) return;
    // Columns skipped over get empty captions.
    if (column >= int(captions_.size())) captions_.resize(column + 1);
    captions_[column] = text;
    Invalidate();
}

void TEasyItem::SetDetailCount(int count) {
    const int old = DetailCount();
    details_.resize(std::max(count, 0));
    for (int i = old; i < count; ++i) details_[i] = i;
    if (auto* list = OwnerListview()) list->InvalidateLayout();
}

void TEasyItem::SetDetail(int line, int column) {
    if (line < 0) return;
    if (line >= int(details_.size())) SetDetailCount(line + 1);
    details_[line] = column;
    Invalidate();
}

void TEasyItem::SetChecked(bool value) {
    if (checked_ == value) return;
    checked_ = value;
    if (auto* list = OwnerListview()) list->ItemCheckChanged(this);
}

void TEasyItem::SetSelected(bool value) {
    if (selected_ == value) return;
    auto* list = OwnerListview();
    if (!list) {
        selected_ = value;
        return;
    }
    auto& selection = list->selection_;
    selection.BeginChange();
    // Cleared before this item's flag is set, so that clearing the others cannot take this item
    // along.
    if (value && !selection.MultiSelect) selection.ClearAll();  // one selected item at most
    selected_ = value;
    selection.ItemSelectionChanged(value);
    list->InvalidateItem(this);
    selection.EndChange();
}

void TEasyItem::SetFocused(bool value) {
    if (focused_ == value) return;
    // With a list, the flag is not written here: the selection manager gets the new focused item,
    // or null when this one gives up the focus.
    if (auto* list = OwnerListview())
        list->selection_.SetFocusedItem(value ? this : nullptr);
    else
        focused_ = value;
}

void TEasyItem::SetVisible(bool value) {
    if (visible_ == value) return;
    visible_ = value;
    if (auto* list = OwnerListview()) list->InvalidateLayout();
}

QRect TEasyItem::DisplayRect() const {
    auto* list = OwnerListview();
    if (!list) return {};
    list->EnsureLayout();
    return list->layout_.CellRect(this);
}

void TEasyItem::Invalidate() const {
    if (auto* list = OwnerListview()) list->InvalidateItem(this);
}

void TEasyItem::MakeVisible(TEasyMakeVisiblePos pos) {
    if (auto* list = OwnerListview()) list->ScrollIntoView(this, pos);
}

// --- TEasyGroup ------------------------------------------------------------------------------------

void TEasyGroup::SetExpandable(bool value) {
    if (expandable_ == value) return;
    expandable_ = value;
    if (owner_) owner_->InvalidateLayout();
}

void TEasyGroup::SetExpanded(bool value) {
    if (expanded_ == value) return;
    expanded_ = value;
    if (owner_) owner_->InvalidateLayout();
}

void TEasyGroup::SetVisible(bool value) {
    if (visible_ == value) return;
    visible_ = value;
    if (owner_) owner_->InvalidateLayout();
}

QRect TEasyGroup::DisplayRect() const {
    if (owner_) owner_->EnsureLayout();
    return rect_;
}

QRect TEasyGroup::ItemsRect() const {
    if (owner_) owner_->EnsureLayout();
    return itemsRect_;
}

void TEasyGroupStored::SetCaption(const QString& text) {
    caption_ = text;
    // Captions play no part in the layout, so a repaint is enough.
    if (auto* list = OwnerListview()) list->viewport()->update();
}

// --- TEasyColumn -----------------------------------------------------------------------------------

void TEasyColumn::SetWidth(int value) {
    value = std::max(value, 0);
    if (width_ == value) return;
    width_ = value;
    if (owner_) owner_->InvalidateLayout();
}

void TEasyColumn::SetVisible(bool value) {
    if (visible_ == value) return;
    visible_ = value;
    if (owner_) owner_->InvalidateLayout();
}

QRect TEasyColumn::DisplayRect() const {
    if (!owner_) return {};
    owner_->EnsureLayout();
    // Content position less the scroll offset: a left edge of 300 scrolled by 120 stands at 180. A
    // hidden column answers width 0.
    return {left_ - owner_->Scrollbars().OffsetX(), 0, visible_ ? width_ : 0, owner_->Header().Height()};
}

void TEasyColumnStored::SetCaption(const QString& text) {
    caption_ = text;
    if (auto* list = OwnerListview(); list && list->headerBar_) list->headerBar_->update();
}

} // namespace app
