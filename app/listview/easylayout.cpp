/*
 * Places the groups and items of the list. When the layout is dirty, Ensure walks the groups once,
 * numbers the shown items into display_ and gives each group a rectangle, stacked downwards or, in
 * the film strip, side by side. The queries compute from these results: a cell from the item's
 * number within its group, an item from a point by a search over groups_ and a division by the
 * cell size. They do not lay out by themselves, so Ensure has to run after a change before they
 * are called.
 */
#include "app/listview/easylayout.h"

#include "app/listview/easylistview.h"

#include <algorithm>

namespace app {

namespace {

// Items shown by a laid-out group: none while it is collapsed.
int Shown(int visibleCount, bool expanded) { return expanded ? visibleCount : 0; }

} // namespace

void TEasyLayout::Ensure() {
    if (!dirty_) return;
    // Reset before the work starts, so a nested call during the pass returns at once.
    dirty_ = false;
    ++passes_;
    display_.clear();
    groups_.clear();
    const TEasyListStyle style = owner_->view_;
    const int viewportWidth = std::max(owner_->viewport()->width(), 1);
    cell_ = owner_->CellSize();
    // Runs in every style, which keeps the columns' left edges current, though only the row styles
    // use the sum.
    const int columnsWidth = owner_->header_.PositionColumns();
    horizontal_ = style == elsFilmStrip;
    if (horizontal_) {
        LayOutFilmStrip(cell_);
        return;
    }
    const bool rows = style == elsReport || style == elsGrid;
    // A row spans all visible columns. With none it takes the viewport width, which is at least 1,
    // so later divisions by the cell width hold.
    if (rows) cell_.setWidth(columnsWidth > 0 ? columnsWidth : viewportWidth);
    LayOutVertical(viewportWidth, cell_, rows);
}

// A group's shown items stand next to each other in display_ from firstDisplay_ on, which is what
// lets the queries convert by plain addition. A collapsed group still counts its visible items, so
// it answers true and keeps its band, but adds nothing to display_. The rectangles are reset first
// so that a group left out keeps no old position.
bool TEasyLayout::NumberItems(TEasyGroup* g) {
    g->rect_ = g->itemsRect_ = QRect();
    g->firstDisplay_ = int(display_.size());
    g->visibleCount_ = 0;
    const bool shown = g->visible_ && g->expanded_;
    for (auto& item : g->items_) {
        item->displayIndex_ = -1;
        if (!item->visible_) continue;
        ++g->visibleCount_;
        if (shown) {
            item->displayIndex_ = int(display_.size());
            display_.push_back(item.get());
        }
    }
    return g->visible_ && g->visibleCount_ > 0;
}

std::pair<int, int> TEasyLayout::Margins(const TEasyGroup* g) const {
    const bool margins = owner_->showGroupMargins_;
    return {margins && g->marginTop_.Visible ? g->marginTop_.Size : 0,
            margins && g->marginBottom_.Visible ? g->marginBottom_.Size : 0};
}

void TEasyLayout::LayOutVertical(int viewportWidth, QSize cell, bool rows) {
    // A viewport of 500 with cells 120 wide gives 4 columns. One of 100 still gives 1 column, and
    // the content width becomes 120.
    const int columns = rows ? 1 : std::max(1, viewportWidth / cell.width());
    const int width = rows ? cell.width() : std::max(viewportWidth, cell.width());
    int y = 0;
    for (auto& owned : owner_->groups_) {
        TEasyGroup* g = owned.get();
        g->columns_ = columns;
        if (!NumberItems(g)) continue;
        const auto [top, bottom] = Margins(g);
        const int n = Shown(g->visibleCount_, g->expanded_);
        // Rounds up: 10 items in 4 columns take (10 + 3) / 4 = 3 rows. A collapsed group has 0
        // rows and is only as high as its margins.
        const int rowCount = (n + columns - 1) / columns;
        g->topMargin_ = top;
        g->itemsRect_ = QRect(0, y + top, columns * cell.width(), rowCount * cell.height());
        g->rect_ = QRect(0, y, width, top + rowCount * cell.height() + bottom);
        y += g->rect_.height();
        groups_.push_back(g);
    }
    contentSize_ = QSize(width, y);
}

void TEasyLayout::LayOutFilmStrip(QSize cell) {
    int x = 0;
    int height = 0;
    for (auto& owned : owner_->groups_) {
        TEasyGroup* g = owned.get();
        if (!NumberItems(g)) continue;
        const auto [top, bottom] = Margins(g);
        const int n = Shown(g->visibleCount_, g->expanded_);
        // At least 1 even when collapsed, because the column count is used as a divisor.
        g->columns_ = std::max(n, 1);
        g->topMargin_ = top;
        g->itemsRect_ = QRect(x, top, n * cell.width(), n ? cell.height() : 0);
        // A collapsed group keeps the room of one cell, so its band still has a width.
        const int width = std::max(n, 1) * cell.width();
        g->rect_ = QRect(x, 0, width, top + cell.height() + bottom);
        x += width;
        height = std::max(height, g->rect_.height());
        groups_.push_back(g);
    }
    contentSize_ = QSize(x, height);
}

std::pair<int, int> TEasyLayout::RowCol(const TEasyItem* item) const {
    const TEasyGroup* g = item->group_;
    // Valid only for an item that is shown. With firstDisplay_ 20, 4 columns and display index 26,
    // the local number is 6: row 1, column 2.
    const int local = item->displayIndex_ - g->firstDisplay_;
    return {local / g->columns_, local % g->columns_};
}

QRect TEasyLayout::CellRect(const TEasyItem* item) const {
    if (!item || item->displayIndex_ < 0 || !item->group_) return {};
    const auto [row, col] = RowCol(item);
    const QRect& items = item->group_->itemsRect_;
    return QRect(items.x() + col * cell_.width(), items.y() + row * cell_.height(), cell_.width(), cell_.height());
}

int TEasyLayout::FirstGroupAt(const QRect& rect) const {
    // Groups stand in increasing order along the flow: the first one that ends at or after the
    // rectangle's start.
    const auto it = std::partition_point(groups_.begin(), groups_.end(), [&](const TEasyGroup* g) {
        // QRect's right and bottom are the last pixel inside, so for a rectangle starting at 200 a
        // group ending at 199 is passed over.
        return horizontal_ ? g->rect_.right() < rect.left() : g->rect_.bottom() < rect.top();
    });
    return int(it - groups_.begin());
}

TEasyGroup* TEasyLayout::GroupAt(QPoint content) const {
    const int i = FirstGroupAt(QRect(content, QSize(1, 1)));
    if (i >= int(groups_.size())) return nullptr;
    // The search looks along the flow only; this also rejects points beside the group.
    return groups_[i]->rect_.contains(content) ? groups_[i] : nullptr;
}

TEasyItem* TEasyLayout::ItemAt(QPoint content) const {
    const TEasyGroup* g = GroupAt(content);
    if (!g || !g->itemsRect_.contains(content)) return nullptr;
    const int col = (content.x() - g->itemsRect_.x()) / cell_.width();
    const int row = (content.y() - g->itemsRect_.y()) / cell_.height();
    if (col >= g->columns_) return nullptr;
    const int local = row * g->columns_ + col;
    // The last row may be part filled: 10 items in 4 columns leave local numbers 10 and 11 without
    // an item.
    if (local >= Shown(g->visibleCount_, g->expanded_)) return nullptr;
    return display_[g->firstDisplay_ + local];
}

void TEasyLayout::ForEachItemIn(const QRect& rect, const std::function<bool(TEasyItem*)>& visit) const {
    if (rect.isEmpty()) return;
    for (int i = FirstGroupAt(rect); i < int(groups_.size()); ++i) {
        const TEasyGroup* g = groups_[i];
        // Groups are in flow order, so no later one can meet the rectangle either.
        if (horizontal_ ? g->rect_.left() > rect.right() : g->rect_.top() > rect.bottom()) break;
        const QRect meet = g->itemsRect_.intersected(rect);
        // Reached by collapsed groups and where only a margin meets the rectangle; later groups
        // may still hold items.
        if (meet.isEmpty()) continue;
        const QRect& items = g->itemsRect_;
        const int c0 = (meet.left() - items.x()) / cell_.width();
        const int c1 = std::min((meet.right() - items.x()) / cell_.width(), g->columns_ - 1);
        const int r0 = (meet.top() - items.y()) / cell_.height();
        const int r1 = (meet.bottom() - items.y()) / cell_.height();
        const int n = Shown(g->visibleCount_, g->expanded_);
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c) {
                const int local = r * g->columns_ + c;
                // Past the last item of a part filled row.
                if (local >= n) break;
                if (!visit(display_[g->firstDisplay_ + local])) return;
            }
    }
}

