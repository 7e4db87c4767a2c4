#include "metadata/exif_makernote.h"

#include "metadata/exif_data.h"

#include <algorithm>
#include <cstring>

namespace metadata {

namespace {

bool StartsWith(const TExifTag& tag, std::string_view prefix) {
    const auto& bytes = tag.Bytes();
    return bytes.size() >= prefix.size() && std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

std::string CameraMakeOf(TExifTag& tag) {
    const TExifSection* section = tag.Section();
    return section && section->Owner() ? section->Owner()->CameraMake() : std::string();
}

std::string CameraModelOf(TExifTag& tag) {
    const TExifSection* section = tag.Section();
    return section && section->Owner() ? section->Owner()->CameraModel() : std::string();
}

void KeepDirectoryInfo(TExifTag&, TEndianness&, TExifDataOffsetsType&) {}

// A header test: more than `size` elements and the data begins with `signature`.
bool HasSignature(TExifTag& tag, int headerSize, std::string_view signature) {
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

const TExifMakerNoteClassInfo TUnrecognizedMakerNote::Class{
    "TUnrecognizedMakerNote", [](TExifTag&, int&) { return false; }, KeepDirectoryInfo,
    [](TExifSection& section) -> std::unique_ptr<TExifMakerNote> {
        return std::make_unique<TUnrecognizedMakerNote>(section);
    }};

const TExifMakerNoteClassInfo TNikonType2MakerNote::Class{
    "TNikonType2MakerNote",
    [](TExifTag& tag, int& headerSize) {
        headerSize = 0;
        return CameraMakeOf(tag).starts_with("NIKON");
    },
    KeepDirectoryInfo, GLIMMER_MAKERNOTE_CREATE(TNikonType2MakerNote)};

const TExifMakerNoteClassInfo TCanonMakerNote::Class{
    "TCanonMakerNote",
    [](TExifTag& tag, int& headerSize) {
        headerSize = 0;
        return CameraMakeOf(tag) == "Canon";
    },
    [](TExifTag&, TEndianness& endianness, TExifDataOffsetsType&) { endianness = TEndianness::SmallEndian; },
    GLIMMER_MAKERNOTE_CREATE(TCanonMakerNote)};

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
        endianness = bytes.size() > 11 && bytes[10] == 'M' && bytes[11] == 'M' ? TEndianness::BigEndian
                                                                                 : TEndianness::SmallEndian;
        offsetsType = TExifDataOffsetsType::doFromIFDStart;
    },
    GLIMMER_MAKERNOTE_CREATE(TNikonType3MakerNote)};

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
    return &THeaderlessMakerNote::Class;
}

void TExifMakerNote::Parse(const TExifMakerNoteClassInfo& type) {
    TCustomExifData* owner = fTags.Owner();
    TExifTag* source = owner ? owner->SectionNoMakerNote(TExifSectionKind::esDetails).Find(37500) : nullptr;
    int headerSize = 0;
    if (!source || !type.CheckFormat(*source, headerSize)) throw EInvalidMakerNoteFormat();

    fDataOffsetsType = TExifDataOffsetsType::doFromExifStart;
    fEndianness = owner->Endianness();
    type.GetDirectoryInfo(*source, fEndianness, fDataOffsetsType);

    int64_t base = 0;
    switch (fDataOffsetsType) {
    case TExifDataOffsetsType::doFromExifStart: base = -source->OriginalDataOffset64(); break;
    case TExifDataOffsetsType::doFromMakerNoteStart: base = 0; break;
    case TExifDataOffsetsType::doFromIFDStart: base = headerSize; break;
    case TExifDataOffsetsType::doCustomFormat: return;
    }
    const int64_t internalOffset = fDataOffsetsType == TExifDataOffsetsType::doFromIFDStart
                                       ? -8
                                       : owner->OffsetSchema().Value();
    const std::vector<uint8_t> data = source->Bytes();  // the section is refilled below; keep the bytes
    TUserMemoryStream stream(data.data(), static_cast<int64_t>(data.size()));

    auto parse = [&] {
        IFoundTiffDirectoryPtr directory =
            ParseTiffDirectory(stream, fEndianness, base, headerSize - base, internalOffset);
        fTags.Load(*directory, false);
    };
    parse();
    const TMetadataLoadErrors errors = fTags.LoadErrors();
    if (fTags.Count() == 0 ||
        (!errors.Empty() && !errors.Contains(TMetadataLoadError::leBadOffset) && fTags.Count() < 3)) {
        fEndianness = fEndianness == TEndianness::BigEndian ? TEndianness::SmallEndian : TEndianness::BigEndian;
        parse();
        if (!fTags.LoadErrors().Empty())
            fTags.Clear();
        if (fTags.Count() == 0) fTags.SetLoadErrors(TMetadataLoadError::leBadOffset);
    }
}

} // namespace metadata
