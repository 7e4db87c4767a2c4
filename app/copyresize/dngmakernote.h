#pragma once
// The camera's maker note as a DNG file keeps it: the raw converter moved it out of the Exif data
// into the file's private data (tag 50740 of the first directory: "Adobe" 0, then records of a
// four-letter name, a big-endian length and their bytes; the "MakN" record holds the note's byte
// order, the offset it had in the camera's file and the note itself). A copy in another format takes
// it back into its Exif data.
#include "metadata/exif_data.h"
#include "platform/rtl/streams.h"

#include <cstdint>
#include <vector>

namespace app {

struct TDNGMakerNote {
    std::vector<uint8_t> Data;
    metadata::TEndianness ByteOrder = metadata::TEndianness::SmallEndian;
    uint32_t OriginalOffset = 0;  // from the start of the TIFF structure the camera wrote it into
    explicit operator bool() const { return !Data.empty(); }
};

// The maker note of Source (a whole file, read from its start); none when it is no TIFF structure
// or its private data holds no whole maker-note record.
TDNGMakerNote ReadDNGMakerNote(platform::TStream& Source);

// The note as tag 37500 of Exif, unless Exif has a maker note already. The Exif data takes the
// note's byte order. Its pointers count from the start of the Exif block, so it goes where the
// camera had put it; where a JPEG's Exif block cannot reach that far, a note whose pointers count
// from within itself goes anywhere and any other is left out.
void CarryDNGMakerNote(metadata::TExifData& Exif, const TDNGMakerNote& Note, bool JpegCopy);

} // namespace app
