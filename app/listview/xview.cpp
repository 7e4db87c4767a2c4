#include "app/listview/xview.h"

#include "app/filestore/filestore.h"
#include "app/listview/xviewgroups.h"
#include "app/listview/xviewitems.h"
#include "app/listview/xviewpaint.h"
#include "platform/ui/gettext.h"

#include <QPainter>
#include <QResizeEvent>

#include <limits>

namespace app {

namespace {

// Below every day and rating, so a retired group sorts last until it is dropped.
constexpr std::int64_t RetiredGroupKey = std::numeric_limits<std::int64_t>::min();

bool IsGroupOfStyle(const TEasyGroup* Group, TxViewGroupStyle Style) {
    if (Style == TxViewGroupStyle::vgsDate) return dynamic_cast<const TxViewDateGroup*>(Group) != nullptr;
    if (Style == TxViewGroupStyle::vgsRating) return dynamic_cast<const TxViewRatingGroup*>(Group) != nullptr;
    return true;
}

} // namespace

TxView::TxView(QWidget* Parent)
    : TEasyListview(Parent), FViewColors(std::make_unique<TViewColors>(this)), FScrollBars(this) {
    // Ratio and frame are set before the first size, so the first cells are not zero wide.
    SetThumbnailSize(96);
    CellSizes().FilmStrip.Assign(CellSizes().Thumbnail);
    Selection().MouseButton = Qt::LeftButton | Qt::RightButton;
    DragManager().MouseButton = Qt::LeftButton | Qt::RightButton;
    setFrameShape(QFrame::NoFrame);
    QFont f = font();
    f.setPointSize(10);
    f.setBold(true);
    setFont(f);
    SetHotTrack(true);
    Selection().FullRowSelect = true;
    Sort().SetAutoRegroup(false);
    SetGroupFontColor(QColor(255, 251, 240));
    QFont group(QStringLiteral("Tahoma"));
    group.setPointSize(14);
    group.setBold(true);
    SetGroupFont(group);
}

TxView::~TxView() {
    // The owner may be half gone already (a child list dies after its parent's destructor ran):
    // clearing the items must not call back into it.
    OnItemSelectionsChanged = nullptr;
    OnItemCheckChange = nullptr;
    OnItemFocusChanged = nullptr;
    OnItemHotTrack = nullptr;
    OnDrawImage = nullptr;
    // The records go with their items; the base class's destructor no longer reaches our hook.
    ClearItems();
}

TxViewInfo* TxView::Add(const QString& Caption, platform::TDateTime Date) {
    auto info = std::make_unique<TxViewInfo>();
    InitViewInfo(*info, Caption, Date);
    TEasyItem* item = AddItem(info.get());
    info->FItem = item;
    return info.release();
}

TxViewInfo* TxView::InfoOf(const TEasyItem* Item) { return Item ? static_cast<TxViewInfo*>(Item->Data()) : nullptr; }

int TxView::SelectedOrChecked() const {
    std::vector<TxItemMarks> marks;
    marks.reserve(ItemCount());
    for (int i = 0; i < ItemCount(); ++i) {
        const TEasyItem* item = Items(i);
        marks.push_back({item->Checked(), item->Selected()});
    }
    return CountSelectedOrChecked(marks);
}

void TxView::SetThumbnailSize(int Value) {
    const TxViewSizes sizes = ComputeViewSizes(Value, Ratio, ShowFrame, PaintInfoItem().HideCaption);
    BeginUpdate();
    FThumbnailSize = sizes.Box;
    CellSizes().Thumbnail.SetSize(sizes.Cell.width(), sizes.Cell.height());
    CellSizes().FilmStrip.SetSize(sizes.FilmStrip.width(), sizes.FilmStrip.height());
    // A tile is as tall as the picture it shows.
    CellSizes().Tile.SetHeight(sizes.Cell.height());
    EndUpdate();
}

void TxView::SetStore(TFileStore* Value) {
    FStore = Value;
    BeginUpdate();
    Header().ClearColumns();
    if (Value) {
        const TMemTable& data = Value->Data();
        for (int i = 0; i < data.FieldCount(); ++i) {
            const TMemField& field = data.Field(i);
            if (!field.Visible) continue;
            auto column = std::make_unique<TxViewColumn>();
            column->SetCaption(platform::GetText(field.Title()));
            column->FieldName = field.FieldName;
            column->SetWidth(120);
            Header().AddColumn(std::move(column));
        }
        Header().SetVisible(true);
    }
    EndUpdate();
}

void TxView::SetGroupStyle(TxViewGroupStyle Value) {
    BeginUpdate();
    FGroupStyle = Value;
    // Groups made for another style (or the list's first plain group) must not take the items of
    // their key at the next regrouping sort: a key no item has lets that sort drop them once empty.
    if (Value != TxViewGroupStyle::vgsNone)
        for (int i = 0; i < GroupCount(); ++i)
            if (!IsGroupOfStyle(Groups(i), Value)) Groups(i)->SetKey(RetiredGroupKey);
    Sort().SetAutoRegroup(false);
    if (Value != TxViewGroupStyle::vgsNone) Sort().SetAutoRegroup(true);
    Sort().SortGroups([](const TEasyGroup* a, const TEasyGroup* b) { return CompareGroupKeys(a->Key(), b->Key()); });
    ReIndexItems();
    EndUpdate();
}

void TxView::SetSortStyle(TxViewSortStyle Value) {
    FSortStyle = Value;
    Sort().SortAll();
}

void TxView::SetSortDirection(TEasySortDirection Value) {
    FSortDirection = Value;
    Sort().SortAll();
}

std::unique_ptr<TEasyViewItem> TxView::DoItemCustomView(TEasyListStyle Style) {
    switch (Style) {
    case elsReport: return std::make_unique<TxViewReportItem>(this);
    case elsThumbnail: return std::make_unique<TxViewThumbnailItem>(this);
    case elsTile: return std::make_unique<TxViewTileItem>(this);
    case elsFilmStrip: return std::make_unique<TxViewFilmStripItem>(this);
    default: return TEasyListview::DoItemCustomView(Style);
    }
}

std::unique_ptr<TEasyViewColumn> TxView::DoColumnCustomView() { return std::make_unique<TColumnView>(this); }

std::unique_ptr<TEasyViewGroup> TxView::DoGroupCustomView() { return std::make_unique<TxGroupView>(this); }

int TxView::DoItemCompare(TEasyColumn* Column, TEasyGroup* Group, TEasyItem* A, TEasyItem* B) {
    const TxViewInfo* a = InfoOf(A);
    const TxViewInfo* b = InfoOf(B);
    if (View() != elsThumbnail || !a || !b) return TEasyListview::DoItemCompare(Column, Group, A, B);
    const int result = CompareViewInfo(*a, *b, FSortStyle, FSortDirection);
    // Photos of one date stand in name order (as in List view), never in the order the folder
    // happened to list them.
    if (result == 0 && FSortStyle == TxViewSortStyle::vssDate)
        return CompareViewInfo(*a, *b, TxViewSortStyle::vssName, esdAscending);
    return result;
}

QString TxView::DoItemGetCaption(const TEasyItem* Item, int Column) const {
    const TxViewInfo* info = InfoOf(Item);
    if (Column == 0 && info) return info->Caption;
    return TEasyListview::DoItemGetCaption(Item, Column);
}

std::int64_t TxView::DoItemGetGroupKey(TEasyItem* Item, int, std::int64_t Key) {
    const TxViewInfo* info = InfoOf(Item);
    return info ? ViewGroupKey(*info, FGroupStyle, Key) : Key;
}

std::unique_ptr<TEasyGroup> TxView::DoAutoSortGroupCreate(std::int64_t) {
    switch (FGroupStyle) {
    case TxViewGroupStyle::vgsRating: return std::make_unique<TxViewRatingGroup>();
    case TxViewGroupStyle::vgsDate: return std::make_unique<TxViewDateGroup>();
    case TxViewGroupStyle::vgsNone: break;
    }
    return nullptr;
}

int TxView::DoGroupCompare(const TEasyGroup* A, const TEasyGroup* B) { return CompareGroupKeys(A->Key(), B->Key()); }

void TxView::DoItemFreeing(TEasyItem* Item) {
    TEasyListview::DoItemFreeing(Item);
    delete InfoOf(Item);
    Item->SetData(nullptr);
}

bool TxView::DoPaintHeaderBkGnd(QPainter* Painter, const QRect& Rect) {
    PaintHeaderBackground(*Painter, this, Rect);
    return true;
}

void TxView::DoAfterPaint(QPainter* Painter, const QRect& Rect) {
    if (View() != elsReport && View() != elsGrid) return;
    std::vector<int> rights;
    for (int i = 0; i < Header().ColumnCount(); ++i)
        if (const TEasyColumn* c = Header().Columns(i); c->Visible()) rights.push_back(c->Right() - 1);
    std::vector<QRect> groups;
    for (int i = 0; i < GroupCount(); ++i)
        if (const TEasyGroup* g = Groups(i); g->Visible() && g->ItemsRect().intersects(Rect)) groups.push_back(g->ItemsRect());
    PaintGridLines(*Painter, rights, groups);
}

void TxView::resizeEvent(QResizeEvent* Event) {
    BeginUpdate();
    TEasyListview::resizeEvent(Event);
    // A tile spans the whole row.
    CellSizes().Tile.SetWidth(std::max(1, viewport()->width() - 16));
    EndUpdate();
}

void TxView::DoHeaderChanged() { FScrollBars.SetHeaderHeight(HeaderShown() ? Header().Height() : 0); }

} // namespace app
