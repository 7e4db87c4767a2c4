#pragma once
// Selection, focus, checks and drag settings of the grouped list control. The states live in the
// items; this keeps the counts, the anchor of Shift ranges and the settings, and gathers the
// selection changes of one user action into one OnItemSelectionsChanged.
#include <Qt>

#include <vector>

namespace app {

class TEasyItem;
class TEasyListview;

class TEasySelectionManager {
public:
    explicit TEasySelectionManager(TEasyListview* owner) : owner_(owner) {}

    // Settings.
    bool MultiSelect = false;
    bool EnableDragSelect = false;  // a drag from empty space draws a rubber band
    bool RectSelect = false;        // Shift+click selects the rectangle from the anchor, not the run
    bool FullRowSelect = false;     // report view: the whole row hits and shows selected
    bool AlphaBlend = false;        // selection drawn translucent
    bool AlphaBlendSelRect = false;  // rubber band filled translucent
    Qt::MouseButtons MouseButton = Qt::LeftButton;  // buttons that select and start a rubber band

    int Count() const { return count_; }
    TEasyItem* First() const;
    TEasyItem* Next(TEasyItem* item) const;
    // The selected items in item order (group by group).
    std::vector<TEasyItem*> SelectedToArray() const;

    TEasyItem* FocusedItem() const { return focused_; }
    void SetFocusedItem(TEasyItem* item);
    TEasyItem* Anchor() const { return anchor_; }
    void SetAnchor(TEasyItem* item) { anchor_ = item; }

    void SelectAll();
    void ClearAll();
    // Select exactly the items from the anchor to Item in display order (or the rectangle, with
    // RectSelect); with Keep the other selected items stay.
    void SelectRange(TEasyItem* from, TEasyItem* to, bool keep);
    void SelectOnly(TEasyItem* item);

    // Selection changes between Begin and End raise one OnItemSelectionsChanged at the end.
    void BeginChange() { ++changeDepth_; }
    void EndChange();

private:
    friend class TEasyItem;
    friend class TEasyListview;
    void ItemSelectionChanged(bool selected);
    void Forget(TEasyItem* item);  // the item is about to be freed

    TEasyListview* owner_;
    TEasyItem* focused_ = nullptr;
    TEasyItem* anchor_ = nullptr;
    int count_ = 0;
    int changeDepth_ = 0;
    bool changed_ = false;
};

class TEasyCheckManager {
public:
    explicit TEasyCheckManager(TEasyListview* owner) : owner_(owner) {}
    int Count() const { return count_; }
    // The checked items in item order.
    std::vector<TEasyItem*> CheckedToArray() const;
    void CheckAll(bool checked);

private:
    friend class TEasyItem;
    friend class TEasyListview;
    TEasyListview* owner_;
    int count_ = 0;
};

// Dragging items out of the list: a press on an item with one of MouseButton and a move beyond
// the platform's drag distance raises OnItemDragStart; the owner builds the drag.
struct TEasyDragManager {
    bool Enabled = false;
    Qt::MouseButtons MouseButton = Qt::LeftButton;
};

} // namespace app
