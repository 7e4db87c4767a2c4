/*
 * Lays out and paints the items, header cells and group margins of a list control. An item view's
 * Paint puts the cell into BoundsRect of a fresh rectangle set, lets the virtual ItemRectArray
 * fill in the others, and hands the same set to the painting steps. Styles therefore differ mainly
 * in their layout, and an empty check box or caption rectangle means that the part is absent. Code
 * that calls ItemRectArray directly must set BoundsRect first. The views store just their owner
 * pointer and read font, palette and options from the list each time.
 */
#include "app/listview/easyviews.h"

#include "app/listview/easylistview.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>
#include <QStyleOptionHeader>

namespace app {

namespace {

constexpr int kCheckSize = 16;
constexpr int kSmallImage = 16;

// Limits width and height separately, so an oversized request is cut to the area and may change
// its proportions. A 32x32 size in a 100x50 area lands 34 to the right and 9 down.
QRect CenteredIn(const QRect& area, QSize size) {
    size = size.boundedTo(area.size());
    return QRect(area.left() + (area.width() - size.width()) / 2, area.top() + (area.height() - size.height()) / 2,
                 size.width(), size.height());
}

} // namespace

// --- TEasyViewItem ---------------------------------------------------------------------------------

void TEasyViewItem::CheckBoxAt(TEasyItem*, QPoint topLeft, TEasyRectArrayObject& rects) {
    // A null rectangle is the sign for "no check box": LineLayout and the tile layout then give
    // its room to what follows, and PaintCheckBox draws nothing.
    rects.CheckRect = owner_->PaintInfoItem().ShowCheckboxes ? QRect(topLeft, QSize(kCheckSize, kCheckSize)) : QRect();
}

// Reserves the caption's height first and gives the picture what is left. With a font height of 15
// and two lines the caption takes 34, so a cell 100 high leaves 58 for the picture.
void TEasyViewItem::IconLayout(TEasyItem* item, const QString& caption, TEasyRectArrayObject& rects, QSize image,
                               int textLines) {
    const QRect b = rects.BoundsRect;
    const QFontMetrics fm(owner_->font());
    if (owner_->PaintInfoItem().HideCaption) {
        // An empty image size means "as large as the area allows": the cell size is passed
        // instead, and CenteredIn cuts it down.
        rects.IconRect = CenteredIn(b.adjusted(4, 4, -4, -4), image.isEmpty() ? b.size() : image);
        rects.TextRect = rects.FullTextRect = QRect();
    } else {
        const int textHeight = fm.height() * textLines + 4;
        const QRect area(b.left() + 4, b.top() + 4, b.width() - 8, std::max(b.height() - textHeight - 8, 1));
        rects.IconRect = CenteredIn(area, image.isEmpty() ? area.size() : image);
        // QRect::bottom() is the last row inside, so +3 leaves a gap of two rows. In the cell 100
        // high the picture area covers rows 4 to 61 and the caption rows 64 to 97.
        rects.TextRect = QRect(b.left() + 2, area.bottom() + 3, b.width() - 4, textHeight);
        const QRect needed = fm.boundingRect(rects.TextRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, caption);
        rects.FullTextRect = rects.TextRect;
        // TextRect keeps its fixed height, while FullTextRect grows downwards for a long caption,
        // possibly past the cell. PaintText uses the larger one for the focused item, so
        // FocusChangeInvalidRect below has to include it, or the overhang would be left out when
        // the focus moves.
        if (needed.height() > rects.TextRect.height()) rects.FullTextRect.setHeight(needed.height());
    }
    CheckBoxAt(item, QPoint(b.left() + 2, rects.TextRect.isEmpty() ? b.top() + 2 : rects.TextRect.top()), rects);
    rects.LabelRect = rects.IconRect.united(rects.TextRect);
    rects.SelectionRect = rects.LabelRect;
    rects.FullFocusSelRect = rects.IconRect.united(rects.FullTextRect);
    rects.FocusChangeInvalidRect = b.united(rects.FullTextRect);
    rects.EditRect = rects.FullTextRect;
}

// Moves x from left to right, each part starting after the one before. In a cell at 0 the check
// box covers 2 to 17, a picture 16 wide 20 to 35, and the caption starts at 40; without the box
// the picture starts at 2 and the caption at 22.
void TEasyViewItem::LineLayout(TEasyItem* item, const QString&, TEasyRectArrayObject& rects, QSize image) {
    const QRect b = rects.BoundsRect;
    int x = b.left() + 2;
    CheckBoxAt(item, QPoint(x, b.top() + (b.height() - kCheckSize) / 2), rects);
    if (!rects.CheckRect.isEmpty()) x = rects.CheckRect.right() + 3;
    rects.IconRect = QRect(x, b.top() + (b.height() - image.height()) / 2, image.width(), image.height());
    x = rects.IconRect.right() + 5;
    // A cell too narrow for the caption gives width 0, not a negative one, and PaintText skips the
    // empty rectangle.
    rects.TextRect = rects.FullTextRect = QRect(x, b.top(), std::max(b.right() - x, 0), b.height());
    rects.LabelRect = rects.IconRect.united(rects.TextRect);
    // The selection covers the caption alone here, whereas IconLayout includes the picture.
    rects.SelectionRect = rects.TextRect;
    rects.FullFocusSelRect = rects.LabelRect;
    rects.FocusChangeInvalidRect = b;
    rects.EditRect = rects.TextRect;
}

// Fallback for a style without its own layout. The picture size is fixed here, so overriding
// GetImageSize alone does not change it.
void TEasyViewItem::ItemRectArray(TEasyItem* item, TEasyColumn*, const QString& caption, TEasyRectArrayObject& rects) {
    IconLayout(item, caption, rects, QSize(32, 32), 2);
}

QSize TEasyViewItem::GetImageSize(TEasyItem*, TEasyColumn*) { return {32, 32}; }

void TEasyViewItem::Paint(TEasyItem* item, TEasyColumn* column, QPainter* painter, const QRect& cell) {
    TEasyRectArrayObject rects;
    rects.BoundsRect = cell;
    const QString caption = item->Captions(column ? column->Index() : 0);
    ItemRectArray(item, column, caption, rects);
    bool handled = false;
    // The rectangles go in by non-const reference, so an override can move parts before the steps
    // below use them. Setting handled skips PaintAfter too.
    PaintBefore(item, column, caption, painter, rects, handled);
    if (handled) return;
    // Without full-row selection only the first column shows the selection.
    if (item->Selected() && (FullRowSelect() || !column || column->Index() == 0))
        PaintSelectionRect(item, column, painter, rects, FullRowSelect() ? rects.BoundsRect : rects.SelectionRect);
    // The order is the stacking order: the selection fill lies under the rest, state marks go over
    // the picture, and the focus frame comes after the caption.
    PaintImage(item, column, painter, rects);
    PaintState(item, column, painter, rects.IconRect);
    PaintCheckBox(item, column, painter, rects);
    PaintText(item, column, caption, painter, rects);
    PaintFocusRect(item, column, painter, rects);
    PaintAfter(item, column, painter, rects);
}

void TEasyViewItem::PaintBefore(TEasyItem*, TEasyColumn*, const QString&, QPainter*, TEasyRectArrayObject&, bool&) {}

// With AlphaBlend the fill is about 43 percent opaque (110 of 255). PaintText depends on the same
// option: it keeps the normal text colour over a translucent fill and takes HighlightedText over a
// solid one.
void TEasyViewItem::PaintSelectionRect(TEasyItem*, TEasyColumn*, QPainter* painter, const TEasyRectArrayObject&,
                                       const QRect& rect) {
    QColor fill = owner_->palette().color(owner_->hasFocus() ? QPalette::Active : QPalette::Inactive, QPalette::Highlight);
    if (owner_->Selection().AlphaBlend) fill.setAlpha(110);
    painter->fillRect(rect, fill);
}

// Empty by default, like PaintState below; a derived view that has pictures overrides it and draws
// into IconRect.
void TEasyViewItem::PaintImage(TEasyItem*, TEasyColumn*, QPainter*, const TEasyRectArrayObject&) {}

void TEasyViewItem::PaintState(TEasyItem*, TEasyColumn*, QPainter*, const QRect&) {}

void TEasyViewItem::PaintCheckBox(TEasyItem* item, TEasyColumn*, QPainter* painter, const TEasyRectArrayObject& rects) {
    if (rects.CheckRect.isEmpty()) return;
    QStyleOptionButton option;
    option.rect = rects.CheckRect;
    option.state = QStyle::State_Enabled | (item->Checked() ? QStyle::State_On : QStyle::State_Off);
    owner_->style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, painter, owner_);
}

