/*
 * Holds the items in their groups and keeps layout, scroll bars, header and painting in step with
 * them. A change marks the layout dirty and passes through Changed, which either waits for the
 * outermost EndUpdate or posts one layout pass; geometry queries and painting call EnsureLayout
 * first, so they needn't wait for that pass. Layout rectangles are in content coordinates, and the
 * scroll offsets convert them to and from the viewport. The view objects that measure and paint
 * are created on first use through overridable hooks. Items are destroyed through FreeItem, which
 * removes the pointers held elsewhere and counts up freedItems_, so that code calling the owner's
 * handlers can tell when an item may be gone.
 */
#include "app/listview/easylistview.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace app {

TEasyListview::TEasyListview(QWidget* parent)
    : QAbstractScrollArea(parent), layout_(this), cellSizes_(this), header_(this), headerBar_(nullptr),
      selection_(this), checks_(this), sort_(this), scrollbars_(this) {
    headerBar_ = new TEasyHeaderBar(this);
    headerBar_->hide();
    // Without tracking, Qt sends moves only while a button is held, and hot tracking would never
    // see a passing mouse.
    viewport()->setMouseTracking(true);
    // Qt skips clearing the background, so paintEvent has to fill the whole exposed area itself.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    color_ = palette().color(QPalette::Base);
    groupFont_ = font();
    groupFont_.setBold(true);
    groupFontColor_ = palette().color(QPalette::Text);
    scrollbars_.SetLine(20);
    autoScroll_.setInterval(40);
    connect(&autoScroll_, &QTimer::timeout, this, [this] {
        // Scroll while a rubber band is dragged beyond the viewport's edges.
        const QPoint pos = lastMouse_;
        const QRect area = viewport()->rect();
        // The step per tick is the distance beyond the edge, so a mouse further out scrolls
        // faster. In a viewport 300 wide, right() is 299: x = 320 gives 21, x = -15 gives -15, and
        // anything inside gives 0.
        const int dx = pos.x() < 0 ? pos.x() : pos.x() > area.right() ? pos.x() - area.right() : 0;
        const int dy = pos.y() < 0 ? pos.y() : pos.y() > area.bottom() ? pos.y() - area.bottom() : 0;
        if (action_ != TMouseAction::RubberBand || (dx == 0 && dy == 0)) {
            autoScroll_.stop();
            return;
        }
        scrollbars_.Scroll(dx, dy);
        // The scroll moved the content under a still mouse, so the band's free corner lies at a
        // new content point.
        UpdateRubberBand(pos);
    });
    for (QScrollBar* bar : {horizontalScrollBar(), verticalScrollBar()}) {
        const TEasyScrollbarDir dir = bar == verticalScrollBar() ? esdVertical : esdHorizontal;
        connect(bar, &QScrollBar::sliderReleased, this, [this, dir] { RaiseScrollEnd(dir); });
        connect(bar, &QScrollBar::actionTriggered, this, [this, bar, dir](int action) {
            // Arrow and page clicks end at once; a thumb drag ends at its release.
            if (action != QAbstractSlider::SliderMove && !bar->isSliderDown())
                QTimer::singleShot(0, this, [this, dir] { RaiseScrollEnd(dir); });
        });
    }
}

TEasyListview::~TEasyListview() = default;

// --- Items and groups ------------------------------------------------------------------------------

TEasyItem* TEasyListview::AddItem(void* data) {
    // The item goes to the end of the last group; an empty list first gets a group to hold it.
    if (groups_.empty()) AddGroup(std::make_unique<TEasyGroupStored>());
    return AddItem(groups_.back().get(), data);
}

// The group must not be null and owns the new item. index_ is the position within the group, not
// the flat index that Items takes. The returned pointer stays good while the vector grows, since
// each item is a separate heap object, and ends with FreeItem.
TEasyItem* TEasyListview::AddItem(TEasyGroup* group, void* data) {
    auto item = std::make_unique<TEasyItem>();
    item->group_ = group;
    item->data_ = data;
    item->index_ = int(group->items_.size());
    group->items_.push_back(std::move(item));
    ItemOffsetsChanged();
    InvalidateLayout();
    return group->items_.back().get();
}

