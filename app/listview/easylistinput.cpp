// Mouse, keyboard and wheel handling of the grouped list control: selection by click, Ctrl+click,
// Shift+click and rubber band, check boxes, group expand buttons, hot tracking, the drag start
// and the keyboard navigation.
#include "app/listview/easylistview.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <unordered_set>

namespace app {

namespace {

// DoKeyAction leaves keys outside this set, apart from Ctrl+A, to the base class.
bool IsNavigationKey(int key) {
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: return true;
    default: return false;
    }
}

} // namespace

// Takes a point in content coordinates and returns true when the click was used up. The margin is
// the same strip that PaintContent hands to the group view, so the button reacts where it is
// drawn. A group without a top margin has no button to hit.
bool TEasyListview::ToggleExpandAt(QPoint content) {
    TEasyGroup* group = layout_.GroupAt(content);
    if (!group || !group->expandable_ || group->topMargin_ <= 0) return false;
    const QRect margin(group->rect_.left(), group->rect_.top(), group->rect_.width(), group->topMargin_);
    if (!margin.contains(content)) return false;
    TEasyGroupRectArray rects;
    GroupView()->GroupRectArray(group, egmeTop, margin, rects);
    if (!rects.ExpandButtonRect.contains(content)) return false;
    group->SetExpanded(!group->expanded_);
    return true;
}

// In the row views the check box belongs to the first column, so its rectangle is asked for within
// that column. The other views, or a list without columns, pass null and use the whole cell. The
// item must not be null.
bool TEasyListview::ToggleCheckAt(TEasyItem* item, QPoint content) {
    const bool rows = view_ == elsReport || view_ == elsGrid;
    TEasyColumn* first = rows && header_.ColumnCount() > 0 ? header_.Columns(0) : nullptr;
    if (!ItemRects(item, first).CheckRect.contains(content)) return false;
    item->SetChecked(!item->checked_);
    return true;
}

void TEasyListview::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    EnsureLayout();
    const QPoint pos = event->position().toPoint();
    const QPoint content = ViewportToContent(pos);
    const Qt::MouseButton button = event->button();
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool ctrl = mods & Qt::ControlModifier;
    const bool shift = mods & Qt::ShiftModifier;
    TEasyItem* item = layout_.ItemAt(content);
    // Reset ahead of the early returns below: a press used up by an expand button or a check box
    // leaves None and no item, so it can't grow into a drag or end in OnItemClick.
    action_ = TMouseAction::None;
    pressItem_ = nullptr;
    pendingSelectOnly_ = false;
    suppressContextMenu_ = false;
    if (button == Qt::LeftButton) {
        if (!item && ToggleExpandAt(content)) return;
        if (item && ToggleCheckAt(item, content)) return;
    }
    const bool selects = selection_.MouseButton & button;
    const bool drags = drag_.Enabled && (drag_.MouseButton & button);
    actionButton_ = button;
    // Both points are needed: the viewport point measures how far the mouse has moved, while the
    // content point stays the band's fixed corner when the view scrolls.
    pressViewport_ = pos;
    pressContent_ = content;
    if (item) {
        // The action stays None for such a button, yet actionButton_ is already set, so a right
        // button that neither selects nor drags still gets its menu on release.
        if (!selects && !drags) return;
        selection_.BeginChange();
        if (selects) {
            if (shift && selection_.MultiSelect) {
                // The anchor isn't moved here, so the next Shift+click measures from the same
                // item: with the anchor on item 3, clicks on 7 and then 5 ask for 3 to 7 and then
                // 3 to 5.
                selection_.SelectRange(selection_.Anchor() ? selection_.Anchor() : selection_.FocusedItem(), item, ctrl);
            } else if (ctrl && selection_.MultiSelect) {
                item->SetSelected(!item->selected_);
                selection_.SetAnchor(item);
            } else if (item->selected_) {
                // Maybe the start of a drag of the whole selection; a plain left click selects
                // the item alone on release, a right click keeps the selection for its menu.
                pendingSelectOnly_ = button == Qt::LeftButton;
                selection_.SetAnchor(item);
            } else {
                selection_.SelectOnly(item);
                selection_.SetAnchor(item);
            }
            selection_.SetFocusedItem(item);
        }
        // FreeItem raises freedItems_ for each destroyed item, so a difference after EndChange
        // shows that something was deleted, but not what. The press is dropped even if this item
        // survived.
        const unsigned freed = freedItems_;
        selection_.EndChange();
        if (freed != freedItems_) return;  // the owner's handler freed items: Item may be gone
        pressItem_ = item;
        action_ = TMouseAction::Pending;
        return;
    }
    if (!selects) return;
    if (!ctrl && !shift) selection_.ClearAll();
    if (selection_.EnableDragSelect && selection_.MultiSelect) {
        // Pending with a null pressItem_ is what tells mouseMoveEvent to start a rubber band and
        // not an item drag.
        action_ = TMouseAction::Pending;
        // With Ctrl or Shift the items selected at the press stay selected beside those in the
        // band; otherwise the band starts from nothing.
        bandBase_ = ctrl || shift ? selection_.SelectedToArray() : std::vector<TEasyItem*>();
    }
}

