#pragma once
// The chunks of a PNG photo that its scaled PNG copy keeps: the text chunks (tEXt, zTXt, iTXt: title,
// author, copyright, description, comments, the XMP packet), the Exif data (eXIf), the time of the
// last change (tIME, kept as the Exif data keeps its dates) and the colour chunks that say how its
// pixel values look (gAMA, cHRM, sRGB, iCCP). The PNG writer makes none of them for a copy; a chunk
// the copy already has is not written twice. Chunks of how the pixels are stored (palette,
// transparency, significant bits) or placed (offsets) are the copy's own.
#include "imaging/codecs/streambytes.h"
#include "platform/rtl/streams.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace app {

class TCarriedPngChunks {
public:
    // The chunks of Source (a whole file, read from its start); none when it is no PNG. A chunk is
    // carried only when it lies whole in the file and its checksum holds: readers leave out any other.
    explicit TCarriedPngChunks(platform::TStream& Source);

    bool Empty() const { return fChunks.empty(); }
    // The data of the Exif chunk; empty when there is none.
    std::span<const uint8_t> Exif() const;
    // Whether there is an XMP packet, and its text: none when it is compressed beyond
    // kMaxInflatedXmpBytes or damaged (its chunk then goes into a PNG copy as it was).
    bool HasXmp() const { return fXmpChunk.has_value(); }
    const std::optional<std::string>& Xmp() const { return fXmp; }

    // Puts the chunks into Copy, a PNG file: those that stood before the source's image data right
    // after the copy's header chunk, the others before its end chunk, each group in its order. Exif
    // and Xmp, when given, take the place of the source's Exif and XMP chunks.
    void InsertInto(platform::TMemoryStream& Copy, const std::vector<uint8_t>* Exif, const std::string* Xmp) const;

    static constexpr size_t kMaxInflatedXmpBytes = size_t{64} << 20;

private:
    struct TChunk {
        size_t Offset = 0;  // of the whole chunk in fSource
        uint32_t Size = 0;  // below 2^31 + 12
        bool AfterImage = false;
    };
    std::span<const uint8_t> Whole(const TChunk& Chunk) const;

    imaging::TStreamBytes fSource;
    std::vector<TChunk> fChunks;
    std::optional<size_t> fExifChunk, fXmpChunk;  // indexes into fChunks
    std::optional<std::string> fXmp;
};

} // namespace app
