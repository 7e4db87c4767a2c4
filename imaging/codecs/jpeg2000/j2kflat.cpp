#include "imaging/codecs/jpeg2000/j2kflat.h"

#include "imaging/codecs/jpeg2000/j2kheader.h"
#include "imaging/codecs/jpeg2000/j2kmarkers.h"
#include "imaging/container/iebits.h"
#include "platform/rtl/streams.h"

#include <algorithm>
#include <vector>

namespace imaging::j2000 {

namespace {

constexpr uint16_t kSOT = 0xFF90, kSOD = 0xFF93, kEOC = 0xFFD9, kCOD = 0xFF52, kPPM = 0xFF60, kPPT = 0xFF61;

// A walk over the code stream from At to End, marker by marker.
class TMarkers {
public:
    TMarkers(platform::TStream& Stream, int64_t At, int64_t End) : fStream(Stream), fAt(At), fEnd(End) {}

    int64_t At() const { return fAt; }

    // The next Count bytes (at most 12); false past the end.
    bool Read(uint8_t* Into, int Count) {
        if (fAt + Count > fEnd) return false;
        fStream.SetPosition(fAt);
        if (fStream.Read(Into, Count) != Count) return false;
        fAt += Count;
        return true;
    }

    // The marker segments up to the marker Until (SOT in the main header, SOD in a tile-part's),
    // which is read; false at anything a flat image cannot have.
    bool Segments(uint16_t Until, int64_t Limit) {
        for (;;) {
            uint8_t m[2];
            if (!Read(m, 2)) return false;
            const uint16_t marker = IEGetWord(m, false);
            if (marker == Until) return true;
            uint8_t l[3];
            // one the library does not know has no length for it (j2kmarkers.h)
            if (!LibraryKnowsMarker(marker) || !Read(l, 2)) return false;
            const uint16_t length = IEGetWord(l, false);
            if (length < 2 || marker == kPPM || marker == kPPT || marker == kSOT || marker == kSOD || marker == kEOC)
                return false;
            // SOP and EPH markers among the packets: the library's handling of their absence differs
            if (marker == kCOD && (length < 3 || !Read(l + 2, 1) || (l[2] & 0x06) != 0)) return false;
            fAt = fAt - (marker == kCOD ? 5 : 4) + 2 + length;
            if (fAt > Limit) return false;
        }
    }

    // Whether the bytes from here to To are all zero; the walk stands at To.
    bool Zeros(int64_t To) {
        std::vector<uint8_t> chunk;
        fStream.SetPosition(fAt);
        while (fAt < To) {
            chunk.resize(static_cast<size_t>(std::min<int64_t>(To - fAt, 65536)));
            const auto n = static_cast<int64_t>(chunk.size());
            if (fStream.Read(chunk.data(), n) != n) return false;
            if (std::any_of(chunk.begin(), chunk.end(), [](uint8_t b) { return b != 0; })) return false;
            fAt += n;
        }
        return true;
    }

private:
    platform::TStream& fStream;
    int64_t fAt, fEnd;
};

bool Walk(platform::TStream& Stream, const TJ2KHeader& Header) {
    const int64_t end = Header.CodeStreamEnd;
    TMarkers walk(Stream, Header.CodeStream + 2, end);
    if (!walk.Segments(kSOT, end)) return false;
    std::vector<bool> seen(Header.Tiles(), false);
    for (;;) {
        uint8_t sot[10];
        const int64_t part = walk.At() - 2;
        if (!walk.Read(sot, 10) || IEGetWord(sot, false) != 10) return false;
        const uint16_t tile = IEGetWord(sot + 2, false);
        const uint32_t length = IEGetDWord(sot + 4, false);
        if (tile >= seen.size()) return false;
        // a length of 0: the last tile-part, up to the end of the code stream's EOC
        const int64_t partEnd = length == 0 ? end - 2 : part + length;
        if (partEnd > end || partEnd < part + 14) return false;
        if (!walk.Segments(kSOD, partEnd)) return false;
        // a tile without any byte of data is one the library refuses
        if (walk.At() < partEnd) seen[tile] = true;
        if (!walk.Zeros(partEnd)) return false;
        uint8_t m[2];
        if (!walk.Read(m, 2)) return false;
        if (IEGetWord(m, false) == kEOC) break;
        if (IEGetWord(m, false) != kSOT) return false;
    }
    return std::all_of(seen.begin(), seen.end(), [](bool b) { return b; });
}

} // namespace

bool HoldsNoCodedData(platform::TStream& Stream, const TJ2KHeader& Header) {
    if (Header.JP2 || Header.Precisions.empty() || Header.Tiles() == 0) return false;
    for (size_t c = 0; c < Header.Precisions.size(); ++c)
        if (Header.Precisions[c] != Header.Precisions[0] || Header.Signed[c] != Header.Signed[0] ||
            Header.Precisions[c] > 16)
            return false;
    const int64_t start = Stream.GetPosition();
    const bool flat = Walk(Stream, Header);
    Stream.SetPosition(start);
    return flat;
}

TImage FlatImage(const TJ2KHeader& Header) {
    const OPJ_UINT32 precision = Header.Precisions[0];
    const bool isSigned = Header.Signed[0];
    std::vector<opj_image_cmptparm_t> parameters(Header.Precisions.size());
    for (opj_image_cmptparm_t& p : parameters) {
        p = {};
        p.dx = p.dy = 1;
        p.w = Header.Width;
        p.h = 1;
        p.prec = precision;
        p.sgnd = isSigned ? 1 : 0;
    }
    TImage image(opj_image_create(static_cast<OPJ_UINT32>(parameters.size()), parameters.data(), OPJ_CLRSPC_UNSPECIFIED));
    if (!image) return image;
    image->x0 = image->y0 = 0;
    image->x1 = Header.Width;
    image->y1 = Header.Height;
    // zero coefficients, moved by the level shift of unsigned samples to the middle of their range
    const OPJ_INT32 value = isSigned ? 0 : OPJ_INT32{1} << (precision - 1);
    for (OPJ_UINT32 c = 0; c < image->numcomps; ++c) {
        if (image->comps[c].data == nullptr) return nullptr;
        std::fill_n(image->comps[c].data, Header.Width, value);
    }
    return image;
}

} // namespace imaging::j2000
