#include "imaging/io/metadata/iemarkerlist.h"

#include "imaging/io/metadata/ielistserial.h"
#include "platform/rtl/exception.h"

#include <algorithm>
#include <utility>

namespace imaging {

namespace {

constexpr uint8_t kAPP1 = 0xE1;
constexpr uint8_t kAPP2 = 0xE2;

bool PayloadFits(const void* data, int64_t datalen) {
    return datalen >= 0 && datalen <= TIEMarkerList::MaxPayload && (datalen == 0 || data != nullptr);
}

std::string Payload(const void* data, int64_t datalen) {
    if (datalen == 0) return {};
    return std::string(static_cast<const char*>(data), static_cast<size_t>(datalen));
}

} // namespace

const TIEMarkerList::TMarker& TIEMarkerList::At(int32_t idx) const {
    if (idx < 0 || idx >= Count()) throw platform::EListError::IndexOutOfBounds(idx);
    return fMarkers[static_cast<size_t>(idx)];
}

int32_t TIEMarkerList::AddMarker(uint8_t marker, const void* data, int64_t datalen) {
    if (!PayloadFits(data, datalen)) return -1;
    fMarkers.push_back({marker, Payload(data, datalen)});
    return Count() - 1;
}

bool TIEMarkerList::InsertMarker(int32_t idx, const void* data, uint8_t marker, int64_t datalen) {
    if (idx < 0 || idx > Count()) throw platform::EListError::IndexOutOfBounds(idx);
    if (!PayloadFits(data, datalen)) return false;
    fMarkers.insert(fMarkers.begin() + idx, TMarker{marker, Payload(data, datalen)});
    return true;
}

bool TIEMarkerList::SetMarker(int32_t idx, uint8_t marker, const void* data, int64_t datalen) {
    At(idx);
    if (!PayloadFits(data, datalen)) return false;
    fMarkers[static_cast<size_t>(idx)] = {marker, Payload(data, datalen)};
    return true;
}

void TIEMarkerList::DeleteMarker(int32_t idx) {
    At(idx);
    fMarkers.erase(fMarkers.begin() + idx);
}

void TIEMarkerList::DeleteMarkerInstances(uint8_t markerType) {
    std::erase_if(fMarkers, [markerType](const TMarker& m) { return m.type == markerType; });
    fLeftOut.reset(markerType);
}

int32_t TIEMarkerList::IndexOf(uint8_t marker) const {
    for (size_t i = 0; i < fMarkers.size(); ++i)
        if (fMarkers[i].type == marker) return static_cast<int32_t>(i);
    return -1;
}

const std::string& TIEMarkerList::GetMarkerData(int32_t idx) const { return At(idx).data; }
TIEMemStream TIEMarkerList::GetMarkerStream(int32_t idx) const {
    const std::string& data = At(idx).data;
    return TIEMemStream(data.data(), static_cast<int64_t>(data.size()));
}

uint16_t TIEMarkerList::GetMarkerLength(int32_t idx) const { return static_cast<uint16_t>(At(idx).data.size()); }
uint8_t TIEMarkerList::GetMarkerType(int32_t idx) const { return At(idx).type; }

void TIEMarkerList::Sort() {
    // The sort key is the code, and for ICC chunks their sequence number after every other APP2
    // (sequence numbers start at 1). A stable sort keeps everything else in file order: APP13 blocks,
    // extended XMP and FlashPix streams are split over several segments whose order is their content.
    const auto key = [](const TMarker& m) {
        const int32_t minor = m.type == kAPP2 && IEIsICCChunk(m.data) ? static_cast<uint8_t>(m.data[12]) : 0;
        return std::pair<int32_t, int32_t>(m.type, minor);
    };
    std::stable_sort(fMarkers.begin(), fMarkers.end(),
                     [&key](const TMarker& a, const TMarker& b) { return key(a) < key(b); });

    // The Exif block must be the first APP1 segment. It is moved there alone (the other APP1 markers
    // keep their order) rather than swapped, which would carry an XMP segment behind its extensions.
    const auto firstApp1 = std::find_if(fMarkers.begin(), fMarkers.end(), [](const TMarker& m) { return m.type == kAPP1; });
    if (firstApp1 == fMarkers.end()) return;
    const auto exif = std::find_if(firstApp1, fMarkers.end(),
                                   [](const TMarker& m) { return m.type == kAPP1 && IEHasEXIFHeader(m.data); });
    if (exif != fMarkers.end()) std::rotate(firstApp1, exif, exif + 1);
}

void TIEMarkerList::SaveToStream(platform::TStream& Stream) const {
    const uint8_t version = 0;
    Stream.WriteBuffer(&version, 1);
    listserial::WriteInt32(Stream, Count());
    for (const TMarker& m : fMarkers) {
        Stream.WriteBuffer(&m.type, 1);
        listserial::WriteInt32(Stream, static_cast<int32_t>(m.data.size()));
        listserial::WriteBytes(Stream, m.data);
    }
}

void TIEMarkerList::LoadFromStream(platform::TStream& Stream) {
    Clear();
    listserial::ReadByte(Stream);  // version
    const int64_t count = listserial::ReadCount(Stream, 5);
    std::vector<TMarker> markers;
    markers.reserve(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) {
        const uint8_t type = listserial::ReadByte(Stream);
        const int32_t length = listserial::ReadInt32(Stream);
        if (length > MaxPayload) throw platform::EReadError("Stream read error");
        markers.push_back({type, listserial::ReadBytes(Stream, length)});
    }
    fMarkers = std::move(markers);
}

bool IEHasEXIFHeader(std::string_view payload) {
    // Read as a zero-terminated text: the bytes up to the first zero must be exactly "Exif".
    return payload.substr(0, payload.find('\0')) == "Exif";
}

bool IEIsICCChunk(std::string_view payload) {
    static constexpr std::string_view kSignature("ICC_PROFILE\0", 12);
    return payload.size() >= 14 && payload.substr(0, kSignature.size()) == kSignature;
}

} // namespace imaging
