#pragma once
// The JPEG segments of a photo that its scaled JPEG copy takes over as they are: comments, the
// Photoshop resources, the extension segments of a long XMP packet and the blocks cameras and
// programs add of their own (vendor APPn data). Left behind are the blocks the copy's writer or the
// metadata steps make anew (JFIF header, colour profile, Adobe colour transform, the first Exif and
// XMP blocks; an XMP packet that cannot be read is carried instead) and those that describe the old
// pixels or the old file's bytes: thumbnails and previews (JFIF extension, FlashPix, multi-picture
// index, the announcement of a gain map after the picture), the SPIFF header, HDR ratio images and JUMBF boxes (signed or residual data of the old
// pixels). The Photoshop thumbnail resources are taken out of the resources; a resource block that
// cannot be walked whole travels as it was.
#include "platform/rtl/streams.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

struct TJpegSegment {
    uint8_t Marker = 0;
    std::string Data;  // the payload, without the length field
};

struct TCarriedJpegSegments {
    std::vector<TJpegSegment> Segments;
    bool Photoshop = false;  // the Photoshop resources are among them (the IPTC data with them)
    bool XMP = false;        // the first XMP block is among them, as it was
};

// The segments of Source (a JPEG file read from its start) that a scaled copy keeps, in file order;
// empty segments carry nothing and stay behind. The first XMP block is among them when
// `UnreadableXMP` (the metadata library refused it, so no step writes it anew). Nothing for a source
// that is not JPEG. Raises platform::Exception when they pass the bounds of carriedbudget.h.
TCarriedJpegSegments JpegSegmentsForScaledCopy(platform::TStream& Source, bool UnreadableXMP = false);

// The Photoshop resource block (the bytes after the APP13 headers, or a TIFF's tag 34377) without
// its thumbnail resources; nothing when it has none or cannot be walked whole: then it travels as it was.
// Raises platform::Exception when the resources kept pass the bounds of carriedbudget.h.
std::optional<std::string> PhotoshopResourcesWithoutThumbnails(std::string_view Block);

// Puts the segments into Copy (a JPEG) after its own leading APPn and comment segments.
void InsertJpegSegments(platform::TMemoryStream& Copy, const std::vector<TJpegSegment>& Segments);

// Adds to the Photoshop resources of Copy (a JPEG the writer made, with those of the IPTC step, if
// any) the resources of Resources (a whole block, walked) whose kind it has not, as one block over
// as many APP13 segments as it needs.
void AddJpegPhotoshopResources(platform::TMemoryStream& Copy, std::string_view Resources);

} // namespace app
