#pragma once
// The small value types of the grouped list control: view styles, directions, the rectangles an
// item view or group view computes for one paint, the cell size of each style and group margins.
#include <QRect>
#include <QSize>

#include <vector>

namespace app {

class TEasyListview;

// How the items are shown. Every style but the film strip stacks its groups from top to bottom;
// the film strip puts all items in one horizontal row.
enum TEasyListStyle {
    elsIcon,
    elsSmallIcon,
    elsList,
    elsReport,
    elsThumbnail,
    elsTile,
    elsFilmStrip,
    elsGrid,
};
inline constexpr int kEasyListStyleCount = elsGrid + 1;

enum TEasySortDirection { esdNone, esdAscending, esdDescending };

// Which scroll bar finished scrolling.
enum TEasyScrollbarDir { esdVertical, esdHorizontal, esdBoth };

// Where ScrollIntoView puts an item: emvAuto scrolls the least that shows it.
enum TEasyMakeVisiblePos { emvTop, emvMiddle, emvBottom, emvAuto };

// Kept for owners that remember how they want their thumbnails arranged.
enum TEasyGridLayout { eglGrid, eglHorz, eglVert };

// The margins of a group: the top one is the band with the caption and the expand button.
enum TEasyGroupMarginEdge { egmeTop, egmeBottom };

// The rectangles of one item in one column, in content coordinates (the whole scrollable area,
// origin at its top left). The item view computes them (ItemRectArray); painting and hit tests use
// them. BoundsRect is the item's cell (in the report view: the cell of that column in the row).
struct TEasyRectArrayObject {
    QRect BoundsRect;
    QRect IconRect;
    QRect LabelRect;   // icon and text together
    QRect TextRect;    // the caption as far as it is shown
    QRect FullTextRect;  // the whole caption (the focused item shows all of it)
    QRect CheckRect;   // a click in it toggles the check; empty: the item has no check box
    QRect SelectionRect;
    QRect FocusChangeInvalidRect;  // what to repaint when the focus or selection changes
    QRect FullFocusSelRect;
    QRect EditRect;
    std::vector<QRect> TextRects;  // one per detail line (tile view)
};

// The rectangles of one group margin, in content coordinates.
struct TEasyGroupRectArray {
    QRect GroupRect;         // the whole group: margins and items
    QRect BackGndRect;       // the items' area
    QRect MarginRect;        // the margin being painted
    QRect BandRect;
    QRect ExpandButtonRect;  // empty when the group cannot be expanded
    QRect IconRect;
    QRect LabelRect;
};

// One group margin: its size across the group's flow (height of the top band), and whether it
// is shown at all (the list's ShowGroupMargins must be on as well).
struct TEasyMargin {
    int Size = 24;
    bool Visible = true;
};

// The size of the cell of one style. Setting it lays the list out again.
class TEasyCellSize {
public:
    TEasyCellSize(TEasyListview* owner, int width, int height) : owner_(owner), width_(width), height_(height) {}
    int Width() const { return width_; }
    int Height() const { return height_; }
    QSize Size() const { return {width_, height_}; }
    void SetWidth(int value) { SetSize(value, height_); }
    void SetHeight(int value) { SetSize(width_, value); }
    void SetSize(int width, int height);
    void Assign(const TEasyCellSize& other) { SetSize(other.width_, other.height_); }

private:
    TEasyListview* owner_;
    int width_;
    int height_;
};

// The cell size of every style.
struct TEasyCellSizes {
    explicit TEasyCellSizes(TEasyListview* owner)
        : Icon(owner, 75, 75), SmallIcon(owner, 200, 17), List(owner, 200, 17), Report(owner, 75, 17),
          Thumbnail(owner, 125, 143), Tile(owner, 218, 58), FilmStrip(owner, 125, 143), Grid(owner, 75, 17) {}
    TEasyCellSize& Of(TEasyListStyle style);
    const TEasyCellSize& Of(TEasyListStyle style) const { return const_cast<TEasyCellSizes*>(this)->Of(style); }

    TEasyCellSize Icon;
    TEasyCellSize SmallIcon;
    TEasyCellSize List;
    TEasyCellSize Report;
    TEasyCellSize Thumbnail;
    TEasyCellSize Tile;
    TEasyCellSize FilmStrip;
    TEasyCellSize Grid;
};

} // namespace app
