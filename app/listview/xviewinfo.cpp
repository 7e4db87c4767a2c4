/*
 * Fills the record behind a list entry and derives from it the sort order, the group key, the
 * order of groups and their captions. The functions keep no state but share two reserved date
 * values: day 0 leads the date groups and day 1 ends them. Cell sizes and the count of marked
 * items are worked out separately.
 */
#include "app/listview/xviewinfo.h"

#include "app/browse/naturalcompare.h"
#include "platform/rtl/arith.h"
#include "platform/ui/gettext.h"

#include <QDate>
#include <QLocale>

#include <cmath>

namespace app {

void InitViewInfo(TxViewInfo& Info, const QString& Caption, platform::TDateTime Date) {
    Info.IsFolder = Caption.endsWith(FolderCaptionMark);
    Info.Caption = Info.IsFolder ? Caption.chopped(1) : Caption;
    Info.State = {};
    Info.Date = Date;
}

namespace {

// Keeps differences below one day: a gap of 0.25 gives 1, where converting to int would give 0.
int Sign(double v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// Ignores the case of ASCII letters only; everything else compares by code unit.
int CompareTextAscii(const QString& A, const QString& B) {
    const qsizetype n = std::min(A.size(), B.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t a = A[i].unicode(), b = B[i].unicode();
        // Folding to lower case puts '_' (95) before every ASCII letter, since even 'A' compares
        // as 97.
        if (a >= u'A' && a <= u'Z') a = static_cast<char16_t>(a + 32);
        if (b >= u'A' && b <= u'Z') b = static_cast<char16_t>(b + 32);
        if (a != b) return a < b ? -1 : 1;
    }
    return A.size() == B.size() ? 0 : (A.size() < B.size() ? -1 : 1);
}

} // namespace

int CompareViewInfo(const TxViewInfo& A, const TxViewInfo& B, TxViewSortStyle SortStyle,
                    TEasySortDirection Direction) {
    // Folders stand first and in ascending natural order, whatever the direction.
    if (A.IsFolder) return B.IsFolder ? NaturalCompare(A.Caption, B.Caption) : -1;
    if (B.IsFolder) return 1;
    const int result = SortStyle == TxViewSortStyle::vssDate ? Sign(A.Date - B.Date)
                                                             : CompareTextAscii(A.Caption, B.Caption);
    return Direction == esdDescending ? -result : result;
}

int64_t ViewGroupKey(const TxViewInfo& Info, TxViewGroupStyle Style, int64_t ListKey) {
    switch (Style) {
    case TxViewGroupStyle::vgsRating: return Info.Rating;
    // Dropping the time of day lets 45000.25 and 45000.75 share the key 45000.
    case TxViewGroupStyle::vgsDate: return platform::Trunc(Info.Date);
    case TxViewGroupStyle::vgsNone: break;
    }
    return ListKey;
}

int CompareGroupKeys(int64_t A, int64_t B) {
    if (A == B) return 0;
    if (A == 0) return -1;
    if (B == 0) return 1;
    // Reversed, so 45001 comes before 45000 and the reserved day 1 falls behind all later days.
    return A > B ? -1 : 1;
}

QString DateGroupCaption(int64_t Key) {
    if (Key == 0) return platform::GetText(QStringLiteral("Folders"));
    if (Key == 1) return platform::GetText(QStringLiteral("Loading..."));
    const platform::DateParts d = platform::DecodeDate(static_cast<platform::TDateTime>(Key));
    return QLocale().toString(QDate(d.year, d.month, d.day), QLocale::ShortFormat);
}

TxViewSizes ComputeViewSizes(int Value, double Ratio, bool ShowFrame, bool CaptionsHidden) {
    TxViewSizes s;
    // Value is the height of the box. With Value 100, Ratio 1.5, frame and captions, the box is
    // 150x100, the cell 181x178 and the film-strip cell 194x191; hiding the captions makes the
    // cell 181x131.
    s.Box = QSize(platform::RoundHalfEven32(static_cast<long double>(Value) * Ratio), Value);
    const int frame = ShowFrame ? FrameGrowth : 0;
    const int caption = CaptionsHidden ? frame : CaptionGrowth;
    s.Cell = QSize(s.Box.width() + frame, s.Box.height() + caption);
    s.FilmStrip = s.Cell + QSize(FilmStripGrowth, FilmStripGrowth);
    return s;
}

int CountSelectedOrChecked(std::span<const TxItemMarks> Items) {
    int n = 0;
    // An item that is both checked and selected counts once.
    for (const TxItemMarks& item : Items)
        n += item.Checked || item.Selected;
    return n;
}

} // namespace app
