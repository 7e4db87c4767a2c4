#include "imaging/codecs/jpeg2000/j2kcost.h"

#include "imaging/codecs/decoderhelper/helperprotocol.h"
#include "imaging/codecs/jpeg2000/j2kheader.h"
#include "imaging/container/iebits.h"
#include "platform/rtl/streams.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace imaging::j2000 {

namespace {

constexpr uint16_t kSOT = 0xFF90, kSOD = 0xFF93, kEOC = 0xFFD9, kCOD = 0xFF52, kCOC = 0xFF53;

// What the library allocates for each record, malloc's own share included: a precinct of one band with
// its two tag trees, and a code-block (measured on precincts of one code-block each, where these
// records are nearly all a decode holds).
constexpr double kPrecinctBytes = 320, kBlockBytes = 256;
constexpr double kSampleBytes = 4;  // the library holds every sample as a 32-bit integer
constexpr uint64_t kHelperBaseBytes = uint64_t{256} << 20;
constexpr uint64_t kHelperBytesPerPixel = 40;  // four components, in the tile and in the image, and records

// The coding style of a COD or COC segment: wavelet levels, code-block exponents and each resolution's
// precinct exponents (PPx in the low nibble, PPy in the high one; 15 for the maximal precinct).
struct TStyle {
    int Levels = 5;
    int BlockWidth = 6, BlockHeight = 6;
    std::array<uint8_t, 33> Precincts;
    TStyle() { Precincts.fill(0xFF); }
};

struct TStyles {
    std::vector<TStyle> List;
    double Layers = 1;
};

// SPcod or SPcoc at At of the segment's contents D.
void ReadStyle(const std::vector<uint8_t>& D, size_t At, bool Precincts, TStyles& Out) {
    if (At + 5 > D.size()) return;
    TStyle s;
    s.Levels = std::min<int>(D[At], 32);
    s.BlockWidth = std::min<int>(D[At + 1] + 2, 10);
    s.BlockHeight = std::min<int>(D[At + 2] + 2, 10);
    for (size_t r = 0; Precincts && r <= size_t(s.Levels) && At + 5 + r < D.size(); ++r) s.Precincts[r] = D[At + 5 + r];
    Out.List.push_back(s);
}

// The marker segments of a header from At: their COD and COC segments into Out. Returns where the
// header ends (at Until, SOD or EOC, none of them read), or -1 when a segment runs past End.
int64_t ReadSegments(platform::TStream& Stream, int64_t At, int64_t End, uint16_t Until, size_t Components,
                     TStyles& Out) {
    for (;;) {
        uint8_t m[4];
        Stream.SetPosition(At);
        if (At + 2 > End || Stream.Read(m, 2) != 2) return -1;
        const uint16_t marker = IEGetWord(m, false);
        if (marker == Until || marker == kSOD || marker == kEOC) return At;
        if (At + 4 > End || Stream.Read(m + 2, 2) != 2) return -1;
        const uint16_t length = IEGetWord(m + 2, false);
        if (length < 2 || At + 2 + length > End) return -1;
        if (marker == kCOD || marker == kCOC) {
            std::vector<uint8_t> d(std::min<size_t>(length - 2u, 64));
            if (Stream.Read(d.data(), int64_t(d.size())) != int64_t(d.size())) return -1;
            if (marker == kCOD && d.size() >= 5) {
                Out.Layers = std::max<double>(Out.Layers, IEGetWord(d.data() + 1, false));
                ReadStyle(d, 5, (d[0] & 1) != 0, Out);
            } else if (marker == kCOC) {
                const size_t index = Components < 257 ? 1 : 2;  // the component's number takes one or two bytes
                if (d.size() > index) ReadStyle(d, index + 1, (d[index] & 1) != 0, Out);
            }
        }
        At += 2 + length;
    }
}

// Every coding style of the code stream of Header: the main header's, then each tile-part header's.
TStyles ReadStyles(platform::TStream& Stream, const TJ2KHeader& Header) {
    TStyles styles;
    const int64_t end = Header.CodeStreamEnd;
    int64_t at = ReadSegments(Stream, Header.CodeStream + 2, end, kSOT, Header.Precisions.size(), styles);
    while (at >= 0 && at + 12 <= end) {
        uint8_t sot[12];
        Stream.SetPosition(at);
        if (Stream.Read(sot, 12) != 12 || IEGetWord(sot, false) != kSOT) break;
        const uint32_t length = IEGetDWord(sot + 6, false);
        if (length != 0 && length < 14) break;
        const int64_t partEnd = length == 0 ? end : std::min<int64_t>(end, at + length);
        ReadSegments(Stream, at + 12, partEnd, kSOD, Header.Precisions.size(), styles);
        if (length == 0) break;  // the last tile-part
        at = partEnd;
    }
    if (styles.List.empty()) styles.List.emplace_back();
    return styles;
}

double Shifted(double V, int Bits) { return std::ceil(std::ldexp(V, -Bits)); }

// The records of one component of a tile of W x H samples under Style, and the most precincts of any
// of its resolutions.
double TileRecords(const TStyle& Style, double W, double H, double& MostPrecincts) {
    double bytes = 0;
    for (int r = 0; r <= Style.Levels; ++r) {
        const double rw = Shifted(W, Style.Levels - r), rh = Shifted(H, Style.Levels - r);
        const int ppx = Style.Precincts[size_t(r)] & 0x0F, ppy = Style.Precincts[size_t(r)] >> 4;
        const double precincts = Shifted(rw, ppx) * Shifted(rh, ppy);
        MostPrecincts = std::max(MostPrecincts, precincts);
        // resolution 0 is one band; the others are three of half its size, whose precincts are halved too
        const int bands = r == 0 ? 1 : 3, halve = r == 0 ? 0 : 1;
        const int cbx = std::min(Style.BlockWidth, std::max(ppx - halve, 0));
        const int cby = std::min(Style.BlockHeight, std::max(ppy - halve, 0));
        const double blocks = Shifted(Shifted(rw, halve), cbx) * Shifted(Shifted(rh, halve), cby);
        bytes += bands * (precincts * kPrecinctBytes + blocks * kBlockBytes);
    }
    return bytes;
}

uint64_t ToBytes(double V) { return V >= 0x1p63 ? uint64_t{1} << 63 : static_cast<uint64_t>(V); }

} // namespace