std::vector<TEasyItem*> TEasyLayout::ItemsIn(const QRect& rect) const {
    std::vector<TEasyItem*> items;
    ForEachItemIn(rect, [&](TEasyItem* item) {
        items.push_back(item);
        return true;
    });
    return items;
}

int TEasyLayout::CellIndexAt(const TEasyGroup* group, int row, int column) const {
    const int n = Shown(group->visibleCount_, group->expanded_);
    // The group must show at least one item, or the upper bound would fall below 0. With 10 items
    // in 4 columns, row 2 and column 3 give 11, clamped to 9, the last item.
    const int local = std::clamp(row * group->columns_ + std::min(column, group->columns_ - 1), 0, n - 1);
    return group->firstDisplay_ + local;
}

TEasyItem* TEasyLayout::Neighbour(const TEasyItem* from, int key, int page) const {
    if (display_.empty()) return nullptr;
    if (key == Qt::Key_Home) return display_.front();
    if (key == Qt::Key_End) return display_.back();
    // With no shown item to start from, every other key goes to the first one.
    if (!from || from->displayIndex_ < 0) return display_.front();
    const int index = from->displayIndex_;
    const int last = int(display_.size()) - 1;
    const bool rows = owner_->view_ == elsReport || owner_->view_ == elsGrid;
    // Moves one row, or one cell in the film strip, and answers the same item when there is
    // nowhere to go; the paging loop relies on that to end.
    auto step = [&](const TEasyItem* item, bool forward) -> const TEasyItem* {
        if (horizontal_) {
            const int i = item->displayIndex_ + (forward ? 1 : -1);
            return i < 0 || i > last ? item : display_[i];
        }
        const TEasyGroup* g = item->group_;
        const auto [row, col] = RowCol(item);
        // The item is shown, so its group is expanded and the visible count is the shown count.
        const int n = g->visibleCount_;
        const int rowCount = (n + g->columns_ - 1) / g->columns_;
        if (forward ? row + 1 < rowCount : row > 0) return display_[CellIndexAt(g, row + (forward ? 1 : -1), col)];
        // Into the next or previous group that shows items: its first or last row.
        auto it = std::find(groups_.begin(), groups_.end(), g);
        while (true) {
            if (forward ? ++it == groups_.end() : it-- == groups_.begin()) return item;
            const TEasyGroup* other = *it;
            const int shown = Shown(other->visibleCount_, other->expanded_);
            // Collapsed groups are in groups_ for their band but have no cell to land on.
            if (shown == 0) continue;
            // Going up enters at the last row: 10 items in 4 columns give 9 / 4 = row 2. The
            // column is kept, or clamped to the end of a short row.
            const int otherRow = forward ? 0 : (shown - 1) / other->columns_;
            return display_[CellIndexAt(other, otherRow, col)];
        }
    };
    switch (key) {
    case Qt::Key_Left:
        if (rows) return const_cast<TEasyItem*>(from);
        // Goes by display order, so it runs on across row ends and group borders.
        return display_[std::max(index - 1, 0)];
    case Qt::Key_Right:
        if (rows) return const_cast<TEasyItem*>(from);
        return display_[std::min(index + 1, last)];
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (horizontal_) return const_cast<TEasyItem*>(from);
        return const_cast<TEasyItem*>(step(from, key == Qt::Key_Down));
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        // Step row by row (or cell by cell in the strip) until a page is covered: a handful of
        // steps, whatever the number of items.
        const bool forward = key == Qt::Key_PageDown;
        const int cellSpan = horizontal_ ? cell_.width() : cell_.height();
        const TEasyItem* item = from;
        const QRect start = CellRect(from);
        for (;;) {
            const TEasyItem* next = step(item, forward);
            if (next == item) break;
            const QRect r = CellRect(next);
            const int distance = horizontal_ ? std::abs(r.x() - start.x()) : std::abs(r.y() - start.y());
            // Leaves one cell of overlap between pages: a page of 600 with cells of 100 allows
            // 500, five rows when no margin lies between. The limit is never below one cell.
            if (distance > std::max(page - cellSpan, cellSpan)) break;
            item = next;
        }
        // A group margin can make even the first step longer than the limit; the key then still
        // moves by one step.
        if (item == from) item = step(from, forward);
        return const_cast<TEasyItem*>(item);
    }
    default:
        return const_cast<TEasyItem*>(from);
    }
}

} // namespace app
