#include "app/copyresize/carriedpngchunks.h"

#include "app/copyresize/carriedbudget.h"
#include "imaging/codecs/png/pngchunklist.h"
#include "platform/graphics/pngtext.h"
#include "platform/rtl/exception.h"
#include "platform/ui/gettext.h"

#include <zlib.h>

#include <algorithm>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace app {

namespace {

using imaging::TPngChunkView;

constexpr std::string_view kXmpKey = "XML:com.adobe.xmp";

bool IsText(std::string_view Type) { return Type == "tEXt" || Type == "zTXt" || Type == "iTXt"; }

// The colour chunks must stand before the image data; sRGB and iCCP exclude each other.
bool IsColour(std::string_view Type) { return Type == "gAMA" || Type == "cHRM" || Type == "sRGB" || Type == "iCCP"; }
bool IsProfile(std::string_view Type) { return Type == "sRGB" || Type == "iCCP"; }

// The physical size of a pixel (or only the pixels' aspect ratio), which must also stand before the
// image data: the source's, as its numbers were, takes the place of the one the writer worked out
// from a resolution in dots per inch (a round trip that changes them).
bool IsPixelSize(const TPngChunkView& Chunk) { return Chunk.Is("pHYs") && Chunk.Data.size() == 9; }

// A suggested palette (sPLT: colours and how often they occur) stays valid for a scaled copy, whose
// colours are the source's blended; like the colour chunks it must stand before the image data. A
// file may hold several, under different names.
bool IsSuggestedPalette(std::string_view Type) { return Type == "sPLT"; }

// Chunks a file holds at most one of: the colour chunks, the Exif data and the time of the last change.
bool IsSingle(std::string_view Type) { return IsColour(Type) || Type == "eXIf" || Type == "tIME"; }

bool IsXmp(const TPngChunkView& Chunk) {
    return Chunk.Is("iTXt") && platform::PngTextChunkKey(Chunk.Data.data(), Chunk.Data.size()) == kXmpKey;
}

void Append(std::vector<uint8_t>& Out, std::span<const uint8_t> Bytes) { Out.insert(Out.end(), Bytes.begin(), Bytes.end()); }

void AppendBigEndian32(std::vector<uint8_t>& Out, uint32_t Value) {
    for (int shift = 24; shift >= 0; shift -= 8) Out.push_back(uint8_t(Value >> shift));
}

// A whole chunk of Type holding Data, with its checksum.
void AppendChunk(std::vector<uint8_t>& Out, std::string_view Type, std::span<const uint8_t> Data) {
    AppendBigEndian32(Out, uint32_t(Data.size()));
    const size_t start = Out.size();
    Out.insert(Out.end(), Type.begin(), Type.end());
    Append(Out, Data);
    AppendBigEndian32(Out, uint32_t(crc32(0, Out.data() + start, uInt(Out.size() - start))));
}

// Whether an international text chunk's data is compressed (the flag after its key).
bool IsCompressedText(const TPngChunkView& Chunk) {
    const size_t flag = platform::PngTextChunkKey(Chunk.Data.data(), Chunk.Data.size()).size() + 1;
    return flag < Chunk.Data.size() && Chunk.Data[flag] == 1;
}

// The data of an international text chunk holding the XMP packet, compressed when the source's was:
// a copy's packet costs what the source's did.
std::vector<uint8_t> XmpChunkData(std::string_view Xmp, bool Compressed) {
    std::vector<uint8_t> data(kXmpKey.begin(), kXmpKey.end());
    // the key's end, the compression flag and method (deflate), an empty language tag and translated key
    data.insert(data.end(), {0, uint8_t(Compressed ? 1 : 0), 0, 0, 0});
    if (!Compressed) {
        data.insert(data.end(), Xmp.begin(), Xmp.end());
        return data;
    }
    const size_t start = data.size();
    uLongf packed = compressBound(uLong(Xmp.size()));
    data.resize(start + packed);
    if (compress2(data.data() + start, &packed, reinterpret_cast<const Bytef*>(Xmp.data()), uLong(Xmp.size()), 9) != Z_OK)
        throw std::bad_alloc();  // zlib fails only for want of memory here
    data.resize(start + packed);
    return data;
}

// The data of a profile chunk: a name, the compression method (deflate) and the compressed profile.
std::vector<uint8_t> ProfileChunkData(std::string_view Profile) {
    constexpr std::string_view name("ICC profile\0", 12);
    std::vector<uint8_t> data(name.begin(), name.end());
    data.push_back(0);
    const size_t start = data.size();
    uLongf packed = compressBound(uLong(Profile.size()));
    data.resize(start + packed);
    if (compress2(data.data() + start, &packed, reinterpret_cast<const Bytef*>(Profile.data()), uLong(Profile.size()),
                  Z_DEFAULT_COMPRESSION) != Z_OK)
        throw std::bad_alloc();  // zlib fails only for want of memory here
    data.resize(start + packed);
    return data;
}

QString Tr(const char* Text) { return platform::GetText(QString::fromUtf8(Text)); }

} // namespace

