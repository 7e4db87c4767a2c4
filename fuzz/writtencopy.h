#pragma once
// What the fuzz targets of the copy step carry a source's metadata into: a small picture as one of
// the library's writers makes it, as the copy, and the step itself on that copy.
#include "app/copyresize/scaledmetadata.h"
#include "platform/rtl/streams.h"

#include <cstdint>
#include <vector>

namespace fuzzcopy {

enum class TWriter {
    Gif,
    Jpeg,
    Png,
    Tiff,          // one page, uncompressed
    TiffTwoPages,  // in the writer's own compression
    Jp2,
    Dicom,         // grey
};

// An 8 x 8 picture as the library's writer makes it. Aborts when the writer fails.
std::vector<uint8_t> Written(TWriter Writer);

// The facts of an 8 x 8 copy of a 16 x 16 picture.
app::TScaledPictureFacts Facts();

// Carries Source's metadata into Copy (of Facts()); false when the step refused it (a damaged Exif
// block, more blocks than a copy carries).
bool Carry(platform::TStream& Source, platform::TMemoryStream& Copy);

} // namespace fuzzcopy
