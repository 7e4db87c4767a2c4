#pragma once
// The header of a JPEG 2000 file as we read it ourselves: the image and tile grid of the code
// stream's SIZ marker segment and, in a JP2 file, the boxes that decide the colour channels. The
// reader takes a load's parameters from it, so the library reads a header only to decode pixels,
// once per load. It also guards the library: while it reads the main header the library sets up
// records for every tile (about 10 KB each), so a few hundred bytes declaring tens of thousands of
// tiles would cost seconds and hundreds of megabytes; a grid without room for its tiles is refused,
// the others are judged by what their decode costs (j2kcost.h).
#include <cstdint>
#include <vector>

namespace platform {
class TStream;
}

namespace imaging::j2000 {

struct TJ2KHeader {
    uint32_t Width = 0, Height = 0;          // the image area: Xsiz - XOsiz, Ysiz - YOsiz
    uint32_t TileWidth = 0, TileHeight = 0;  // XTsiz, YTsiz
    uint32_t Columns = 0, Rows = 0;          // tiles across and down
    std::vector<uint8_t> Precisions;         // bits of each component of the code stream (1 .. 38)
    std::vector<bool> Signed;                // whether each component's samples are signed
    bool Subsampled0 = false;                // a step of 0 in some component (the library refuses it)
    int64_t DataBytes = 0;                   // from the SIZ segment to the end of the stream
    // Where the code stream starts (its SOC) and where the library's reading of it ends: the end of
    // the file, in a JP2 file too, whose code stream box may end sooner.
    int64_t CodeStream = 0, CodeStreamEnd = 0;

    // JP2 files only.
    bool JP2 = false;
    int32_t EnumCS = -1;                    // of the first colour box; -1 none or a profile
    std::vector<uint8_t> PalettePrecisions;  // bits of each palette column; empty: no palette
    std::vector<uint16_t> Opacities;        // channels defined as opacity
    // Of the resolution box (its display resolution, else its capture resolution), in dots per
    // inch; 0 when the file states none.
    int32_t DpiX = 0, DpiY = 0;

    uint64_t Tiles() const { return uint64_t{Columns} * Rows; }
    // The channels the decoder gives: the palette's columns, else the code stream's components.
    std::vector<uint8_t> ChannelPrecisions() const { return PalettePrecisions.empty() ? Precisions : PalettePrecisions; }
};

// Reads the header of the code stream at the stream's position, or of the JP2 file there (its
// boxes up to the first contiguous code stream box); the position is kept. False when there is no
// SIZ segment, when its values contradict each other (an empty image, no component, an empty tile, a
// tile grid that misses the image), or when a JP2 header box is too large to walk (over 64 MiB).
bool ReadJ2KHeader(platform::TStream& Stream, TJ2KHeader& Header);

// Whether a real image could have this grid: at most the 65,535 tiles a code stream can number and,
// beyond 1,024 tiles, room in the data for the marker segments of every tile (14 bytes each). What the grid costs to set
// up and decode is the estimate's to judge (j2kcost.h).
bool PlausibleTileGrid(const TJ2KHeader& Header);

} // namespace imaging::j2000
