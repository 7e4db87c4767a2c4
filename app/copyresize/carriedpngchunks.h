#pragma once
// The chunks of a PNG photo that its scaled PNG copy keeps: the text chunks (tEXt, zTXt, iTXt: title,
// author, copyright, description, comments, the XMP packet), the Exif data (eXIf), the time of the
// last change (tIME, kept as the Exif data keeps its dates), the colour chunks that say how its
// pixel values look (gAMA, cHRM, sRGB, iCCP) and the physical pixel size (pHYs, its numbers as they
// were: a resolution the copy keeps as the source states it, as copies of the other formats keep
// theirs) and the suggested palettes (sPLT). The PNG writer makes none of them for a copy but the pixel size, which gives way to the
// source's; a chunk the copy already has is not written twice. Chunks of how the pixels are stored
// (palette, transparency, significant bits) or placed (offsets) are the copy's own.
#include "app/copyresize/carriedbudget.h"
#include "imaging/codecs/streambytes.h"
#include "platform/rtl/streams.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace app {

class TCarriedPngChunks {
public:
    // The chunks of Source (a whole file, read from its start); none when it is no PNG. A chunk is
    // carried only when it lies whole in the file and its checksum holds: readers leave out any other.
    // Raises platform::Exception, with the reason for the user, when the chunks pass the budget of
    // what a copy carries (carriedbudget.h, the XMP packet counted as inflated) or the XMP packet
    // inflates past kMaxInflatedXmpBytes. ExifAndXmpOnly: only those two, all a copy of another
    // format takes (the budget counts what is carried).
    explicit TCarriedPngChunks(platform::TStream& Source, bool ExifAndXmpOnly = false);

    bool Empty() const { return fChunks.empty(); }
    // The data of the Exif chunk; empty when there is none.
    std::span<const uint8_t> Exif() const;
    // Whether there is an XMP packet, and its text: none when its compressed text is damaged (its
    // chunk then goes into a PNG copy as it was).
    bool HasXmp() const { return fXmpChunk.has_value(); }
    const std::optional<std::string>& Xmp() const { return fXmp; }

    // Puts the chunks into Copy, a PNG file: those that stood before the source's image data right
    // after the copy's header chunk, the others before its end chunk, each group in its order. Exif
    // and Xmp, when given, take the place of the source's Exif and XMP chunks (the packet compressed
    // when the source's was).
    void InsertInto(platform::TMemoryStream& Copy, const std::vector<uint8_t>* Exif, const std::string* Xmp) const;

    // A parsed packet costs several times its text, and a copy writes it again: inflated text is
    // bounded to an eighth of what a copy carries, so that its cost stays within that budget. Real
    // packets (a few kilobytes, some megabytes with embedded previews) stay well below.
    static constexpr size_t kMaxInflatedXmpBytes = size_t(kMaxCarriedBytes / 8);

private:
    struct TChunk {
        size_t Offset = 0;  // of the whole chunk in fSource
        uint32_t Size = 0;  // below 2^31 + 12
        bool AfterImage = false;
    };
    std::span<const uint8_t> Whole(const TChunk& Chunk) const;

    imaging::TStreamBytes fSource;
    std::vector<TChunk> fChunks;
    std::optional<size_t> fExifChunk, fXmpChunk, fPixelSizeChunk;  // indexes into fChunks
    bool fXmpCompressed = false;
    std::optional<std::string> fXmp;
};

// Puts into Copy (a PNG file the writer made) the chunks for what a photo of another format
// carries: its Exif data (eXIf), XMP packet (iTXt "XML:com.adobe.xmp", uncompressed) and colour
// profile (iCCP), each only when not empty and the copy has no chunk of its kind yet (no sRGB or
// iCCP chunk for the profile). They go right after the header chunk, where each must stand before
// the palette and the image data.
void InsertPngMetadata(platform::TMemoryStream& Copy, std::span<const uint8_t> Exif, std::string_view Xmp,
                       std::string_view Profile);

} // namespace app
