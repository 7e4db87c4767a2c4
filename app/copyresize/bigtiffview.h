#pragma once
// A BigTIFF file's directories as a classic TIFF holds them, for the metadata steps of a scaled copy,
// which read classic TIFF only: without it a BigTIFF source's copy would go without its Exif, IPTC
// and XMP data, its descriptions and colour primaries, and every other tag the steps carry.
//
// The view holds a classic header and, converted, every page directory of the chain with its Exif,
// GPS and interoperability directories, and the values of their tags; 64-bit values become 32-bit
// ones where they fit. Left out are what points into the old file (strip and tile offsets and byte
// counts, thumbnails, reduced-resolution sub-directories): the steps leave them behind anyway.
#include "platform/rtl/streams.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace app {

// Whether Source starts with a BigTIFF header. The position of Source is set to 0.
bool IsBigTIFF(platform::TStream& Source);

// The offsets of the page directories of a BigTIFF file in chain order, as ReadTIFFPageChain lists a
// classic file's: the chain ends on a zero link or a link back to a directory already listed. False
// when a link leads to a directory that does not lie whole in the file (its count, its entries and
// its link), or the chain runs past kIEMaxTIFFPages pages. Reads only the directories' counts and
// links. The position of Source is set to 0.
bool ReadBigTIFFPageChain(platform::TStream& Source, std::vector<uint64_t>& Pages);

// The classic view of Source when it is a BigTIFF file; none (Source as it is) for any other file.
// The position of Source is set to 0. A tag whose 64-bit values do not fit 32 bits is left out (in a
// classic file it would be a LONG of unknown meaning, which the steps leave behind). A directory
// reached by several pointers is converted once, and each pointer leads to it. Raises
// platform::Exception, with the reason for the user, when the page chain cannot be read whole, or
// the directories' values add up to more than the file holds (values shared between pages or tags,
// read again for each): a copy carries all of its source's metadata or none. What the view reads
// and what it holds are each bounded by twice the file and 1 MiB, whatever the directories claim.
std::optional<platform::TMemoryStream> ClassicViewOfBigTIFF(platform::TStream& Source);

} // namespace app
