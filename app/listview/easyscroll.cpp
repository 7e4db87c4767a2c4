/*
 * Reads and moves the scroll position through the scroll area's own bars, so no second copy of the
 * offsets is kept; the setters, the visibility tests and ViewRect have the layout brought up to
 * date first, while the plain getters answer what the bars hold now.
 */
#include "app/listview/easyscroll.h"

#include "app/listview/easylistview.h"

#include <QScrollBar>

namespace app {

int TEasyScrollbarManager::OffsetX() const { return owner_->horizontalScrollBar()->value(); }
int TEasyScrollbarManager::OffsetY() const { return owner_->verticalScrollBar()->value(); }
int TEasyScrollbarManager::MaxOffsetX() const { return owner_->horizontalScrollBar()->maximum(); }
int TEasyScrollbarManager::MaxOffsetY() const { return owner_->verticalScrollBar()->maximum(); }

void TEasyScrollbarManager::SetOffsetX(int value) {
    // Comes before setValue, which clamps to the bar's current range: with a maximum of 300, a
    // request for 500 ends at 300.
    owner_->EnsureLayout();
    owner_->horizontalScrollBar()->setValue(value);
}

void TEasyScrollbarManager::SetOffsetY(int value) {
    owner_->EnsureLayout();
    owner_->verticalScrollBar()->setValue(value);
}

void TEasyScrollbarManager::Scroll(int dx, int dy) {
    SetOffsetX(OffsetX() + dx);
    SetOffsetY(OffsetY() + dy);
}

void TEasyScrollbarManager::SetLine(int value) {
    line_ = std::max(value, 1);
    owner_->horizontalScrollBar()->setSingleStep(line_);
    owner_->verticalScrollBar()->setSingleStep(line_);
}

bool TEasyScrollbarManager::HorzBarVisible() const {
    owner_->EnsureLayout();
    return owner_->horizontalScrollBar()->maximum() > 0;
}

bool TEasyScrollbarManager::VertBarVisible() const {
    owner_->EnsureLayout();
    return owner_->verticalScrollBar()->maximum() > 0;
}

QRect TEasyScrollbarManager::ViewRect() const {
    owner_->EnsureLayout();
    return QRect(QPoint(OffsetX(), OffsetY()), owner_->viewport()->size());
}

} // namespace app