// Destroys the item but leaves a null slot in the group's vector, which the caller has to remove.
// The pointers kept in the selection, hot tracking and mouse state are dropped before the item
// goes.
void TEasyListview::FreeItem(std::unique_ptr<TEasyItem>& item) {
    TEasyItem* raw = item.get();
    ++freedItems_;
    // Called before anything is taken apart, so an override still sees the item whole.
    DoItemFreeing(raw);
    selection_.Forget(raw);
    // No ItemCheckChanged comes for a destroyed item, so the count of checked items is corrected
    // here.
    if (raw->checked_) --checks_.count_;
    if (hotItem_ == raw) hotItem_ = nullptr;
    if (pressItem_ == raw) {
        pressItem_ = nullptr;
        // A Pending action without an item stands for a press on empty space; left as it is, the
        // next mouse move would start a rubber band.
        if (action_ == TMouseAction::Pending) action_ = TMouseAction::None;
    }
    // The band compares items by pointer, and a leftover could match a new item created at the
    // same address.
    std::erase(bandBase_, raw);
    item.reset();
}

// Empties the groups but keeps them. The selection's bracket stays open until the null slots left
// by FreeItem are gone, so its EndChange meets emptied vectors.
void TEasyListview::ClearItems() {
    BeginUpdate();
    selection_.BeginChange();
    for (auto& group : groups_) {
        for (auto& item : group->items_) FreeItem(item);
        group->items_.clear();
    }
    selection_.EndChange();
    ItemOffsetsChanged();
    InvalidateLayout();
    EndUpdate();
}

// Ignores null and items of another list. Erasing shifts the later items down, so of five items,
// deleting index 2 turns 3 and 4 into 2 and 3; ReIndexItems writes that back. It walks all groups,
// so each deletion costs time in proportion to the whole list.
void TEasyListview::DeleteItem(TEasyItem* item) {
    if (!item || item->OwnerListview() != this) return;
    auto& items = item->group_->items_;
    const auto it = std::find_if(items.begin(), items.end(), [item](const auto& p) { return p.get() == item; });
    if (it == items.end()) return;
    FreeItem(*it);
    items.erase(it);
    ReIndexItems();
}

int TEasyListview::ItemCount() const {
    // Index -1 matches no item; the call is made just to rebuild the offset table, whose last
    // entry is the total.
    if (!itemOffsetsValid_) (void)Items(-1);
    return itemOffsets_.empty() ? 0 : itemOffsets_.back();
}

// Finds an item by its flat index across the groups, null when out of range. The table has a
// leading 0 and then the running total after each group, and is rebuilt on the first query after
// it was marked stale.
TEasyItem* TEasyListview::Items(int index) const {
    if (!itemOffsetsValid_) {
        itemOffsets_.assign(1, 0);
        for (const auto& group : groups_) itemOffsets_.push_back(itemOffsets_.back() + int(group->items_.size()));
        itemOffsetsValid_ = true;
    }
    if (index < 0 || index >= itemOffsets_.back()) return nullptr;
    // Finds the last group that starts at or before the index. Groups of 3, 0 and 2 items give the
    // table 0, 3, 3, 5. For index 3 the first larger entry is 5, and one step back is entry 2, so
    // the result is item 0 of group 2 and the empty group is passed over.
    const auto it = std::upper_bound(itemOffsets_.begin(), itemOffsets_.end(), index) - 1;
    const int g = int(it - itemOffsets_.begin());
    return groups_[g]->items_[index - *it].get();
}

// Goes by the stored index_ of item and group, so both must match their positions. Empty groups
// are skipped, and the last item gives null.
TEasyItem* TEasyListview::NextItem(const TEasyItem* item) const {
    if (!item || !item->group_) return nullptr;
    const TEasyGroup* group = item->group_;
    if (item->index_ + 1 < int(group->items_.size())) return group->items_[item->index_ + 1].get();
    for (int g = group->index_ + 1; g < int(groups_.size()); ++g)
        if (!groups_[g]->items_.empty()) return groups_[g]->items_.front().get();
    return nullptr;
}

