#pragma once
// Where groups and items of the grouped list control stand. A layout pass is one walk over the
// groups and their items (numbering the items shown); item cells are then computed from an item's
// number alone, so finding the cells in a rectangle, the item at a point or a neighbour for the
// keyboard costs nothing per item out of sight. The list lays out again only when something that
// moves cells changed (items, groups, style, cell size, viewport width, margins): never to scroll.
#include "app/listview/easytypes.h"

#include <QPoint>
#include <QRect>
#include <QSize>

#include <functional>
#include <vector>

namespace app {

class TEasyGroup;
class TEasyItem;
class TEasyListview;

class TEasyLayout {
public:
    explicit TEasyLayout(TEasyListview* owner) : owner_(owner) {}

    void Invalidate() { dirty_ = true; }
    bool Dirty() const { return dirty_; }
    // Lays out when something changed since the last pass.
    void Ensure();
    // How many passes ran so far.
    int Passes() const { return passes_; }

    QSize ContentSize() const { return contentSize_; }
    // The items shown, in display order.
    const std::vector<TEasyItem*>& DisplayItems() const { return display_; }
    // The groups laid out (visible, holding items shown or a collapsed band), in display order.
    const std::vector<TEasyGroup*>& Groups() const { return groups_; }

    // The item's cell (the whole row in the report view), empty when not shown.
    QRect CellRect(const TEasyItem* item) const;
    TEasyItem* ItemAt(QPoint content) const;
    TEasyGroup* GroupAt(QPoint content) const;
    // Calls Visit for each item whose cell meets Rect, in display order; Visit answers false to stop.
    void ForEachItemIn(const QRect& rect, const std::function<bool(TEasyItem*)>& visit) const;
    std::vector<TEasyItem*> ItemsIn(const QRect& rect) const;
    // The item a navigation key moves to from From (Qt::Key_Up, _Down, _Left, _Right, _Home,
    // _End, _PageUp, _PageDown; Page is the viewport height or width); From may be null.
    TEasyItem* Neighbour(const TEasyItem* from, int key, int page) const;
    // Display-order index of the cell at the given row and column of the item's group, clamped.
    int CellIndexAt(const TEasyGroup* group, int row, int column) const;

private:
    void LayOutVertical(int viewportWidth, QSize cell, bool rows);
    void LayOutFilmStrip(QSize cell);
    // Numbers the group's items shown; false when the group takes no room.
    bool NumberItems(TEasyGroup* group);
    // The group's top and bottom margins as laid out.
    std::pair<int, int> Margins(const TEasyGroup* group) const;
    int FirstGroupAt(const QRect& rect) const;
    std::pair<int, int> RowCol(const TEasyItem* item) const;

    TEasyListview* owner_;
    bool dirty_ = true;
    int passes_ = 0;
    bool horizontal_ = false;
    QSize cell_;
    QSize contentSize_;
    std::vector<TEasyItem*> display_;
    std::vector<TEasyGroup*> groups_;
};

} // namespace app