void TEasyViewItem::PaintText(TEasyItem* item, TEasyColumn*, const QString& caption, QPainter* painter,
                              const TEasyRectArrayObject& rects) {
    if (owner_->PaintInfoItem().HideCaption || rects.TextRect.isEmpty()) return;
    // The focused item shows its caption in FullTextRect, so text that TextRect cuts off becomes
    // visible. This follows the item's state alone, not the keyboard focus of the list.
    const bool full = item->Focused();
    const QRect r = full ? rects.FullTextRect : rects.TextRect;
    painter->setFont(owner_->font());
    painter->setPen(owner_->palette().color(item->Selected() && !owner_->Selection().AlphaBlend ? QPalette::HighlightedText
                                                                                                : QPalette::Text));
    // The rectangle's height picks the mode. With a font height of 15, a row 20 high shows one
    // elided line at the left, while a caption block 34 high wraps and is centred.
    const bool oneLine = r.height() < 2 * painter->fontMetrics().height();
    if (oneLine) {
        const QString shown = painter->fontMetrics().elidedText(caption, Qt::ElideRight, r.width());
        painter->drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    } else {
        painter->save();
        // Lines that do not fit are cut by the clip. Intersecting keeps a clip set by the caller,
        // and restore() takes this one off again.
        painter->setClipRect(r, Qt::IntersectClip);
        painter->drawText(r, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, caption);
        painter->restore();
    }
}