uint64_t DecodeBytes(platform::TStream& Stream, const TJ2KHeader& Header) {
    const int64_t start = Stream.GetPosition();
    const TStyles styles = ReadStyles(Stream, Header);
    Stream.SetPosition(start);
    const double components = double(Header.Precisions.size());
    const double area = double(Header.Width) * Header.Height;
    const double tw = std::min(Header.TileWidth, Header.Width), th = std::min(Header.TileHeight, Header.Height);
    double records = 0;
    for (const TStyle& s : styles.List) {
        double mostPrecincts = 0;
        const double perComponent = TileRecords(s, tw, th, mostPrecincts);
        // the packet iterator's inclusion table: a flag for each layer, resolution, component and precinct
        const double inclusion = styles.Layers * (s.Levels + 1) * components * mostPrecincts * 2;
        records = std::max(records, perComponent * components + inclusion);
    }
    const double samples =
        kSampleBytes * (area * components + tw * th * components + area * double(Header.PalettePrecisions.size()));
    return ToBytes(samples + records + double(std::max<int64_t>(Header.DataBytes, 0)));
}

uint64_t HelperCeiling(const TJ2KHeader& Header) {
    const double area = double(Header.Width) * Header.Height;
    return ToBytes(double(kHelperBaseBytes) + kHelperBytesPerPixel * area +
                   2 * double(std::max<int64_t>(Header.DataBytes, 0)));
}

uint64_t HelperOutputBytes(const TJ2KHeader& Header) {
    const std::vector<uint8_t> channels = Header.ChannelPrecisions();
    uint32_t widest = 1;
    for (const uint8_t p : channels) widest = std::max(widest, decoderhelper::J2KSampleBytes(p));
    return ToBytes(double(Header.Width) * Header.Height * double(std::min<size_t>(channels.size(), 3)) * widest);
}

} // namespace imaging::j2000
