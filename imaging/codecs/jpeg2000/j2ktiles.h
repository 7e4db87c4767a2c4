#pragma once
// The image and tile grid a JPEG 2000 code stream declares in its SIZ marker segment, read by us
// before the library sees the data. While it reads the main header the library sets up records for
// every component of every tile (over a kilobyte each), so a few hundred bytes declaring tens of
// thousands of tiny tiles cost seconds and hundreds of megabytes; such grids are refused here.
#include <cstdint>

namespace platform {
class TStream;
}

namespace imaging::j2000 {

struct TTileGrid {
    uint32_t Width = 0, Height = 0;          // the image area: Xsiz - XOsiz, Ysiz - YOsiz
    uint32_t TileWidth = 0, TileHeight = 0;  // XTsiz, YTsiz
    uint32_t Columns = 0, Rows = 0;          // tiles across and down
    uint16_t Components = 0;
    int64_t DataBytes = 0;                   // from the SIZ segment to the end of the stream

    uint64_t Tiles() const { return uint64_t{Columns} * Rows; }
    uint64_t TileComponents() const { return Tiles() * Components; }
};

// Reads the SIZ segment of the code stream at the stream's position, or of the first contiguous
// code stream box of a JP2 file there; the position is kept. False when there is none, or when its
// values contradict each other (an empty image, an empty tile, a tile grid that misses the image).
bool ReadTileGrid(platform::TStream& Stream, TTileGrid& Grid);

// Whether a real image could have this grid: at most the 65,535 tiles a code stream can number and
// 65,536 tile components (tiles times components); beyond 4,096 tile components, no tile smaller
// than 64 x 64 pixels and room in the data for the marker segments of every tile (14 bytes each).
bool PlausibleTileGrid(const TTileGrid& Grid);

} // namespace imaging::j2000
