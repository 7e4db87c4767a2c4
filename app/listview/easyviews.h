#pragma once
// The view classes of the grouped list control: an item view computes the rectangles of an item in
// one style and paints it; a column view paints a header cell; a group view paints a group's
// margin. The list asks its hooks (DoItemCustomView, DoColumnCustomView, DoGroupCustomView) once
// for each and keeps the answer, so one view serves every item, column or group. Everything is in
// content coordinates: the painter is already moved by the scroll position.
#include "app/listview/easytypes.h"

#include <QString>

class QPainter;

namespace app {

class TEasyColumn;
class TEasyGroup;
class TEasyItem;
class TEasyListview;

class TEasyViewItem {
public:
    explicit TEasyViewItem(TEasyListview* owner) : owner_(owner) {}
    virtual ~TEasyViewItem() = default;
    TEasyListview* OwnerListview() const { return owner_; }

    // The rectangles of Item in Column (nullptr outside the report view); Rects.BoundsRect holds
    // the cell when called.
    virtual void ItemRectArray(TEasyItem* item, TEasyColumn* column, const QString& caption,
                               TEasyRectArrayObject& rects);
    // The picture area an item asks for in this style.
    virtual QSize GetImageSize(TEasyItem* item, TEasyColumn* column);

    // Paints one item (one cell of a row in the report view): PaintBefore, and unless it set
    // Handled the default drawing: selection, image, state, check box, caption, focus.
    virtual void Paint(TEasyItem* item, TEasyColumn* column, QPainter* painter, const QRect& cell);

    virtual void PaintBefore(TEasyItem* item, TEasyColumn* column, const QString& caption, QPainter* painter,
                             TEasyRectArrayObject& rects, bool& handled);
    // The selected (or focused) look over Rect.
    virtual void PaintSelectionRect(TEasyItem* item, TEasyColumn* column, QPainter* painter,
                                    const TEasyRectArrayObject& rects, const QRect& rect);
    virtual void PaintImage(TEasyItem* item, TEasyColumn* column, QPainter* painter, const TEasyRectArrayObject& rects);
    // Marks over the picture; Rect is the icon rectangle.
    virtual void PaintState(TEasyItem* item, TEasyColumn* column, QPainter* painter, const QRect& rect);
    virtual void PaintCheckBox(TEasyItem* item, TEasyColumn* column, QPainter* painter, const TEasyRectArrayObject& rects);
    virtual void PaintText(TEasyItem* item, TEasyColumn* column, const QString& caption, QPainter* painter,
                           const TEasyRectArrayObject& rects);
    virtual void PaintFocusRect(TEasyItem* item, TEasyColumn* column, QPainter* painter, const TEasyRectArrayObject& rects);
    virtual void PaintAfter(TEasyItem* item, TEasyColumn* column, QPainter* painter, const TEasyRectArrayObject& rects);

