#pragma once
// The entries the Exif data of every JPEG file must hold: in the first directory the resolution and
// its unit and YCbCrPositioning; in the Exif directory ExifVersion, ComponentsConfiguration,
// FlashpixVersion, ColorSpace and the pixel size. A copy of a camera JPEG has them already; one of
// a TIFF or raw file gets them here.
#include "metadata/exif_data.h"
#include "platform/rtl/streams.h"

#include <cstdint>

namespace app {

// Adds the entries Exif lacks, as they describe Copy (a JPEG of Width x Height pixels): the
// resolution of its JFIF header (1/1 without a unit when it gives none; also in place of a resolution
// that lacks X or Y or names an unknown unit; one without a unit gets the inch), the colour space the XMP
// packet names, else sRGB unless the copy carries a colour profile of its own. The packet is left
// as it is.
void AddRequiredJpegExifEntries(metadata::TExifData& Exif, platform::TStream& Copy, int32_t Width, int32_t Height);

} // namespace app
