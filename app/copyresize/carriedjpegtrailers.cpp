#include "app/copyresize/carriedjpegtrailers.h"

#include "app/copyresize/carriedbudget.h"

#include "metadata/jpegsegments.h"
#include "metadata/streamhelper.h"
#include "platform/rtl/exception.h"

#include <algorithm>
#include <string_view>

namespace app {

namespace {

using TKind = TJpegTrailer::TKind;

// AFCP: a header "AXS!" (big-endian numbers) or "AXS*" (little-endian), version, entry count and
// four reserved bytes, then entries of tag, size and file position; it ends with the signature
// again, the trailer's own file position and four reserved bytes.
constexpr int64_t kAFCPHeaderSize = 12, kAFCPEntrySize = 12, kAFCPEndSize = 12;
// PhotoMechanic: the record, then its length (big-endian) and "cbipcbbl".
constexpr std::string_view kPhotoMechanicSignature = "cbipcbbl";
constexpr int64_t kPhotoMechanicEndSize = 12;
// FotoStation: records each ending in its kind, its whole length (big-endian) and a signature.
constexpr std::string_view kFotoStationSignature = "\xA1\xB2\xC3\xD4";
constexpr int64_t kFotoStationEndSize = 10;
// The record kinds that hold metadata: IPTC data and the editor's crop and rotation. The others
// hold pictures (thumbnail, preview) of the old pixels.
constexpr uint16_t kFotoStationIPTC = 1, kFotoStationSoftEdit = 2;

uint32_t Get32(std::string_view Bytes, size_t At, bool BigEndian) {
    const auto b = [&](size_t i) { return uint32_t(uint8_t(Bytes[At + i])); };
    return BigEndian ? b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3) : b(3) << 24 | b(2) << 16 | b(1) << 8 | b(0);
}

uint16_t Get16(std::string_view Bytes, size_t At, bool BigEndian) {
    const auto b = [&](size_t i) { return uint16_t(uint8_t(Bytes[At + i])); };
    return uint16_t(BigEndian ? b(0) << 8 | b(1) : b(1) << 8 | b(0));
}

void Put32(std::string& Bytes, size_t At, uint32_t Value, bool BigEndian) {
    for (size_t i = 0; i < 4; ++i) Bytes[At + i] = char(Value >> (BigEndian ? 24 - 8 * i : 8 * i));
}

// The bytes after the picture, read at most where they are: every read is checked against them
// before anything is allocated. The walk goes from the end backwards in small steps, so the bytes
// come through a window that ends where a read ends and reaches back from there.
class TTail {
public:
    TTail(platform::TStream& Stream, int64_t Floor) : fStream(Stream), fFloor(Floor), fSize(Stream.GetSize()) {}

    int64_t Floor() const { return fFloor; }
    int64_t Size() const { return fSize; }

