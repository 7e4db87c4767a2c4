/*
 * Keeps the list's columns, and paints and tracks the strip that shows them. Adding or clearing
 * columns invalidates the list's layout; the next layout pass calls PositionColumns, which gives
 * each column its left edge in content coordinates. The strip therefore runs EnsureLayout before
 * it paints or looks up a column, and uses the horizontal scroll offset to convert between strip
 * and content positions.
 */
#include "app/listview/easyheader.h"

#include "app/listview/easylistview.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionHeader>

namespace app {

void TEasyHeader::SetVisible(bool value) {
    if (visible_ == value) return;
    visible_ = value;
    owner_->UpdateHeaderGeometry();
}

void TEasyHeader::SetHeight(int value) {
    value = std::max(value, 1);
    if (height_ == value) return;
    height_ = value;
    owner_->UpdateHeaderGeometry();
}

TEasyColumn* TEasyHeader::AddColumn(std::unique_ptr<TEasyColumn> column) {
    column->owner_ = owner_;
    column->index_ = int(columns_.size());
    columns_.push_back(std::move(column));
    owner_->InvalidateLayout();
    return columns_.back().get();
}

TEasyColumnStored* TEasyHeader::AddColumn(const QString& caption, int width) {
    auto column = std::make_unique<TEasyColumnStored>();
    column->SetCaption(caption);
    column->SetWidth(width);
    return static_cast<TEasyColumnStored*>(AddColumn(std::move(column)));
}

void TEasyHeader::ClearColumns() {
    if (columns_.empty()) return;
    columns_.clear();
    // The strip holds plain pointers to the columns just destroyed, so both must be dropped before
    // the next mouse event or repaint.
    if (owner_->headerBar_) owner_->headerBar_->hot_ = owner_->headerBar_->pressed_ = nullptr;
    owner_->InvalidateLayout();
}

int TEasyHeader::PositionColumns() {
    int x = 0;
    for (auto& column : columns_) {
        column->left_ = x;
        // A hidden column takes no room: widths 100, 50 (hidden) and 80 give left edges 0, 100,
        // 100 and a total of 180.
        if (column->visible_) x += column->width_;
    }
    totalWidth_ = x;
    return x;
}

TEasyColumn* TEasyHeader::ColumnAt(int x) const {
    for (const auto& column : columns_)
        if (column->visible_ && x >= column->left_ && x < column->Right()) return column.get();
    return nullptr;
}

// --- TEasyHeaderBar --------------------------------------------------------------------------------

TEasyHeaderBar::TEasyHeaderBar(TEasyListview* owner) : QWidget(owner), owner_(owner) {
    // Without tracking, moves arrive only while a button is held, and the hot column would not
    // follow the mouse.
    setMouseTracking(true);
    // Qt no longer clears the background first, so paintEvent has to fill the whole strip.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

TEasyColumn* TEasyHeaderBar::ColumnAt(QPoint pos) const {
    owner_->EnsureLayout();
    return owner_->header_.ColumnAt(pos.x() + owner_->Scrollbars().OffsetX());
}

void TEasyHeaderBar::paintEvent(QPaintEvent*) {
    owner_->EnsureLayout();
    QPainter painter(this);
    if (!owner_->DoPaintHeaderBkGnd(&painter, rect())) {
        QStyleOptionHeader option;
        option.initFrom(this);
        option.rect = rect();
        style()->drawControl(QStyle::CE_HeaderEmptyArea, &option, &painter, this);
    }
    TEasyViewColumn* view = owner_->ColumnView();
    const TEasyHeader& header = owner_->header_;
    const int offset = owner_->Scrollbars().OffsetX();
    for (int i = 0; i < header.ColumnCount(); ++i) {
        TEasyColumn* column = header.Columns(i);
        if (!column->Visible()) continue;
        const QRect cell(column->Left() - offset, 0, column->Width(), height());
        if (cell.right() < 0 || cell.left() > width()) continue;
        painter.save();
        painter.setClipRect(cell);
        view->Paint(column, &painter, cell);
        painter.restore();
    }
}

void TEasyHeaderBar::SetHot(TEasyColumn* column) {
    if (column == hot_) return;
    // The flag sits on the column too, where the column view can read it while painting.
    if (hot_) hot_->hot_ = false;
    hot_ = column;
    if (hot_) hot_->hot_ = true;
    update();
}

void TEasyHeaderBar::mouseMoveEvent(QMouseEvent* event) { SetHot(ColumnAt(event->position().toPoint())); }

void TEasyHeaderBar::mousePressEvent(QMouseEvent* event) {
    pressed_ = ColumnAt(event->position().toPoint());
    if (pressed_) pressed_->clicking_ = true;
    update();
}

void TEasyHeaderBar::mouseReleaseEvent(QMouseEvent* event) {
    TEasyColumn* pressed = pressed_;
    pressed_ = nullptr;
    if (!pressed) return;
    pressed->clicking_ = false;
    update();
    // A click counts only when the button comes up over the column it went down on. The handler
    // runs last, after the pressed state is reset.
    if (ColumnAt(event->position().toPoint()) == pressed && owner_->OnColumnClick)
        owner_->OnColumnClick(pressed, event->button());
}

void TEasyHeaderBar::leaveEvent(QEvent*) { SetHot(nullptr); }

} // namespace app
