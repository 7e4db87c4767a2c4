#pragma once
// The photo metadata of a picture carried into its scaled copy: the Exif block (camera, date taken,
// exposure, GPS, maker note), the IPTC data and the XMP packet of a JPEG, PSD or TIFF source go into
// the encoded copy when it is one of those formats too. What the scaling changed is brought up to
// date: the pixel size (in the Exif and XMP data, and the focal plane resolution that gives the
// picture's size on the sensor), the orientation of pixels that were turned upright, and the
// embedded Exif thumbnail (remade from the copy, or left out when none can be made).
#include "platform/rtl/streams.h"

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace app {

struct TScaledPictureFacts {
    int32_t Width = 0, Height = 0;  // the copy's pixel size
    // The picture as loaded (upright) before it was scaled; 0 when not known: then sizes on the
    // focal plane are left as they are.
    int32_t LoadedWidth = 0, LoadedHeight = 0;
    bool TurnedUpright = false;     // the source's orientation tag was applied to the pixels
    // The copy takes the source's place (a resize in place) rather than standing beside it.
    bool ReplacesSource = false;
    // A new Exif thumbnail as JPEG bytes; empty when none can be made. Asked only when the source has one.
    std::function<std::vector<uint8_t>()> MakeThumbnail;
    // The colour profile the copy's pixels are in, as the source's reader found it; empty when none.
    // Copies whose writer does not store it get it where their format has a place (carriedprofile.h).
    std::span<const uint8_t> Profile;
};

// Puts the metadata of Source (a whole file, read from its start) into Copy (the encoded scaled
// picture). Nothing happens when either is not a JPEG, PSD or TIFF file or the source holds no
// metadata. A JPEG copy of a JPEG also keeps the source's other segments (carriedjpegsegments.h) and
// the metadata trailers after its end (carriedjpegtrailers.h), a PSD copy of a PSD its other image
// resources and trailer (carriedpsdblocks.h); one of a raw file keeps the camera's maker note that the
// raw file's private data holds; every
// JPEG copy with Exif data gets the entries a JPEG's Exif data must have. Raises the metadata library's exceptions (platform::Exception) when the source's metadata
// cannot be read or the copy cannot hold it: a copy is never written without what the photo carried.
// A TIFF copy of a TIFF also keeps the other tags of each page (carriedtifftags.h). A PNG copy of a
// PNG keeps its text, Exif and colour chunks (carriedpngchunks.h); a JPEG copy of a PNG its Exif
// data and XMP packet. A JP2 source's Exif, XMP and IPTC boxes are read as the other formats' blocks,
// and a JP2 copy gets them as boxes, with the source's other metadata boxes (carriedjp2boxes.h). A GIF
// copy of a GIF keeps its XMP packet and colour profile (carriedgifextensions.h), a JPEG copy of a
// GIF its XMP packet.
// A copy in another format than its source's keeps what its format has a place for: the Exif data
// and XMP packet of a JPEG, PSD, TIFF or JP2 photo in a PNG copy's chunks, its XMP packet in a GIF
// copy's extension; a PNG's Exif data and XMP packet, and a GIF's XMP packet, in TIFF and PSD copies
// too; the Photoshop resources of a TIFF or PSD photo in a JPEG copy, of a JPEG or TIFF photo in a PSD
// copy; and the colour profile of
// Facts.Profile in any copy whose writer left it out (carriedprofile.h).
void CarryPhotoMetadata(platform::TStream& Source, platform::TMemoryStream& Copy, const TScaledPictureFacts& Facts);

} // namespace app
