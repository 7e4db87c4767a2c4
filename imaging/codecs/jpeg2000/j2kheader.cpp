#include "imaging/codecs/jpeg2000/j2kheader.h"

#include "imaging/codecs/jpeg2000/iej2000.h"
#include "imaging/codecs/jpeg2000/jp2boxes.h"
#include "imaging/container/iebits.h"
#include "platform/rtl/arith.h"
#include "platform/rtl/streams.h"

#include <algorithm>
#include <climits>

namespace imaging::j2000 {

namespace {

constexpr uint64_t kMostTiles = 65535;  // tile indexes are 16-bit, 65,535 meaning none
constexpr uint64_t kFewTiles = 1024;     // whose set-up (about 10 MB) a cut file may cost
constexpr int64_t kLeastTileBytes = 14;  // an SOT segment (12 bytes) and an SOD marker
constexpr int kMostBoxes = 4096;  // of a JP2 file before its code stream, and inside a resolution box
constexpr int64_t kMostHeaderBytes = int64_t{64} << 20;

uint32_t Ceil(uint32_t a, uint32_t b) { return static_cast<uint32_t>((uint64_t{a} + b - 1) / b); }

// Grid points per metre, N / D x 10^E, in dots per inch; 0 for a value that is no resolution.
int32_t DotsPerInch(uint16_t N, uint16_t D, int8_t E) {
    if (N == 0 || D == 0) return 0;
    long double perMetre = static_cast<long double>(N) / D;
    for (int i = 0; i < E && perMetre < 1e12L; ++i) perMetre *= 10;
    for (int i = 0; i > E; --i) perMetre /= 10;
    return static_cast<int32_t>(std::clamp<long double>(platform::RoundHalfEven(perMetre * 0.0254L), 0, INT32_MAX));
}

// The resolution box: its display resolution where it has one, else its capture resolution.
void ReadResolution(platform::TStream& Stream, const TJP2Box& Res, TJ2KHeader& Header) {
    TJP2Box box;
    for (int64_t at = Res.Data, n = 0; n < kMostBoxes && ReadJP2Box(Stream, at, Res.End, box); at = box.End, ++n) {
        const bool display = box.Type == JP2BoxType("resd");
        if ((!display && box.Type != JP2BoxType("resc")) || box.End - box.Data != 10) continue;
        if (!display && Header.DpiX > 0) continue;
        const std::vector<uint8_t> d = JP2BoxContents(Stream, box);
        if (d.size() != 10) continue;
        const int32_t y = DotsPerInch(IEGetWord(d.data(), false), IEGetWord(d.data() + 2, false), int8_t(d[8]));
        const int32_t x = DotsPerInch(IEGetWord(d.data() + 4, false), IEGetWord(d.data() + 6, false), int8_t(d[9]));
        if (x > 0 && y > 0) Header.DpiX = x, Header.DpiY = y;
        if (display && x > 0 && y > 0) return;
    }
}

// The boxes of the JP2 header box that decide the channels: the first colour box, the palette and
// the channel definitions. The library reads the whole box and every box in it, however many and
// however padded, so the walk does too, over the box read at once; a header box larger than any
// real one is refused rather than walked.
bool ReadJP2Header(platform::TStream& Stream, const TJP2Box& JP2H, TJ2KHeader& Header) {
    if (JP2H.End - JP2H.Data > kMostHeaderBytes) return false;
    const std::vector<uint8_t> contents = JP2BoxContents(Stream, JP2H);
    if (contents.size() != static_cast<size_t>(JP2H.End - JP2H.Data)) return false;
    platform::TMemoryStream header(contents);
    const int64_t end = header.GetSize();
    bool colour = false;
    TJP2Box box;
    for (int64_t at = 0; ReadJP2Box(header, at, end, box); at = box.End) {
        if (box.Type == JP2BoxType("colr") && !colour) {  // later ones are ignored, as the format asks
            colour = true;
            const std::vector<uint8_t> d = JP2BoxContents(header, box);
            if (d.size() >= 7 && d[0] == 1) Header.EnumCS = static_cast<int32_t>(IEGetDWord(d.data() + 3, false));
        } else if (box.Type == JP2BoxType("pclr")) {
            // the entries count, the columns and each column's depth; the entries after them cost nothing here
            const size_t columns = box.End - box.Data >= 3 ? contents[size_t(box.Data) + 2] : 0;
            if (box.End - box.Data >= int64_t(3 + columns))
                for (size_t i = 0; i < columns; ++i)
                    Header.PalettePrecisions.push_back(static_cast<uint8_t>((contents[size_t(box.Data) + 3 + i] & 0x7F) + 1));
        } else if (box.Type == JP2BoxType("cdef")) {
            const std::vector<uint8_t> d = JP2BoxContents(header, box);
            const size_t n = d.size() >= 2 ? IEGetWord(d.data(), false) : 0;
            for (size_t i = 0; i < n && 2 + 6 * i + 6 <= d.size(); ++i) {
                const uint16_t type = IEGetWord(d.data() + 2 + 6 * i + 2, false);
                if (type == 1 || type == 2) Header.Opacities.push_back(IEGetWord(d.data() + 2 + 6 * i, false));
            }
        } else if (box.Type == JP2BoxType("res ")) {
            ReadResolution(header, box, Header);
        }
    }
    return true;
}

// The data of the contiguous code stream box at At in a file of Size bytes; -1 when none starts there.
// The library reads a code stream box's data from after its header to the end of the file, whatever
// length the box declares (one reaching past the file, or shorter than its header), so it is taken
// the same way: it never reaches past the file, and the code stream ends with the file anyway.
int64_t CodeStreamBox(platform::TStream& Stream, int64_t At, int64_t Size) {
    uint8_t h[8];
    if (At < 0 || At + 8 > Size || Stream.Seek(At, platform::TSeekOrigin::soBeginning) != At || Stream.Read(h, 8) != 8 ||
        IEGetDWord(h + 4, false) != JP2BoxType("jp2c"))
        return -1;
    const int64_t data = At + (IEGetDWord(h, false) == 1 ? 16 : 8);  // after a 64-bit length, if it has one
    return data <= Size ? data : -1;
}

// The position of the first contiguous code stream box's data in the JP2 file at Start, its header
// read on the way; -1 when the walk over the top-level boxes does not reach one.
int64_t WalkJP2(platform::TStream& Stream, int64_t Start, TJ2KHeader& Header) {
    const int64_t size = Stream.GetSize();
    TJP2Box box;
    for (int64_t at = Start, n = 0; n < kMostBoxes; at = box.End, ++n) {
        if (const int64_t codeStream = CodeStreamBox(Stream, at, size); codeStream >= 0) return codeStream;
        if (!ReadJP2Box(Stream, at, size, box)) return -1;
        if (box.Type == JP2BoxType("jp2h") && !ReadJP2Header(Stream, box, Header)) return -1;
    }
    return -1;
}

bool ReadSIZ(platform::TStream& Stream, TJ2KHeader& Header) {
    const int64_t start = Stream.GetPosition();
    uint8_t b[42];  // SOC, the SIZ marker and its fields up to the component count
    if (Stream.Read(b, sizeof b) != static_cast<int64_t>(sizeof b)) return false;
    if (IEGetWord(b, false) != 0xFF4F || IEGetWord(b + 2, false) != 0xFF51) return false;
    const uint32_t x1 = IEGetDWord(b + 8, false), y1 = IEGetDWord(b + 12, false);
    const uint32_t x0 = IEGetDWord(b + 16, false), y0 = IEGetDWord(b + 20, false);
    const uint32_t tw = IEGetDWord(b + 24, false), th = IEGetDWord(b + 28, false);
    const uint32_t tx0 = IEGetDWord(b + 32, false), ty0 = IEGetDWord(b + 36, false);
    const uint16_t components = IEGetWord(b + 40, false);
    // The rules of the format: a non-empty image and tiles, the first tile covering the image origin.
    if (x1 <= x0 || y1 <= y0 || tw == 0 || th == 0 || components == 0) return false;
    if (tx0 > x0 || ty0 > y0 || uint64_t{tx0} + tw <= x0 || uint64_t{ty0} + th <= y0) return false;
    std::vector<uint8_t> c(size_t{components} * 3);
    if (Stream.Read(c.data(), static_cast<int64_t>(c.size())) != static_cast<int64_t>(c.size())) return false;
    Header.Precisions.clear();
    Header.Signed.clear();
    for (size_t i = 0; i < components; ++i) {
        Header.Precisions.push_back(static_cast<uint8_t>((c[3 * i] & 0x7F) + 1));
        Header.Signed.push_back((c[3 * i] & 0x80) != 0);
        if (c[3 * i + 1] == 0 || c[3 * i + 2] == 0) Header.Subsampled0 = true;
    }
    Header.Width = x1 - x0;
    Header.Height = y1 - y0;
    Header.TileWidth = tw;
    Header.TileHeight = th;
    Header.Columns = Ceil(x1 - tx0, tw);
    Header.Rows = Ceil(y1 - ty0, th);
    Header.DataBytes = Stream.GetSize() - start;
    Header.CodeStream = start;
    Header.CodeStreamEnd = Stream.GetSize();  // the library reads on past a code stream box that ends sooner
    return true;
}

} // namespace

bool ReadJ2KHeader(platform::TStream& Stream, TJ2KHeader& Header) {
    const int64_t start = Stream.GetPosition();
    Header = TJ2KHeader{};
    bool found = false;
    if (IsJ2K(Stream)) {
        found = ReadSIZ(Stream, Header);
    } else if (IsJP2(Stream)) {
        Header.JP2 = true;
        const int64_t codeStream = WalkJP2(Stream, start, Header);
        if (codeStream >= 0) {
            Stream.SetPosition(codeStream);
            found = ReadSIZ(Stream, Header);
        }
    }
    Stream.SetPosition(start);
    return found;
}

bool PlausibleTileGrid(const TJ2KHeader& Header) {
    const uint64_t tiles = Header.Tiles();
    if (tiles > kMostTiles) return false;
    return tiles <= kFewTiles || static_cast<int64_t>(tiles) * kLeastTileBytes <= Header.DataBytes;
}

} // namespace imaging::j2000