void TEasyListview::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    // Stored first because scrollContentsBy and the auto-scroll timer work from this point when no
    // mouse event is at hand.
    lastMouse_ = pos;
    if (OnMouseMove) OnMouseMove(event);
    // The distance adds both axes: with a start distance of 10, a move of 6 right and 4 down is
    // enough.
    if (action_ == TMouseAction::Pending && (event->buttons() & actionButton_) &&
        (pos - pressViewport_).manhattanLength() >= QApplication::startDragDistance()) {
        suppressContextMenu_ = true;
        pendingSelectOnly_ = false;
        if (pressItem_) {
            if (drag_.Enabled && (drag_.MouseButton & actionButton_)) {
                action_ = TMouseAction::Dragged;
                // The member is cleared before the call, so events handled inside the drag's loop,
                // or a handler that deletes the item, find no pressed item.
                TEasyItem* item = pressItem_;
                pressItem_ = nullptr;
                // The owner's drag runs its own event loop; the press is over when it returns.
                if (OnItemDragStart) OnItemDragStart(item, actionButton_);
                action_ = TMouseAction::None;
            }
            // A press on an item never turns into a band. If no drag started, the action is still
            // Pending and the release reports the click.
            return;
        }
        action_ = TMouseAction::RubberBand;
        autoScroll_.start();
        UpdateRubberBand(pos);
        return;
    }
    if (action_ == TMouseAction::RubberBand) {
        UpdateRubberBand(pos);
        return;
    }
    if (action_ == TMouseAction::None) SetHotItem(ItemAtPoint(pos));
}

// Selects afresh from the base and the band on each call, so a shrinking band gives items back. If
// the band covered items 2 to 5 and now covers 2 and 3, all four are visited, and 4 and 5 stay
// selected only if the base holds them.
void TEasyListview::UpdateRubberBand(QPoint pos) {
    EnsureLayout();
    // Null on the first update of a band; uniting a null rectangle with the new one gives just the
    // new one.
    const QRect old = rubberBand_;
    const QPoint content = ViewportToContent(pos);
    rubberBand_ = QRect(pressContent_, content).normalized();
    const std::unordered_set<TEasyItem*> base(bandBase_.begin(), bandBase_.end());
    std::unordered_set<TEasyItem*> inBand;
    layout_.ForEachItemIn(rubberBand_, [&](TEasyItem* item) {
        inBand.insert(item);
        return true;
    });
    selection_.BeginChange();
    // Only the items under the old or the new band can change.
    layout_.ForEachItemIn(old.united(rubberBand_), [&](TEasyItem* item) {
        item->SetSelected(inBand.count(item) > 0 || base.count(item) > 0);
        return true;
    });
    selection_.EndChange();
    viewport()->update();
}

void TEasyListview::mouseReleaseEvent(QMouseEvent* event) {
    const Qt::MouseButton button = event->button();
    if (button != actionButton_) return;
    // Copied and reset before the handlers run, so code they call finds no press in progress.
    const TMouseAction action = action_;
    TEasyItem* item = pressItem_;
    action_ = TMouseAction::None;
    pressItem_ = nullptr;
    if (action == TMouseAction::RubberBand) {
        autoScroll_.stop();
        rubberBand_ = QRect();
        bandBase_.clear();
        viewport()->update();
    }
    if (action == TMouseAction::Pending && item) {
        // The selection postponed by the press: with five items selected, a plain click on one of
        // them without a drag leaves that one.
        if (pendingSelectOnly_) {
            selection_.SelectOnly(item);
            pendingSelectOnly_ = false;
        }
        if (OnItemClick) OnItemClick(item, button);
    }
    if (button == Qt::RightButton && !suppressContextMenu_ && OnContextMenu) {
        // The click handler above may have changed the list, so the layout is brought up to date
        // before the lookup. The menu gets the item under the release point, null over empty
        // space.
        EnsureLayout();
        OnContextMenu(event->globalPosition().toPoint(), layout_.ItemAt(ViewportToContent(event->position().toPoint())));
    }
    suppressContextMenu_ = false;
}

