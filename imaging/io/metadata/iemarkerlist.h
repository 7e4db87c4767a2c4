#pragma once
// The raw application markers of a JPEG file (APP0 to APP15, codes 0xE0 to 0xEF, and COM, 0xFE), kept
// so that they survive a load and a save: one payload (the bytes after the segment's two length bytes)
// and one code per marker, in file order.
#include "imaging/container/iememstream.h"

#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class TStream;
}

namespace imaging {

class TIEMarkerList {
public:
    // The largest payload a JPEG segment can carry: its 16-bit length counts itself too.
    static constexpr int64_t MaxPayload = 65533;

    int32_t Count() const { return static_cast<int32_t>(fMarkers.size()); }

    // Appends a copy of the payload under code marker; the new index. A payload longer than MaxPayload
    // (or of negative length) would be written with a wrapped segment length: it is refused, nothing is
    // added and the result is -1.
    int32_t AddMarker(uint8_t marker, const void* data, int64_t datalen);
    // Inserts at idx (0 .. Count); false, and no change, for a payload refused as above. An index
    // outside 0 .. Count raises platform::EListError.
    bool InsertMarker(int32_t idx, const void* data, uint8_t marker, int64_t datalen);
    // Replaces code and payload at idx; false, and no change, for a payload refused as above.
    bool SetMarker(int32_t idx, uint8_t marker, const void* data, int64_t datalen);
    void DeleteMarker(int32_t idx);
    // Removes every marker with that code (and its LeftOut note: none of the code is left to miss).
    void DeleteMarkerInstances(uint8_t markerType);
    // The first index with that code, or -1.
    int32_t IndexOf(uint8_t marker) const;

    // Indexes outside 0 .. Count - 1 raise platform::EListError.
    const std::string& GetMarkerData(int32_t idx) const;
    uint16_t GetMarkerLength(int32_t idx) const;
    uint8_t GetMarkerType(int32_t idx) const;
    // A read-only stream over the payload at idx, at position 0; it reads the list's own bytes, so
    // it is valid while that marker is neither changed nor removed.
    TIEMemStream GetMarkerStream(int32_t idx) const;

    void Clear() {
        fMarkers.clear();
        fLeftOut.reset();
    }
    void Assign(const TIEMarkerList& Source) {
        fMarkers = Source.fMarkers;
        fLeftOut = Source.fLeftOut;
    }

    // Segments of a code the reader met but did not keep (beyond its budget): the list then holds
    // only part of the file's markers of that code, and writing it back as the file's markers would
    // drop the rest. The note lasts until the code's markers are all deleted or the list is cleared
    // or loaded; the parameter-record form does not carry it.
    void NoteLeftOut(uint8_t marker) { fLeftOut.set(marker); }
    bool LeftOut(uint8_t marker) const { return fLeftOut.test(marker); }

    // The order the JPEG writer emits: ascending codes; ICC_PROFILE chunks (APP2) by sequence number,
    // after any other APP2 marker; the first Exif APP1 at the front of the APP1 markers. Markers that
    // share a key keep their order, so payloads split over several segments stay intact.
    void Sort();

    // The parameter-record form: version byte 0, Int32 count, then per marker its code, an Int32
    // payload length and the payload (little-endian). LoadFromStream replaces the list; a count or
    // length the stream cannot hold raises platform::EReadError and leaves the list empty.
    void SaveToStream(platform::TStream& Stream) const;
    void LoadFromStream(platform::TStream& Stream);

private:
    struct TMarker {
        uint8_t type;
        std::string data;
    };
    const TMarker& At(int32_t idx) const;

    std::vector<TMarker> fMarkers;
    std::bitset<256> fLeftOut;
};

// True when an APP1 payload begins with the zero-terminated text "Exif".
bool IEHasEXIFHeader(std::string_view payload);
// True when an APP2 payload is an ICC_PROFILE chunk: the zero-terminated signature and the sequence
// and count bytes all lie inside it (14 bytes at least).
bool IEIsICCChunk(std::string_view payload);

} // namespace imaging