    // Full-row views answer true: a click anywhere in the row hits the item.
    virtual bool FullRowSelect() const { return false; }

protected:
    // The caption block of the icon-like styles: the picture above, the caption below.
    void IconLayout(TEasyItem* item, const QString& caption, TEasyRectArrayObject& rects, QSize image, int textLines);
    // The small-icon-like styles: check box, a small picture and the caption in one line.
    void LineLayout(TEasyItem* item, const QString& caption, TEasyRectArrayObject& rects, QSize image);
    void CheckBoxAt(TEasyItem* item, QPoint topLeft, TEasyRectArrayObject& rects);

private:
    TEasyListview* owner_;
};

class TEasyViewIconItem : public TEasyViewItem {
public:
    using TEasyViewItem::TEasyViewItem;
    void ItemRectArray(TEasyItem* item, TEasyColumn* column, const QString& caption, TEasyRectArrayObject& rects) override;
    QSize GetImageSize(TEasyItem* item, TEasyColumn* column) override;
};

class TEasyViewSmallIconItem : public TEasyViewItem {
public:
    using TEasyViewItem::TEasyViewItem;
    void ItemRectArray(TEasyItem* item, TEasyColumn* column, const QString& caption, TEasyRectArrayObject& rects) override;
    QSize GetImageSize(TEasyItem* item, TEasyColumn* column) override;
};

class TEasyViewListItem : public TEasyViewSmallIconItem {
public:
    using TEasyViewSmallIconItem::TEasyViewSmallIconItem;
};

// One cell per column; column 0 carries the check box and a small picture.
class TEasyViewReportItem : public TEasyViewItem {
public:
    using TEasyViewItem::TEasyViewItem;
    void ItemRectArray(TEasyItem* item, TEasyColumn* column, const QString& caption, TEasyRectArrayObject& rects) override;
    QSize GetImageSize(TEasyItem* item, TEasyColumn* column) override;
    bool FullRowSelect() const override;
};

class TEasyViewGridItem : public TEasyViewReportItem {
public:
    using TEasyViewReportItem::TEasyViewReportItem;
};

// The picture fills the cell above a caption of up to two lines.
class TEasyViewThumbnailItem : public TEasyViewItem {
public:
    using TEasyViewItem::TEasyViewItem;
    void ItemRectArray(TEasyItem* item, TEasyColumn* column, const QString& caption, TEasyRectArrayObject& rects) override;
    QSize GetImageSize(TEasyItem* item, TEasyColumn* column) override;
};

class TEasyViewFilmStripItem : public TEasyViewThumbnailItem {
public:
    using TEasyViewThumbnailItem::TEasyViewThumbnailItem;
};

// The picture at the left, the detail lines (one per item detail) at its right.
class TEasyViewTileItem : public TEasyViewItem {
public:
    using TEasyViewItem::TEasyViewItem;
    void ItemRectArray(TEasyItem* item, TEasyColumn* column, const QString& caption, TEasyRectArrayObject& rects) override;
    QSize GetImageSize(TEasyItem* item, TEasyColumn* column) override;
    void PaintText(TEasyItem* item, TEasyColumn* column, const QString& caption, QPainter* painter,
                   const TEasyRectArrayObject& rects) override;
};

// A header cell of the report view.
class TEasyViewColumn {
public:
    explicit TEasyViewColumn(TEasyListview* owner) : owner_(owner) {}
    virtual ~TEasyViewColumn() = default;
    TEasyListview* OwnerListview() const { return owner_; }

    // Rect is the column's header cell in header coordinates.
    virtual void Paint(TEasyColumn* column, QPainter* painter, const QRect& rect);

private:
    TEasyListview* owner_;
};

// A group margin: band, expand button, picture and caption.
class TEasyViewGroup {
public:
    explicit TEasyViewGroup(TEasyListview* owner) : owner_(owner) {}
    virtual ~TEasyViewGroup() = default;
    TEasyListview* OwnerListview() const { return owner_; }

    virtual QSize GetImageSize(TEasyGroup* group);
    // The rectangles of the margin Edge whose whole area is MarginRect.
    virtual void GroupRectArray(TEasyGroup* group, TEasyGroupMarginEdge edge, const QRect& marginRect,
                                TEasyGroupRectArray& rects);
    // Paints one margin: GroupRectArray, then band, expand button and caption.
    virtual void Paint(TEasyGroup* group, TEasyGroupMarginEdge edge, QPainter* painter, const QRect& marginRect);
    virtual void PaintBand(TEasyGroup* group, QPainter* painter, TEasyGroupMarginEdge edge, const TEasyGroupRectArray& rects);
    virtual void PaintExpandButton(TEasyGroup* group, QPainter* painter, TEasyGroupMarginEdge edge,
                                   const TEasyGroupRectArray& rects);
    virtual void PaintText(TEasyGroup* group, QPainter* painter, TEasyGroupMarginEdge edge, const TEasyGroupRectArray& rects);

private:
    TEasyListview* owner_;
};

} // namespace app