// Takes ownership of the group, which must not be null, and appends it. index_ is its position in
// groups_, which NextItem relies on.
TEasyGroup* TEasyListview::AddGroup(std::unique_ptr<TEasyGroup> group) {
    group->owner_ = this;
    group->index_ = int(groups_.size());
    groups_.push_back(std::move(group));
    ItemOffsetsChanged();
    InvalidateLayout();
    return groups_.back().get();
}

void TEasyListview::ClearGroups() {
    BeginUpdate();
    // Items have to go through FreeItem first: clearing groups_ alone would destroy them while the
    // selection and mouse state still point at them.
    ClearItems();
    groups_.clear();
    ItemOffsetsChanged();
    InvalidateLayout();
    EndUpdate();
}

// Searches in list order, so the first of several groups with the same key is found.
TEasyGroup* TEasyListview::FindGroup(std::int64_t key) const {
    for (const auto& group : groups_)
        if (group->key_ == key) return group.get();
    return nullptr;
}

// Needed after items or groups are erased or reordered, since NextItem trusts the stored indexes.
void TEasyListview::ReIndexItems() {
    for (int g = 0; g < int(groups_.size()); ++g) {
        groups_[g]->index_ = g;
        auto& items = groups_[g]->items_;
        for (int i = 0; i < int(items.size()); ++i) items[i]->index_ = i;
    }
    ItemOffsetsChanged();
    InvalidateLayout();
}

// --- Batching and layout ---------------------------------------------------------------------------

void TEasyListview::BeginUpdate() { ++updateCount_; }

void TEasyListview::EndUpdate() {
    // A surplus call is ignored, and just the outermost one goes on: after two BeginUpdate calls
    // the count goes 2, 1, 0, and the collected change is passed on at 0.
    if (updateCount_ == 0 || --updateCount_ > 0) return;
    if (updatePending_) {
        updatePending_ = false;
        Changed();
    }
}

void TEasyListview::InvalidateLayout() {
    layout_.Invalidate();
    Changed();
}

void TEasyListview::Changed() {
    if (updateCount_ > 0) {
        updatePending_ = true;
        return;
    }
    // Laid out at the first query or when the event loop comes round (before the paint), so a
    // run of changes outside BeginUpdate still lays out once.
    if (!layoutPosted_) {
        // One posted pass serves all changes made before it runs. The flag is cleared before
        // EnsureLayout, so a change made during the layout can post another.
        layoutPosted_ = true;
        QTimer::singleShot(0, this, [this] {
            layoutPosted_ = false;
            EnsureLayout();
        });
    }
    viewport()->update();
    if (headerBar_->isVisible()) headerBar_->update();
}

void TEasyListview::EnsureLayout() const {
    // Const queries such as ItemAtPoint need a current layout, and refreshing it also sets the
    // scroll bars, which takes a non-const object.
    auto* self = const_cast<TEasyListview*>(this);
    // A new range may show or hide a scroll bar, which changes the viewport's width and so the
    // layout: a few rounds settle it.
    for (int round = 0; round < 3 && layout_.Dirty(); ++round) {
        // The layout comes first because UpdateScrollbars reads its content size. If the new
        // ranges resize the viewport, viewportEvent marks the layout dirty again and the loop goes
        // on; the limit stops a bar that would appear and vanish in turn.
        layout_.Ensure();
        self->UpdateScrollbars();
    }
}

// The largest offset puts the content's end at the viewport's end: content 1000 high in a viewport
// of 300 gives a range of 0 to 700 and a page of 300. Content that fits gives the range 0 to 0.
void TEasyListview::UpdateScrollbars() {
    const QSize content = layout_.ContentSize();
    const QSize view = viewport()->size();
    horizontalScrollBar()->setPageStep(std::max(view.width(), 1));
    verticalScrollBar()->setPageStep(std::max(view.height(), 1));
    horizontalScrollBar()->setRange(0, std::max(content.width() - view.width(), 0));
    verticalScrollBar()->setRange(0, std::max(content.height() - view.height(), 0));
}