TCarriedPngChunks::TCarriedPngChunks(platform::TStream& Source, bool ExifAndXmpOnly) {
    Source.SetPosition(0);
    fSource = imaging::IEReadStreamBytes(Source, Source.GetSize());
    Source.SetPosition(0);
    bool afterImage = false;
    TCarriedBudget budget;
    imaging::WalkPngChunks(fSource.View(), [&](const TPngChunkView& chunk) {
        afterImage = afterImage || chunk.Is("IDAT");
        // Colour chunks and the pixel size after the image data mean nothing to readers; the others
        // may stand there.
        const bool beforeImageOnly = IsColour(chunk.Type) || IsPixelSize(chunk) || IsSuggestedPalette(chunk.Type);
        const bool carried = (IsText(chunk.Type) || IsSingle(chunk.Type) || IsPixelSize(chunk) || IsSuggestedPalette(chunk.Type)) &&
                             !(beforeImageOnly && afterImage);
        if (!carried || (ExifAndXmpOnly && !chunk.Is("eXIf") && !IsXmp(chunk)) || !chunk.ChecksumHolds()) return true;
        if (chunk.Is("eXIf") && !fExifChunk) fExifChunk = fChunks.size();
        if (chunk.Is("pHYs")) {
            if (fPixelSizeChunk) return true;  // one, as a file may hold
            fPixelSizeChunk = fChunks.size();
        }
        int64_t cost = int64_t(chunk.Whole.size());
        if (IsXmp(chunk) && !fXmpChunk) {
            fXmpChunk = fChunks.size();
            fXmpCompressed = IsCompressedText(chunk);
            // The packet is inflated to be brought up to date, and parsed: its text is bounded, not
            // by what the file holds (a few bytes of compressed text may stand for gigabytes).
            platform::TPngText text;
            const platform::TPngTextResult read =
                platform::DecodePngTextChunk(reinterpret_cast<const uint8_t*>(chunk.Type.data()), chunk.Data.data(),
                                             chunk.Data.size(), std::max(kMaxInflatedXmpBytes, chunk.Data.size()), text);
            if (read == platform::TPngTextResult::TooLong)
                throw platform::Exception(Tr("its XMP packet inflates to more than %1 MiB, more than a copy carries")
                                              .arg(kMaxInflatedXmpBytes >> 20)
                                              .toStdString());
            if (read == platform::TPngTextResult::Ok) {
                cost = std::max(cost, int64_t(text.Value.size()));
                fXmp = std::move(text.Value);
            }
        }
        budget.Charge(cost);
        fChunks.push_back({chunk.Offset, uint32_t(chunk.Whole.size()), afterImage});
        return true;
    });
}

std::span<const uint8_t> TCarriedPngChunks::Whole(const TChunk& Chunk) const {
    return fSource.View().subspan(Chunk.Offset, Chunk.Size);
}

std::span<const uint8_t> TCarriedPngChunks::Exif() const {
    return fExifChunk ? Whole(fChunks[*fExifChunk]).subspan(8, fChunks[*fExifChunk].Size - 12) : std::span<const uint8_t>{};
}

