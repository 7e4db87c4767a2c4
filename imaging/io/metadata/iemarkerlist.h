#pragma once
// The raw application markers of a JPEG file (APP0 to APP15, codes 0xE0 to 0xEF, and COM, 0xFE), kept
// so that they survive a load and a save: one payload (the bytes after the segment's two length bytes)
// and one code per marker, in file order.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace imaging {

class TIEMarkerList {
public:
    int32_t Count() const { return static_cast<int32_t>(fMarkers.size()); }

    // Appends a copy of the payload under code marker; the new index. Payloads are at most 65535 bytes
    // (a segment's length field): longer data is cut there.
    int32_t AddMarker(uint8_t marker, const void* data, int64_t datalen);
    void InsertMarker(int32_t idx, const void* data, uint8_t marker, int64_t datalen);
    void SetMarker(int32_t idx, uint8_t marker, const void* data, int64_t datalen);
    void DeleteMarker(int32_t idx);
    // Removes every marker with that code.
    void DeleteMarkerInstances(uint8_t markerType);
    // The first index with that code, or -1.
    int32_t IndexOf(uint8_t marker) const;

    // Indexes outside 0 .. Count - 1 raise platform::EListError.
    const std::string& GetMarkerData(int32_t idx) const;
    uint16_t GetMarkerLength(int32_t idx) const;
    uint8_t GetMarkerType(int32_t idx) const;

    void Clear() { fMarkers.clear(); }
    void Assign(const TIEMarkerList& Source) { fMarkers = Source.fMarkers; }

private:
    struct TMarker {
        uint8_t type;
        std::string data;
    };
    const TMarker& At(int32_t idx) const;

    std::vector<TMarker> fMarkers;
};

// True when an APP1 payload begins with the zero-terminated text "Exif".
bool IEHasEXIFHeader(std::string_view payload);

} // namespace imaging
