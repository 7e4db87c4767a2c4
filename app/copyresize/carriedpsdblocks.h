#pragma once
// The Photoshop image resources a scaled copy takes over from its source (those of a JPEG's APP13
// segments and those of a PSD file's resource section), and the rest of what a PSD copy of a PSD
// photo keeps of it.
//
// A copy keeps every resource but those describing what the copy no longer has: the thumbnails of
// the old pixels (1033, 1036); when the copy lacks the source's layers, the resources that index
// them (layer state 1024, layer groups 1026, layer comps 1065, selected layers 1069, enabled groups
// 1072, timeline 1075, sheet disclosure 1076); when its channels beyond the colours are not the source's,
// the resources that name or describe those channels (alpha names 1006 and 1045, their identifiers
// 1053, display information 1007 and 1077, quick mask 1022, spot colours 1067); when it has no
// palette, the palette's resources (colour count 1046, transparent index 1047). Positions in the
// source's pixels (slices, guides, colour samplers, count marks) stay as they were: they are
// settings of the document, not of its pixels, and have no size of their own to follow.
#include "imaging/io/metadata/iephotoshopresources.h"
#include "platform/rtl/streams.h"

#include <optional>
#include <string>
#include <string_view>

namespace app {

// What the copy's picture has lost of its source's structure.
struct TPictureChanges {
    bool LayersGone = false;       // the copy has not the source's layers (a scaled copy never has)
    bool ChannelsChanged = false;  // its channels beyond the colours are not the source's
    bool PaletteGone = false;      // the source had a palette, the copy has none
};

// Whether a scaled copy keeps the resource (see above).
bool KeptInScaledCopy(const imaging::TIEPhotoshopResource& Resource, const TPictureChanges& Changes = {});

// Puts into Copy (the PSD writer's document of Source's scaled picture) what it keeps of Source (a
// PSD file, read from its start): the source's image resources (KeptInScaledCopy) beside the
// copy's own, and a trailer of IPTC datasets appended after the document (as one photo manager
// keeps its ratings, colour class and crop). The copy's own resources stay where they describe its
// pixels (the colour profile the writer found them in, a transparent index); the source's
// resolution replaces the writer's, and a source without one gives a copy without one. Left to the
// metadata steps are the Exif (1058) and XMP (1060) resources, which they bring up to date. Nothing
// happens unless both are PSD files. True when every resource of the source was reached: its IPTC
// resource, if any, is then in the copy as it was (with the digest 1061 that goes with it).
// Raises the metadata library's exceptions when a header or section length cannot be read, and
// platform::Exception when the resources or trailers carried pass the bounds of carriedbudget.h.
bool CarryPsdBlocks(platform::TStream& Source, platform::TMemoryStream& Copy);

// The Photoshop resources of Source (a JPEG's APP13 segments, a TIFF's first page, tag 34377, or a
// PSD file's resource section) that its copy in another of those formats keeps (KeptInScaledCopy
// for one merged picture without extra channels or palette), as one block; none when it has none or
// they cannot be walked whole. The colour profile, Exif, XMP and IPTC resources are left to the
// steps that write those.
std::optional<std::string> PhotoshopResourcesForCopy(platform::TStream& Source);

// The IPTC data of File as it stores them: a JPEG's in its "Photoshop 3.0" segments, a PSD file's
// in its resource section (resource 1028), a TIFF's first page's in tag 33723; none when it has none.
std::optional<std::string> StoredIPTC(platform::TStream& File);

// Resource 1061 holds the digest of the IPTC data as the program that wrote it last saw them: a reader
// that finds other IPTC data takes them for changed by another program. A copy's IPTC data are the
// source's stored in the copy's form (a TIFF pads them to whole LONGs): the digest in Block (a block
// of resources) that was current for SourceIPTC is made current for CopyIPTC; any other stays as it was.
void RenewIPTCDigest(std::string& Block, std::string_view SourceIPTC, std::string_view CopyIPTC);

// Adds Resources (a block of Photoshop resources) to the resource section of Copy, a PSD file; those
// the copy holds already (the writer's resolution and profile, the metadata steps' IPTC, Exif and
// XMP) stay the copy's. Copies of other formats, and a section that cannot be walked, stay as they are.
void AddPsdPhotoshopResources(platform::TMemoryStream& Copy, std::string_view Resources);

} // namespace app