// Reserves a strip above the viewport with a top margin and lays the header bar over it; a hidden
// header takes no height.
void TEasyListview::UpdateHeaderGeometry() {
    const bool shown = HeaderShown();
    const int height = shown ? header_.Height() : 0;
    setViewportMargins(0, height, 0, 0);
    // Read after the margins are set, because they move the viewport. The bar then starts one
    // header height above it.
    const QRect area = viewport()->geometry();
    headerBar_->setGeometry(area.left(), area.top() - height, area.width(), height);
    headerBar_->setVisible(shown);
    InvalidateLayout();
    // This also runs on each resize, so the hook is called just when the height differs from the
    // last one.
    if (height != shownHeaderHeight_) {
        shownHeaderHeight_ = height;
        DoHeaderChanged();
    }
}

void TEasyListview::SetView(TEasyListStyle style) {
    if (style == view_) return;
    view_ = style;
    // The header shows in report and grid views alone, so a new style may add or remove its strip.
    // The call also invalidates the layout.
    UpdateHeaderGeometry();
}

void TEasyListview::PaintInfoChanged() { InvalidateLayout(); }

void TEasyListview::SetShowGroupMargins(bool value) {
    if (value == showGroupMargins_) return;
    showGroupMargins_ = value;
    InvalidateLayout();
}

void TEasyListview::SetGroupFont(const QFont& font) {
    groupFont_ = font;
    viewport()->update();
}

void TEasyListview::SetGroupFontColor(const QColor& color) {
    groupFontColor_ = color;
    viewport()->update();
}

void TEasyListview::SetColor(const QColor& color) {
    color_ = color;
    viewport()->update();
}

void TEasyListview::SetHotTrack(bool value) {
    hotTrack_ = value;
    if (!value) SetHotItem(nullptr);
}

bool TEasyListview::HeaderShown() const { return header_.Visible() && (view_ == elsReport || view_ == elsGrid); }

// --- Geometry --------------------------------------------------------------------------------------

QPoint TEasyListview::ViewportToContent(QPoint viewport) const {
    // With the view scrolled down by 200, a click at y = 30 lies at content y = 230.
    return viewport + QPoint(scrollbars_.OffsetX(), scrollbars_.OffsetY());
}

QPoint TEasyListview::ContentToViewport(QPoint content) const {
    return content - QPoint(scrollbars_.OffsetX(), scrollbars_.OffsetY());
}

TEasyItem* TEasyListview::ItemAtPoint(QPoint viewport) const {
    EnsureLayout();
    return layout_.ItemAt(ViewportToContent(viewport));
}

TEasyGroup* TEasyListview::GroupAtPoint(QPoint viewport) const {
    EnsureLayout();
    return layout_.GroupAt(ViewportToContent(viewport));
}

QRect TEasyListview::ItemRectInViewport(const TEasyItem* item) const {
    EnsureLayout();
    const QRect cell = layout_.CellRect(item);
    return cell.isEmpty() ? cell : cell.translated(-scrollbars_.OffsetX(), -scrollbars_.OffsetY());
}

std::vector<TEasyItem*> TEasyListview::ItemsInRect(const QRect& content) const {
    EnsureLayout();
    return layout_.ItemsIn(content);
}

// Works out an offset for each axis from the cell and the visible area. The position applies to
// both axes, so emvTop also brings the cell's left edge to the view's left. An item without a cell
// leaves the view where it is.
void TEasyListview::ScrollIntoView(TEasyItem* item, TEasyMakeVisiblePos pos) {
    EnsureLayout();
    const QRect cell = layout_.CellRect(item);
    if (cell.isEmpty()) return;
    const QRect view = ViewRect();
    auto place = [pos](int start, int length, int viewStart, int viewLength) {
        switch (pos) {
        case emvTop: return start;
        // A cell at 500 with length 40 in a view of 200 gives 500 + 20 - 100 = 420, which centres
        // it.
        case emvMiddle: return start + length / 2 - viewLength / 2;
        case emvBottom: return start + length - viewLength;
        case emvAuto: break;
        }
        if (start < viewStart) return start;
        // Scrolls just far enough: for a view from 100 to 300, a cell at 290 of length 40 gives
        // 130, and its end meets the view's end. A cell longer than the view, say 250, would give
        // 340, so the minimum picks 290 and its start stays visible.
        if (start + length > viewStart + viewLength) return std::min(start, start + length - viewLength);
        return viewStart;
    };
    scrollbars_.SetOffsetY(place(cell.top(), cell.height(), view.top(), view.height()));
    scrollbars_.SetOffsetX(place(cell.left(), cell.width(), view.left(), view.width()));
}