// The frame needs both the item's focus and the list's, and is drawn in the first column only.
void TEasyViewItem::PaintFocusRect(TEasyItem* item, TEasyColumn* column, QPainter* painter,
                                   const TEasyRectArrayObject& rects) {
    if (!item->Focused() || !owner_->hasFocus() || (column && column->Index() > 0)) return;
    QStyleOptionFocusRect option;
    option.rect = FullRowSelect() ? rects.BoundsRect : rects.FullFocusSelRect;
    option.state = QStyle::State_Enabled | QStyle::State_HasFocus;
    owner_->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, painter, owner_);
}

void TEasyViewItem::PaintAfter(TEasyItem*, TEasyColumn*, QPainter*, const TEasyRectArrayObject&) {}

// --- Styles ----------------------------------------------------------------------------------------

void TEasyViewIconItem::ItemRectArray(TEasyItem* item, TEasyColumn* column, const QString& caption,
                                      TEasyRectArrayObject& rects) {
    // Asking the virtual GetImageSize lets a derived style change the picture size without a
    // layout of its own.
    IconLayout(item, caption, rects, GetImageSize(item, column), 2);
}

QSize TEasyViewIconItem::GetImageSize(TEasyItem*, TEasyColumn*) { return {32, 32}; }

void TEasyViewSmallIconItem::ItemRectArray(TEasyItem* item, TEasyColumn* column, const QString& caption,
                                           TEasyRectArrayObject& rects) {
    LineLayout(item, caption, rects, GetImageSize(item, column));
}

QSize TEasyViewSmallIconItem::GetImageSize(TEasyItem*, TEasyColumn*) { return {kSmallImage, kSmallImage}; }

// Just the first column goes through LineLayout. Other cells hold a caption only: their CheckRect,
// IconRect and EditRect are not assigned and keep what the caller passed in.
void TEasyViewReportItem::ItemRectArray(TEasyItem* item, TEasyColumn* column, const QString& caption,
                                        TEasyRectArrayObject& rects) {
    if (!column || column->Index() == 0) {
        LineLayout(item, caption, rects, GetImageSize(item, column));
        return;
    }
    rects.TextRect = rects.FullTextRect = rects.LabelRect = rects.SelectionRect = rects.BoundsRect.adjusted(4, 0, -4, 0);
    rects.FullFocusSelRect = rects.FocusChangeInvalidRect = rects.BoundsRect;
}

QSize TEasyViewReportItem::GetImageSize(TEasyItem*, TEasyColumn*) { return {kSmallImage, kSmallImage}; }

// Follows the list's option, so Paint fills either every cell of a selected row or just the
// caption in the first column.
bool TEasyViewReportItem::FullRowSelect() const { return OwnerListview()->Selection().FullRowSelect; }

