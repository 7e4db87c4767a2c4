#include "imaging/codecs/jpeg2000/j2ktiles.h"

#include "imaging/codecs/jpeg2000/iej2000.h"
#include "imaging/container/iebits.h"
#include "platform/rtl/streams.h"

namespace imaging::j2000 {

namespace {

constexpr uint64_t kMostTiles = 65535;  // tile indexes are 16-bit, 65,535 meaning none
// The library's set-up cost per tile component (its records, no pixels): a few megabytes for a
// few thousand, under a hundred for the most accepted.
constexpr uint64_t kFewTileComponents = 4096;
constexpr uint64_t kMostTileComponents = 65536;
constexpr uint64_t kSmallestTileArea = 64 * 64;
constexpr int64_t kLeastTileBytes = 14;  // an SOT segment (12 bytes) and an SOD marker
constexpr int kMostBoxes = 4096;         // of a JP2 file before its code stream

constexpr uint32_t kCodeStreamBox = 0x6A703263;  // "jp2c"

uint32_t Ceil(uint32_t a, uint32_t b) { return static_cast<uint32_t>((uint64_t{a} + b - 1) / b); }

// The position of the first contiguous code stream box's data in the JP2 file at the position, -1
// when the walk over the top-level boxes does not reach one.
int64_t CodeStreamOfJP2(platform::TStream& Stream) {
    const int64_t size = Stream.GetSize();
    int64_t at = Stream.GetPosition();
    for (int box = 0; box < kMostBoxes && at + 8 <= size; ++box) {
        uint8_t h[16];
        Stream.SetPosition(at);
        if (Stream.Read(h, 8) != 8) return -1;
        uint64_t length = IEGetDWord(h, false);
        int64_t header = 8;
        if (length == 1) {  // a 64-bit length follows the type
            if (Stream.Read(h + 8, 8) != 8) return -1;
            length = uint64_t{IEGetDWord(h + 8, false)} << 32 | IEGetDWord(h + 12, false);
            header = 16;
        }
        if (IEGetDWord(h + 4, false) == kCodeStreamBox) return at + header;
        if (length == 0) return -1;  // the last box, and not a code stream
        if (length < static_cast<uint64_t>(header) || length > static_cast<uint64_t>(size - at)) return -1;
        at += static_cast<int64_t>(length);
    }
    return -1;
}

bool ReadSIZ(platform::TStream& Stream, TTileGrid& Grid) {
    const int64_t start = Stream.GetPosition();
    uint8_t b[42];  // SOC, the SIZ marker and its fields up to the component count
    if (Stream.Read(b, sizeof b) != static_cast<int64_t>(sizeof b)) return false;
    if (IEGetWord(b, false) != 0xFF4F || IEGetWord(b + 2, false) != 0xFF51) return false;
    const uint32_t x1 = IEGetDWord(b + 8, false), y1 = IEGetDWord(b + 12, false);
    const uint32_t x0 = IEGetDWord(b + 16, false), y0 = IEGetDWord(b + 20, false);
    const uint32_t tw = IEGetDWord(b + 24, false), th = IEGetDWord(b + 28, false);
    const uint32_t tx0 = IEGetDWord(b + 32, false), ty0 = IEGetDWord(b + 36, false);
    // The rules of the format: a non-empty image and tiles, the first tile covering the image origin.
    if (x1 <= x0 || y1 <= y0 || tw == 0 || th == 0) return false;
    if (tx0 > x0 || ty0 > y0 || uint64_t{tx0} + tw <= x0 || uint64_t{ty0} + th <= y0) return false;
    Grid.Width = x1 - x0;
    Grid.Height = y1 - y0;
    Grid.TileWidth = tw;
    Grid.TileHeight = th;
    Grid.Columns = Ceil(x1 - tx0, tw);
    Grid.Rows = Ceil(y1 - ty0, th);
    Grid.Components = IEGetWord(b + 40, false);
    Grid.DataBytes = Stream.GetSize() - start;
    return true;
}

} // namespace

bool ReadTileGrid(platform::TStream& Stream, TTileGrid& Grid) {
    const int64_t start = Stream.GetPosition();
    bool found = false;
    if (IsJ2K(Stream)) {
        found = ReadSIZ(Stream, Grid);
    } else if (IsJP2(Stream)) {
        const int64_t codeStream = CodeStreamOfJP2(Stream);
        if (codeStream >= 0) {
            Stream.SetPosition(codeStream);
            found = ReadSIZ(Stream, Grid);
        }
    }
    Stream.SetPosition(start);
    return found;
}

bool PlausibleTileGrid(const TTileGrid& Grid) {
    const uint64_t tiles = Grid.Tiles(), cost = Grid.TileComponents();
    if (tiles > kMostTiles || cost > kMostTileComponents) return false;
    if (cost <= kFewTileComponents) return true;
    return uint64_t{Grid.TileWidth} * Grid.TileHeight >= kSmallestTileArea &&
           static_cast<int64_t>(tiles) * kLeastTileBytes <= Grid.DataBytes;
}

} // namespace imaging::j2000
