/*
 * Translates the list's layout and paint calls into calls of drawing functions that take plain
 * rectangles, colours and flags. The layout overrides let the base class fill the rectangles first
 * and then adjust them; the paint overrides draw into whatever rectangles they are handed. For
 * picture items and tiles the frame and the owner's picture come first and the text last. Item
 * flags are read afresh on each paint, and colours and options come from the owning list, so
 * nothing is cached here.
 */
#include "app/listview/xviewitems.h"

#include "app/filestore/filestore.h"
#include "app/listview/xview.h"
#include "app/listview/xviewpaint.h"

#include <QPainter>

namespace app {

namespace {

// The cast is unchecked: these classes work only in a list that really is a TxView.
TxView* ViewOf(TEasyListview* List) { return static_cast<TxView*>(List); }

TxItemPaintState StateOf(const TEasyItem* Item) {
    const TxViewInfo* info = TxView::InfoOf(Item);
    // The values go in by position, so their order must follow the fields of TxItemPaintState. An
    // item without a record counts as neither folder nor new.
    return {Item->Focused(), Item->Selected(), Item->Checked(), Item->Hot(), info && info->IsFolder,
            info && info->State.New};
}

TxItemRects RectsOf(const TEasyRectArrayObject& R) {
    // Also by position; all five are QRect, so a swapped pair would still compile.
    return {R.BoundsRect, R.IconRect, R.TextRect, R.FullTextRect, R.CheckRect};
}

// The frame and the owner's picture.
void PaintFrame(TxView* View, TEasyItem* Item, QPainter& Painter, const QRect& IconRect) {
    TxViewInfo* info = TxView::InfoOf(Item);
    PaintItemFrame(Painter, View->ViewColors(), StateOf(Item), View->ShowFrame, IconRect,
                   [&](QPainter& p, const QRect& inner) {
                       // Without a handler or a record the picture area stays empty.
                       if (View->OnDrawImage && info) View->OnDrawImage(View, p, inner, *info);
                   });
}

} // namespace

TxView* TxViewPictureItem::View() const { return ViewOf(OwnerListview()); }

void TxViewPictureItem::ItemRectArray(TEasyItem* Item, TEasyColumn* Column, const QString& Caption,
                                      TEasyRectArrayObject& Rects) {
    TEasyViewThumbnailItem::ItemRectArray(Item, Column, Caption, Rects);
    // Without a caption the base layout stands, and the picture keeps the 16 pixels it would
    // otherwise give up.
    if (View()->PaintInfoItem().HideCaption) return;
    const TxItemRects r = LayoutPictureItem(RectsOf(Rects), Caption);
    // BoundsRect is not copied back because LayoutPictureItem leaves it as it was.
    Rects.IconRect = r.Icon;
    Rects.TextRect = r.Text;
    Rects.FullTextRect = r.FullText;
    Rects.CheckRect = r.Check;
}

void TxViewPictureItem::PaintBefore(TEasyItem* Item, TEasyColumn* Column, const QString& Caption, QPainter* Painter,
                                    TEasyRectArrayObject& Rects, bool& Handled) {
    Handled = true;
    TxView* view = View();
    PaintFrame(view, Item, *Painter, Rects.IconRect);
    // A virtual call made after the picture, so that a mark drawn by a subclass lies on top of it.
    PaintState(Item, Column, Painter, Rects.IconRect);
    if (!view->PaintInfoItem().HideCaption)
        PaintPictureCaption(*Painter, view->ViewColors(), StateOf(Item), RectsOf(Rects), Caption);
}

void TxViewThumbnailItem::PaintState(TEasyItem* Item, TEasyColumn*, QPainter* Painter, const QRect& Rect) {
    const TxViewInfo* info = TxView::InfoOf(Item);
    if (info && info->State.New) PaintNewMark(*Painter, Rect, View()->ViewColors().NewMark());
}

QSize TxViewTileItem::GetImageSize(TEasyItem*, TEasyColumn*) { return OwnerListview()->CellSizes().Thumbnail.Size(); }

void TxViewTileItem::ItemRectArray(TEasyItem* Item, TEasyColumn* Column, const QString& Caption,
                                   TEasyRectArrayObject& Rects) {
    TEasyViewTileItem::ItemRectArray(Item, Column, Caption, Rects);
    TEasyListview* list = OwnerListview();
    const TxTileRects tile = LayoutTileItem(RectsOf(Rects), list->viewport()->width(),
                                            list->CellSizes().Thumbnail.Height(), Item->DetailCount());
    Rects.BoundsRect = tile.Item.Bounds;
    Rects.TextRects = tile.Lines;
    // All three are the union of the detail lines, or a null rectangle for an item without
    // details.
    Rects.LabelRect = Rects.TextRect = Rects.FullFocusSelRect = tile.Item.Text;
}

void TxViewTileItem::PaintBefore(TEasyItem* Item, TEasyColumn*, const QString&, QPainter* Painter,
                                 TEasyRectArrayObject& Rects, bool& Handled) {
    Handled = true;
    TxView* view = ViewOf(OwnerListview());
    PaintFrame(view, Item, *Painter, Rects.IconRect);
    QStringList columns, values;
    for (int i = 0; i < static_cast<int>(Rects.TextRects.size()); ++i) {
        // Line i shows the column numbered Details(i). A number past the header's end still adds
        // an empty title, so that titles and values stay paired by index.
        const int column = Item->Details(i);
        TEasyColumn* c = column < view->Header().ColumnCount() ? view->Header().Columns(column) : nullptr;
        columns += c ? c->Caption() : QString();
        values += Item->Captions(column);
    }
    PaintTileDetails(*Painter, view->ViewColors(), StateOf(Item), Rects.TextRects, columns, values);
}

void TxViewReportItem::PaintBefore(TEasyItem* Item, TEasyColumn* Column, const QString& Caption, QPainter* Painter,
                                   TEasyRectArrayObject& Rects, bool& Handled) {
    Handled = true;
    TxView* view = ViewOf(OwnerListview());
    const TxViewInfo* info = TxView::InfoOf(Item);
    const QString text = view->CellText(Item, Column, Caption);
    bool folder = info && info->IsFolder;
    // For an item with a record in the store, the folder field there overrides the flag taken from
    // the caption; RecNo 0 means there is no record. The result decides only whether the text is
    // bold.
    if (TFileStore* store = view->Store(); store && info && info->RecNo > 0)
        folder = store->Data().Value(info->RecNo, store->fieldIsFolder()).toBool();
    PaintReportCell(*Painter, view, Rects.BoundsRect, Rects.BoundsRect, text, folder, StateOf(Item));
}

void TxViewReportItem::PaintSelectionRect(TEasyItem*, TEasyColumn*, QPainter* Painter, const TEasyRectArrayObject&,
                                          const QRect& Rect) {
    Painter->fillRect(Rect, OwnerListview()->palette().color(QPalette::Highlight));
}

void TColumnView::Paint(TEasyColumn* Column, QPainter* Painter, const QRect& Rect) {
    TEasyListview* list = OwnerListview();
    const int last = list->Header().ColumnCount() - 1;
    PaintColumnHeader(*Painter, list, Rect, Column->Caption(), Column->Index() == 0, Column->Index() == last,
                      Column->Clicking(), Column->HotTracking());
}

QSize TxGroupView::GetImageSize(TEasyGroup*) { return GroupImageSize; }

void TxGroupView::PaintBand(TEasyGroup*, QPainter* Painter, TEasyGroupMarginEdge Edge, const TEasyGroupRectArray& Rects) {
    if (Edge != egmeTop) return;
    PaintGroupBand(*Painter, Rects.BandRect, RightOf(Rects.GroupRect), ViewOf(OwnerListview())->ViewColors().Group().Line());
}

void TxGroupView::PaintExpandButton(TEasyGroup* Group, QPainter* Painter, TEasyGroupMarginEdge Edge,
                                    const TEasyGroupRectArray& Rects) {
    if (Edge != egmeTop || !Group->Expandable() || Rects.ExpandButtonRect.isEmpty()) return;
    // The qualifier is needed: without it the name would find this member instead of the drawing
    // function.
    app::PaintExpandButton(*Painter, Rects.ExpandButtonRect, Group->Expanded(), ViewOf(OwnerListview())->ViewColors().Bkgnd());
}

} // namespace app
