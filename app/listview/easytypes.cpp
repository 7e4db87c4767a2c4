/*
 * Stores cell sizes and picks the one for a view style; a real change of size invalidates the
 * layout.
 */
#include "app/listview/easytypes.h"

#include "app/listview/easylistview.h"

namespace app {

void TEasyCellSize::SetSize(int width, int height) {
    width = std::max(width, 1);
    height = std::max(height, 1);
    // Compared after raising both sides to at least 1, so setting 0 on a width of 1 changes
    // nothing.
    if (width == width_ && height == height_) return;
    width_ = width;
    height_ = height;
    if (owner_) owner_->InvalidateLayout();
}

TEasyCellSize& TEasyCellSizes::Of(TEasyListStyle style) {
    switch (style) {
    case elsIcon: return Icon;
    case elsSmallIcon: return SmallIcon;
    case elsList: return List;
    case elsReport: return Report;
    case elsThumbnail: return Thumbnail;
    case elsTile: return Tile;
    case elsFilmStrip: return FilmStrip;
    case elsGrid: return Grid;
    }
    return Icon;
}

} // namespace app