// Qt sends the second press here in place of mousePressEvent, so the release that follows finds
// action None and reports no second OnItemClick.
void TEasyListview::mouseDoubleClickEvent(QMouseEvent* event) {
    EnsureLayout();
    const QPoint content = ViewportToContent(event->position().toPoint());
    TEasyItem* item = layout_.ItemAt(content);
    if (event->button() == Qt::LeftButton) {
        // The second click of a double click toggles again, as two single clicks would.
        if (!item && ToggleExpandAt(content)) return;
        if (item && ToggleCheckAt(item, content)) return;
    }
    if (OnDblClick) OnDblClick(item, event->button());
}

void TEasyListview::contextMenuEvent(QContextMenuEvent* event) {
    // Mouse menus come from the right button's release (so that a right-button drag can start);
    // this handles the keyboard's menu key.
    if (event->reason() == QContextMenuEvent::Mouse) return;
    TEasyItem* item = selection_.FocusedItem();
    QRect r = ItemRectInViewport(item);
    // Without a rectangle to point at, the menu opens in the middle of the viewport.
    const QPoint at = r.isEmpty() ? viewport()->rect().center() : r.center();
    if (OnContextMenu) OnContextMenu(viewport()->mapToGlobal(at), item);
}

void TEasyListview::wheelEvent(QWheelEvent* event) {
    EnsureLayout();  // the bars' ranges
    const int x = scrollbars_.OffsetX();
    const int y = scrollbars_.OffsetY();
    // The film strip has one row: the wheel moves it sideways.
    if (view_ == elsFilmStrip && verticalScrollBar()->maximum() == 0)
        QCoreApplication::sendEvent(horizontalScrollBar(), event);
    else
        QAbstractScrollArea::wheelEvent(event);
    // Comparing the offsets keeps a wheel turn at the end of the range, where nothing moves, from
    // being reported.
    if (x != scrollbars_.OffsetX() || y != scrollbars_.OffsetY()) RaiseScrollEnd(esdBoth);
}

void TEasyListview::scrollContentsBy(int dx, int dy) {
    // Shifts the pixels already drawn, so just the uncovered strip needs painting.
    viewport()->scroll(dx, dy);
    if (dx != 0 && headerBar_->isVisible()) headerBar_->update();
    // The content moved under a resting mouse.
    if (hotTrack_ && viewport()->underMouse() && action_ == TMouseAction::None) SetHotItem(ItemAtPoint(lastMouse_));
    if (OnScroll) OnScroll(dx, dy);
}

void TEasyListview::RaiseScrollEnd(TEasyScrollbarDir dir) {
    if (OnScrollEnd) OnScrollEnd(dir);
}

void TEasyListview::keyPressEvent(QKeyEvent* event) {
    EnsureLayout();
    // The owner sees the key first; returning true keeps it from both the list and the base class.
    if (OnKeyPress && OnKeyPress(event)) return;
    if (!DoKeyAction(event)) QAbstractScrollArea::keyPressEvent(event);
}

bool TEasyListview::DoKeyAction(QKeyEvent* event) {
    const int key = event->key();
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    if (key == Qt::Key_A && ctrl) {
        selection_.SelectAll();
        return true;
    }
    if (!IsNavigationKey(key)) return false;
    EnsureLayout();
    TEasyItem* from = selection_.FocusedItem();
    // The film strip runs sideways, so a page there is the viewport's width.
    const int page = view_ == elsFilmStrip ? viewport()->width() : viewport()->height();
    TEasyItem* to = layout_.Neighbour(from, key, page);
    // The key counts as handled even with nowhere to go; otherwise QAbstractScrollArea would
    // scroll the view with it.
    if (!to) return true;
    selection_.BeginChange();
    if (shift && selection_.MultiSelect) {
        // The range starts at the item the focus leaves: with focus on 4 and no anchor, a
        // Shift+arrow to 5 sets the anchor to 4 and selects 4 to 5.
        if (!selection_.Anchor()) selection_.SetAnchor(from ? from : to);
        selection_.SelectRange(selection_.Anchor(), to, ctrl);
    } else if (!ctrl) {
        selection_.SelectOnly(to);
        selection_.SetAnchor(to);
    }
    // With Ctrl alone just the focus moves; selection and anchor stay as they were.
    selection_.SetFocusedItem(to);
    const unsigned freed = freedItems_;
    selection_.EndChange();
    if (freed == freedItems_) ScrollIntoView(to);
    return true;
}

void TEasyListview::leaveEvent(QEvent* event) {
    SetHotItem(nullptr);
    QAbstractScrollArea::leaveEvent(event);
}

} // namespace app
