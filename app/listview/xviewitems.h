#pragma once
// The view classes of the thumbnail list: each hands the list's rectangles and item states to the
// drawing in xviewpaint.h and tells the list it drew everything itself.
#include "app/listview/easyviews.h"

namespace app {

class TxView;

// Thumbnail and film-strip items: framed picture, caption and information, check image.
class TxViewPictureItem : public TEasyViewThumbnailItem {
public:
    using TEasyViewThumbnailItem::TEasyViewThumbnailItem;
    void ItemRectArray(TEasyItem* Item, TEasyColumn* Column, const QString& Caption, TEasyRectArrayObject& Rects) override;
    void PaintBefore(TEasyItem* Item, TEasyColumn* Column, const QString& Caption, QPainter* Painter,
                     TEasyRectArrayObject& Rects, bool& Handled) override;
    void PaintState(TEasyItem*, TEasyColumn*, QPainter*, const QRect&) override {}

protected:
    TxView* View() const;
};

// Adds the "New" ribbon over the pictures of new files.
class TxViewThumbnailItem : public TxViewPictureItem {
public:
    using TxViewPictureItem::TxViewPictureItem;
    void PaintState(TEasyItem* Item, TEasyColumn* Column, QPainter* Painter, const QRect& Rect) override;
};

class TxViewFilmStripItem : public TxViewPictureItem {
public:
    using TxViewPictureItem::TxViewPictureItem;
};

// A tile spans the row: the framed picture, then a line per detail column.
class TxViewTileItem : public TEasyViewTileItem {
public:
    using TEasyViewTileItem::TEasyViewTileItem;
    QSize GetImageSize(TEasyItem* Item, TEasyColumn* Column) override;
    void ItemRectArray(TEasyItem* Item, TEasyColumn* Column, const QString& Caption, TEasyRectArrayObject& Rects) override;
    void PaintBefore(TEasyItem* Item, TEasyColumn* Column, const QString& Caption, QPainter* Painter,
                     TEasyRectArrayObject& Rects, bool& Handled) override;
};

// A report row: each cell shows its column's field of the item's record in the file store.
class TxViewReportItem : public TEasyViewReportItem {
public:
    using TEasyViewReportItem::TEasyViewReportItem;
    void PaintBefore(TEasyItem* Item, TEasyColumn* Column, const QString& Caption, QPainter* Painter,
                     TEasyRectArrayObject& Rects, bool& Handled) override;
    void PaintSelectionRect(TEasyItem* Item, TEasyColumn* Column, QPainter* Painter, const TEasyRectArrayObject& Rects,
                            const QRect& Rect) override;
};

class TColumnView : public TEasyViewColumn {
public:
    using TEasyViewColumn::TEasyViewColumn;
    void Paint(TEasyColumn* Column, QPainter* Painter, const QRect& Rect) override;
};

class TxGroupView : public TEasyViewGroup {
public:
    using TEasyViewGroup::TEasyViewGroup;
    QSize GetImageSize(TEasyGroup* Group) override;
    void PaintBand(TEasyGroup* Group, QPainter* Painter, TEasyGroupMarginEdge Edge, const TEasyGroupRectArray& Rects) override;
    void PaintExpandButton(TEasyGroup* Group, QPainter* Painter, TEasyGroupMarginEdge Edge,
                           const TEasyGroupRectArray& Rects) override;
};

} // namespace app
