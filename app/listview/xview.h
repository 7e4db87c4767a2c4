#pragma once
// The program's thumbnail list: the grouped list control with a record (TxViewInfo) behind each
// item, a picture box of one height and a width-to-height ratio, groups by day or rating, folders
// first in every order, report columns from a file store, and the dark look of its own view
// classes (xviewitems.h). The owner paints the pictures through OnDrawImage.
#include "app/listview/easylistview.h"
#include "app/listview/stylescrollbars.h"
#include "app/listview/viewcolors.h"
#include "app/listview/xviewinfo.h"

#include <QSize>

#include <functional>
#include <memory>

namespace app {

class TFileStore;
class TxView;

// Asked to paint the picture of an item into Rect, the inner rectangle of its picture area.
using TItemDrawImageEvent = std::function<void(TxView* Sender, QPainter& Painter, const QRect& Rect, TxViewInfo& Info)>;

// A report column showing the file-store field FieldName.
class TxViewColumn : public TEasyColumnStored {
public:
    QString FieldName;
};

class TxView : public TEasyListview {
public:
    explicit TxView(QWidget* Parent = nullptr);
    ~TxView() override;

    // A new item for a file or, with a trailing "/", a folder; its record (owned by the item).
    TxViewInfo* Add(const QString& Caption, platform::TDateTime Date);
    // The record of an item of this list.
    static TxViewInfo* InfoOf(const TEasyItem* Item);

    // The number of items the commands act on: every item that is checked or selected.
    int SelectedOrChecked() const;

    // The picture box Value high and Value x Ratio wide; the thumbnail and film-strip cells follow.
    void SetThumbnailSize(int Value);
    QSize ThumbnailSize() const { return FThumbnailSize; }

    TFileStore* Store() const { return FStore; }
    // The report columns become the store's visible fields; nullptr clears them.
    void SetStore(TFileStore* Value);
    // The text a report cell shows: the store's field of the column for the item's record, else
    // Caption.
    QString CellText(const TEasyItem* Item, const TEasyColumn* Column, const QString& Caption) const;
    // Each report column as wide as its title and its widest cell, within MinColumnWidth and half
    // the list's width, so names are not cut while there is room.
    void FitColumnsToText();
    static constexpr int MinColumnWidth = 60;

    TxViewGroupStyle GroupStyle() const { return FGroupStyle; }
    void SetGroupStyle(TxViewGroupStyle Value);
    TxViewSortStyle SortStyle() const { return FSortStyle; }
    void SetSortStyle(TxViewSortStyle Value);
    TEasySortDirection SortDirection() const { return FSortDirection; }
    void SetSortDirection(TEasySortDirection Value);

    TViewColors& ViewColors() { return *FViewColors; }
    const TViewColors& ViewColors() const { return *FViewColors; }
    TListScrollBars& ScrollBars() { return FScrollBars; }

    bool ShowFrame = true;
    TEasyGridLayout ThumbnailLayout = eglGrid;  // kept for the owner
    double Ratio = 16.0 / 9.0;
    TItemDrawImageEvent OnDrawImage;

    std::unique_ptr<TEasyViewItem> DoItemCustomView(TEasyListStyle Style) override;
    std::unique_ptr<TEasyViewColumn> DoColumnCustomView() override;
    std::unique_ptr<TEasyViewGroup> DoGroupCustomView() override;
    int DoItemCompare(TEasyColumn* Column, TEasyGroup* Group, TEasyItem* A, TEasyItem* B) override;
    QString DoItemGetCaption(const TEasyItem* Item, int Column) const override;
    std::int64_t DoItemGetGroupKey(TEasyItem* Item, int Column, std::int64_t Key) override;
    std::unique_ptr<TEasyGroup> DoAutoSortGroupCreate(std::int64_t Key) override;
    int DoGroupCompare(const TEasyGroup* A, const TEasyGroup* B) override;
    void DoItemFreeing(TEasyItem* Item) override;
    bool DoPaintHeaderBkGnd(QPainter* Painter, const QRect& Rect) override;
    void DoAfterPaint(QPainter* Painter, const QRect& Rect) override;
    // The scroll bars start below the header.
    void DoHeaderChanged() override;

protected:
    void resizeEvent(QResizeEvent* Event) override;

private:
    std::unique_ptr<TViewColors> FViewColors;
    QSize FThumbnailSize;
    TFileStore* FStore = nullptr;
    TxViewGroupStyle FGroupStyle = TxViewGroupStyle::vgsNone;
    TxViewSortStyle FSortStyle = TxViewSortStyle::vssDate;
    TEasySortDirection FSortDirection = esdNone;
    TListScrollBars FScrollBars;
};

} // namespace app
