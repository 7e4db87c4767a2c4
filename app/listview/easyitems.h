#pragma once
// The data of the grouped list control: items (data only: captions, a pointer for the owner and
// their states), the groups that hold them, and the columns of the report view. The list owns
// groups and columns; groups own their items. Geometry lives in the layout (easylayout.h).
#include "app/listview/easytypes.h"

#include <QRect>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace app {

class TEasyGroup;
class TEasyListview;

class TEasyItem {
public:
    TEasyItem() = default;
    TEasyItem(const TEasyItem&) = delete;
    TEasyItem& operator=(const TEasyItem&) = delete;

    TEasyListview* OwnerListview() const;
    TEasyGroup* OwnerGroup() const { return group_; }
    // Position in its group (renumbered by sorting and ReIndexItems).
    int Index() const { return index_; }
    // Position among the items shown, over all groups; -1 when hidden or in a collapsed group.
    int DisplayIndex() const;

    // The caption the list shows: asks the list's DoItemGetCaption hook, whose default answers
    // the stored caption.
    QString Caption() const { return Captions(0); }
    QString Captions(int column) const;
    QString StoredCaption(int column) const;
    void SetCaption(const QString& text) { SetCaptions(0, text); }
    void SetCaptions(int column, const QString& text);

    void* Data() const { return data_; }
    void SetData(void* data) { data_ = data; }

    // The columns shown as detail lines in the tile view; by default column 0 alone.
    int DetailCount() const { return details_.empty() ? 1 : int(details_.size()); }
    int Details(int line) const { return details_.empty() ? 0 : details_[line]; }
    void SetDetailCount(int count);
    void SetDetail(int line, int column);

    // State changes repaint the item and raise the list's events.
    bool Checked() const { return checked_; }
    void SetChecked(bool value);
    bool Selected() const { return selected_; }
    void SetSelected(bool value);
    bool Focused() const { return focused_; }
    void SetFocused(bool value);
    bool Hot() const { return hot_; }
    bool Visible() const { return visible_; }
    void SetVisible(bool value);

    // The cell in content coordinates (empty when not shown).
    QRect DisplayRect() const;
    // Repaints the item's cell.
    void Invalidate() const;
    void MakeVisible(TEasyMakeVisiblePos pos = emvAuto);

private:
    friend class TEasyGroup;
    friend class TEasyListview;
    friend class TEasyLayout;
    friend class TEasySortManager;
    friend class TEasySelectionManager;

    TEasyGroup* group_ = nullptr;
    void* data_ = nullptr;
    std::vector<QString> captions_;
    std::vector<int> details_;
    int index_ = 0;
    int displayIndex_ = -1;
    std::int64_t sortKey_ = 0;  // the group key while regrouping
    bool checked_ = false;
    bool selected_ = false;
    bool focused_ = false;
    bool hot_ = false;
    bool visible_ = true;
};

// A group of items. Captions come from the virtual Caption; TEasyGroupStored keeps one.
class TEasyGroup {
public:
    TEasyGroup() = default;
    virtual ~TEasyGroup() = default;
    TEasyGroup(const TEasyGroup&) = delete;
    TEasyGroup& operator=(const TEasyGroup&) = delete;

    TEasyListview* OwnerListview() const { return owner_; }
    int Index() const { return index_; }

    virtual QString Caption() const { return {}; }

    std::int64_t Key() const { return key_; }
    void SetKey(std::int64_t key) { key_ = key; }

    bool Expandable() const { return expandable_; }
    void SetExpandable(bool value);
    bool Expanded() const { return expanded_; }
    void SetExpanded(bool value);
    bool Visible() const { return visible_; }
    void SetVisible(bool value);

    // Changing a margin's fields takes effect at the next layout: call the list's
    // InvalidateLayout (groups set their margins in their constructors, before they join a list).
    TEasyMargin& MarginTop() { return marginTop_; }
    const TEasyMargin& MarginTop() const { return marginTop_; }
    TEasyMargin& MarginBottom() { return marginBottom_; }
    const TEasyMargin& MarginBottom() const { return marginBottom_; }

    int ItemCount() const { return int(items_.size()); }
    TEasyItem* Items(int index) const { return items_[index].get(); }
    // Items shown (visible ones) when the group is expanded.
    int VisibleCount() const { return visibleCount_; }

    // The whole group in content coordinates, as last laid out, and the part its items take.
    QRect DisplayRect() const;
    QRect ItemsRect() const;

private:
    friend class TEasyListview;
    friend class TEasyLayout;
    friend class TEasySortManager;
    friend class TEasyItem;

    TEasyListview* owner_ = nullptr;
    std::vector<std::unique_ptr<TEasyItem>> items_;
    std::int64_t key_ = 0;
    int index_ = 0;
    bool expandable_ = true;
    bool expanded_ = true;
    bool visible_ = true;
    TEasyMargin marginTop_;
    TEasyMargin marginBottom_{0, false};

    // Layout results (content coordinates).
    QRect rect_;
    QRect itemsRect_;
    int topMargin_ = 0;
    int columns_ = 1;
    int firstDisplay_ = 0;
    int visibleCount_ = 0;
};

// A group that stores its caption; the base of the owner's own group classes.
class TEasyGroupStored : public TEasyGroup {
public:
    QString Caption() const override { return caption_; }
    void SetCaption(const QString& text);

private:
    QString caption_;
};

// A column of the report view.
class TEasyColumn {
public:
    TEasyColumn() = default;
    virtual ~TEasyColumn() = default;
    TEasyColumn(const TEasyColumn&) = delete;
    TEasyColumn& operator=(const TEasyColumn&) = delete;

    TEasyListview* OwnerListview() const { return owner_; }
    int Index() const { return index_; }

    virtual QString Caption() const { return {}; }

    int Width() const { return width_; }
    void SetWidth(int value);
    bool Visible() const { return visible_; }
    void SetVisible(bool value);
    TEasySortDirection SortDirection() const { return sortDirection_; }
    void SetSortDirection(TEasySortDirection value) { sortDirection_ = value; }

    // Header states for painting: the mouse is over it, or it is held down on it.
    bool HotTracking() const { return hot_; }
    bool Clicking() const { return clicking_; }

    // Left and right edges in content coordinates (0 width when hidden).
    int Left() const { return left_; }
    int Right() const { return left_ + (visible_ ? width_ : 0); }
    // The column's header cell in header coordinates (scrolled with the content).
    QRect DisplayRect() const;

private:
    friend class TEasyListview;
    friend class TEasyLayout;
    friend class TEasyHeader;
    friend class TEasyHeaderBar;

    TEasyListview* owner_ = nullptr;
    int index_ = 0;
    int width_ = 100;
    int left_ = 0;
    bool visible_ = true;
    bool hot_ = false;
    bool clicking_ = false;
    TEasySortDirection sortDirection_ = esdNone;
};

class TEasyColumnStored : public TEasyColumn {
public:
    QString Caption() const override { return caption_; }
    void SetCaption(const QString& text);

private:
    QString caption_;
};

} // namespace app
