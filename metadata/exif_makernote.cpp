/*
 * Recognises the layout of a camera's maker note and reads its directory into an Exif section.
 * Each layout is a constant record of functions, and FindMakerNoteType tries the registered
 * records and falls back to the headerless one. DirectoryPlace turns a record and a tag into a
 * byte order, an offset origin and a start position. Parse, MakerNoteReach and
 * MakerNoteFilePositionPlaces all begin with that result, so a change to it affects loading and
 * saving alike. The tests may look at the camera make and model, which are taken from the object
 * that owns the tag's section.
 */
#include "metadata/exif_makernote.h"

#include "metadata/exif_data.h"

#include <algorithm>
#include <cstring>

namespace metadata {

namespace {

// Compares raw bytes, zeros included. A signature with a zero inside therefore needs an explicit
// length, as in string_view("AOC\0", 4): built from the bare literal it would stop at the first
// zero and match more notes.
bool StartsWith(const TExifTag& tag, std::string_view prefix) {
    const auto& bytes = tag.Bytes();
    return bytes.size() >= prefix.size() && std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

// A tag without a section or an owner gives an empty make, which fails both the Nikon type 2 and
// the Canon test.
std::string CameraMakeOf(TExifTag& tag) {
    const TExifSection* section = tag.Section();
    return section && section->Owner() ? section->Owner()->CameraMake() : std::string();
}

std::string CameraModelOf(TExifTag& tag) {
    const TExifSection* section = tag.Section();
    return section && section->Owner() ? section->Owner()->CameraModel() : std::string();
}

// Leaves both values as DirectoryPlace set them: the byte order of the Exif block and
// doFromExifStart.
void KeepDirectoryInfo(TExifTag&, TEndianness&, TExifDataOffsetsType&) {}

// A header test: more than `size` elements and the data begins with `signature`.
bool HasSignature(TExifTag& tag, int headerSize, std::string_view signature) {
    // The header and the signature may differ in length: for Sony 8 letters are compared but 12
    // bytes skipped. The strict comparison leaves at least one byte after the header.
    return tag.ElementCount() > headerSize && StartsWith(tag, signature);
}

} // namespace

// Each class's Create makes an object that parses its directory as it is constructed; Parse is
// protected, so the object is a local descendant of the class.
#define GLIMMER_MAKERNOTE_CREATE(Type)                                                      \
    [](TExifSection& section) -> std::unique_ptr<TExifMakerNote> {                           \
        struct Parsed : Type {                                                               \
            explicit Parsed(TExifSection& s) : Type(s) { Parse(Type::Class); }               \
        };                                                                                   \
        return std::make_unique<Parsed>(section);                                            \
    }

// The header size found here is dropped; DirectoryPlace runs CheckFormat again to get it, without
// the two tests of type and count made here.
bool TExifMakerNoteClassInfo::FormatIsOK(TExifTag& sourceTag) const {
    int headerSize = 0;
    return sourceTag.DataType() == TTiffDataType::tdUndefined && sourceTag.ElementCount() > 1 &&
           CheckFormat(sourceTag, headerSize);
}

const TExifMakerNoteClassInfo THeaderlessMakerNote::Class{
    "THeaderlessMakerNote",
    [](TExifTag&, int& headerSize) {
        headerSize = 0;
        return true;
    },
    KeepDirectoryInfo, GLIMMER_MAKERNOTE_CREATE(THeaderlessMakerNote)};

// The test fails for every tag, so FindMakerNoteType cannot choose this class even if it is
// registered. Create bypasses Parse, which would throw on the failed test.
const TExifMakerNoteClassInfo TUnrecognizedMakerNote::Class{
    "TUnrecognizedMakerNote", [](TExifTag&, int&) { return false; }, KeepDirectoryInfo,
    [](TExifSection& section) -> std::unique_ptr<TExifMakerNote> {
        return std::make_unique<TUnrecognizedMakerNote>(section);
    }};

// Only the make is tested, and case counts: "NIKON CORPORATION" passes, "Nikon" does not. Notes
// with a Nikon signature can pass as well, so this class has to be tried after types 1 and 3.
const TExifMakerNoteClassInfo TNikonType2MakerNote::Class{
    "TNikonType2MakerNote",
    [](TExifTag& tag, int& headerSize) {
        headerSize = 0;
        return CameraMakeOf(tag).starts_with("NIKON");
    },
    KeepDirectoryInfo, GLIMMER_MAKERNOTE_CREATE(TNikonType2MakerNote)};

// There is no signature to test, so the make must match exactly. The directory is read as
// little-endian whatever the order of the Exif block.
const TExifMakerNoteClassInfo TCanonMakerNote::Class{
    "TCanonMakerNote",
    [](TExifTag& tag, int& headerSize) {
        headerSize = 0;
        return CameraMakeOf(tag) == "Canon";
    },
    [](TExifTag&, TEndianness& endianness, TExifDataOffsetsType&) { endianness = TEndianness::SmallEndian; },
    GLIMMER_MAKERNOTE_CREATE(TCanonMakerNote),
    {},
    {0x0083}};  // where the original decision data begins

const TExifMakerNoteClassInfo TPentaxMakerNote::Class{
    "TPentaxMakerNote",
    [](TExifTag& tag, int& headerSize) {
        headerSize = 4;
        return HasSignature(tag, 4, std::string_view("AOC\0", 4));
    },
    KeepDirectoryInfo, GLIMMER_MAKERNOTE_CREATE(TPentaxMakerNote)};

const TExifMakerNoteClassInfo TSonyMakerNote::Class{
    "TSonyMakerNote",
    [](TExifTag& tag, int& headerSize) {
        headerSize = 12;
        return HasSignature(tag, 12, "SONY DSC");
    },
    [](TExifTag& tag, TEndianness& endianness, TExifDataOffsetsType&) {
        // An unknown model is an empty string and so gives little-endian.
        endianness = CameraModelOf(tag) == "DSLR-A100" ? TEndianness::BigEndian : TEndianness::SmallEndian;
    },
    GLIMMER_MAKERNOTE_CREATE(TSonyMakerNote)};

const TExifMakerNoteClassInfo TNikonType1MakerNote::Class{
    "TNikonType1MakerNote",
    [](TExifTag& tag, int& headerSize) {
        headerSize = 8;
        return HasSignature(tag, 8, std::string_view("Nikon\0\1\0", 8));
    },
    KeepDirectoryInfo, GLIMMER_MAKERNOTE_CREATE(TNikonType1MakerNote)};

const TExifMakerNoteClassInfo TNikonType3MakerNote::Class{
    "TNikonType3MakerNote",
    [](TExifTag& tag, int& headerSize) {
        headerSize = 18;
        return HasSignature(tag, 18, std::string_view("Nikon\0\2", 7));
    },
    [](TExifTag& tag, TEndianness& endianness, TExifDataOffsetsType& offsetsType) {
        const auto& bytes = tag.Bytes();
        // Bytes 10 and 11 lie inside the 18-byte header and hold the note's own byte order mark;
        // anything but "MM" counts as little-endian.
        endianness = bytes.size() > 11 && bytes[10] == 'M' && bytes[11] == 'M' ? TEndianness::BigEndian
                                                                                 : TEndianness::SmallEndian;
        // Makes DirectoryPlace use 18 as Base and -8 as InternalOffset, so offsets in effect count
        // from byte 10, where the byte order mark stands: a value offset of 108 leads to byte 18 +
        // 108 - 8 = 118.
        offsetsType = TExifDataOffsetsType::doFromIFDStart;
    },
    GLIMMER_MAKERNOTE_CREATE(TNikonType3MakerNote),
    {0x0011, 0x0E10}};  // the preview directory and the scan directory

const TExifMakerNoteClassInfo TPanasonicMakerNote::Class{
    "TPanasonicMakerNote",
    [](TExifTag& tag, int& headerSize) {
        headerSize = 12;
        return HasSignature(tag, 12, std::string_view("Panasonic\0\0\0", 12));
    },
    [](TExifTag&, TEndianness& endianness, TExifDataOffsetsType&) { endianness = TEndianness::SmallEndian; },
    GLIMMER_MAKERNOTE_CREATE(TPanasonicMakerNote)};

#undef GLIMMER_MAKERNOTE_CREATE

std::string TNikonType3MakerNote::Text(TTiffTagID id) const {
    TExifTag* tag = Tags().Find(id);
    return tag ? tag->AsString() : std::string();
}

std::vector<TExifMakerNoteClass>& MakerNoteRegistry() {
    // The order matters because the search runs backwards: Nikon type 2, the loosest Nikon test,
    // stands first and is tried last. A class appended later is tried before all of these.
    static std::vector<TExifMakerNoteClass> registry{
        &TNikonType2MakerNote::Class, &TCanonMakerNote::Class,      &TPentaxMakerNote::Class,
        &TSonyMakerNote::Class,       &TNikonType1MakerNote::Class, &TNikonType3MakerNote::Class,
        &TPanasonicMakerNote::Class};
    return registry;
}

TExifMakerNoteClass FindMakerNoteType(TExifTag& makerNoteTag) {
    const auto& registry = MakerNoteRegistry();
    for (auto it = registry.rbegin(); it != registry.rend(); ++it)
        if ((*it)->FormatIsOK(makerNoteTag)) return *it;
    // Returned without a test, so the result is never null, even for a tag that is not undefined
    // data.
    return &THeaderlessMakerNote::Class;
}

namespace {

// Where the directory of a maker note lies and how its offsets count: read at Base + (HeaderSize -
// Base) from the note's first byte, value offsets counted from Base and moved by InternalOffset.
struct TMakerNoteDirectoryPlace {
    TExifDataOffsetsType OffsetsType = TExifDataOffsetsType::doFromExifStart;
    TEndianness Endianness = TEndianness::SmallEndian;
    int64_t Base = 0;
    int64_t HeaderSize = 0;
    int64_t InternalOffset = 0;
};

// False when the tag does not pass the class's test; a class of its own format has no place.
bool DirectoryPlace(const TExifMakerNoteClassInfo& type, TExifTag& source, TCustomExifData& owner,
                    TMakerNoteDirectoryPlace& place) {
    int headerSize = 0;
    if (!type.CheckFormat(source, headerSize)) return false;
    place = {};
    place.HeaderSize = headerSize;
    place.Endianness = owner.Endianness();
    // The block's byte order must be in place before this call, since many classes leave it
    // untouched.
    type.GetDirectoryInfo(source, place.Endianness, place.OffsetsType);
    switch (place.OffsetsType) {
    // The stream starts at the note while its offsets count from the Exif block, hence the
    // negative base. For a note at 500, a value offset of 620 leads to byte 120 of the note.
    case TExifDataOffsetsType::doFromExifStart: place.Base = -source.OriginalDataOffset64(); break;
    case TExifDataOffsetsType::doFromMakerNoteStart: place.Base = 0; break;
    case TExifDataOffsetsType::doFromIFDStart: place.Base = headerSize; break;
    // Base and InternalOffset stay 0 and have no meaning here; callers test OffsetsType before
    // they use them.
    case TExifDataOffsetsType::doCustomFormat: return true;
    }
    place.InternalOffset =
        place.OffsetsType == TExifDataOffsetsType::doFromIFDStart ? -8 : owner.OffsetSchema().Value();
    return true;
}

} // namespace

int64_t MakerNoteReach(TExifMakerNoteClass type, TExifTag& makerNoteTag, TStream& block, int64_t notePosition,
                       bool& fromBlock) {
    fromBlock = false;
    TCustomExifData* owner = makerNoteTag.Section() ? makerNoteTag.Section()->Owner() : nullptr;
    TMakerNoteDirectoryPlace place;
    // A note whose offsets count from the Exif block may have been moved by an earlier writer without
    // its offsets, so that its values past its count are other data of the block. A save keeps such a
    // note where it was (or where the OffsetSchema says it was): with those bytes behind it, it reads
    // as before.
    if (!type || !owner || !DirectoryPlace(*type, makerNoteTag, *owner, place) ||
        place.OffsetsType == TExifDataOffsetsType::doCustomFormat)
        return 0;
    fromBlock = place.OffsetsType == TExifDataOffsetsType::doFromExifStart;
    // For offsets counted from the Exif block this is 0, the block's start, when notePosition
    // equals the original offset; otherwise it is the distance the note has been shifted.
    const int64_t base = notePosition + place.Base;
    IFoundTiffDirectoryPtr directory =
        ParseTiffDirectory(block, place.Endianness, base, place.HeaderSize - place.Base, place.InternalOffset);
    // The result can be 0 while fromBlock is already true, so the two must be read separately.
    if (!directory->LoadErrors().Empty() || directory->TagCount() == 0) return 0;
    int64_t reach = 0;
    auto takeValues = [&](IFoundTiffDirectory& from) {
        // Values of up to 4 bytes sit in the entry itself and add no reach. With base 0 and the
        // note at 500, 30 bytes at 620 give 620 + 30 - 500 = 150.
        for (const TTiffTagInfo& info : from.TagInfo())
            if (info.DataSize() > 4) reach = std::max(reach, base + info.DataOffset + info.DataSize() - notePosition);
    };
    takeValues(*directory);
    for (const TTiffTagInfo& info : directory->TagInfo()) {
        // A LONG looks the same whether it is a number or a pointer, so it is followed only when
        // the class lists its tag.
        const bool pointer =
            info.ElementCount == 1 &&
            (info.DataType == TTiffDataType::tdSubDirectory ||
             (info.DataType == TTiffDataType::tdLongWord &&
              std::find(type->SubDirectoryTags.begin(), type->SubDirectoryTags.end(), info.ID) !=
                  type->SubDirectoryTags.end()));
        if (!pointer) continue;
        const std::vector<uint32_t> values = GetTagLongWords(*directory->Parser(), info);
        if (values.empty()) continue;
        const int64_t offset = static_cast<int64_t>(values[0]) + place.InternalOffset;
        IFoundTiffDirectoryPtr sub = ParseTiffDirectory(block, place.Endianness, base, offset, place.InternalOffset);
        // the entries and the link to a next directory
        const int64_t end = base + offset + 2 + 12 * static_cast<int64_t>(sub->TagCount()) + 4;
        // A sub-directory that does not read cleanly is passed over without losing the reach found
        // so far.
        if (!sub->LoadErrors().Empty() || end > block.GetSize()) continue;
        reach = std::max(reach, end - notePosition);
        takeValues(*sub);
    }
    return reach;
}

std::vector<int64_t> MakerNoteFilePositionPlaces(TExifMakerNoteClass type, TExifTag& makerNoteTag,
                                                 TEndianness& endianness) {
    TCustomExifData* owner = makerNoteTag.Section() ? makerNoteTag.Section()->Owner() : nullptr;
    TMakerNoteDirectoryPlace place;
    if (!type || type->FilePositionTags.size() == 0 || !owner || !DirectoryPlace(*type, makerNoteTag, *owner, place) ||
        place.OffsetsType == TExifDataOffsetsType::doCustomFormat)
        return {};
    // Set only past the early return, so a caller must check that the list is not empty before
    // using the order.
    endianness = place.Endianness;
    // Only the entries are read: the values sought lie in them.
    TUserMemoryStream stream(makerNoteTag.Bytes().data(), makerNoteTag.DataSize());
    IFoundTiffDirectoryPtr directory = ParseTiffDirectory(stream, place.Endianness, 0, place.HeaderSize, 0);
    std::vector<int64_t> places;
    // An entry is ID (2 bytes), type (2), count (4) and value (4), so the value starts 8 bytes in.
    // In a headerless note the third entry starts at 2 + 2 * 12 = 26 and its value at 34.
    for (const TTiffTagInfo& info : directory->TagInfo())
        if (info.DataType == TTiffDataType::tdLongWord && info.ElementCount == 1 &&
            std::find(type->FilePositionTags.begin(), type->FilePositionTags.end(), info.ID) !=
                type->FilePositionTags.end())
            places.push_back(static_cast<int64_t>(info.HeaderOffset) + 8);
    return places;
}

void TExifMakerNote::Parse(const TExifMakerNoteClassInfo& type) {
    TCustomExifData* owner = fTags.Owner();
    TExifTag* source = owner ? owner->SectionNoMakerNote(TExifSectionKind::esDetails).Find(37500) : nullptr;
    TMakerNoteDirectoryPlace place;
    if (!source || !DirectoryPlace(type, *source, *owner, place)) throw EInvalidMakerNoteFormat();
    fDataOffsetsType = place.OffsetsType;
    fEndianness = place.Endianness;
    if (fDataOffsetsType == TExifDataOffsetsType::doCustomFormat) return;

    const std::vector<uint8_t> data = source->Bytes();  // the section is refilled below; keep the bytes
    TUserMemoryStream stream(data.data(), static_cast<int64_t>(data.size()));

    // Reads fEndianness at each call, so the second call below uses the swapped order.
    auto parse = [&] {
        IFoundTiffDirectoryPtr directory =
            ParseTiffDirectory(stream, fEndianness, place.Base, place.HeaderSize - place.Base, place.InternalOffset);
        fTags.Load(*directory, false);
    };
    parse();
    const TMetadataLoadErrors errors = fTags.LoadErrors();
    // A wrong byte order usually shows as no tags, or as a few with errors. Two tags with an error
    // other than leBadOffset cause a second try; three tags, or any tags with leBadOffset among
    // the errors, are kept as read.
    if (fTags.Count() == 0 ||
        (!errors.Empty() && !errors.Contains(TMetadataLoadError::leBadOffset) && fTags.Count() < 3)) {
        fEndianness = fEndianness == TEndianness::BigEndian ? TEndianness::SmallEndian : TEndianness::BigEndian;
        parse();
        // The second reading is held to a stricter rule: one error of any kind discards it. The
        // section then ends empty with leBadOffset set and no exception, and fEndianness keeps the
        // swapped order.
        if (!fTags.LoadErrors().Empty())
            fTags.Clear();
        if (fTags.Count() == 0) fTags.SetLoadErrors(TMetadataLoadError::leBadOffset);
    }
}

} // namespace metadata
