#include "app/copyresize/carriedjpegsegments.h"

#include "app/copyresize/carriedbudget.h"
#include "app/copyresize/carriedpsdblocks.h"

#include "imaging/io/metadata/iephotoshopresources.h"
#include "metadata/jpegsegments.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

namespace app {

namespace {

constexpr uint8_t kComment = 0xFE;

bool IsAppOrComment(uint8_t Marker) { return (Marker >= 0xE0 && Marker <= 0xEF) || Marker == kComment; }

// Blocks named by the identifier their payload starts with, per marker, that the copy does not take.
struct TLeftBehind {
    uint8_t Marker;
    std::string_view Identifier;
};
constexpr TLeftBehind kLeftBehind[] = {
    {0xE0, std::string_view("JFIF\0", 5)},         // the writer's own header
    {0xE0, std::string_view("JFXX\0", 5)},         // JFIF thumbnail
    {0xE2, std::string_view("ICC_PROFILE\0", 12)},  // travels with the pixels (parameter record)
    {0xE2, std::string_view("MPF\0", 4)},          // index of the pictures that followed the old file
    {0xE2, std::string_view("urn:iso:std:iso:ts:21496:-1\0", 28)},  // announces a gain map after the old picture
    {0xE2, "FPXR"},                                // FlashPix previews and screen nails
    {0xE8, std::string_view("SPIFF\0", 6)},        // a file header of the old picture
    {0xEB, "HDR_RI"},                              // ratio image of the old pixels
    {0xEB, "JP"},                                  // JUMBF boxes: residuals or signatures of the old file
    {0xEE, "Adobe"},                               // the old encoding's colour transform
};

bool LeftBehind(uint8_t Marker, std::string_view Data) {
    return std::any_of(std::begin(kLeftBehind), std::end(kLeftBehind),
                       [&](const TLeftBehind& b) { return b.Marker == Marker && Data.starts_with(b.Identifier); });
}

// The Photoshop block without the resources a copy leaves behind (its thumbnails), over as many
// APP13 segments as it needs; the segments as they were when the block cannot be walked whole.
std::vector<TJpegSegment> PhotoshopSegments(const std::vector<TJpegSegment>& Original) {
    std::string block;
    for (const TJpegSegment& s : Original) block.append(s.Data, imaging::kPhotoshopAPP13Header.size());
    std::optional<std::string> kept = PhotoshopResourcesWithoutThumbnails(block);
    if (!kept) return Original;
    std::vector<TJpegSegment> result;
    for (std::string& payload : imaging::IEPhotoshopAPP13Payloads(*kept)) result.push_back({0xED, std::move(payload)});
    return result;
}

} // namespace

std::optional<std::string> PhotoshopResourcesWithoutThumbnails(std::string_view Block) {
    std::vector<imaging::TIEPhotoshopResource> resources;
    if (!imaging::IEWalkPhotoshopResources(Block, resources)) return std::nullopt;
    TCarriedBudget budget;
    bool left = false;
    for (const imaging::TIEPhotoshopResource& r : resources) {
        if (KeptInScaledCopy(r))
            budget.Charge(int64_t(r.Length));
        else
            left = true;
    }
    if (!left) return std::nullopt;
    std::string result;
    for (const imaging::TIEPhotoshopResource& r : resources)
        if (KeptInScaledCopy(r)) result.append(Block.substr(r.Offset, r.Length));
    return result;
}

TCarriedJpegSegments JpegSegmentsForScaledCopy(platform::TStream& Source, bool UnreadableXMP) {
    TCarriedJpegSegments carried;
    Source.SetPosition(0);
    if (!metadata::HasJPEGHeader(Source)) return carried;
    metadata::TJPEGMarkers markers;
    for (int m = 0xE0; m <= 0xEF; ++m) markers.set(m);
    markers.set(kComment);
    // The first Exif and XMP blocks are the ones the metadata steps read and write anew.
    bool exifSeen = false, xmpSeen = false;
    std::vector<TJpegSegment> photoshop;
    size_t photoshopAt = 0;
    TCarriedBudget budget;
    metadata::IJPEGHeaderParserPtr parser = metadata::JPEGHeader(Source, markers);
    while (parser->MoveNext()) {
        metadata::IFoundJPEGSegmentPtr segment = parser->Current();
        platform::TStream& data = segment->Data();
        if (data.GetSize() == 0) continue;  // carries nothing
        if (!exifSeen && segment->IsExifBlock(true)) {
            exifSeen = true;
            continue;
        }
        if (!xmpSeen && segment->IsXMPBlock(true)) {
            xmpSeen = true;
            carried.XMP = UnreadableXMP;
            if (!UnreadableXMP) continue;
        }
        std::string bytes(static_cast<size_t>(data.GetSize()), '\0');
        data.SetPosition(0);
        data.ReadBuffer(bytes.data(), data.GetSize());
        if (LeftBehind(segment->MarkerNum(), bytes)) continue;
        budget.Charge(data.GetSize());
        if (segment->MarkerNum() == 0xED && imaging::IEIsPhotoshopAPP13(bytes)) {
            // One block, joined from all its segments: it goes where its first segment was.
            if (photoshop.empty()) photoshopAt = carried.Segments.size();
            photoshop.push_back({segment->MarkerNum(), std::move(bytes)});
            continue;
        }
        carried.Segments.push_back({segment->MarkerNum(), std::move(bytes)});
    }
    Source.SetPosition(0);
    if (!photoshop.empty()) {
        std::vector<TJpegSegment> block = PhotoshopSegments(photoshop);
        carried.Segments.insert(carried.Segments.begin() + static_cast<std::ptrdiff_t>(photoshopAt),
                                std::make_move_iterator(block.begin()), std::make_move_iterator(block.end()));
        carried.Photoshop = true;
    }
    return carried;
}

void InsertJpegSegments(platform::TMemoryStream& Copy, const std::vector<TJpegSegment>& Segments) {
    if (Segments.empty()) return;
    // The copy is the writer's own output: SOI, its APPn segments, then the tables.
    const size_t size = Copy.Data().size();
    const uint8_t* bytes = Copy.Memory();
    size_t at = 2;
    while (at + 4 <= size && bytes[at] == 0xFF && IsAppOrComment(bytes[at + 1]))
        at += 2 + (size_t(bytes[at + 2]) << 8 | bytes[at + 3]);
    at = std::min(at, size);
    // Made room for in the copy itself: the segments may be as large as the file (extended XMP).
    size_t added = 0;
    for (const TJpegSegment& s : Segments) added += 4 + s.Data.size();
    Copy.SetSize(static_cast<int64_t>(size + added));
    std::memmove(Copy.Memory() + at + added, Copy.Memory() + at, size - at);
    Copy.SetPosition(static_cast<int64_t>(at));
    for (const TJpegSegment& s : Segments)
        metadata::WriteJPEGSegment(Copy, s.Marker, s.Data.data(), static_cast<uint16_t>(s.Data.size()));
    Copy.SetPosition(0);
}

void AddJpegPhotoshopResources(platform::TMemoryStream& Copy, std::string_view Resources) {
    std::vector<imaging::TIEPhotoshopResource> added;
    if (Resources.empty() || !imaging::IEWalkPhotoshopResources(Resources, added)) return;
    // The copy's own Photoshop segments come out; their block is joined in their order.
    const std::vector<uint8_t>& copy = Copy.Data();
    std::vector<uint8_t> rest(copy.begin(), copy.begin() + std::min<std::ptrdiff_t>(2, std::ptrdiff_t(copy.size())));
    std::string block;
    size_t at = 2;
    while (at + 4 <= copy.size() && copy[at] == 0xFF && IsAppOrComment(copy[at + 1])) {
        const size_t end = std::min(copy.size(), at + 2 + (size_t(copy[at + 2]) << 8 | copy[at + 3]));
        const std::string_view payload(reinterpret_cast<const char*>(copy.data()) + at + 4, end - std::min(end, at + 4));
        if (copy[at + 1] == 0xED && imaging::IEIsPhotoshopAPP13(payload))
            block.append(payload.substr(imaging::kPhotoshopAPP13Header.size()));
        else
            rest.insert(rest.end(), copy.begin() + std::ptrdiff_t(at), copy.begin() + std::ptrdiff_t(end));
        at = end;
    }
    std::vector<imaging::TIEPhotoshopResource> own;
    if (!imaging::IEWalkPhotoshopResources(block, own)) return;  // not the IPTC step's: left alone
    for (const imaging::TIEPhotoshopResource& r : added)
        if (std::none_of(own.begin(), own.end(), [&](const auto& o) { return o.Id == r.Id; })) {
            block.append(Resources.substr(r.Offset, r.Length));
            if ((r.Length & 1) != 0) block.push_back('\0');  // the last may come without its pad byte
        }
    rest.insert(rest.end(), copy.begin() + std::ptrdiff_t(std::min(at, copy.size())), copy.end());
    Copy = platform::TMemoryStream(std::move(rest));
    std::vector<TJpegSegment> segments;
    for (std::string& payload : imaging::IEPhotoshopAPP13Payloads(block)) segments.push_back({0xED, std::move(payload)});
    InsertJpegSegments(Copy, segments);
}

} // namespace app
