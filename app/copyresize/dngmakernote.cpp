/*
 * Moves a camera's maker note from a DNG's private data into the Exif data of a copy, in two
 * calls. The reader parses the TIFF structure, takes the private data from the first directory and
 * walks its records to the note; the result is empty when any of that fails. The carrier then adds
 * the note to the Exif data and either asks for its original place or, for a JPEG it would not
 * fit, keeps it only if its pointers survive a move.
 */
#include "app/copyresize/dngmakernote.h"

#include "metadata/exif_makernote.h"
#include "metadata/tiffparser.h"

#include <string_view>

namespace app {

namespace {

constexpr metadata::TTiffTagID kDNGPrivateData = 50740, kMakerNote = 37500;
// The explicit length keeps the zero byte in the view; built from the pointer alone, it would end
// after five letters.
constexpr std::string_view kAdobeSignature{"Adobe\0", 6};

uint32_t BigEndian32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// The "MakN" record of the private data; none when the records do not hold together.
TDNGMakerNote MakerNoteRecord(const std::vector<uint8_t>& Private) {
    const size_t n = Private.size();
    if (n < kAdobeSignature.size() ||
        std::string_view(reinterpret_cast<const char*>(Private.data()), kAdobeSignature.size()) != kAdobeSignature)
        return {};
    // Here at never exceeds n, so the unsigned n - at cannot wrap: the signature check covers the
    // start, and the length check below covers each later step.
    for (size_t at = kAdobeSignature.size(); n - at >= 8;) {
        const std::string_view name(reinterpret_cast<const char*>(&Private[at]), 4);
        const size_t length = BigEndian32(&Private[at + 4]);
        at += 8;
        if (length > n - at) return {};
        if (name == "MakN") {
            // byte order (2), original offset (4), the note
            if (length <= 6) return {};
            const std::string_view order(reinterpret_cast<const char*>(&Private[at]), 2);
            if (order != "II" && order != "MM") return {};
            TDNGMakerNote note;
            note.ByteOrder = order == "MM" ? metadata::TEndianness::BigEndian : metadata::TEndianness::SmallEndian;
            note.OriginalOffset = BigEndian32(&Private[at + 2]);
            // The first 6 bytes of the record are its own fields: a length of 106 gives a note of
            // 100 bytes.
            note.Data.assign(Private.begin() + static_cast<std::ptrdiff_t>(at + 6),
                             Private.begin() + static_cast<std::ptrdiff_t>(at + length));
            return note;
        }
        at += length;
    }
    return {};
}

// Whether the note's pointers count from within itself (its own TIFF header or its first byte).
bool PointsFromWithin(metadata::TExifTag& Note, metadata::TEndianness BlockOrder) {
    const metadata::TExifMakerNoteClass type = metadata::FindMakerNoteType(Note);
    int headerSize = 0;
    if (!type || !type->CheckFormat(Note, headerSize)) return false;
    metadata::TEndianness order = BlockOrder;
    // Starting from the Exif start makes the answer false unless GetDirectoryInfo sets another
    // base.
    metadata::TExifDataOffsetsType offsets = metadata::TExifDataOffsetsType::doFromExifStart;
    type->GetDirectoryInfo(Note, order, offsets);
    return offsets == metadata::TExifDataOffsetsType::doFromMakerNoteStart ||
           offsets == metadata::TExifDataOffsetsType::doFromIFDStart;
}

} // namespace

TDNGMakerNote ReadDNGMakerNote(platform::TStream& Source) {
    Source.SetPosition(0);
    metadata::TEndianness endianness;
    if (!metadata::TryReadTiffHeader(Source, endianness, false)) return {};
    TDNGMakerNote note;
    try {
        metadata::TTiffParserEnumerator directories = metadata::ParseTiff(Source)->GetEnumerator();
        metadata::ITiffTagPtr tag;
        if (directories.MoveNext() && directories.Current()->FindTag(kDNGPrivateData, tag)) {
            platform::TStream& data = tag->Data();
            std::vector<uint8_t> bytes(static_cast<size_t>(data.GetSize()));
            data.SetPosition(0);
            data.ReadBuffer(bytes.data(), data.GetSize());
            note = MakerNoteRecord(bytes);
        }
    } catch (const platform::Exception&) {
        // Private data that cannot be read holds no note for the copy; the rest of the metadata
        // was read without it.
        note = {};
    }
    Source.SetPosition(0);
    return note;
}

void CarryDNGMakerNote(metadata::TExifData& Exif, const TDNGMakerNote& Note, bool JpegCopy) {
    metadata::TExtendableExifSection& details = Exif.Sections(metadata::TExifSectionKind::esDetails);
    if (details.Find(kMakerNote) || Note.Data.empty() || Note.Data.size() > INT32_MAX) return;
    Exif.SetEndianness(Note.ByteOrder);
    const auto size = static_cast<int64_t>(Note.Data.size());
    // Added before its place is decided, because PointsFromWithin examines the tag itself.
    metadata::TExifTag* tag = details.AddOrUpdate(kMakerNote, metadata::TTiffDataType::tdUndefined,
                                                  static_cast<int32_t>(size), Note.Data.data());
    // A JPEG's Exif block, with its other directories and a thumbnail, fits one 64 KiB segment.
    constexpr int64_t kJpegReach = 48 * 1024;
    // The sum is 64-bit, so a large offset cannot wrap. For a JPEG, offset 40000 with 9000 bytes
    // ends at 49000, within 49152, and keeps its place; offset 45000 ends at 54000 and does not.
    if (!JpegCopy || Note.OriginalOffset + size <= kJpegReach)
        tag->SetOriginalDataPlace(Note.OriginalOffset, size);
    else if (!PointsFromWithin(*tag, Note.ByteOrder))
        details.Remove(kMakerNote);
}

} // namespace app
