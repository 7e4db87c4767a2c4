#include "imaging/codecs/jpeg2000/j2kmarkers.h"

#include "imaging/codecs/jpeg2000/j2kheader.h"
#include "imaging/container/iebits.h"
#include "platform/rtl/streams.h"

#include <algorithm>

namespace imaging::j2000 {

namespace {

constexpr uint16_t kSOT = 0xFF90, kSOD = 0xFF93;
constexpr size_t kMostContents = 64;

// Where the library takes a marker it knows: in the main header, in a tile-part header, or nowhere
// it reads a header from here on (SIZ again, SOP). False for a marker it does not know.
bool Known(uint16_t Marker, bool& InMain, bool& InTilePart) {
    switch (Marker) {
        case 0xFF52: case 0xFF53: case 0xFF5C: case 0xFF5D: case 0xFF5E: case 0xFF5F:  // COD COC QCD QCC RGN POC
        case 0xFF64: case 0xFF74: case 0xFF75: case 0xFF77:                            // COM MCT MCC MCO
            InMain = InTilePart = true;
            return true;
        case 0xFF50: case 0xFF55: case 0xFF57: case 0xFF59: case 0xFF60: case 0xFF63: case 0xFF78:  // CAP TLM PLM CPF PPM CRG CBD
        case kSOT:  // ends the main header
            InMain = true, InTilePart = false;
            return true;
        case 0xFF58: case 0xFF61:  // PLT PPT
            InMain = false, InTilePart = true;
            return true;
        case 0xFF51: case 0xFF91:  // SIZ, SOP
            InMain = InTilePart = false;
            return true;
        default:
            return false;
    }
}

// Reads [At, At + N) of the code stream through a window, so that a walk two bytes at a time costs
// no more than one read of the bytes it passes.
class TWindow {
public:
    TWindow(platform::TStream& Stream, int64_t End) : fStream(Stream), fEnd(End) {}

    bool Read(int64_t At, uint8_t* Into, size_t N) {
        if (At < 0 || At + static_cast<int64_t>(N) > fEnd) return false;
        if (At < fFrom || At + static_cast<int64_t>(N) > fFrom + static_cast<int64_t>(fBytes.size())) {
            fBytes.resize(static_cast<size_t>(std::min<int64_t>(fEnd - At, std::max<size_t>(N, 65536))));
            fStream.SetPosition(At);
            if (fStream.Read(fBytes.data(), static_cast<int64_t>(fBytes.size())) != static_cast<int64_t>(fBytes.size())) {
                fBytes.clear();
                return false;
            }
            fFrom = At;
        }
        std::copy_n(fBytes.begin() + (At - fFrom), N, Into);
        return true;
    }

private:
    platform::TStream& fStream;
    int64_t fEnd, fFrom = 0;
    std::vector<uint8_t> fBytes;
};

// The segments of a header from At, each to Visit: returns where the header ends (at SOT in the main
// header, at SOD in a tile-part header), or -1 where the library fails.
int64_t Segments(TWindow& Bytes, int64_t At, bool Main, const std::function<void(const TJ2KSegment&)>& Visit) {
    for (;;) {
        uint8_t m[4];
        if (!Bytes.Read(At, m, 2)) return -1;
        uint16_t marker = IEGetWord(m, false);
        if (marker < 0xFF00) return -1;
        if (!Main && marker == kSOD) return At;
        bool inMain = false, inTilePart = false;
        if (!Known(marker, inMain, inTilePart)) {
            if (!Main) return -1;
            // read on, two bytes at a time, to a marker the library knows
            do {
                At += 2;
                if (!Bytes.Read(At, m, 2)) return -1;
                marker = IEGetWord(m, false);
            } while (marker < 0xFF00 || !Known(marker, inMain, inTilePart));
        }
        if (Main && marker == kSOT) return At;
        if (!(Main ? inMain : inTilePart) || !Bytes.Read(At + 2, m + 2, 2)) return -1;
        const uint16_t length = IEGetWord(m + 2, false);
        if (length < 2) return -1;
        TJ2KSegment segment;
        segment.Marker = marker;
        segment.Main = Main;
        segment.Contents.resize(std::min<size_t>(length - 2u, kMostContents));
        uint8_t last;  // the library fails on a segment it cannot read whole
        if (!Bytes.Read(At + 4, segment.Contents.data(), segment.Contents.size()) ||
            !Bytes.Read(At + 1 + length, &last, 1))
            return -1;
        Visit(segment);
        At += 2 + length;
    }
}

} // namespace

bool LibraryKnowsMarker(uint16_t Marker) {
    bool inMain = false, inTilePart = false;
    return Known(Marker, inMain, inTilePart);
}

void WalkCodeStream(platform::TStream& Stream, const TJ2KHeader& Header,
                    const std::function<void(const TJ2KSegment&)>& Visit) {
    const int64_t keep = Stream.GetPosition();
    TWindow bytes(Stream, Header.CodeStreamEnd);
    uint8_t siz[4];
    int64_t at = -1;
    if (bytes.Read(Header.CodeStream + 2, siz, 4))
        at = Segments(bytes, Header.CodeStream + 4 + IEGetWord(siz + 2, false), true, Visit);
    // Each tile-part from its SOT: a length of 0 runs to the end of the data, one of 12 holds nothing
    // but its SOT segment; the library fails on anything but SOT where one ends.
    for (uint8_t sot[12]; at >= 0 && bytes.Read(at, sot, 12);) {
        if (IEGetWord(sot, false) != kSOT || IEGetWord(sot + 2, false) != 10) break;
        const uint32_t length = IEGetDWord(sot + 6, false);
        if (length != 0 && length < 12) break;
        TJ2KSegment part;
        part.Marker = kSOT;
        part.Main = false;
        part.Contents.assign(sot + 4, sot + 12);
        Visit(part);
        if (length == 12) {
            at += 12;
            continue;
        }
        if (Segments(bytes, at + 12, false, Visit) < 0 || length == 0) break;
        at += length;
    }
    Stream.SetPosition(keep);
}

} // namespace imaging::j2000
