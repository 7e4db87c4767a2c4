// The report columns' texts and widths.
#include "app/filestore/filestore.h"
#include "app/listview/xview.h"
#include "app/listview/xviewpaint.h"

#include <algorithm>
#include <vector>

namespace app {

// Caption is the fallback at each step: no store, no record, a RecNo of 0 or less, a column of
// another type, or a field name the store does not have.
QString TxView::CellText(const TEasyItem* Item, const TEasyColumn* Column, const QString& Caption) const {
    const TxViewInfo* info = InfoOf(Item);
    // The record is read by number: painting never moves the store's current record, which may
    // be open for an edit.
    if (FStore && info && info->RecNo > 0) {
        const TMemTable& data = FStore->Data();
        const auto* column = dynamic_cast<const TxViewColumn*>(Column);
        if (const TMemField* field = column ? data.FindField(column->FieldName) : nullptr)
            return field->Text(data.Value(info->RecNo, *field));
    }
    return Caption;
}

// Starts from the title widths, raises each to its widest cell over all items, then limits the
// results. The cost grows with items times columns.
void TxView::FitColumnsToText() {
    const int count = Header().ColumnCount();
    if (count == 0) return;
    const TReportTextWidths measure(this);
    std::vector<int> widths(static_cast<size_t>(count));
    for (int c = 0; c < count; ++c) widths[c] = measure.Title(Header().Columns(c)->Caption());
    for (int i = 0; i < ItemCount(); ++i) {
        const TEasyItem* item = Items(i);
        for (int c = 0; c < count; ++c) {
            const TEasyColumn* column = Header().Columns(c);
            widths[c] = std::max(widths[c], measure.Cell(CellText(item, column, item->Captions(c))));
        }
    }
    // The outer max keeps the upper limit from falling below the lower one, which std::clamp does
    // not allow. A viewport 800 wide limits columns to 400; one 100 wide gives 60, not 50.
    const int widest = std::max(MinColumnWidth, viewport()->width() / 2);
    BeginUpdate();
    for (int c = 0; c < count; ++c) {
        TEasyColumn* column = Header().Columns(c);
        column->SetWidth(std::clamp(widths[c], MinColumnWidth, widest));
    }
    EndUpdate();
}

} // namespace app