void TEasyViewThumbnailItem::ItemRectArray(TEasyItem* item, TEasyColumn*, const QString& caption,
                                           TEasyRectArrayObject& rects) {
    // IconLayout takes the empty size as "fill the area"; GetImageSize is not consulted.
    IconLayout(item, caption, rects, QSize(), 2);
}

// The cell less a margin of 4 on each side, at least 1x1. The caption's height is not taken off,
// so IconRect can be lower than this.
QSize TEasyViewThumbnailItem::GetImageSize(TEasyItem*, TEasyColumn*) {
    const QSize cell = OwnerListview()->CellSize();
    return {std::max(cell.width() - 8, 1), std::max(cell.height() - 8, 1)};
}

// In a cell of 200x60 at the origin the picture is 52 square and covers columns 4 to 55. The text
// starts at 61, or at 80 when a check box takes 59 to 74. Three lines of 15 make 45 and start at
// row 7.
void TEasyViewTileItem::ItemRectArray(TEasyItem* item, TEasyColumn* column, const QString&, TEasyRectArrayObject& rects) {
    const QRect b = rects.BoundsRect;
    const QSize image = GetImageSize(item, column).boundedTo(b.size() - QSize(8, 8));
    rects.IconRect = QRect(b.left() + 4, b.top() + (b.height() - image.height()) / 2, image.width(), image.height());
    CheckBoxAt(item, QPoint(rects.IconRect.right() + 4, b.top() + 4), rects);
    const int left = (rects.CheckRect.isEmpty() ? rects.IconRect.right() : rects.CheckRect.right()) + 6;
    const int lineHeight = QFontMetrics(OwnerListview()->font()).height();
    const int lines = item->DetailCount();
    const int top = b.top() + (b.height() - lines * lineHeight) / 2;
    // The loop appends, so a reused set must be emptied first. TextRect starts null because it
    // grows into the union of the lines.
    rects.TextRects.clear();
    rects.TextRect = QRect();
    for (int i = 0; i < lines; ++i) {
        rects.TextRects.emplace_back(left, top + i * lineHeight, std::max(b.right() - 4 - left, 0), lineHeight);
        rects.TextRect = rects.TextRect.united(rects.TextRects.back());
    }
    rects.FullTextRect = rects.EditRect = rects.TextRect;
    rects.LabelRect = rects.IconRect.united(rects.TextRect);
    rects.SelectionRect = rects.FullFocusSelRect = rects.LabelRect;
    rects.FocusChangeInvalidRect = b;
}

QSize TEasyViewTileItem::GetImageSize(TEasyItem*, TEasyColumn*) {
    const int side = std::max(OwnerListview()->CellSize().height() - 8, 1);
    return {side, side};
}

// Draws from TextRects, so the set must come from this class's ItemRectArray; entry i belongs to
// detail i, and Details(i) gives the caption index to show there.
void TEasyViewTileItem::PaintText(TEasyItem* item, TEasyColumn*, const QString&, QPainter* painter,
                                  const TEasyRectArrayObject& rects) {
    if (OwnerListview()->PaintInfoItem().HideCaption) return;
    painter->setPen(OwnerListview()->palette().color(QPalette::Text));
    for (int i = 0; i < int(rects.TextRects.size()); ++i) {
        QFont font = OwnerListview()->font();
        // Bold text is wider, so the font must be in the painter before the text is elided.
        font.setBold(i == 0);
        painter->setFont(font);
        const QRect& r = rects.TextRects[i];
        const QString text = painter->fontMetrics().elidedText(item->Captions(item->Details(i)), Qt::ElideRight, r.width());
        painter->drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    }
}

// --- TEasyViewColumn -------------------------------------------------------------------------------

void TEasyViewColumn::Paint(TEasyColumn* column, QPainter* painter, const QRect& rect) {
    QStyleOptionHeader option;
    option.rect = rect;
    option.state = QStyle::State_Enabled | QStyle::State_Horizontal;
    if (column->HotTracking()) option.state |= QStyle::State_MouseOver;
    if (column->Clicking()) option.state |= QStyle::State_Sunken;
    option.text = column->Caption();
    option.section = column->Index();
    // With esdNone the option keeps its default, which shows no arrow.
    if (column->SortDirection() != esdNone)
        option.sortIndicator =
            column->SortDirection() == esdAscending ? QStyleOptionHeader::SortUp : QStyleOptionHeader::SortDown;
    owner_->style()->drawControl(QStyle::CE_Header, &option, painter, owner_);
}

