#include "imaging/io/metadata/iemarkerlist.h"

#include "platform/rtl/exception.h"

#include <algorithm>
#include <cstring>

namespace imaging {

namespace {

// A payload copied from caller memory, cut to what a segment's 16-bit length can hold.
std::string Payload(const void* data, int64_t datalen) {
    const int64_t len = std::clamp<int64_t>(datalen, 0, 0xFFFF);
    if (len == 0 || data == nullptr) return {};
    return std::string(static_cast<const char*>(data), static_cast<size_t>(len));
}

} // namespace

const TIEMarkerList::TMarker& TIEMarkerList::At(int32_t idx) const {
    if (idx < 0 || idx >= Count()) throw platform::EListError::IndexOutOfBounds(idx);
    return fMarkers[static_cast<size_t>(idx)];
}

int32_t TIEMarkerList::AddMarker(uint8_t marker, const void* data, int64_t datalen) {
    fMarkers.push_back({marker, Payload(data, datalen)});
    return Count() - 1;
}

void TIEMarkerList::InsertMarker(int32_t idx, const void* data, uint8_t marker, int64_t datalen) {
    if (idx < 0 || idx > Count()) throw platform::EListError::IndexOutOfBounds(idx);
    fMarkers.insert(fMarkers.begin() + idx, TMarker{marker, Payload(data, datalen)});
}

void TIEMarkerList::SetMarker(int32_t idx, uint8_t marker, const void* data, int64_t datalen) {
    At(idx);
    fMarkers[static_cast<size_t>(idx)] = {marker, Payload(data, datalen)};
}

void TIEMarkerList::DeleteMarker(int32_t idx) {
    At(idx);
    fMarkers.erase(fMarkers.begin() + idx);
}

void TIEMarkerList::DeleteMarkerInstances(uint8_t markerType) {
    std::erase_if(fMarkers, [markerType](const TMarker& m) { return m.type == markerType; });
}

int32_t TIEMarkerList::IndexOf(uint8_t marker) const {
    for (size_t i = 0; i < fMarkers.size(); ++i)
        if (fMarkers[i].type == marker) return static_cast<int32_t>(i);
    return -1;
}

const std::string& TIEMarkerList::GetMarkerData(int32_t idx) const { return At(idx).data; }
uint16_t TIEMarkerList::GetMarkerLength(int32_t idx) const { return static_cast<uint16_t>(At(idx).data.size()); }
uint8_t TIEMarkerList::GetMarkerType(int32_t idx) const { return At(idx).type; }

bool IEHasEXIFHeader(std::string_view payload) {
    // Read as a zero-terminated text: the bytes up to the first zero must be exactly "Exif".
    return payload.substr(0, payload.find('\0')) == "Exif";
}

} // namespace imaging
