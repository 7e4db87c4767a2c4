#pragma once
// What the thumbnail list knows of each entry, and the rules it orders and groups entries by:
// folders first in natural order whatever the direction, files by date or name; groups by day (the
// "Folders" group, the days newest first, "Loading..." last) or by rating; the sizes of the
// picture box and the cells; the count of items a command acts on.
#include "app/listview/easytypes.h"
#include "platform/rtl/datetime.h"

#include <QSize>
#include <QString>

#include <cstdint>
#include <span>

namespace app {

class TEasyItem;
class TxThumbnail;

// The list's sort direction (TEasySortDirection): every value but esdDescending sorts ascending.

enum class TxViewGroupStyle { vgsNone, vgsRating, vgsDate };
enum class TxViewSortStyle { vssDate, vssName };
enum class TxViewItemState { fsNew };

// The set of TxViewItemState.
struct TxViewItemStates {
    bool New = false;
    bool Contains(TxViewItemState) const { return New; }
    friend bool operator==(const TxViewItemStates&, const TxViewItemStates&) = default;
};

// One per list item, made by Add and freed with the item.
class TxViewInfo {
public:
    TEasyItem* Item() const { return FItem; }
    TEasyItem* FItem = nullptr;
    int RecNo = 0;      // record in the list's file store; 0 without a store
    QString Caption;    // the name; once known, a carriage return and the information follow
    int Rating = 0;     // group key under vgsRating
    bool IsFolder = false;
    platform::TDateTime Date = 0;  // folders 0; files whose information is still loading 1.0
    TxViewItemStates State;
    TxThumbnail* Data = nullptr;   // the entry's thumbnail; not owned
};

// A caption names a folder when it ends in the path delimiter.
inline constexpr QChar FolderCaptionMark = u'/';
// The record Add makes: a trailing delimiter marks a folder and is dropped from the caption.
void InitViewInfo(TxViewInfo& Info, const QString& Caption, platform::TDateTime Date);

// The order of A and B (negative: A first) in the thumbnail style.
int CompareViewInfo(const TxViewInfo& A, const TxViewInfo& B, TxViewSortStyle SortStyle,
                    TEasySortDirection Direction);

// The group an item falls into: its rating, or its date's whole day; under vgsNone the key the
// list passes in.
int64_t ViewGroupKey(const TxViewInfo& Info, TxViewGroupStyle Style, int64_t ListKey = 0);
// The order of groups: key 0 first, then descending keys.
int CompareGroupKeys(int64_t A, int64_t B);
// The caption of a date group: "Folders", "Loading..." or the day in the user's short format.
QString DateGroupCaption(int64_t Key);

// The picture box and the cells of SetThumbnailSize.
struct TxViewSizes {
    QSize Box;        // the picture box
    QSize Cell;       // a thumbnail cell
    QSize FilmStrip;  // a film-strip cell
};
inline constexpr int FrameGrowth = 31, CaptionGrowth = 78, FilmStripGrowth = 8 + 5;
TxViewSizes ComputeViewSizes(int Value, double Ratio, bool ShowFrame, bool CaptionsHidden);

// The marks of one item for SelectedOrChecked.
struct TxItemMarks {
    bool Checked = false;
    bool Selected = false;
};
// The number of items a command acts on: every item that is checked or selected.
int CountSelectedOrChecked(std::span<const TxItemMarks> Items);

} // namespace app
