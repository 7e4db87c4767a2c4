#pragma once
// The tags of a TIFF photo's pages that its scaled TIFF copy takes over besides the Exif, IPTC and
// XMP data (scaledmetadata.h): names and descriptions of the document and its pages, sample ranges,
// positions, private text such as a GIS program's metadata, the Photoshop resources without their
// thumbnails, and a map's pixel grid (pixel scale, tie points, transformation) made the copy's
// pixels' (georeference.h; left behind on a page turned upright). The copy's page i takes them from
// the source's page i.
//
// Left behind are the tags that describe how the old pixels were stored, which the copy's writer
// made anew for its own (size, depth, compression, strips and tiles, colour map, photometric
// interpretation, orientation, resolution, page number, the colour profile), those that describe
// the old pixels themselves or lead to other pictures (reduced-resolution sub-directories, the
// Photoshop layers, annotations and drawn objects, raw-file structure), and
// private tags of unknown meaning whose values may be offsets into the old file (type LONG or IFD).
// Tags that describe the stored samples (their range, inks, response curves) go only onto a page
// that stores its samples alike.
#include "platform/rtl/streams.h"

#include <string_view>

namespace app {

// Adds to each page of Copy (a TIFF written for the pictures of Source, page for page) the tags of
// Source's page at the same place that the copy's page does not have. The first page leaves the
// Exif, IPTC and XMP tags to the metadata steps, which run before: the Photoshop resources' digest
// of the IPTC data, when current in the source, is made current for the copy's IPTC data. Nothing
// happens unless both are TIFF files. Raises the metadata library's exceptions when Copy cannot be
// rewritten.
void CarryTiffPageTags(platform::TStream& Source, platform::TMemoryStream& Copy);

// Gives the first page of Copy (a TIFF; every page when EveryPage) the colour profile Profile where
// the page has none and stores its samples in the profile's colour space (grey, or RGB and palette
// pages for an RGB profile).
void AddTiffProfile(platform::TMemoryStream& Copy, std::string_view Profile, bool EveryPage);

// Gives the first page of Copy (a TIFF) the Photoshop resources Resources (tag 34377, as BYTE) when
// it has none.
void AddTiffPhotoshopResources(platform::TMemoryStream& Copy, std::string_view Resources);

} // namespace app
