/*
 * Wraps a strip of controls into rows. DoLayout alone decides where rows break: heightForWidth
 * runs it without moving anything, setGeometry runs it to place the controls, so the height asked
 * for and the height used agree at a given width. Items reported empty, such as hidden widgets,
 * take no space in it or in the size hints. FItems owns the layout items until takeAt hands one
 * out.
 */
#include "app/browse/toolrowlayout.h"

#include <QWidget>

#include <algorithm>

namespace app {

namespace {

// The size a control takes: its wish, but never below its minimum.
QSize ItemSize(const QLayoutItem* Item) { return Item->sizeHint().expandedTo(Item->minimumSize()); }

} // namespace

TToolRowLayout::TToolRowLayout(QWidget* Parent) : QLayout(Parent) {}

// Deleting a QWidgetItem leaves its widget alone; widgets belong to their parent widget.
TToolRowLayout::~TToolRowLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void TToolRowLayout::addItem(QLayoutItem* Item) { FItems.append(Item); }

int TToolRowLayout::count() const { return int(FItems.size()); }

QLayoutItem* TToolRowLayout::itemAt(int Index) const {
    return Index >= 0 && Index < FItems.size() ? FItems.at(Index) : nullptr;
}

QLayoutItem* TToolRowLayout::takeAt(int Index) {
    return Index >= 0 && Index < FItems.size() ? FItems.takeAt(Index) : nullptr;
}

void TToolRowLayout::insertWidget(int Index, QWidget* Widget) {
    addChildWidget(Widget);
    auto* item = new QWidgetItem(Widget);
    // An index equal to the size goes to insert, which then appends.
    if (Index < 0 || Index > FItems.size())
        FItems.append(item);
    else
        FItems.insert(Index, item);
    invalidate();
}

Qt::Orientations TToolRowLayout::expandingDirections() const { return {}; }

bool TToolRowLayout::hasHeightForWidth() const { return true; }

// The zero height does no harm, as rows break by width alone.
int TToolRowLayout::heightForWidth(int Width) const { return DoLayout(QRect(0, 0, Width, 0), false); }

QSize TToolRowLayout::minimumSize() const {
    // One control per row at the least.
    QSize size;
    for (const QLayoutItem* item : FItems)
        if (!item->isEmpty()) size = size.expandedTo(ItemSize(item));
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize TToolRowLayout::sizeHint() const {
    // Everything on one row.
    int width = 0, height = 0, shown = 0;
    for (const QLayoutItem* item : FItems) {
        if (item->isEmpty()) continue;
        const QSize s = ItemSize(item);
        width += s.width();
        height = std::max(height, s.height());
        ++shown;
    }
    const QMargins m = contentsMargins();
    // With nothing shown, the max keeps the gap count from becoming -1.
    return {width + std::max(0, shown - 1) * spacing() + m.left() + m.right(), height + m.top() + m.bottom()};
}

void TToolRowLayout::setGeometry(const QRect& Rect) {
    QLayout::setGeometry(Rect);
    DoLayout(Rect, true);
}

int TToolRowLayout::DoLayout(const QRect& Rect, bool Apply) const {
    const QRect area = Rect.marginsRemoved(contentsMargins());
    // QLayout can report a spacing of -1, which would make neighbours overlap.
    const int gap = std::max(0, spacing());
    // Rows of items, each with its height, found first so that controls centre on their row.
    struct TRow {
        // A last below first marks a row that holds nothing yet.
        int first = 0, last = -1, height = 0;
    };
    QList<TRow> rows;
    TRow row;
    int x = area.x();
    for (int i = 0; i < FItems.size(); ++i) {
        const QLayoutItem* item = FItems.at(i);
        if (item->isEmpty()) continue;
        const QSize s = ItemSize(item);
        // A label names the control after it: the two go to a new row together.
        int needed = s.width();
        if (item->widget() && item->widget()->inherits("QLabel"))
            for (int j = i + 1; j < FItems.size(); ++j)
                if (!FItems.at(j)->isEmpty()) {
                    needed += gap + ItemSize(FItems.at(j)).width();
                    break;
                }
        // QRect::right() is the last pixel inside, hence the + 1. With width 100 and gap 6,
        // controls of 40 and 50 end at 96 and stay; a third of 20 would start at 102 and wraps. A
        // row still without items never wraps, so an overwide control gets a row and no blank one
        // precedes it.
        if (row.last >= row.first && x + needed > area.right() + 1) {
            rows.append(row);
            row = TRow{i, i - 1, 0};
            x = area.x();
        }
        if (row.last < row.first) row.first = i;
        row.last = i;
        row.height = std::max(row.height, s.height());
        x += s.width() + gap;
    }
    if (row.last >= row.first) rows.append(row);

    int y = area.y();
    for (const TRow& r : rows) {
        if (Apply) {
            int left = area.x();
            for (int i = r.first; i <= r.last; ++i) {
                QLayoutItem* item = FItems.at(i);
                if (item->isEmpty()) continue;
                const QSize s = ItemSize(item);
                item->setGeometry(QRect(QPoint(left, y + (r.height - s.height()) / 2), s));
                left += s.width() + gap;
            }
        }
        y += r.height + gap;
    }
    // The loop adds a gap after the last row too: heights 30 and 24 with gap 6 leave y 66 further
    // down, and 60 are used.
    const int used = rows.isEmpty() ? 0 : y - gap - area.y();
    const QMargins m = contentsMargins();
    return used + m.top() + m.bottom();
}

} // namespace app
