#include "imaging/codecs/jpeg2000/j2kcost.h"

#include "imaging/codecs/decoderhelper/helperprotocol.h"
#include "imaging/codecs/jpeg2000/j2kheader.h"
#include "imaging/codecs/jpeg2000/j2kmarkers.h"
#include "imaging/container/iebits.h"
#include "platform/rtl/streams.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace imaging::j2000 {

namespace {

constexpr uint16_t kCOD = 0xFF52, kCOC = 0xFF53;

// What the library allocates for each record, malloc's own share included: a precinct of one band with
// its two tag trees, and a code-block with the segments of its coded data (measured on code-blocks of
// 4 x 4 and 8 x 8 samples of real pictures, about 400 bytes each; precincts of one empty code-block
// each take less than these together).
constexpr double kPrecinctBytes = 320, kBlockBytes = 400;
constexpr double kSampleBytes = 4;  // the library holds every sample as a 32-bit integer
// The set-up of every tile of the grid, made while the library reads the main header and kept to the
// end: a tile's coding parameters and index, and each of its components' (measured on grids of
// tens of thousands of one-sample tiles: 9.8 KB a tile of one component, 12 KB of three).
constexpr double kTileBytes = 9216, kTileComponentBytes = 1152;
// The library works through its precinct and code-block records one by one, every tile's in turn: about
// two microseconds of processor each, so this many are half a minute (a 16384 x 16384 grey picture
// of 8 x 8 precincts has 22 million; one of 64 x 64 code-blocks 90 thousand). A decode with more is
// refused, whatever memory it would hold. Going through a packet takes a sixteenth of that or less
// (65,535 layers of 4,096 precincts: 22 s).
constexpr double kMostRecords = 8 << 20;
constexpr double kPacketsARecord = 16;
constexpr uint64_t kBeyondAnyCeiling = uint64_t{1} << 63;
constexpr uint64_t kHelperBaseBytes = uint64_t{256} << 20;
// A pixel's share, and each of the colour channels' it gives (up to three): its samples in the tile and in
// the image and its records at the finest real layout (code-blocks of 4 x 4 samples, 25 bytes a sample).
constexpr uint64_t kHelperBytesPerPixel = 8, kHelperBytesPerChannel = 32;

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

// Every coding style of the code stream of Header, as the library reads its headers (j2kmarkers.h):
// the main header's, then each tile-part header's.
TStyles ReadStyles(platform::TStream& Stream, const TJ2KHeader& Header) {
    TStyles styles;
    WalkCodeStream(Stream, Header, [&](const TJ2KSegment& Segment) {
        const std::vector<uint8_t>& d = Segment.Contents;
        if (Segment.Marker == kCOD && d.size() >= 5) {
            // Scod, then the progression order and the layers
            styles.Layers = std::max<double>(styles.Layers, IEGetWord(d.data() + 2, false));
            ReadStyle(d, 5, (d[0] & 1) != 0, styles);
        } else if (Segment.Marker == kCOC) {
            const size_t index = Header.Precisions.size() < 257 ? 1 : 2;  // the component's number takes one or two bytes
            if (d.size() > index) ReadStyle(d, index + 1, (d[index] & 1) != 0, styles);
        }
    });
    if (styles.List.empty()) styles.List.emplace_back();
    return styles;
}

double Shifted(double V, int Bits) { return std::ceil(std::ldexp(V, -Bits)); }

// The records of one component of a tile of W x H samples under Style in bytes, their count added to
// Count, its precincts over all resolutions to Precincts, and the most precincts of any resolution.
double TileRecords(const TStyle& Style, double W, double H, double& Count, double& Precincts, double& MostPrecincts) {
    double bytes = 0;
    for (int r = 0; r <= Style.Levels; ++r) {
        const double rw = Shifted(W, Style.Levels - r), rh = Shifted(H, Style.Levels - r);
        const int ppx = Style.Precincts[size_t(r)] & 0x0F, ppy = Style.Precincts[size_t(r)] >> 4;
        const double precincts = Shifted(rw, ppx) * Shifted(rh, ppy);
        MostPrecincts = std::max(MostPrecincts, precincts);
        Precincts += precincts;
        // resolution 0 is one band; the others are three of half its size, whose precincts are halved too
        const int bands = r == 0 ? 1 : 3, halve = r == 0 ? 0 : 1;
        const int cbx = std::min(Style.BlockWidth, std::max(ppx - halve, 0));
        const int cby = std::min(Style.BlockHeight, std::max(ppy - halve, 0));
        const double blocks = Shifted(Shifted(rw, halve), cbx) * Shifted(Shifted(rh, halve), cby);
        bytes += bands * (precincts * kPrecinctBytes + blocks * kBlockBytes);
        Count += bands * (precincts + blocks);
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
    double records = 0, work = 0;
    for (const TStyle& s : styles.List) {
        double count = 0, precincts = 0, mostPrecincts = 0;
        const double perComponent = TileRecords(s, tw, th, count, precincts, mostPrecincts);
        // the packet iterator's inclusion table: a flag for each layer, resolution, component and precinct
        const double inclusion = styles.Layers * (s.Levels + 1) * components * mostPrecincts * 2;
        records = std::max(records, perComponent * components + inclusion);
        // every packet (a layer of a precinct of a component) is gone through, empty or not
        const double packets = styles.Layers * precincts * components;
        work = std::max(work, (count * components + packets / kPacketsARecord) * double(Header.Tiles()));
    }
    if (work > kMostRecords) return kBeyondAnyCeiling;
    const double samples =
        kSampleBytes * (area * components + tw * th * components + area * double(Header.PalettePrecisions.size()));
    const double tiles = double(Header.Tiles()) * (kTileBytes + kTileComponentBytes * components);
    return ToBytes(samples + records + tiles + double(std::max<int64_t>(Header.DataBytes, 0)));
}

// What real files cost the library (opj_compress's layouts of photos with a camera's noise, decoded
// with one and with eight workers; DEVELOPERS.md): at most 0.8 s of processor a million samples (code
// blocks of 4 x 4 samples with eight workers; plain lossless 0.14-0.21 s, lossy 0.05-0.12 s, 100
// layers 0.18 s, tiles 0.12-0.24 s), in step with the samples from 1 to 268 million. A decode may
// spend three times the dearest, and never less than the floor: a file of a few thousand samples
// takes milliseconds.
constexpr double kCpuMsPerSample = 2.5e-3;
constexpr double kCpuFloorMs = 500;

uint64_t DecodeCpuMs(const TJ2KHeader& Header) {
    const double samples = double(Header.Width) * Header.Height * double(std::max<size_t>(Header.Precisions.size(), 1));
    return static_cast<uint64_t>(std::min(kCpuFloorMs + kCpuMsPerSample * samples, 1e15));
}

int FewestLevels(platform::TStream& Stream, const TJ2KHeader& Header) {
    const int64_t start = Stream.GetPosition();
    const TStyles styles = ReadStyles(Stream, Header);
    Stream.SetPosition(start);
    int fewest = 32;
    for (const TStyle& s : styles.List) fewest = std::min(fewest, s.Levels);
    return fewest;
}

uint64_t HelperCeiling(const TJ2KHeader& Header) {
    const double area = double(Header.Width) * Header.Height;
    const double channels = double(std::clamp<size_t>(Header.ChannelPrecisions().size(), 1, 3));
    return ToBytes(double(kHelperBaseBytes) + (kHelperBytesPerPixel + kHelperBytesPerChannel * channels) * area +
                   2 * double(std::max<int64_t>(Header.DataBytes, 0)));
}

uint64_t HelperLimit(uint64_t Estimate, const TJ2KHeader& Header) {
    return ToBytes(std::min(double(HelperCeiling(Header)), double(kHelperBaseBytes) + 1.5 * double(Estimate)));
}

uint64_t HelperOutputBytes(const TJ2KHeader& Header) {
    const std::vector<uint8_t> channels = Header.ChannelPrecisions();
    uint32_t widest = 1;
    for (const uint8_t p : channels) widest = std::max(widest, decoderhelper::J2KSampleBytes(p));
    return ToBytes(double(Header.Width) * Header.Height * double(std::min<size_t>(channels.size(), 3)) * widest);
}

} // namespace imaging::j2000