    // The Count bytes at At; false when they do not all lie after the picture.
    bool Read(int64_t At, int64_t Count, std::string& Bytes) {
        if (At < fFloor || Count < 0 || Count > fSize - At) return false;
        Bytes.assign(static_cast<size_t>(Count), '\0');
        if (Count > kWindowSize) {
            fStream.SetPosition(At);
            return metadata::TryReadBuffer(fStream, Bytes.data(), Count);
        }
        if (At < fWindowStart || At + Count > fWindowStart + int64_t(fWindow.size())) {
            fWindowStart = std::max(fFloor, At + Count - kWindowSize);
            fWindow.resize(static_cast<size_t>(At + Count - fWindowStart));
            fStream.SetPosition(fWindowStart);
            if (!metadata::TryReadBuffer(fStream, fWindow.data(), int64_t(fWindow.size()))) {
                fWindow.clear();
                return false;
            }
        }
        std::copy_n(fWindow.data() + (At - fWindowStart), Count, Bytes.data());
        return true;
    }

private:
    static constexpr int64_t kWindowSize = 64 * 1024;
    platform::TStream& fStream;
    const int64_t fFloor, fSize;
    std::string fWindow;  // the bytes from fWindowStart on
    int64_t fWindowStart = 0;
};

struct TFound {
    TKind Kind;
    int64_t Start = -1;
    bool Carried = true;
};

// An AFCP trailer that ends at End: its entries all lie inside it.
TFound AFCPEndingAt(TTail& Tail, int64_t End) {
    std::string end, header, entries;
    if (!Tail.Read(End - kAFCPEndSize, kAFCPEndSize, end)) return {};
    const std::string_view signature = std::string_view(end).substr(0, 4);
    const bool big = signature == "AXS!";
    if (!big && signature != "AXS*") return {};
    const int64_t start = Get32(end, 4, big);
    if (!Tail.Read(start, kAFCPHeaderSize, header) || !header.starts_with(signature)) return {};
    const int64_t count = Get16(header, 6, big);
    const int64_t entriesEnd = start + kAFCPHeaderSize + count * kAFCPEntrySize;
    const int64_t dataEnd = End - kAFCPEndSize;
    if (entriesEnd > dataEnd || !Tail.Read(start + kAFCPHeaderSize, count * kAFCPEntrySize, entries)) return {};
    for (int64_t i = 0; i < count; ++i) {
        const int64_t size = Get32(entries, size_t(i * kAFCPEntrySize + 4), big);
        const int64_t at = Get32(entries, size_t(i * kAFCPEntrySize + 8), big);
        if (at < entriesEnd || size > dataEnd - at) return {};
    }
    return {TKind::AFCP, start};
}

TFound PhotoMechanicEndingAt(TTail& Tail, int64_t End) {
    std::string end;
    if (!Tail.Read(End - kPhotoMechanicEndSize, kPhotoMechanicEndSize, end) ||
        std::string_view(end).substr(4) != kPhotoMechanicSignature)
        return {};
    const int64_t start = End - kPhotoMechanicEndSize - Get32(end, 0, true);
    if (start < Tail.Floor()) return {};
    return {TKind::PhotoMechanic, start};
}

TFound FotoStationEndingAt(TTail& Tail, int64_t End) {
    std::string end;
    if (!Tail.Read(End - kFotoStationEndSize, kFotoStationEndSize, end) ||
        std::string_view(end).substr(6) != kFotoStationSignature)
        return {};
    const int64_t length = Get32(end, 2, true);
    if (length < kFotoStationEndSize || End - length < Tail.Floor()) return {};
    const uint16_t kind = Get16(end, 0, true);
    return {TKind::FotoStation, End - length, kind == kFotoStationIPTC || kind == kFotoStationSoftEdit};
}

// Where the picture ends: just after its end-of-image marker; 0 when it has none or its segments
// cannot be walked to it (a file cut short has no trailer).
int64_t PictureEnd(platform::TStream& Source) {
    Source.SetPosition(0);
    try {
        if (!metadata::HasJPEGHeader(Source)) return 0;
        return metadata::GetJPEGDataSize(Source, true);
    } catch (const platform::EReadError&) {
        return 0;
    }
}

} // namespace

std::vector<TJpegTrailer> JpegTrailersForScaledCopy(platform::TStream& Source) {
    const int64_t floor = PictureEnd(Source);
    Source.SetPosition(0);
    return floor > 0 ? MetadataTrailersAfter(Source, floor) : std::vector<TJpegTrailer>{};
}

std::vector<TJpegTrailer> MetadataTrailersAfter(platform::TStream& Source, int64_t Floor) {
    std::vector<TJpegTrailer> trailers;
    const int64_t floor = Floor;
    TTail tail(Source, floor);
    TCarriedBudget budget;
    for (int64_t end = tail.Size(); end > floor;) {
        TFound found = AFCPEndingAt(tail, end);
        if (found.Start < 0) found = PhotoMechanicEndingAt(tail, end);
        if (found.Start < 0) found = FotoStationEndingAt(tail, end);
        if (found.Start < 0) break;
        if (found.Carried) {
            budget.Charge(end - found.Start);
            TJpegTrailer trailer{found.Kind, found.Start, {}};
            if (!tail.Read(found.Start, end - found.Start, trailer.Bytes)) break;
            trailers.push_back(std::move(trailer));
        }
        end = found.Start;
    }
    Source.SetPosition(0);
    std::reverse(trailers.begin(), trailers.end());
    return trailers;
}

void AppendJpegTrailers(platform::TMemoryStream& Copy, const std::vector<TJpegTrailer>& Trailers) {
    for (const TJpegTrailer& t : Trailers) {
        std::string bytes = t.Bytes;
        const int64_t start = Copy.GetSize();
        if (t.Kind == TKind::AFCP) {
            // Checked when it was found: header, entries and end lie within the bytes.
            if (start + int64_t(bytes.size()) > int64_t(UINT32_MAX)) continue;
            const bool big = bytes[3] == '!';
            const int64_t shift = start - t.SourceStart;
            const auto moved = [&](size_t at) {
                Put32(bytes, at, uint32_t(int64_t(Get32(bytes, at, big)) + shift), big);
            };
            moved(bytes.size() - kAFCPEndSize + 4);
            const size_t count = Get16(bytes, 6, big);
            for (size_t i = 0; i < count; ++i) moved(size_t(kAFCPHeaderSize) + i * size_t(kAFCPEntrySize) + 8);
        }
        Copy.SetPosition(start);
        Copy.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    }
    Copy.SetPosition(0);
}

} // namespace app
