/*
 * Fills one section per tag directory from the TIFF-structured block of a JPEG, PSD or TIFF-like
 * stream and converts between raw tags and typed values. LoadFromGraphicStream finds the block,
 * LoadFromTiffBlock distributes its directories over the sections, and IPTC and XMP data are only
 * handed on for later parsing. Getters answer a missing or unusable tag with a value meaning
 * "none"; setters write or remove the tag and mostly repeat the change in the XMP packet. Changes
 * are counted through fUpdateCount, so BeginUpdate needs its EndUpdate even when an exception
 * passes. Loading runs inside SilentUpdate and leaves the object unmodified.
 */
#include "metadata/exif_data.h"

#include "metadata/adobeblocks.h"
#include "metadata/jpegsegments.h"
#include "metadata/tiffparser.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/rtl/arith.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/numformat.h"
#include "platform/rtl/utf16.h"

namespace metadata {

namespace {

// The constructor creates one section for each entry. Clear and Empty dereference every slot of
// fSections, so a kind missing from this table would leave them a null pointer.
constexpr TExifSectionKind kAllKinds[kExifSectionCount] = {
    TExifSectionKind::esGeneral, TExifSectionKind::esDetails, TExifSectionKind::esInterop,
    TExifSectionKind::esGPS,     TExifSectionKind::esThumbnail, TExifSectionKind::esMakerNote};

// A copy of a block's bytes: the lazily parsed IPTC and XMP data must not depend on the stream they
// were found in, which is usually gone by the time they are parsed.
IMetadataBlockPtr CopyOfBlock(IMetadataBlock& block) {
    // An earlier test of the block may have left its stream anywhere, so it is rewound before its
    // full size is taken.
    TStream& data = block.Data();
    data.SetPosition(0);
    return std::make_shared<TMetadataBlock>(data, data.GetSize());
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// TExifThumbnail

void TExifThumbnail::LoadFromStream(platform::TStream& stream) {
    // The thumbnail is whatever lies between the current position and the end, so callers must
    // position the stream first. A position past the end gives a negative size, which is raised to
    // zero. Reading goes into a local buffer, and a failed read therefore leaves the previous
    // bytes in place.
    const int64_t size = stream.GetSize() - stream.GetPosition();
    std::vector<uint8_t> bytes(static_cast<size_t>(std::max<int64_t>(size, 0)));
    stream.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    fBytes = std::move(bytes);
}

void TExifThumbnail::SaveToStream(platform::TStream& stream) {
    stream.WriteBuffer(fBytes.data(), static_cast<int64_t>(fBytes.size()));
}

// ---------------------------------------------------------------------------------------------------
// TCustomExifData: life and change tracking

TCustomExifData::TCustomExifData(bool extendableSections) {
    // The section class is fixed here for the object's whole life. TExifData passes true, and its
    // Assign depends on that when it casts the sections to TExtendableExifSection.
    for (TExifSectionKind kind : kAllKinds)
        fSections[Slot(kind)] = extendableSections ? std::make_unique<TExtendableExifSection>(this, kind)
                                                   : std::make_unique<TExifSection>(this, kind);
    // Gives fMakerNoteType its first value; MakerNote dereferences it without a null test.
    ResetMakerNote();
    SetXMPWritePolicy(TXMPWritePolicy::xwUpdateIfExists);
    // A damaged packet in a file must not stop the Exif values from being read and edited: it is
    // dropped when first parsed, and the file's block is written back as it was.
    fXMPPacket.SetOnLoadError([](TXMPPacket&, platform::TStream&) {});
}

TCustomExifData::~TCustomExifData() {
    // Set far above zero so that a paired BeginUpdate and EndUpdate during teardown cannot bring
    // the count down to zero.
    fUpdateCount = 1000;  // nothing freed from here on raises a change event
    fOnChange = nullptr;
    // Released here while the sections still exist, because the maker note was created over one of
    // them.
    fMakerNoteValue.reset();
}

// With `xmpPacketToo` false the packet survives, which lets a new Exif block be loaded beside XMP
// data already found. The maker note goes before the sections are emptied, and the whole operation
// raises at most one change event. The byte order and the offset base keep their values.
void TCustomExifData::Clear(bool xmpPacketToo) {
    BeginUpdate();
    try {
        fThumbnail.reset();
        ResetMakerNote();
        for (auto& section : fSections) section->Clear();
        if (xmpPacketToo) fXMPPacket.Clear();
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

// Looks at tags and thumbnail only. A packet without any Exif tag still counts as empty here, so
// LoadFromGraphicStream asks the packet separately.
bool TCustomExifData::Empty() const {
    for (const auto& section : fSections)
        if (section->Count() != 0) return false;
    return !HasThumbnail();
}

void TCustomExifData::BeginUpdate() { ++fUpdateCount; }

// Updates nest, and only the outermost end reports. With two begins, three changes and two ends
// the count goes 2, 1, 0 and a single event follows. An end without a begin is ignored, so the
// count never goes negative here.
void TCustomExifData::EndUpdate() {
    if (fUpdateCount <= 0) return;
    if (--fUpdateCount == 0 && fChangedWhileUpdating) {
        // Cleared before the event is raised: a handler that runs an update of its own would
        // otherwise find the flag still set and call itself again.
        fChangedWhileUpdating = false;
        Changed(nullptr);
    }
}

// Setting true goes through Changed, so it raises the event or is deferred by a running update.
// Setting false only clears the flag and tells nobody.
void TCustomExifData::SetModified(bool value) {
    if (value)
        Changed(nullptr);
    else
        fModified = false;
}

// During an update only the fact of a change is noted. fModified keeps its old value until the
// outermost EndUpdate, so code inside an update cannot use it to see what has just been changed.
void TCustomExifData::Changed(TExifSection*) {
    if (fUpdateCount > 0) {
        fChangedWhileUpdating = true;
        return;
    }
    fModified = true;
    if (fOnChange) fOnChange(*this);
}

void TCustomExifData::SetEndianness(TEndianness value) {
    if (value == fEndianness) return;
    fEndianness = value;
    Changed(nullptr);
}

// Runs `body` with events held back and then forgets that anything changed. It may be nested, as
// when LoadFromGraphicStream calls LoadFromTiffBlock: the inner run ends with the count still
// above zero, and the outer one discards the rest. An exception takes the same way out, so a
// partly loaded object is also reported as unmodified.
template <typename Body>
void TCustomExifData::SilentUpdate(Body&& body) {
    BeginUpdate();
    auto finish = [this] {
        // The flag has to fall before EndUpdate, which would otherwise raise the event for the
        // load.
        fChangedWhileUpdating = false;
        EndUpdate();
        fModified = false;
    };
    try {
        body();
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

const std::vector<uint8_t>& TCustomExifData::ThumbnailData() const {
    // A static empty vector lets the method return a reference even when there is no thumbnail.
    // With a thumbnail, the reference lasts only until that thumbnail is replaced or removed.
    static const std::vector<uint8_t> kNone;
    return fThumbnail ? fThumbnail->Bytes() : kNone;
}

void TCustomExifData::SetThumbnail(const std::vector<uint8_t>& jpegBytes) {
    // An empty array means removal. If there is no thumbnail to remove, nothing is marked as
    // changed.
    if (jpegBytes.empty()) {
        if (!fThumbnail) return;
        fThumbnail.reset();
        Changed(nullptr);
        return;
    }
    platform::TMemoryStream stream(jpegBytes);
    uint16_t width = 0, height = 0;
    TryReadJPEGFrameSize(stream, width, height);
    BeginUpdate();
    try {
        if (!fThumbnail) fThumbnail = std::make_unique<TExifThumbnail>();
        // Reading the frame size may have moved the position, and LoadFromStream takes only what
        // follows it. Without the rewind the start of the JPEG data would be lost.
        stream.SetPosition(0);
        fThumbnail->LoadFromStream(stream);
        Changed(nullptr);
        TExifSection& section = SectionNoMakerNote(TExifSectionKind::esThumbnail);
        // The size tags are kept in step with the new image only where the directory already has
        // at least one of them. If just one is present, the other is added; if neither is, neither
        // is created.
        if (section.Find(256) || section.Find(257)) {
            section.SetWordValue(256, 0, width);
            section.SetWordValue(257, 0, height);
        }
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

// ---------------------------------------------------------------------------------------------------
// Sections and maker notes

TExifSection& TCustomExifData::Sections(TExifSectionKind kind) {
    // The maker-note section gets its tags when the maker note is built, so a request for it
    // triggers that first. The unrecognized class is skipped. Code that must not cause this work,
    // MakerNote itself included, uses SectionNoMakerNote, which also prevents an endless
    // recursion.
    if (kind == TExifSectionKind::esMakerNote && fMakerNoteType != &TUnrecognizedMakerNote::Class) MakerNote();
    return SectionNoMakerNote(kind);
}

TExifMakerNote& TCustomExifData::MakerNote() {
    // Built on the first request and kept until ResetMakerNote, so a change of fMakerNoteType has
    // no effect while a built note is still held.
    if (!fMakerNoteValue) {
        TExifSection& section = SectionNoMakerNote(TExifSectionKind::esMakerNote);
        BeginUpdate();
        try {
            fMakerNoteValue = fMakerNoteType->Create(section);
            // A headerless note has no signature to confirm the match, so a section left without
            // tags is taken as a wrong guess. The note is then rebuilt as unrecognized, and the
            // type is changed with it so that later calls to Sections do not try again.
            if (fMakerNoteType == &THeaderlessMakerNote::Class && section.Count() == 0) {
                fMakerNoteValue.reset();
                fMakerNoteType = &TUnrecognizedMakerNote::Class;
                fMakerNoteValue = fMakerNoteType->Create(section);
            }
        } catch (...) {
            EndUpdate();
            throw;
        }
        EndUpdate();
    }
    return *fMakerNoteValue;
}

bool TCustomExifData::HasMakerNote() const {
    // Decided from the tag in the details section alone, so asking does not build the maker note.
    return Details().TagExists(37500, {TTiffDataType::tdUndefined}, 5);
}

void TCustomExifData::ResetMakerNote() {
    // The object goes together with its type, because it was created by that type's class.
    fMakerNoteValue.reset();
    fMakerNoteType = &TUnrecognizedMakerNote::Class;
}

void TCustomExifData::RegisterMakerNoteType(TExifMakerNoteClass type, TMakerNoteTypePriority priority) {
    if (!type) return;
    auto& registry = MakerNoteRegistry();
    // Removed first so that a type stands in the registry once; registering it again moves it.
    // Types to be tested last go to the front and others to the back: with A and B registered,
    // adding C as mtTestForLast gives C, A, B.
    registry.erase(std::remove(registry.begin(), registry.end(), type), registry.end());
    if (priority == TMakerNoteTypePriority::mtTestForLast)
        registry.insert(registry.begin(), type);
    else
        registry.push_back(type);
}

void TCustomExifData::RegisterMakerNoteTypes(const std::vector<TExifMakerNoteClass>& types,
                                             TMakerNoteTypePriority priority) {
    // The types are registered one at a time, so mtTestForLast reverses them at the front: the
    // list A, B ends up as B, A ahead of the older entries. With another priority they keep their
    // order at the back.
    for (TExifMakerNoteClass type : types) RegisterMakerNoteType(type, priority);
}

void TCustomExifData::UnregisterMakerNoteType(TExifMakerNoteClass type) {
    auto& registry = MakerNoteRegistry();
    registry.erase(std::remove(registry.begin(), registry.end(), type), registry.end());
}

// ---------------------------------------------------------------------------------------------------
// Loading

void TCustomExifData::LoadFromTiffBlock(platform::TStream& stream, bool tiffFile) {
    // A block that begins with the Exif header is an embedded one whatever the caller said, so the
    // special handling of whole TIFF files is switched off for it.
    if (TryReadHeader(stream, kExifHeader)) tiffFile = false;
    SilentUpdate([&] {
        ITiffParserPtr parser = ParseTiff(stream);
        // Counted in the stream passed in. A caller that passes the data of a JPEG segment has to
        // add the segment's own place afterwards.
        fOffsetBase = parser->BasePosition();
        fEndianness = parser->Endianness();

        TTiffParserEnumerator directories = parser->GetEnumerator();
        while (directories.MoveNext()) {
            IFoundTiffDirectoryPtr directory = directories.Current();
            // Only the first two directories are used: the first fills the general section, the
            // second may describe the thumbnail, and the loop ends there.
            if (directory->Index() == 0) {
                General().Load(*directory, tiffFile);
                ITiffTagPtr tag;
                if (directory->FindTag(33723, tag) && tag->IsIPTCBlock(true))
                    fEmbeddedIPTC.SetDataToLazyLoad(CopyOfBlock(*tag));
                // In a TIFF file this tag is the place for XMP and replaces any packet. In an
                // embedded block it counts only while no packet is known. If an XMP segment
                // follows the Exif segment, LoadFromGraphicStream overwrites the packet from here,
                // so the separate segment wins in either order.
                if ((tiffFile || fXMPPacket.Empty()) && directory->FindTag(700, tag) && tag->IsXMPBlock(true))
                    fXMPPacket.SetDataToLazyLoad(CopyOfBlock(*tag));
            } else if (directory->Index() == 1) {
                // The second directory of a TIFF file can be another page instead of a thumbnail,
                // and its tags must not land in the thumbnail section.
                if (tiffFile && !directory->IsExifThumbnailDirectory()) break;
                SectionNoMakerNote(TExifSectionKind::esThumbnail).Load(*directory, tiffFile);
                // Read into a separate object first, so that a failed or empty thumbnail ends as
                // no thumbnail and does not leave an older one behind.
                auto thumbnail = std::make_unique<TExifThumbnail>();
                if (directory->TryLoadExifThumbnail(*thumbnail) && !thumbnail->Empty())
                    fThumbnail = std::move(thumbnail);
                else
                    fThumbnail.reset();
                break;
            }
        }

        // Follows a pointer tag from an already loaded section. If the tag is missing or its
        // directory cannot be parsed, the target section is left as it is and loading continues.
        auto loadSubDirectory = [&](TExifSection& parent, TTiffTagID pointer, TExifSectionKind kind) {
            TExifTag* tag = parent.Find(pointer);
            IFoundTiffDirectoryPtr directory;
            if (tag && parser->ParseSubDirectory(*tag, directory))
                SectionNoMakerNote(kind).Load(*directory, tiffFile);
        };
        loadSubDirectory(General(), 34665, TExifSectionKind::esDetails);
        loadSubDirectory(General(), 34853, TExifSectionKind::esGPS);
        // The pointer to this directory is itself a tag of the details section, so the details
        // have to be loaded before this call.
        loadSubDirectory(Details(), 40965, TExifSectionKind::esInterop);

        if (TExifTag* makerNote = Details().Find(37500)) {
            // Only the class is chosen here; the note is parsed when MakerNote is first called.
            // That method would return an older cached note, so the callers in this class clear
            // the data before they load.
            fMakerNoteType = FindMakerNoteType(*makerNote);
            // Has to happen during loading, while the surrounding block can still be read. The
            // position is the parser's base plus the note's offset, because TIFF offsets count
            // from the TIFF header.
            TakeMakerNoteReach(*makerNote, parser->Stream(), parser->BasePosition() + makerNote->OriginalDataOffset64());
        }
    });
}

// A maker note counted short of what its own pointers use (some cameras leave their header out of
// the count, some writers moved the note without its offsets) takes the bytes they reach from the
// block, so that where it is written they still point at what they pointed at. Bounded: a pointer far
// beyond the note is left as it is.
void TCustomExifData::TakeMakerNoteReach(TExifTag& makerNote, TStream& block, int64_t notePosition) {
    constexpr int64_t kMaxTail = 64 * 1024;
    // TIFF keeps values of up to four bytes inside the directory entry, so such a note has no
    // bytes following it in the block. A note of another data type or without a usable position is
    // left alone too.
    if (makerNote.DataType() != TTiffDataType::tdUndefined || makerNote.DataSize() <= 4 || notePosition <= 0) return;
    bool fromBlock;
    const int64_t reach = MakerNoteReach(fMakerNoteType, makerNote, block, notePosition, fromBlock);
    // The difference between what the pointers reach and what the tag counts. For a note of 1000
    // bytes whose pointers reach 1100, the tail is 100 bytes and is read from the note's position
    // plus 1000.
    const int64_t tail = reach - makerNote.DataSize();
    // Gives up without an error when nothing is lacking, when the tail is larger than 65536 bytes,
    // or when it would run past the end of the block. The note then keeps its stored length.
    if (tail <= 0 || tail > kMaxTail || notePosition + reach > block.GetSize()) return;
    std::vector<uint8_t> bytes(static_cast<size_t>(tail));
    block.SetPosition(notePosition + makerNote.DataSize());
    block.ReadBuffer(bytes.data(), tail);
    // Counted from the block, the note is written where it was: its count, by which readers find a
    // footer at its end, stays.
    if (fromBlock)
        makerNote.KeepBytesBehind(std::move(bytes));
    else
        makerNote.TakeFollowingBytes(bytes);
}

TExifData::TExifData() : TCustomExifData(true) { fRemovePaddingTagsOnSave = true; }

// Runs after the raw file's own directories have been loaded and replaces them with the Exif data
// of the JPEG image embedded in the first directory. A stream that is not a Panasonic raw file is
// left alone. If no embedded Exif block turns up, the file's own tags stay, except the two removed
// at the end.
void TExifData::LoadPanasonicCameraExif(platform::TStream& stream, int64_t start) {
    stream.SetPosition(start);
    if (!HasPanasonicRawHeader(stream)) return;
    TTiffParserEnumerator directories = ParseTiff(stream)->GetEnumerator();
    ITiffTagPtr embedded;
    if (directories.MoveNext() && directories.Current()->FindTag(kPanasonicJpgFromRawTag, embedded)) {
        TStream& jpeg = embedded->Data();
        jpeg.SetPosition(0);
        const int64_t embeddedAt = embedded->OriginalDataOffset();
        // Embedded data without a JPEG header gives a null parser. The loop below is then skipped
        // and the method goes on to its fallback.
        IJPEGHeaderParserPtr segments =
            HasJPEGHeader(jpeg) ? JPEGHeader(jpeg, JPEGMarkers({jmApp1})) : IJPEGHeaderParserPtr();
        while (segments && segments->MoveNext()) {
            IFoundJPEGSegmentPtr segment = segments->Current();
            if (!segment->IsExifBlock(true)) continue;
            // The raw file's XMP packet stays; its own directories give way to the camera's.
            Clear(false);
            TStream& data = segment->Data();
            data.SetPosition(0);
            LoadFromTiffBlock(data, false);
            // Three shifts turn the base into a position in the outer stream. With the raw file
            // starting at 0, the JPEG at 5000, the segment's data at 12 within it and a base of 6
            // within that data, the result is 5018.
            fOffsetBase += start + embeddedAt + segment->OffsetOfData();
            return;
        }
    }
    // The maker's table numbers other facts 282 and 283 (the file's resolution is not among them).
    General().Remove(std::vector<TTiffTagID>{282, 283});
}

bool TExifData::LoadFromGraphicStream(platform::TStream& stream) {
    // These fields describe where the blocks lay in the source. They are reset before anything is
    // recognised, so that a failed or different load cannot leave positions belonging to an
    // earlier file.
    fMetadataInSource.Clear();
    fBlockPositionInJPEG = -1;
    const int64_t start = stream.GetPosition();
    fXMPSegmentPosition = 0;
    fXMPPacketSizeInSource = 0;
    bool result = false;
    // The formats are tried in turn as JPEG, PSD and TIFF-like data, each from the same starting
    // position. If none fits, the method returns false, but the old contents have already been
    // cleared.
    SilentUpdate([&] {
        Clear(true);
        if (HasJPEGHeader(stream)) {
            result = true;
            IJPEGHeaderParserPtr segments = JPEGHeader(stream, JPEGMarkers({jmApp1}));
            while (segments->MoveNext()) {
                IFoundJPEGSegmentPtr segment = segments->Current();
                // The first Exif block wins and later ones are ignored; the same holds for XMP.
                // The kind is recorded before the block is loaded, so it also stands in the set if
                // loading then fails.
                if (!fMetadataInSource.Contains(TJPEGMetaDataKind::mkExif) && segment->IsExifBlock(true)) {
                    fMetadataInSource.Include(TJPEGMetaDataKind::mkExif);
                    TStream& data = segment->Data();
                    data.SetPosition(0);
                    LoadFromTiffBlock(data, false);
                    // Turns the base from a place in the segment's data into one in the stream. If
                    // the JPEG starts at 100, the segment's data at 106 and the TIFF header 6
                    // bytes into it, fOffsetBase becomes 112 and fBlockPositionInJPEG 12.
                    fOffsetBase += segment->OffsetOfData();
                    fBlockPositionInJPEG = fOffsetBase - start;
                } else if (!fMetadataInSource.Contains(TJPEGMetaDataKind::mkXMP) && segment->IsXMPBlock(true)) {
                    fMetadataInSource.Include(TJPEGMetaDataKind::mkXMP);
                    fXMPSegmentPosition = segment->Offset();
                    fXMPPacketSizeInSource = segment->Data().GetSize();
                    fXMPPacket.SetDataToLazyLoad(segment);
                }
            }
        } else if (HasPSDHeader(stream)) {
            result = true;
            TPSDInfo info;
            IAdobeResBlockEnumeratorPtr blocks = ParsePSDHeader(stream, info);
            while (blocks->MoveNext()) {
                IAdobeResBlockPtr block = blocks->Current();
                if (!fMetadataInSource.Contains(TJPEGMetaDataKind::mkExif) && block->IsExifBlock(true)) {
                    fMetadataInSource.Include(TJPEGMetaDataKind::mkExif);
                    TStream& data = block->Data();
                    data.SetPosition(0);
                    // No block position is recorded for PSD files, so fBlockPositionInJPEG keeps
                    // its -1.
                    LoadFromTiffBlock(data, false);
                } else if (!fMetadataInSource.Contains(TJPEGMetaDataKind::mkXMP) && block->IsXMPBlock(true)) {
                    fMetadataInSource.Include(TJPEGMetaDataKind::mkXMP);
                    fXMPPacket.SetDataToLazyLoad(block);
                }
            }
        } else {
            TEndianness endianness;
            if (TryReadTiffLikeHeader(stream, endianness, false)) {
                result = true;
                LoadFromTiffBlock(stream, true);
                // Has to follow the normal load: it discards the directories just read but keeps
                // the XMP packet that came with them.
                LoadPanasonicCameraExif(stream, start);
                // A TIFF file has no separate blocks to recognise, so the kinds present are
                // derived from what the load produced.
                if (!Empty()) fMetadataInSource.Include(TJPEGMetaDataKind::mkExif);
                if (!fXMPPacket.Empty()) fMetadataInSource.Include(TJPEGMetaDataKind::mkXMP);
            }
        }
    });
    return result;
}

bool TExifData::LoadFromGraphic(platform::TStream& stream) { return LoadFromGraphicStream(stream); }

bool TExifData::LoadFromGraphic(const std::string& fileName) {
    platform::TFileStream file(fileName, platform::TFileMode::fmOpenRead);
    return LoadFromGraphicStream(file);
}

bool TExifData::LoadFromGraphic(IStreamPersist& graphic) {
    platform::TMemoryStream stream;
    // The graphic is written to memory and read back, so only metadata that it saves with itself
    // is seen here.
    graphic.SaveToStream(stream);
    stream.SetPosition(0);
    return LoadFromGraphicStream(stream);
}

void TExifData::LoadFromJPEG(platform::TStream& stream) {
    // Tested before anything is cleared, so a stream that is not a JPEG raises the exception and
    // the current values survive.
    if (!HasJPEGHeader(stream)) throw EInvalidJPEGHeader();
    LoadFromGraphicStream(stream);
}

void TExifData::LoadFromJPEG(const std::string& fileName) {
    platform::TFileStream file(fileName, platform::TFileMode::fmOpenRead);
    LoadFromJPEG(file);
}

void TExifData::LoadFromStream(platform::TStream& stream) {
    // A bare block has no place in a JPEG file. The packet is kept, and XMP data inside the block
    // is therefore used only if that packet is empty.
    fBlockPositionInJPEG = -1;
    Clear(false);
    LoadFromTiffBlock(stream, false);
}

// Null clears everything, the packet included, and assigning the object to itself does nothing.
// Otherwise the copy goes section by section under one change event. Reading the source through
// Sections makes it build its maker note first, so that those tags are present to be copied.
void TExifData::Assign(TCustomExifData* source) {
    if (!source) {
        Clear(true);
        return;
    }
    if (source == this) return;
    BeginUpdate();
    try {
        for (TExifSectionKind kind : kAllKinds)
            static_cast<TExtendableExifSection&>(SectionNoMakerNote(kind)).Assign(source->Sections(kind));
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TExifData::RemovePaddingTags() {
    for (TExifSection& section : *this) section.RemovePaddingTag();
}

// ---------------------------------------------------------------------------------------------------
// Properties

std::vector<std::string> TCustomExifData::GetKeywords() const {
    // Splits at semicolons without trimming and keeps empty parts: "a;b" gives two words, "a;"
    // gives "a" and an empty word, and an empty text gives one empty word. Joining the parts again
    // therefore restores the stored text exactly.
    std::vector<std::string> result;
    const std::string text = Keywords();
    size_t start = 0;
    while (true) {
        const size_t semi = text.find(';', start);
        if (semi == std::string::npos) break;
        result.push_back(text.substr(start, semi - start));
        start = semi + 1;
    }
    result.push_back(text.substr(start));
    return result;
}

void TCustomExifData::SetKeywords(const std::vector<std::string>& words) {
    // The separator is not escaped, so a word that contains a semicolon is read back as two words.
    std::string text;
    for (size_t i = 0; i < words.size(); ++i) {
        if (i) text += ';';
        text += words[i];
    }
    General().SetWindowsStringValue(40094, text);
    fXMPPacket.UpdateProperty(TXMPNamespace::xsDublinCore, "subject", text, TXMPPropertyKind::xpBagArray);
    fXMPPacket.UpdateProperty(TXMPNamespace::xsMicrosoftPhoto, "LastKeywordXMP", text, TXMPPropertyKind::xpBagArray);
}

TTiffLongIntFraction TCustomExifData::DetailsSignedFraction(TTiffTagID id) const {
    // The two halves are fetched as unsigned numbers and their 32 bits are reinterpreted: a stored
    // numerator of 4294967295 comes out as -1.
    const TTiffLongWordFraction f = Details().GetFractionValue(id, 0);
    return {static_cast<int32_t>(f.Numerator), static_cast<int32_t>(f.Denominator)};
}

int32_t TCustomExifData::DetailsEnum(TTiffTagID id, uint16_t minValue, uint16_t maxValue) const {
    uint16_t v;
    // The result -1 means "none", which no stored 16-bit value can equal. A value outside the
    // range is also turned into -1, but only while fEnsureEnumsInRange is set: with a range of 0
    // to 2, a stored 7 gives -1 or 7 depending on that switch.
    if (!Details().TryGetWordValue(id, 0, v)) return -1;
    if (fEnsureEnumsInRange && (v < minValue || v > maxValue)) return -1;
    return v;
}

int32_t TCustomExifData::GPSDifferential() const {
    uint16_t v;
    if (!GPS().TryGetWordValue(30, 0, v)) return -1;
    if (fEnsureEnumsInRange && v > 1) return -1;
    return v;
}

int32_t TCustomExifData::ColorSpace() const {
    uint16_t v;
    if (!Details().TryGetWordValue(40961, 0, v)) return 0;
    // With range checking on, 1, 2 and the values from 65533 to 65535 are let through, and the
    // rest are reported as 0, the same as a missing tag.
    if (fEnsureEnumsInRange && v != 1 && v != 2 && v < 65533) return 0;
    return v;
}

TExifFileSource TCustomExifData::FileSource() const {
    uint8_t v;
    // With range checking off, a number above 3 is passed on in the enum type although it may
    // match none of its names, so a switch over the result needs a default.
    if (!Details().TryGetByteValue(41728, 0, v) || (fEnsureEnumsInRange && v > 3)) return TExifFileSource::fsUnknown;
    return static_cast<TExifFileSource>(v);
}

TExifSceneType TCustomExifData::SceneType() const {
    uint8_t v;
    if (!Details().TryGetByteValue(41729, 0, v) || (fEnsureEnumsInRange && v > 1)) return TExifSceneType::esUnknown;
    return static_cast<TExifSceneType>(v);
}

TGPSAltitudeRef TCustomExifData::GPSAltitudeRef() const {
    uint8_t v;
    if (!GPS().TryGetByteValue(5, 0, v)) return TGPSAltitudeRef::alTagMissing;
    if (v == 0) return TGPSAltitudeRef::alAboveSeaLevel;
    if (v == 1) return TGPSAltitudeRef::alBelowSeaLevel;
    return TGPSAltitudeRef::alTagMissing;  // no value of the type stands for other numbers
}

char TCustomExifData::GPSLetter(TTiffTagID id) const {
    // Only the first character counts, and lower case is accepted: "k" and "Km" both give 'K'. A
    // missing or empty text gives a zero character, which falls into the default branch of the
    // callers' switches.
    const std::string text = GPS().GetStringValue(id);
    if (text.empty()) return '\0';
    char c = text[0];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return c;
}

TGPSStatus TCustomExifData::GPSStatus() const {
    switch (GPSLetter(9)) {
    case 'A': return TGPSStatus::stMeasurementActive;
    case 'V': return TGPSStatus::stMeasurementVoid;
    default: return TGPSStatus::stMissingOrInvalid;
    }
}

TGPSMeasureMode TCustomExifData::GPSMeasureMode() const {
    // The mode is stored as text, so the cases are the characters '2' and '3' and not the numbers.
    switch (GPSLetter(10)) {
    case '2': return TGPSMeasureMode::mm2D;
    case '3': return TGPSMeasureMode::mm3D;
    default: return TGPSMeasureMode::mmUnknown;
    }
}

TGPSSpeedRef TCustomExifData::GPSSpeedRef() const {
    switch (GPSLetter(12)) {
    case 'K': return TGPSSpeedRef::srKilometresPerHour;
    case 'M': return TGPSSpeedRef::srMilesPerHour;
    case 'N': return TGPSSpeedRef::srKnots;
    default: return TGPSSpeedRef::srMissingOrInvalid;
    }
}

TGPSDirectionRef TCustomExifData::DirectionRef(TTiffTagID id) const {
    switch (GPSLetter(id)) {
    case 'T': return TGPSDirectionRef::drTrueNorth;
    case 'M': return TGPSDirectionRef::drMagneticNorth;
    default: return TGPSDirectionRef::drMissingOrInvalid;
    }
}

TGPSDistanceRef TCustomExifData::GPSDestDistanceRef() const {
    switch (GPSLetter(25)) {
    case 'K': return TGPSDistanceRef::dsKilometres;
    case 'M': return TGPSDistanceRef::dsMiles;
    case 'N': return TGPSDistanceRef::dsKnots;
    default: return TGPSDistanceRef::dsMissingOrInvalid;
    }
}

TDateTimeTagValue TCustomExifData::GPSDateTimeUTC() const {
    std::optional<TDateTime> date;
    const std::string stamp = GPSDateStamp();
    // Expects the ten-character form "2024:05:17" and takes the digits by position. The separators
    // are not looked at, so "2024-05-17" is read as well. Parts that are not numbers, or a day
    // that does not exist, leave the date unset.
    if (stamp.size() == 10) {
        const auto y = platform::ParseInt32(std::string_view(stamp).substr(0, 4));
        const auto m = platform::ParseInt32(std::string_view(stamp).substr(5, 2));
        const auto d = platform::ParseInt32(std::string_view(stamp).substr(8, 2));
        if (y && m && d) date = platform::TryEncodeDate(*y, *m, *d);
    }
    std::optional<TDateTime> time;
    const TTiffLongWordFraction h = GPSTimeStampHour(), n = GPSTimeStampMinute(), s = GPSTimeStampSecond();
    if (!h.MissingOrInvalid() && !n.MissingOrInvalid() && !s.MissingOrInvalid()) {
        // Fractions of a unit are cut off, so 59.9 seconds count as 59. If a part is outside its
        // range, the whole time is dropped, not just that part.
        const auto hh = platform::Trunc(h.Quotient()), nn = platform::Trunc(n.Quotient()),
                   ss = platform::Trunc(s.Quotient());
        if (hh >= 0 && hh < 24 && nn >= 0 && nn < 60 && ss >= 0 && ss < 60)
            time = platform::TryEncodeTime(static_cast<int>(hh), static_cast<int>(nn), static_cast<int>(ss));
    }
    // Date and time can be missing independently. A date alone is returned without a time of day;
    // a time alone borrows its day from DateTime or, failing that, from DateTimeOriginal, and
    // without either there is no result.
    if (!time) return date ? TDateTimeTagValue(*date) : TDateTimeTagValue();
    if (!date) {
        TDateTimeTagValue day = DateTime();
        if (day.MissingOrInvalid()) day = DateTimeOriginal();
        if (day.MissingOrInvalid()) return TDateTimeTagValue();
        date = std::trunc(day.Value());
    }
    // In a TDateTime the fraction is the time of day and counts away from zero even for days
    // before the epoch. Day -2 at 06:00 is -2.25, so the time has to be subtracted there; adding
    // it would give -1.75, which is 18:00 on day -1.
    return TDateTimeTagValue(*date >= 0 ? *date + *time : *date - *time);
}

TTiffOrientation TCustomExifData::ReadOrientation(const TExifSection& section) const {
    uint16_t v;
    if (!section.TryGetWordValue(274, 0, v)) return TTiffOrientation::toUndefined;
    if (v > 8 && fEnsureEnumsInRange) return TTiffOrientation::toUndefined;
    return static_cast<TTiffOrientation>(v);
}

TWindowsStarRating TCustomExifData::UserRating() const {
    uint16_t v;
    // The packet is asked only when the tag is missing. A tag that is present but out of range
    // gives "undefined" and does not fall back to the packet.
    if (!General().TryGetWordValue(18246, 0, v)) {
        // the packet is parsed on first use; the lookup adds nothing to it
        auto& packet = const_cast<TXMPPacket&>(fXMPPacket);
        TXMPSchema* schema;
        TXMPProperty* rating;
        if (!packet.FindSchema(TXMPNamespace::xsXMPBasic, schema) || !schema->FindProperty("Rating", rating))
            return TWindowsStarRating::urUndefined;
        // The default of -1 makes an unreadable rating fall under the same test as a negative one,
        // and both count as undefined.
        const int stars = rating->ReadValue(-1);
        if (stars < 0 || (stars > 5 && fEnsureEnumsInRange)) return TWindowsStarRating::urUndefined;
        return static_cast<TWindowsStarRating>(stars);
    }
    if (v > 5 && fEnsureEnumsInRange) return TWindowsStarRating::urUndefined;
    return static_cast<TWindowsStarRating>(v);
}

std::string TCustomExifData::Author() const {
    // The Windows tag is preferred and the plain text tag is only a fallback, so a setter must not
    // leave an outdated Windows tag beside a new plain one.
    std::string result = General().GetWindowsStringValue(40093);
    if (result.empty()) result = General().GetStringValue(315);
    return result;
}

std::string TCustomExifData::Comments() const {
    std::string result = General().GetWindowsStringValue(40092);
    if (!result.empty()) return result;
    // The fallback tag starts with an eight-byte character code followed by the text. Values of
    // nine bytes or fewer are rejected before the code is compared, which also keeps the
    // comparison within the data. An unknown code gives an empty text.
    const TExifTag* tag = Details().Find(37510);
    if (!tag || (tag->DataType() != TTiffDataType::tdByte && tag->DataType() != TTiffDataType::tdUndefined) ||
        tag->ElementCount() <= 9)
        return {};
    const auto& bytes = tag->Bytes();
    const uint8_t* text = bytes.data() + 8;
    size_t length = bytes.size() - 8;
    if (std::memcmp(bytes.data(), "UNICODE\0", 8) == 0) {
        // UTF-16 in the byte order of the Exif block it was stored in; trailing blanks, control
        // characters and zeros are dropped a whole character at a time, so that a little-endian
        // text does not lose its last character with the high byte of that character.
        length &= ~size_t{1};
        // Reads one 16-bit unit in the block's byte order. A little-endian 'A' is stored as 41 00
        // and read as 65, so it stays, while a trailing space is 32 and falls under the limit of
        // 33.
        auto unitAt = [&](size_t i) {
            return fEndianness == TEndianness::BigEndian ? (text[i] << 8 | text[i + 1]) : (text[i + 1] << 8 | text[i]);
        };
        while (length >= 2 && unitAt(length - 2) < 33) length -= 2;
        return Utf16BytesToUtf8(text, length, fEndianness);
    }
    if (std::memcmp(bytes.data(), "ASCII\0\0\0", 8) == 0) {
        while (length > 0 && text[length - 1] < 33) --length;
        return platform::ForeignTextToUtf8(std::string_view(reinterpret_cast<const char*>(text), length));
    }
    return {};
}

TWordTagValue TCustomExifData::FocalLengthIn35mmFilm() const {
    uint16_t stored;
    // A stored value is returned as it is. Otherwise the result is calculated from the real focal
    // length and the sensor size, and only if every input is present.
    if (Details().TryGetWordValue(41989, 0, stored)) return TWordTagValue(stored);
    const TTiffLongWordFraction f = FocalLength();
    const TLongWordTagValue w = ExifImageWidth(), h = ExifImageHeight();
    const TTiffLongWordFraction rx = fFocalPlaneResolution.X(), ry = fFocalPlaneResolution.Y();
    // Zero values are turned away together with missing ones: a zero resolution or size would end
    // in a division by zero further down.
    if (f.MissingOrInvalid() || f.Numerator == 0 || w.MissingOrInvalid() || w.Value() == 0 ||
        h.MissingOrInvalid() || h.Value() == 0 || rx.MissingOrInvalid() || rx.Numerator == 0 ||
        ry.MissingOrInvalid() || ry.Numerator == 0)
        return {};
    long double factor;
    // The factor is the number of millimetres in the resolution unit: 25.4 for an inch and 10 for
    // a centimetre. Without a known unit the sensor size cannot be calculated.
    switch (fFocalPlaneResolution.Units()) {
    case 2: factor = 25.4L; break;
    case 3: factor = 10.0L; break;
    default: return {};
    }
    // Pixels divided by pixels per unit give the sensor's sides in millimetres. 6000 by 4000
    // pixels at 2500 per centimetre are 24 by 16 mm. The focal length is then scaled by the ratio
    // of the diagonals, where 1872 is 36² + 24²: 35 mm gives 52.5 and is stored as 52.
    const long double sw = w.Value() * factor / rx.Quotient();
    const long double sh = h.Value() * factor / ry.Quotient();
    const long double result = f.Quotient() * std::sqrt(1872.0L) / std::sqrt(sw * sw + sh * sh);
    // Written as a negated comparison so that a result that is not a number is rejected too.
    // Values above 65535 would not fit the 16-bit return type.
    if (!(result >= 0) || result > 65535) return {};
    return TWordTagValue(static_cast<uint16_t>(platform::Trunc(result)));
}

TSmallPoint TCustomExifData::SubjectLocation() const {
    const TExifTag* tag = Details().Find(41492);
    // Both coordinates are needed, so a tag with fewer than two elements counts as missing. The
    // point (-1, -1) stands for "none", and SetSubjectLocation removes the tag for the same point.
    if (!tag || (tag->DataType() != TTiffDataType::tdWord && tag->DataType() != TTiffDataType::tdSmallInt) ||
        tag->ElementCount() < 2)
        return {-1, -1};
    return {static_cast<int16_t>(tag->ReadWord(0, 0)), static_cast<int16_t>(tag->ReadWord(1, 0))};
}

double TCustomExifData::ShutterSpeedInMSecs() const {
    const TTiffLongIntFraction v = ShutterSpeedValue();
    // The stored number is a power of two: the exposure lasts 2 to the power of -v seconds. A
    // value of 7 gives 1000 / 128, or 7.8125 ms. A zero denominator is answered with 0 instead of
    // being divided by.
    if (v.Denominator == 0) return 0;
    return 1000.0 / std::pow(2.0, static_cast<double>(v.Numerator) / v.Denominator);
}

// ---------------------------------------------------------------------------------------------------
// Setters

void TCustomExifData::SetPixelSize(TTiffTagID id, const char* xmpName, TLongWordTagValue value) {
    TExifSection& details = Details();
    if (value.MissingOrInvalid()) {
        details.Remove(id);
        fXMPPacket.RemoveProperty(TXMPNamespace::xsExif, xmpName);
        return;
    }
    fXMPPacket.UpdateProperty(TXMPNamespace::xsExif, xmpName, static_cast<int>(value.Value()));
    TExifTag* tag = details.Find(id);
    // A single 16-bit tag stays 16-bit as long as the number fits, so 4000 is written into it
    // unchanged in type. 70000 does not fit, and the tag is first turned into one 32-bit element.
    if (tag && value.Value() <= 0xFFFF && tag->DataType() == TTiffDataType::tdWord && tag->ElementCount() == 1) {
        details.SetWordValue(id, 0, static_cast<uint16_t>(value.Value()));
        return;
    }
    if (tag && (tag->DataType() != TTiffDataType::tdLongWord || tag->ElementCount() != 1))
        tag->UpdateData(TTiffDataType::tdLongWord, 1, nullptr);
    details.SetLongWordValue(id, 0, value.Value());
}

void TCustomExifData::SetDateTimeTags(TExifSection& section, TTiffTagID mainID, TTiffTagID subSecsID,
                                      TXMPNamespace schema, const char* xmpName, TDateTimeTagValue value) {
    section.SetDateTimeValue(mainID, subSecsID, value);
    fXMPPacket.UpdateDateTimeProperty(schema, xmpName, value, false);
}

void TCustomExifData::SetDateTime(TDateTimeTagValue value) {
    SetDateTimeTags(General(), 306, 37520, TXMPNamespace::xsTIFF, "DateTime", value);
}

void TCustomExifData::SetDateTimeOriginal(TDateTimeTagValue value) {
    SetDateTimeTags(Details(), 36867, 37521, TXMPNamespace::xsExif, "DateTimeOriginal", value);
}

void TCustomExifData::SetDateTimeDigitized(TDateTimeTagValue value) {
    SetDateTimeTags(Details(), 36868, 37522, TXMPNamespace::xsExif, "DateTimeDigitized", value);
}

void TCustomExifData::SetImageDescription(const std::string& value) {
    // dc:description also carries Subject: an emptied description leaves it alone then
    if (!value.empty() || fXMPPacket.UpdatePolicy() == TXMPWritePolicy::xwRemove ||
        !General().TagExists(40095, TTiffDataTypes::All()))
        fXMPPacket.UpdateProperty(TXMPNamespace::xsDublinCore, "description", value, TXMPPropertyKind::xpAltArray);
    General().SetStringValue(270, value);
}

void TCustomExifData::SetGeneralString(TTiffTagID id, const char* tiffName, const std::string& value) {
    General().SetStringValue(id, value);
    fXMPPacket.UpdateProperty(TXMPNamespace::xsTIFF, tiffName, value);
}

void TCustomExifData::SetSoftware(const std::string& value) {
    fXMPPacket.UpdateProperty(TXMPNamespace::xsXMPBasic, "creatortool", value);
    SetGeneralString(305, "Software", value);
}

void TCustomExifData::SetCopyright(const std::string& value) {
    General().SetStringValue(33432, value);
    fXMPPacket.UpdateProperty(TXMPNamespace::xsDublinCore, "rights", value, TXMPPropertyKind::xpAltArray);
}

void TCustomExifData::SetSubject(const std::string& value) {
    General().SetWindowsStringValue(40095, value);
    fXMPPacket.UpdateProperty(TXMPNamespace::xsDublinCore, "description", value, TXMPPropertyKind::xpAltArray);
}

void TCustomExifData::SetDetailsString(TTiffTagID id, const char* exifName, const std::string& value) {
    Details().SetStringValue(id, value);
    // A null `exifName` marks a value that is not repeated in the packet; the tag is written
    // regardless. SetDetailsFraction and SetGPSString follow the same rule, while
    // SetDetailsSignedFraction passes its name on untested.
    if (exifName) fXMPPacket.UpdateProperty(TXMPNamespace::xsExif, exifName, value);
}

void TCustomExifData::SetDetailsFraction(TTiffTagID id, const char* exifName, TTiffLongWordFraction value) {
    if (value.MissingOrInvalid())
        Details().Remove(id);
    else
        Details().SetFractionValue(id, 0, value);
    if (exifName) fXMPPacket.UpdateProperty(TXMPNamespace::xsExif, exifName, value.AsString());
}

void TCustomExifData::SetDetailsSignedFraction(TTiffTagID id, const char* exifName, TTiffLongIntFraction value) {
    if (value.MissingOrInvalid())
        Details().Remove(id);
    else
        Details().SetSignedFractionValue(id, 0, value);
    fXMPPacket.UpdateProperty(TXMPNamespace::xsExif, exifName, value.AsString());
}

void TCustomExifData::SetDetailsEnum(TTiffTagID id, const char* exifName, int32_t value) {
    // Negative numbers mean "none", which matches the -1 that DetailsEnum returns, so writing back
    // what was read keeps a missing tag missing. Larger numbers than 65535 remove it as well,
    // since the cast would store a different value.
    if (value < 0 || value > 0xFFFF) {
        Details().Remove(id);
        fXMPPacket.RemoveProperty(TXMPNamespace::xsExif, exifName);
        return;
    }
    Details().SetWordValue(id, 0, static_cast<uint16_t>(value));
    fXMPPacket.UpdateProperty(TXMPNamespace::xsExif, exifName, static_cast<int>(value));
}

void TCustomExifData::SetGPSDifferential(int32_t value) {
    if (value < 0 || value > 0xFFFF) {
        GPS().Remove(30);
        fXMPPacket.RemoveProperty(TXMPNamespace::xsExif, "GPSDifferential");
        return;
    }
    GPS().SetWordValue(30, 0, static_cast<uint16_t>(value));
    fXMPPacket.UpdateProperty(TXMPNamespace::xsExif, "GPSDifferential", static_cast<int>(value));
}

void TCustomExifData::SetDetailsByte(TTiffTagID id, const char* exifName, int value) {
    // Zero means that there is no value, so it removes the tag and the property. A value for which
    // 0 is a real setting cannot use this method, which is why SetGPSAltitudeRef writes its byte
    // itself.
    if (value == 0) {
        Details().Remove(id);
        fXMPPacket.RemoveProperty(TXMPNamespace::xsExif, exifName);
        return;
    }
    TExifTag* tag = Details().SetByteValue(id, 0, static_cast<uint8_t>(value));
    // The byte may have been stored in a tag of another type. These tags are kept as one element
    // of undefined type, so the tag is converted with its value.
    if (tag->DataType() != TTiffDataType::tdUndefined) {
        const uint8_t byte = static_cast<uint8_t>(value);
        tag->UpdateData(TTiffDataType::tdUndefined, 1, &byte);
    }
    fXMPPacket.UpdateProperty(TXMPNamespace::xsExif, exifName, value);
}

void TCustomExifData::SetFileSource(TExifFileSource value) {
    SetDetailsByte(41728, "FileSource", static_cast<int>(value));
}

void TCustomExifData::SetSceneType(TExifSceneType value) { SetDetailsByte(41729, "SceneType", static_cast<int>(value)); }

void TCustomExifData::SetGPSAltitudeRef(TGPSAltitudeRef value) {
    if (value == TGPSAltitudeRef::alTagMissing) {
        GPS().Remove(5);
        fXMPPacket.RemoveProperty(TXMPNamespace::xsExif, "GPSAltitudeRef");
        return;
    }
    const int stored = value == TGPSAltitudeRef::alBelowSeaLevel ? 1 : 0;
    GPS().SetByteValue(5, 0, static_cast<uint8_t>(stored));
    fXMPPacket.UpdateProperty(TXMPNamespace::xsExif, "GPSAltitudeRef", stored);
}

void TCustomExifData::SetAllDateTimeValues(TDateTimeTagValue value) {
    // Groups the three setters so that listeners get one change event instead of several.
    BeginUpdate();
    try {
        SetDateTime(value);
        SetDateTimeOriginal(value);
        SetDateTimeDigitized(value);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TCustomExifData::SetThumbnailOrientation(TTiffOrientation value) {
    TExifSection& thumbnail = SectionNoMakerNote(TExifSectionKind::esThumbnail);
    if (value == TTiffOrientation::toUndefined)
        thumbnail.Remove(274);
    else
        thumbnail.SetWordValue(274, 0, static_cast<uint16_t>(value));
}

void TCustomExifData::SetAuthor(const std::string& value) {
    fXMPPacket.UpdateProperty(TXMPNamespace::xsDublinCore, "creator", value, TXMPPropertyKind::xpSeqArray);
    fXMPPacket.UpdateProperty(TXMPNamespace::xsTIFF, "Artist", value);
    if (value.empty()) {
        General().Remove(std::vector<TTiffTagID>{315, 40093});
        return;
    }
    // The plain tag is ASCII, so a text with other characters goes only to the Windows tag. The
    // plain one is removed, since it could only keep the previous name.
    const bool ascii = std::all_of(value.begin(), value.end(), [](char c) { return static_cast<unsigned char>(c) < 128; });
    if (!ascii) {
        General().Remove(315);
        General().SetWindowsStringValue(40093, value);
        return;
    }
    if (TExifTag* artist = General().Find(315)) {
        // the text with its terminating zero, so that a reader keeps its last character
        artist->UpdateData(TTiffDataType::tdAscii, static_cast<int32_t>(value.size() + 1), nullptr);
        // The tag has just been sized to the text plus its zero byte, and the buffer must have
        // exactly that length: "Ann" takes four bytes.
        std::vector<uint8_t> bytes(value.begin(), value.end());
        bytes.push_back(0);
        artist->UpdateData(bytes.data());
        // Author reads the Windows tag first, so an existing one must be given the new name too or
        // the old one would still be returned.
        if (General().Find(40093)) General().SetWindowsStringValue(40093, value);
        return;
    }
    General().SetWindowsStringValue(40093, value);
}

void TCustomExifData::SetFocalLengthIn35mmFilm(TWordTagValue value) {
    if (value.MissingOrInvalid()) {
        Details().Remove(41989);
        fXMPPacket.RemoveProperty(TXMPNamespace::xsExif, "FocalLengthIn35mmFilm");
        return;
    }
    Details().SetWordValue(41989, 0, value.Value());
    fXMPPacket.UpdateProperty(TXMPNamespace::xsExif, "FocalLengthIn35mmFilm", static_cast<int>(value.Value()));
}

void TCustomExifData::SetSubjectLocation(TSmallPoint value) {
    if (value == TSmallPoint{-1, -1}) {
        Details().Remove(41492);
        fXMPPacket.RemoveProperty(TXMPNamespace::xsExif, "SubjectLocation");
        return;
    }
    TExifTag* tag = Details().Find(41492);
    // The casts keep the bits of a negative coordinate: -5 is stored as 65531, and SubjectLocation
    // casts it back to -5.
    const uint16_t words[2] = {static_cast<uint16_t>(value.x), static_cast<uint16_t>(value.y)};
    // Only brings the tag into being; its contents are replaced by both words right after.
    if (!tag) tag = Details().SetWordValue(41492, 1, 0);
    tag->UpdateData(TTiffDataType::tdWord, 2, words);
    fXMPPacket.UpdateSeqProperty(TXMPNamespace::xsExif, "SubjectLocation",
                                 {std::to_string(value.x), std::to_string(value.y)});
}

void TCustomExifData::SetOffsetSchema(TLongIntTagValue value) {
    if (value.MissingOrInvalid()) {
        Details().Remove(59933);
        return;
    }
    TExifTag* tag = Details().Find(59933);
    const int32_t v = value.Value();
    // A missing tag is first created as an unsigned value of the same size, and the next call
    // gives it the signed type and the real number.
    if (!tag) tag = Details().SetLongWordValue(59933, 0, 0);
    tag->UpdateData(TTiffDataType::tdLongInt, 1, &v);
}

void TCustomExifData::SetGPSFraction(TTiffTagID id, const char* exifName, TTiffLongWordFraction value) {
    if (value.MissingOrInvalid())
        GPS().Remove(id);
    else
        GPS().SetFractionValue(id, 0, value);
    fXMPPacket.UpdateProperty(TXMPNamespace::xsExif, exifName, value.AsString());
}

void TCustomExifData::SetGPSString(TTiffTagID id, const char* exifName, const std::string& value) {
    GPS().SetStringValue(id, value);
    if (exifName) fXMPPacket.UpdateProperty(TXMPNamespace::xsExif, exifName, value);
}

void TCustomExifData::SetGPSLetter(TTiffTagID id, const char* exifName, const char* letters, int ordinal) {
    // `ordinal` is the position in `letters`, where position 0 is a placeholder for "none". With
    // "?KMN", 2 gives "M", while 0, a negative number or 4 gives an empty text.
    const std::string text = ordinal > 0 && ordinal < static_cast<int>(std::strlen(letters))
                                 ? std::string(1, letters[ordinal])
                                 : std::string();
    SetGPSString(id, exifName, text);
}

void TCustomExifData::SetGPSTimeStampPart(int index, TTiffLongWordFraction value) {
    GPS().SetFractionValue(7, index, value);
    // The packet keeps the time stamp as one property, so changing a single part makes it outdated
    // and it is removed. During an update it stays; SetGPSDateTimeUTC relies on this and writes
    // the complete property after its three parts.
    if (!Updating()) fXMPPacket.RemoveProperty(TXMPNamespace::xsExif, "GPSTimeStamp");
}

void TCustomExifData::SetGPSDateTimeUTC(TDateTimeTagValue value) {
    BeginUpdate();
    try {
        if (value.MissingOrInvalid()) {
            GPS().Remove(std::vector<TTiffTagID>{29, 7});
            fXMPPacket.RemoveProperty(TXMPNamespace::xsExif, "GPSTimeStamp");
        } else {
            const platform::DateParts d = platform::DecodeDate(value);
            const platform::TimeParts t = platform::DecodeTime(value);
            char stamp[16];
            // Zero-padded to the ten-character form that GPSDateTimeUTC takes apart by position,
            // such as "2024:05:07".
            std::snprintf(stamp, sizeof stamp, "%.4d:%.2d:%.2d", d.year, d.month, d.day);
            SetGPSDateStamp(stamp);
            SetGPSTimeStampHour(TTiffLongWordFraction(static_cast<uint32_t>(t.hour), 1));
            SetGPSTimeStampMinute(TTiffLongWordFraction(static_cast<uint32_t>(t.minute), 1));
            SetGPSTimeStampSecond(TTiffLongWordFraction(static_cast<uint32_t>(t.second), 1));
            fXMPPacket.UpdateProperty(TXMPNamespace::xsExif, "GPSTimeStamp", DateTimeToXMPString(value, false));
        }
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

// Reads each property and sets it again, which carries the tags' values into the packet and drops
// those that the getters reject. Anything a getter takes from elsewhere becomes a stored tag, for
// instance a rating found only in the packet. All of it raises one change event.
void TCustomExifData::Rewrite() {
    BeginUpdate();
    try {
        SetCameraMake(CameraMake());
        SetCameraModel(CameraModel());
        SetCopyright(Copyright());
        SetDateTime(DateTime());
        SetImageDescription(ImageDescription());
        SetOrientation(Orientation());
        fResolution.Assign(&fResolution);
        SetSoftware(Software());
        SetAuthor(Author());
        SetComments(Comments());
        SetKeywords(GetKeywords());
        SetSubject(Subject());
        SetTitle(Title());
        SetUserRating(UserRating());
        SetApertureValue(ApertureValue());
        SetBrightnessValue(BrightnessValue());
        SetColorSpace(ColorSpace());
        SetContrast(Contrast());
        SetCompressedBitsPerPixel(CompressedBitsPerPixel());
        SetDateTimeOriginal(DateTimeOriginal());
        SetDateTimeDigitized(DateTimeDigitized());
        SetDigitalZoomRatio(DigitalZoomRatio());
        fExifVersion.Assign(&fExifVersion);
        SetExifImageWidth(ExifImageWidth());
        SetExifImageHeight(ExifImageHeight());
        SetExposureBiasValue(ExposureBiasValue());
        SetExposureIndex(ExposureIndex());
        SetExposureMode(ExposureMode());
        SetExposureProgram(ExposureProgram());
        SetExposureTime(ExposureTime());
        SetFileSource(FileSource());
        fFlash.Assign(&fFlash);
        fFlashPixVersion.Assign(&fFlashPixVersion);
        SetFNumber(FNumber());
        SetFocalLength(FocalLength());
        // The getter may have calculated this number from the sensor size; after this call it is
        // stored as a tag and no longer follows its inputs.
        SetFocalLengthIn35mmFilm(FocalLengthIn35mmFilm());
        fFocalPlaneResolution.Assign(&fFocalPlaneResolution);
        SetGainControl(GainControl());
        SetImageUniqueID(ImageUniqueID());
        SetLightSource(LightSource());
        SetMaxApertureValue(MaxApertureValue());
        SetMeteringMode(MeteringMode());
        SetRelatedSoundFile(RelatedSoundFile());
        SetCustomRendered(CustomRendered());
        SetSaturation(Saturation());
        SetSceneCaptureType(SceneCaptureType());
        SetSceneType(SceneType());
        SetSensingMethod(SensingMethod());
        SetSharpness(Sharpness());
        SetShutterSpeedValue(ShutterSpeedValue());
        SetSpectralSensitivity(SpectralSensitivity());
        SetSubjectDistance(SubjectDistance());
        SetSubjectDistanceRange(SubjectDistanceRange());
        SetSubjectLocation(SubjectLocation());
        fGPSVersion.Assign(&fGPSVersion);
        fGPSLatitude.Assign(&fGPSLatitude);
        fGPSLongitude.Assign(&fGPSLongitude);
        SetGPSAltitudeRef(GPSAltitudeRef());
        SetGPSAltitude(GPSAltitude());
        SetGPSSatellites(GPSSatellites());
        SetGPSStatus(GPSStatus());
        SetGPSMeasureMode(GPSMeasureMode());
        SetGPSDOP(GPSDOP());
        SetGPSSpeedRef(GPSSpeedRef());
        SetGPSSpeed(GPSSpeed());
        SetGPSTrackRef(GPSTrackRef());
        SetGPSTrack(GPSTrack());
        SetGPSImgDirectionRef(GPSImgDirectionRef());
        SetGPSImgDirection(GPSImgDirection());
        SetGPSMapDatum(GPSMapDatum());
        fGPSDestLatitude.Assign(&fGPSDestLatitude);
        fGPSDestLongitude.Assign(&fGPSDestLongitude);
        SetGPSDestBearingRef(GPSDestBearingRef());
        SetGPSDestBearing(GPSDestBearing());
        SetGPSDestDistanceRef(GPSDestDistanceRef());
        SetGPSDestDistance(GPSDestDistance());
        SetGPSDifferential(GPSDifferential());
        // Writes whole seconds, so a stored 59.5 becomes 59. A day borrowed from DateTime is
        // written out as the GPS date.
        SetGPSDateTimeUTC(GPSDateTimeUTC());
        SetThumbnailOrientation(ThumbnailOrientation());
        fThumbnailResolution.Assign(&fThumbnailResolution);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TCustomExifData::SetTitle(const std::string& value) {
    fXMPPacket.UpdateProperty(TXMPNamespace::xsDublinCore, "title", value, TXMPPropertyKind::xpAltArray);
    General().SetWindowsStringValue(40091, value);
}

void TCustomExifData::SetOrientation(TTiffOrientation value) {
    if (value == TTiffOrientation::toUndefined)
        General().Remove(274);
    else
        General().SetWordValue(274, 0, static_cast<uint16_t>(value));
    fXMPPacket.UpdateProperty(TXMPNamespace::xsTIFF, "Orientation",
                              value == TTiffOrientation::toUndefined ? std::string()
                                                                     : std::to_string(static_cast<int>(value)));
}

void TCustomExifData::SetUserRating(TWindowsStarRating value) {
    static const char* const kPercent[] = {"", "1", "25", "50", "75", "99"};
    // UserRating can return more than 5 when range checking is off, so the number is tested before
    // it is used as an index into the table.
    const int stars = static_cast<int>(value);
    if (value == TWindowsStarRating::urUndefined)
        General().Remove(18246);
    else
        General().SetWordValue(18246, 0, static_cast<uint16_t>(stars));
    // This property holds a percentage, not stars: 3 stars are written as "50" and 5 as "99". The
    // other rating property takes the star count itself.
    fXMPPacket.UpdateProperty(TXMPNamespace::xsMicrosoftPhoto, "Rating", stars <= 5 ? kPercent[stars] : "");
    fXMPPacket.UpdateProperty(TXMPNamespace::xsXMPBasic, "Rating", stars == 0 ? std::string() : std::to_string(stars));
}

void TCustomExifData::SetComments(const std::string& value) {
    fXMPPacket.UpdateProperty(TXMPNamespace::xsExif, "UserComment", value, TXMPPropertyKind::xpAltArray);
    BeginUpdate();
    try {
        if (value.empty()) {
            General().Remove(40092);
            Details().Remove(37510);
        } else {
            General().SetWindowsStringValue(40092, value);
            // The second tag is only kept up to date where it exists and is not created. Comments
            // reads the Windows tag first and needs this one only as a fallback.
            if (TExifTag* tag = Details().Find(37510)) {
                const std::u16string text = platform::Utf8ToUtf16(value);
                // Two bytes for each UTF-16 unit plus the eight-byte character code: "Hi" needs
                // 12. A character outside the basic plane takes two units.
                const auto n = static_cast<int32_t>(2 * text.size() + 8);
                // A section that cannot be extended has no room for a longer value, so the tag is
                // emptied there instead of keeping the previous comment beside the new one.
                if (tag->OriginalDataSize() < n && !Details().IsExtendable()) {
                    tag->SetElementCount(0);
                } else {
                    std::vector<uint8_t> bytes(static_cast<size_t>(n));
                    std::memcpy(bytes.data(), "UNICODE\0", 8);
                    for (size_t i = 0; i < text.size(); ++i) {
                        // in the block's byte order, as the reader expects
                        const uint16_t c = text[i];
                        const bool big = fEndianness == TEndianness::BigEndian;
                        // High byte first for big-endian and low byte first otherwise: 'A' becomes
                        // 00 41 or 41 00. Comments decodes with the same fEndianness.
                        bytes[8 + 2 * i] = static_cast<uint8_t>(big ? c >> 8 : c);
                        bytes[9 + 2 * i] = static_cast<uint8_t>(big ? c : c >> 8);
                    }
                    tag->UpdateData(TTiffDataType::tdUndefined, n, nullptr);  // the type Exif gives UserComment
                    tag->UpdateData(bytes.data());
                }
            }
        }
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

} // namespace metadata
