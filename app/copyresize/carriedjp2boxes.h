#pragma once
// The metadata boxes of a JPEG 2000 (JP2 or JPX) file, carried into its scaled copy. The Exif, XMP
// and IPTC boxes are read for the metadata library (LoadJP2Metadata), which brings them up to date
// as it does for JPEG files and writes them into a JP2 copy as boxes again (SaveJP2Metadata) or into
// a copy of another format where that format keeps them. Every other metadata box goes into a JP2
// copy as it was (CarryJP2Boxes): the GeoTIFF box (its pixel scale and tie points made the copy's),
// the other UUID boxes, XML boxes, UUID info boxes, the intellectual property box and associations;
// and into the copy's header the capture and display resolution and the colour profile of the
// pixels, which the writer does not write itself. Boxes of the old code stream (reader
// requirements, fragment tables, code stream headers, regions) stay behind.
//
// Boxes are read with their lengths checked against the file; the work is linear in the file.
#include "app/copyresize/scaledmetadata.h"
#include "platform/rtl/streams.h"

namespace metadata {
class TExifData;
class TIPTCData;
}

namespace app {

// Whether Stream, read from its start, is a JP2 (or JPX) file; the position is set to 0.
bool IsJP2File(platform::TStream& Stream);

// The first Exif, XMP and IPTC boxes of the JP2 file Source into Exif (the XMP packet through its
// XMPPacket) and IPTC, as LoadFromGraphic reads them from other formats; an XML box holding an XMP
// packet stands for an XMP box where there is none. Raises the metadata library's exceptions for a
// damaged Exif block.
void LoadJP2Metadata(platform::TStream& Source, metadata::TExifData& Exif, metadata::TIPTCData& IPTC);

// Puts what Exif, its XMP packet and IPTC hold into the JP2 file Copy as boxes in front of its code
// stream (the XMP packet into an XML box where Source kept it in one). Raises when Copy's boxes
// cannot be walked to its code stream.
void SaveJP2Metadata(platform::TStream& Source, platform::TMemoryStream& Copy, metadata::TExifData& Exif,
                     metadata::TIPTCData& IPTC);

// The other metadata boxes of the JP2 file Source into the JP2 file Copy: those in front of the
// source's code stream in front of the copy's, the others after it, in their order. Nothing happens
// when Source is not JP2, or Copy is neither JP2 nor a bare code stream. Raises when Copy's boxes
// cannot be walked to its code stream, and when Copy is a bare code stream, which has no place for
// the source's metadata boxes (the resolution and the profile aside).
void CarryJP2Boxes(platform::TStream& Source, platform::TMemoryStream& Copy, const TScaledPictureFacts& Facts);

// The GeoTIFF block (a TIFF structure) of a picture scaled from OldWidth x OldHeight to
// NewWidth x NewHeight: the pixel scale, the tie points' raster positions and the transformation
// matrix follow the new pixels, so every pixel keeps its place on the ground. False, Block unchanged,
// when its first directory cannot be read.
bool ScaleGeoTIFFBlock(std::vector<uint8_t>& Block, int64_t OldWidth, int64_t OldHeight, int64_t NewWidth,
                       int64_t NewHeight);

} // namespace app