TEasyRectArrayObject TEasyListview::ItemRects(TEasyItem* item, TEasyColumn* column) {
    EnsureLayout();
    TEasyRectArrayObject rects;
    rects.BoundsRect = layout_.CellRect(item);
    if (rects.BoundsRect.isEmpty()) return rects;
    // In a column the cell keeps the row's top and height but takes its horizontal extent from the
    // column.
    if (column) rects.BoundsRect = QRect(column->Left(), rects.BoundsRect.top(), column->Width(), rects.BoundsRect.height());
    ItemView()->ItemRectArray(item, column, item->Captions(column ? column->Index() : 0), rects);
    return rects;
}

// --- Views -----------------------------------------------------------------------------------------

TEasyViewItem* TEasyListview::ItemView(TEasyListStyle style) {
    // One view is kept per style. DoItemCustomView may return null for a style that an override
    // doesn't supply.
    auto& view = itemViews_[style];
    if (!view) view = DoItemCustomView(style);
    // The qualified name bypasses the override and reaches the version in this class, which never
    // returns null.
    if (!view) view = TEasyListview::DoItemCustomView(style);
    return view.get();
}

TEasyViewColumn* TEasyListview::ColumnView() {
    if (!columnView_) columnView_ = DoColumnCustomView();
    if (!columnView_) columnView_ = std::make_unique<TEasyViewColumn>(this);
    return columnView_.get();
}

TEasyViewGroup* TEasyListview::GroupView() {
    if (!groupView_) groupView_ = DoGroupCustomView();
    if (!groupView_) groupView_ = std::make_unique<TEasyViewGroup>(this);
    return groupView_.get();
}

// Pointers obtained earlier from ItemView, ColumnView or GroupView dangle after this. The hooks
// are asked again at the next use.
void TEasyListview::ResetViews() {
    for (auto& view : itemViews_) view.reset();
    columnView_.reset();
    groupView_.reset();
    InvalidateLayout();
}

// --- Default hooks ---------------------------------------------------------------------------------

std::unique_ptr<TEasyViewItem> TEasyListview::DoItemCustomView(TEasyListStyle style) {
    switch (style) {
    case elsIcon: return std::make_unique<TEasyViewIconItem>(this);
    case elsSmallIcon: return std::make_unique<TEasyViewSmallIconItem>(this);
    case elsList: return std::make_unique<TEasyViewListItem>(this);
    case elsReport: return std::make_unique<TEasyViewReportItem>(this);
    case elsThumbnail: return std::make_unique<TEasyViewThumbnailItem>(this);
    case elsTile: return std::make_unique<TEasyViewTileItem>(this);
    case elsFilmStrip: return std::make_unique<TEasyViewFilmStripItem>(this);
    case elsGrid: return std::make_unique<TEasyViewGridItem>(this);
    }
    // Reached just for a value outside the cases above, so that the result is never null.
    return std::make_unique<TEasyViewIconItem>(this);
}

std::unique_ptr<TEasyViewColumn> TEasyListview::DoColumnCustomView() { return std::make_unique<TEasyViewColumn>(this); }

std::unique_ptr<TEasyViewGroup> TEasyListview::DoGroupCustomView() { return std::make_unique<TEasyViewGroup>(this); }

// Orders by caption without regard to case, so "abc" and "ABC" compare as equal. A null column
// compares caption 0 in ascending order.
int TEasyListview::DoItemCompare(TEasyColumn* column, TEasyGroup*, TEasyItem* a, TEasyItem* b) {
    const int index = column ? column->Index() : 0;
    const int result = a->Captions(index).compare(b->Captions(index), Qt::CaseInsensitive);
    return column && column->SortDirection() == esdDescending ? -result : result;
}

QString TEasyListview::DoItemGetCaption(const TEasyItem* item, int column) const { return item->StoredCaption(column); }

std::int64_t TEasyListview::DoAutoGroupGetKey(TEasyItem*, int) { return 0; }