void TCarriedPngChunks::InsertInto(platform::TMemoryStream& Copy, const std::vector<uint8_t>* Exif,
                                   const std::string* Xmp) const {
    // What the copy has already: the kinds of its single chunks, and its texts and palettes byte for byte.
    std::unordered_set<std::string_view> kinds, texts;
    size_t afterHeader = 0, end = 0;
    std::span<const uint8_t> pixelSize;  // the copy's own, which the source's replaces
    const std::vector<uint8_t>& copy = Copy.Data();
    imaging::WalkPngChunks({copy.data(), copy.size()}, [&](const TPngChunkView& chunk) {
        if (chunk.Is("IHDR")) afterHeader = chunk.Offset + chunk.Whole.size();
        if (chunk.Is("IEND")) end = chunk.Offset;
        if (chunk.Is("pHYs") && pixelSize.empty()) pixelSize = chunk.Whole;
        if (IsSingle(chunk.Type)) kinds.insert(chunk.Type);
        if (IsText(chunk.Type) || IsSuggestedPalette(chunk.Type))
            texts.insert({reinterpret_cast<const char*>(chunk.Whole.data()), chunk.Whole.size()});
        return true;
    });
    if (afterHeader == 0 || end < afterHeader) return;  // no PNG the writer made
    const bool profiled = kinds.contains("sRGB") || kinds.contains("iCCP");
    if (!fPixelSizeChunk) pixelSize = {};

    std::vector<uint8_t> before, after;
    for (size_t i = 0; i < fChunks.size(); ++i) {
        const std::span<const uint8_t> whole = Whole(fChunks[i]);
        const std::string_view type(reinterpret_cast<const char*>(whole.data()) + 4, 4);
        if (IsSingle(type)) {
            if (kinds.contains(type) || (IsProfile(type) && profiled)) continue;
            kinds.insert(type);  // one of each, as a file may hold
        } else if (texts.contains({reinterpret_cast<const char*>(whole.data()), whole.size()})) {
            continue;
        }
        std::vector<uint8_t>& out = fChunks[i].AfterImage ? after : before;
        if (i == fExifChunk && Exif)
            AppendChunk(out, "eXIf", *Exif);
        else if (i == fXmpChunk && Xmp)
            AppendChunk(out, "iTXt", XmpChunkData(*Xmp, fXmpCompressed));
        else
            Append(out, whole);
    }
    if (before.empty() && after.empty()) return;
    // The copy's chunks between its header and end chunks, but the pixel size it gives way to.
    const auto middle = copy.begin() + std::ptrdiff_t(afterHeader);
    const auto cut = pixelSize.empty() ? middle : copy.begin() + (pixelSize.data() - copy.data());
    const auto rest = pixelSize.empty() ? middle : cut + std::ptrdiff_t(pixelSize.size());
    std::vector<uint8_t> result;
    result.reserve(copy.size() + before.size() + after.size());
    result.insert(result.end(), copy.begin(), middle);
    Append(result, before);
    result.insert(result.end(), middle, cut);
    result.insert(result.end(), rest, copy.begin() + std::ptrdiff_t(end));
    Append(result, after);
    result.insert(result.end(), copy.begin() + std::ptrdiff_t(end), copy.end());
    Copy = platform::TMemoryStream(std::move(result));
}

void InsertPngMetadata(platform::TMemoryStream& Copy, std::span<const uint8_t> Exif, std::string_view Xmp,
                       std::string_view Profile) {
    size_t afterHeader = 0;
    bool hasExif = false, hasXmp = false, hasProfile = false;
    const std::vector<uint8_t>& copy = Copy.Data();
    imaging::WalkPngChunks({copy.data(), copy.size()}, [&](const TPngChunkView& chunk) {
        if (chunk.Is("IHDR")) afterHeader = chunk.Offset + chunk.Whole.size();
        hasExif = hasExif || chunk.Is("eXIf");
        hasXmp = hasXmp || IsXmp(chunk);
        hasProfile = hasProfile || IsProfile(chunk.Type);
        return true;
    });
    if (afterHeader == 0) return;  // no PNG the writer made
    std::vector<uint8_t> chunks;
    if (!Profile.empty() && !hasProfile) AppendChunk(chunks, "iCCP", ProfileChunkData(Profile));
    if (!Exif.empty() && !hasExif) AppendChunk(chunks, "eXIf", Exif);
    if (!Xmp.empty() && !hasXmp) AppendChunk(chunks, "iTXt", XmpChunkData(Xmp, false));
    if (chunks.empty()) return;
    std::vector<uint8_t> result;
    result.reserve(copy.size() + chunks.size());
    result.insert(result.end(), copy.begin(), copy.begin() + std::ptrdiff_t(afterHeader));
    Append(result, chunks);
    result.insert(result.end(), copy.begin() + std::ptrdiff_t(afterHeader), copy.end());
    Copy = platform::TMemoryStream(std::move(result));
}

} // namespace app