// --- TEasyViewGroup --------------------------------------------------------------------------------

QSize TEasyViewGroup::GetImageSize(TEasyGroup*) { return {}; }

// Places the parts from left to right, and a missing part takes no room. With the margin at 0 the
// expand button covers 4 to 19 and the caption starts at 24; in a group that cannot expand it
// starts at 4.
void TEasyViewGroup::GroupRectArray(TEasyGroup* group, TEasyGroupMarginEdge, const QRect& marginRect,
                                    TEasyGroupRectArray& rects) {
    rects.GroupRect = group->DisplayRect();
    rects.BackGndRect = group->ItemsRect();
    rects.MarginRect = rects.BandRect = marginRect;
    int x = marginRect.left() + 4;
    rects.ExpandButtonRect = QRect();
    if (group->Expandable()) {
        rects.ExpandButtonRect = QRect(x, marginRect.top(), 16, marginRect.height());
        x = rects.ExpandButtonRect.right() + 5;
    }
    const QSize image = GetImageSize(group);
    rects.IconRect = QRect();
    // The default GetImageSize returns an empty size, so IconRect stays null unless a derived view
    // asks for a picture.
    if (!image.isEmpty()) {
        rects.IconRect = QRect(x, marginRect.top() + (marginRect.height() - image.height()) / 2, image.width(), image.height());
        x = rects.IconRect.right() + 5;
    }
    rects.LabelRect = QRect(x, marginRect.top(), std::max(marginRect.right() - x, 0), marginRect.height());
}

void TEasyViewGroup::Paint(TEasyGroup* group, TEasyGroupMarginEdge edge, QPainter* painter, const QRect& marginRect) {
    TEasyGroupRectArray rects;
    GroupRectArray(group, edge, marginRect, rects);
    // Called for whichever edge is painted, so an override can draw on other margins too; the
    // default draws on the top one alone.
    PaintBand(group, painter, edge, rects);
    if (edge != egmeTop) return;
    if (group->Expandable()) PaintExpandButton(group, painter, edge, rects);
    PaintText(group, painter, edge, rects);
}

void TEasyViewGroup::PaintBand(TEasyGroup*, QPainter* painter, TEasyGroupMarginEdge edge, const TEasyGroupRectArray& rects) {
    if (edge != egmeTop) return;
    QColor line = owner_->GroupFontColor();
    line.setAlpha(120);
    painter->setPen(line);
    const int y = rects.BandRect.bottom() - 1;
    // The right end comes from the group's display rectangle, not from the band.
    painter->drawLine(rects.BandRect.left() + 8, y, rects.GroupRect.right() - 8, y);
}

void TEasyViewGroup::PaintExpandButton(TEasyGroup* group, QPainter* painter, TEasyGroupMarginEdge,
                                       const TEasyGroupRectArray& rects) {
    const QRect r = rects.ExpandButtonRect;
    // QRectF gives the true middle: for a button at 4, 16 wide, that is 12, where QRect::center()
    // would give 11. Both triangles are built around it, pointing down when expanded and right
    // when collapsed.
    const QPointF c = QRectF(r).center();
    QPainterPath path;
    if (group->Expanded()) {
        path.moveTo(c.x() - 4, c.y() - 2);
        path.lineTo(c.x() + 4, c.y() - 2);
        path.lineTo(c.x(), c.y() + 3);
    } else {
        path.moveTo(c.x() - 2, c.y() - 4);
        path.lineTo(c.x() + 3, c.y());
        path.lineTo(c.x() - 2, c.y() + 4);
    }
    path.closeSubpath();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(path, owner_->GroupFontColor());
    painter->restore();
}

void TEasyViewGroup::PaintText(TEasyGroup* group, QPainter* painter, TEasyGroupMarginEdge, const TEasyGroupRectArray& rects) {
    painter->setFont(owner_->GroupFont());
    // PaintBand leaves its translucent pen in the painter, so the caption has to set its own
    // colour.
    painter->setPen(owner_->GroupFontColor());
    const QString text = painter->fontMetrics().elidedText(group->Caption(), Qt::ElideRight, rects.LabelRect.width());
    painter->drawText(rects.LabelRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
}

} // namespace app