std::int64_t TEasyListview::DoItemGetGroupKey(TEasyItem*, int, std::int64_t key) { return key; }

std::unique_ptr<TEasyGroup> TEasyListview::DoAutoSortGroupCreate(std::int64_t) { return nullptr; }

int TEasyListview::DoGroupCompare(const TEasyGroup* a, const TEasyGroup* b) {
    // Compared, not subtracted: the difference of two 64-bit keys may not fit an int, and keys
    // 4294967296 apart could come out as equal.
    return a->Key() < b->Key() ? -1 : a->Key() > b->Key() ? 1 : 0;
}

void TEasyListview::DoItemFreeing(TEasyItem*) {}

bool TEasyListview::DoPaintHeaderBkGnd(QPainter*, const QRect&) { return false; }

void TEasyListview::DoHeaderChanged() {}

void TEasyListview::DoAfterPaint(QPainter*, const QRect&) {}

// --- Painting --------------------------------------------------------------------------------------

void TEasyListview::InvalidateItem(const TEasyItem* item) {
    // While changes are being collected or the layout is dirty, the stored cell may be out of
    // date, so the whole viewport is repainted.
    if (updateCount_ > 0 || layout_.Dirty()) {
        viewport()->update();
        return;
    }
    const QRect cell = layout_.CellRect(item);
    if (cell.isEmpty()) return;
    // The focused caption may run below its cell.
    QRect r = cell.translated(-scrollbars_.OffsetX(), -scrollbars_.OffsetY());
    // Adds one cell height below: a cell from 100 to 119 is repainted down to 139, before the two
    // extra pixels on each side.
    r.setBottom(r.bottom() + cell.height());
    if (r.intersects(viewport()->rect())) viewport()->update(r.adjusted(-2, -2, 2, 2));
}

void TEasyListview::paintEvent(QPaintEvent* event) {
    EnsureLayout();
    QPainter painter(viewport());
    painter.fillRect(event->rect(), color_);
    const QPoint offset(scrollbars_.OffsetX(), scrollbars_.OffsetY());
    // From here the painter takes content coordinates, and the exposed area is shifted to match.
    // The rubber band is painted after the reset, in viewport coordinates, and so lies over the
    // content.
    painter.translate(-offset);
    PaintContent(painter, event->rect().translated(offset));
    painter.resetTransform();
    PaintRubberBand(painter);
}

// Paints the group margins, then the items, then whatever DoAfterPaint adds on top. Each call to a
// view is wrapped in save and restore, so its pen, clip or transform doesn't reach the next one.
void TEasyListview::PaintContent(QPainter& painter, const QRect& exposed) {
    painter.setClipRect(exposed);
    const auto& groups = layout_.Groups();
    TEasyViewGroup* groupView = GroupView();
    for (TEasyGroup* group : groups) {
        if (!group->rect_.intersects(exposed)) continue;
        if (group->topMargin_ > 0) {
            const QRect margin(group->rect_.left(), group->rect_.top(), group->rect_.width(), group->topMargin_);
            if (margin.intersects(exposed)) {
                painter.save();
                groupView->Paint(group, egmeTop, &painter, margin);
                painter.restore();
            }
        }
        if (showGroupMargins_ && group->marginBottom_.Visible && group->marginBottom_.Size > 0) {
            // QRect's bottom is inclusive, hence the + 1: a group ending at 199 with a margin of
            // 20 starts it at 180 and covers 180 to 199.
            const QRect margin(group->rect_.left(), group->rect_.bottom() - group->marginBottom_.Size + 1,
                               group->rect_.width(), group->marginBottom_.Size);
            if (margin.intersects(exposed)) {
                painter.save();
                groupView->Paint(group, egmeBottom, &painter, margin);
                painter.restore();
            }
        }
    }
    TEasyViewItem* view = ItemView();
    const bool rows = view_ == elsReport || view_ == elsGrid;
    // The focused item's whole caption may reach below its cell: look one row higher for it.
    const QRect search = rows ? exposed : exposed.adjusted(0, -CellSize().height(), 0, 0);
    layout_.ForEachItemIn(search, [&](TEasyItem* item) {
        const QRect cell = layout_.CellRect(item);
        if (!rows) {
            // The enlarged search also returns cells above the exposed area; of those, only the
            // focused one may reach down into it.
            if (!cell.intersects(exposed) && !item->focused_) return true;
            painter.save();
            view->Paint(item, nullptr, &painter, cell);
            painter.restore();
            return true;
        }
        if (!cell.intersects(exposed)) return true;
        // Without columns a row is painted as one cell, with a null column as in the other views.
        if (header_.ColumnCount() == 0) {
            painter.save();
            view->Paint(item, nullptr, &painter, cell);
            painter.restore();
            return true;
        }
        for (int c = 0; c < header_.ColumnCount(); ++c) {
            TEasyColumn* column = header_.Columns(c);
            if (!column->Visible()) continue;
            const QRect part(column->Left(), cell.top(), column->Width(), cell.height());
            if (!part.intersects(exposed)) continue;
            painter.save();
            view->Paint(item, column, &painter, part);
            painter.restore();
        }
        return true;
    });
    painter.save();
    DoAfterPaint(&painter, exposed);
    painter.restore();
}

