#pragma once
// The drawing of the thumbnail list, over a painter and the rectangles of one item, column or
// group, so that the view classes only hand over what the list knows. Rectangles follow the
// desktop convention of the list's geometry: Right() and Bottom() here mean x + width and
// y + height (see RightOf, BottomOf).
//
//   item frame        rounded frame, picture background, the owner's picture, the hot image
//   picture items     thumbnail and film-strip captions, check image, the "New" ribbon
//   tile items        detail lines: "column:" right-aligned, then the value
//   report            cells in the row's colour, column headers and grid lines in the style
//   groups            the band's line and the expand triangle
#include "app/listview/viewcolors.h"

#include <QFontMetrics>
#include <QHash>
#include <QPointF>
#include <QRect>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <span>
#include <vector>

class QPainter;
class QWidget;

namespace app {

constexpr int RightOf(const QRect& r) { return r.x() + r.width(); }
constexpr int BottomOf(const QRect& r) { return r.y() + r.height(); }
constexpr QRect RectLTRB(int l, int t, int r, int b) { return QRect(l, t, r - l, b - t); }

// How an item stands.
struct TxItemPaintState {
    bool Focused = false;
    bool Selected = false;
    bool Checked = false;
    bool Hot = false;
    bool IsFolder = false;
    bool New = false;
};

// Paints the item's picture into the inner rectangle of its picture area.
using TxDrawImage = std::function<void(QPainter& Painter, const QRect& Inner)>;

// The face of every item text.
inline const QString ItemFontName = QStringLiteral("Arial");
inline constexpr int CaptionFontHeight = 14, InfoFontHeight = 12;
inline constexpr int CheckImageSize = 16;

// The frame and picture area of an item in its icon rectangle; returns the inner rectangle the
// picture was given.
QRect PaintItemFrame(QPainter& Painter, const TViewColors& Colors, const TxItemPaintState& State, bool ShowFrame,
                     const QRect& IconRect, const TxDrawImage& DrawImage);

// The rectangles of one item.
struct TxItemRects {
    QRect Bounds;
    QRect Icon;
    QRect Text;      // the caption as drawn for an item that is not focused
    QRect FullText;  // the whole caption (the focused item)
    QRect Check;     // where a click toggles the check
};

// A thumbnail or film-strip item: the picture gives 16 px to the caption, whose rectangle is
// centred on the caption's measured width.
TxItemRects LayoutPictureItem(const TxItemRects& ListLayout, const QString& Caption);
// The caption (name, then the information after the carriage return) and the check image.
void PaintPictureCaption(QPainter& Painter, const TViewColors& Colors, const TxItemPaintState& State,
                         const TxItemRects& Rects, const QString& Caption);

// The red "New" ribbon across the top right corner of D.
std::array<QPointF, 4> NewMarkBand(const QRect& D);
void PaintNewMark(QPainter& Painter, const QRect& D, const TNewMarkColors& NewMark);

// A tile spans the client width; its detail lines are centred on the picture.
struct TxTileRects {
    TxItemRects Item;
    std::vector<QRect> Lines;
};
TxTileRects LayoutTileItem(const TxItemRects& ListLayout, int ClientWidth, int CellHeight, int DetailCount);
// Line i shows ColumnCaptions[i] + ":" and Values[i].
void PaintTileDetails(QPainter& Painter, const TViewColors& Colors, const TxItemPaintState& State,
                      std::span<const QRect> Lines, const QStringList& ColumnCaptions, const QStringList& Values);

// One cell of a report row; Bounds is the cell, Row the whole row (the focused row is highlighted
// across it, a selected one tinted with SelectedRowAlpha of the highlight). Style gives the
// selection and text colours.
constexpr int SelectedRowAlpha = 110;
void PaintReportCell(QPainter& Painter, const QWidget* Style, const QRect& Bounds, const QRect& Row,
                     const QString& Text, bool Bold, const TxItemPaintState& State);
// The widths a report cell needs to show a text whole (bold, as a folder's) and a column header of
// the list Style to show its caption whole, margins included. Made once for many texts.
class TReportTextWidths {
public:
    explicit TReportTextWidths(const QWidget* Style);
    int Cell(const QString& Text) const;
    int Title(const QString& Caption) const;

private:
    QFontMetrics FCells, FTitles;
    mutable QHash<char16_t, int> FAdvances;  // per character, for Cell
};
// A column header in the style, with the grey dividers.
void PaintColumnHeader(QPainter& Painter, const QWidget* Style, const QRect& Rect, const QString& Caption, bool First,
                       bool Last, bool Pressed, bool Hot);
// The header right of the last column.
void PaintHeaderBackground(QPainter& Painter, const QWidget* Style, const QRect& Rect);
// Vertical lines at the right edge of each column, through each group.
void PaintGridLines(QPainter& Painter, std::span<const int> ColumnRights, std::span<const QRect> Groups);
inline constexpr TGPColor GridLineColor = 0xFFA9A9A9;

// The line under a group's top band, from the band's left to the group's right, 16 px in.
void PaintGroupBand(QPainter& Painter, const QRect& Band, int GroupRight, TGPColor Line);
// The white triangle of an expandable group; Bkgnd fills the collapsed one.
void PaintExpandButton(QPainter& Painter, const QRect& Button, bool Expanded, TGPColor Bkgnd);
inline constexpr QSize GroupImageSize{24, 48};
inline constexpr int GroupTopMargin = 64;

} // namespace app