void TEasyListview::PaintRubberBand(QPainter& painter) {
    if (action_ != TMouseAction::RubberBand || rubberBand_.isEmpty()) return;
    const QRect r = rubberBand_.translated(-scrollbars_.OffsetX(), -scrollbars_.OffsetY());
    QColor color = palette().color(QPalette::Highlight);
    if (selection_.AlphaBlendSelRect) {
        QColor fill = color;
        fill.setAlpha(70);
        painter.fillRect(r, fill);
        painter.setPen(color);
    } else {
        painter.setPen(QPen(palette().color(QPalette::Text), 1, Qt::DotLine));
    }
    painter.setBrush(Qt::NoBrush);
    // A one-pixel outline covers one pixel more than the rectangle's width and height, so a band
    // 50 wide is drawn as 49 to stay inside its own area.
    painter.drawRect(r.adjusted(0, 0, -1, -1));
}

void TEasyListview::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateHeaderGeometry();
}

bool TEasyListview::viewportEvent(QEvent* event) {
    // Moving from the viewport onto a scroll bar leaves the viewport but not this widget, so
    // leaveEvent alone would miss it.
    if (event->type() == QEvent::Leave) SetHotItem(nullptr);
    if (event->type() == QEvent::Resize) {
        // Marked directly, without posting a pass: when EnsureLayout itself caused the resize by
        // showing a bar, its loop sees the mark and lays out again.
        layout_.Invalidate();
        if (updateCount_ == 0) UpdateScrollbars();
        if (headerBar_->isVisible()) {
            const QRect area = viewport()->geometry();
            headerBar_->setGeometry(area.left(), area.top() - header_.Height(), area.width(), header_.Height());
        }
    }
    return QAbstractScrollArea::viewportEvent(event);
}

// --- State changes of items ------------------------------------------------------------------------

void TEasyListview::ItemCheckChanged(TEasyItem* item) {
    checks_.count_ += item->checked_ ? 1 : -1;
    InvalidateItem(item);
    if (OnItemCheckChange) OnItemCheckChange(item);
}

void TEasyListview::ItemFocusChanged(TEasyItem* item) {
    if (OnItemFocusChanged) OnItemFocusChanged(item);
}

void TEasyListview::SetHotItem(TEasyItem* item) {
    // With tracking off any item counts as none, which is how SetHotTrack(false) removes the
    // present one.
    if (!hotTrack_) item = nullptr;
    if (item == hotItem_) return;
    if (TEasyItem* old = hotItem_) {
        old->hot_ = false;
        // Cleared before the handler runs, so a nested call doesn't report the old item as left a
        // second time.
        hotItem_ = nullptr;
        InvalidateItem(old);
        // The handler may delete items, the new one among them. In that case no item is hot until
        // a later call sets one.
        const unsigned freed = freedItems_;
        if (OnItemHotTrack) OnItemHotTrack(old, false);
        if (freed != freedItems_) return;  // Item may be gone
    }
    hotItem_ = item;
    if (item) {
        item->hot_ = true;
        InvalidateItem(item);
        if (OnItemHotTrack) OnItemHotTrack(item, true);
    }
}

} // namespace app
