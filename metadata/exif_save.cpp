// Writing the Exif data back: the Exif block, and the JPEG, PSD and TIFF write-back paths.
#include "metadata/adobeblocks.h"
#include "metadata/exif_data.h"
#include "metadata/jpegsegments.h"
#include "metadata/tiffrewriter.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace metadata {

namespace {

constexpr int64_t kMaxThumbnailSize = 61440;

struct TSectionLayout {
    int64_t Offset = 0;
    int64_t DirSize = 0;
    int64_t DataSize = 0;
    int64_t End() const { return Offset + DirSize + DataSize; }
};

int LayoutSlot(TExifSectionKind kind) { return static_cast<int>(kind) - 1; }

// Out-of-line values start on even offsets, as TIFF asks: an odd-sized value is followed by a zero.
int64_t Padded(int64_t size) { return size + (size & 1); }

TTiffTagID PointerTagID(TExifSectionKind kind) {
    switch (kind) {
    case TExifSectionKind::esDetails: return 34665;
    case TExifSectionKind::esGPS: return 34853;
    case TExifSectionKind::esInterop: return 40965;
    case TExifSectionKind::esThumbnail: return 513;
    default: return 0;
    }
}

// An entry that was read damaged (a type no reader knows, a value outside the data) and has been given
// no value since: written, it would be an entry of no use to any reader.
bool HoldsNothing(const TExifTag& tag) { return !tag.WellFormed() && tag.ElementCount() == 0; }

int64_t WrittenCount(TExifSection& section) {
    int64_t count = 0;
    for (int i = 0; i < section.Count(); ++i) count += HoldsNothing(*section[i]) ? 0 : 1;
    return count;
}

// The Exif data as a block for UpdateJPEGMetadata and the resource writer.
class TExifBlockSource : public IStreamPersistEx {
public:
    explicit TExifBlockSource(TExifData& data) : fData(data) {}
    void LoadFromStream(platform::TStream& stream) override { fData.LoadFromStream(stream); }
    void SaveToStream(platform::TStream& stream) override { fData.SaveToStream(stream); }
    bool Empty() override { return fData.Empty(); }

private:
    TExifData& fData;
};

// A block whose saved form was made beforehand (so its size could be checked).
class TBytesSource : public IStreamPersistEx {
public:
    explicit TBytesSource(platform::TMemoryStream& bytes) : fBytes(bytes) {}
    void LoadFromStream(platform::TStream&) override {}
    void SaveToStream(platform::TStream& stream) override {
        if (fBytes.GetSize() > 0) stream.WriteBuffer(fBytes.Memory(), fBytes.GetSize());
    }
    bool Empty() override { return fBytes.GetSize() == 0; }

private:
    platform::TMemoryStream& fBytes;
};

// The General tags a TIFF rewrite drops from the first directory and writes again from the section.
bool IsManagedByExifSave(TTiffTagID id, TTiffDataType type) { return IsExifManagedMainTag(id, type); }

// Rewriting a TIFF file with the Exif data: the first directory takes the General section's tags
// (those the section manages are dropped from the source and written back from memory) and the
// Exif and GPS sub-directories; the Exif sub-directory takes the Interop directory behind a fresh
// pointer. Later pages and nested directories are copied as they are.
class TExifTiffCallback : public ITiffRewriteCallback {
public:
    TExifTiffCallback(TCustomExifData& data, IStreamPersistEx* newIPTC, IStreamPersistEx* newXMP)
        : fData(data), fNewIPTC(newIPTC), fNewXMP(newXMP), fDetailsCallback(*this) {}

    void AddTagsToWrite(TTiffDirectoryRewriter& rewriter) override {
        if (!IsFirstTiffDirectory(rewriter.Source())) return;
        TExifSection& general = fData.SectionNoMakerNote(TExifSectionKind::esGeneral);
        for (int i = 0; i < general.Count(); ++i) {
            TExifTag& tag = *general[i];
            if (tag.ID() == 34665 || tag.ID() == 34853) continue;
            // A file that repeats an entry: the first one is the tag (Find answers it), and a
            // directory holds each tag once.
            if (i > 0 && general[i - 1]->ID() == tag.ID()) continue;
            if (tag.ID() == 33723 && fNewIPTC) continue;
            if (tag.ID() == 700 && fNewXMP) continue;
            rewriter.AddTag(tag);
        }
        if (fNewIPTC && !fNewIPTC->Empty()) rewriter.AddTag(33723, *fNewIPTC, MetadataBlockDataType(33723));
        if (fNewXMP && !fNewXMP->Empty()) rewriter.AddTag(700, *fNewXMP, MetadataBlockDataType(700));
        TExifSection& details = fData.SectionNoMakerNote(TExifSectionKind::esDetails);
        TExifSection& gps = fData.SectionNoMakerNote(TExifSectionKind::esGPS);
        if (details.Count() > 0) rewriter.AddSubDirectory(34665, details, &fDetailsCallback);
        if (gps.Count() > 0) rewriter.AddSubDirectory(34853, gps, nullptr);
    }

    void RewritingOldTag(ITiffDirectory& source, TTiffTagID tagID, TTiffDataType dataType, bool& rewrite) override {
        if (!IsFirstTiffDirectory(&source)) return;
        if (IsManagedByExifSave(tagID, dataType)) rewrite = false;
        if (tagID == 700 && fNewXMP) rewrite = false;
    }

private:
    class TDetailsCallback : public ITiffRewriteCallback {
    public:
        explicit TDetailsCallback(TExifTiffCallback& outer) : fOuter(outer) {}
        void AddTagsToWrite(TTiffDirectoryRewriter& rewriter) override {
            TExifSection& interop = fOuter.fData.SectionNoMakerNote(TExifSectionKind::esInterop);
            if (interop.Count() > 0) rewriter.AddSubDirectory(40965, interop, nullptr);
        }
        // The old Interop pointer leads into the old file's layout.
        void RewritingOldTag(ITiffDirectory&, TTiffTagID tagID, TTiffDataType, bool& rewrite) override {
            if (tagID == 40965) rewrite = false;
        }

    private:
        TExifTiffCallback& fOuter;
    };

    TCustomExifData& fData;
    IStreamPersistEx* fNewIPTC;
    IStreamPersistEx* fNewXMP;
    TDetailsCallback fDetailsCallback;
};

} // namespace

// ---------------------------------------------------------------------------------------------------
// The Exif block

void TExifData::SaveToStream(platform::TStream& stream) {
    const bool wasModified = Modified();
    if (fRemovePaddingTagsOnSave) RemovePaddingTags();
    std::array<TSectionLayout, kExifSectionCount> layout{};
    std::array<TExifTag*, kExifSectionCount> pointers{};

    auto prepare = [&](TExifSectionKind kind, std::initializer_list<TExifSectionKind> subKinds) {
        auto& section = static_cast<TExtendableExifSection&>(SectionNoMakerNote(kind));
        for (TExifSectionKind sub : subKinds) {
            if (layout[LayoutSlot(sub)].DirSize != 0 || sub == kind)
                pointers[LayoutSlot(sub)] = section.AddOrUpdate(PointerTagID(sub), TTiffDataType::tdLongWord, 1);
            else
                section.Remove(PointerTagID(sub));
        }
        if (kind != TExifSectionKind::esGeneral && WrittenCount(section) == 0) return;
        int64_t dataSize = 0;
        for (int i = 0; i < section.Count(); ++i)
            if (section[i]->DataSize() > 4) dataSize += Padded(section[i]->DataSize());
        layout[LayoutSlot(kind)].DataSize = dataSize;
        layout[LayoutSlot(kind)].DirSize = 12 * WrittenCount(section) + 6;
    };

    // The schema written as 0 for a note put back (below) stays as it was in memory: the note's bytes
    // still lie where it says, and a later save must move the note again.
    TExifTag* movedSchema = nullptr;
    uint32_t schemaValue = 0;
    auto restoreSchema = [&] {
        if (movedSchema) movedSchema->UpdateData(&schemaValue);
    };
    BeginUpdate();
    try {
        prepare(TExifSectionKind::esInterop, {});
        prepare(TExifSectionKind::esGPS, {});

        TExifSection& details = SectionNoMakerNote(TExifSectionKind::esDetails);
        TExifTag* makerNote = details.Find(37500);
        int64_t makerNotePos = 0, makerNoteSpan = 0;
        const std::vector<uint8_t>* bytesBehind = nullptr;
        if (makerNote && makerNote->OriginalDataOffset64() != 0 && makerNote->DataSize() > 4) {
            makerNotePos = makerNote->OriginalDataOffset64();
            TExifTag* schema = details.Find(59933);
            if (schema && schema->DataType() == TTiffDataType::tdLongInt && schema->ElementCount() == 1) {
                const auto shift = static_cast<int32_t>(schema->ReadLongWord(0, 0));
                // back where its offsets count from, never into the header
                if (makerNotePos - shift >= 8) {
                    makerNotePos -= shift;
                    movedSchema = schema;
                    schemaValue = schema->ReadLongWord(0, 0);
                    uint32_t zero = 0;
                    schema->UpdateData(&zero);
                }
            }
            makerNoteSpan = std::max(makerNote->OriginalDataSize(), makerNote->DataSize());
            // what its offsets reach behind it, while its size is as it was read
            if (makerNote->DataSize() == makerNote->OriginalDataSize())
                bytesBehind = &makerNote->BytesBehind();
            if (bytesBehind) makerNoteSpan += static_cast<int64_t>(bytesBehind->size());
        } else {
            makerNote = nullptr;
        }
        prepare(TExifSectionKind::esDetails, {TExifSectionKind::esInterop});
        if (makerNote) layout[LayoutSlot(TExifSectionKind::esDetails)].DataSize -= Padded(makerNote->DataSize());

        platform::TMemoryStream thumbnail;
        auto saveThumbnail = [&] {
            thumbnail.SetSize(0);
            thumbnail.SetPosition(0);
            fThumbnail->SaveToStream(thumbnail);
            thumbnail.SetPosition(0);
            thumbnail.SetSize(GetJPEGDataSize(thumbnail));
        };
        if (HasThumbnail()) {
            saveThumbnail();
            // The thumbnail shares the block's one JPEG segment: a large one is fitted into the
            // standard size (or, already that small, encoded again at the thumbnail quality). What
            // still does not fit is refused where the block is put into a segment.
            if (thumbnail.GetSize() > kMaxThumbnailSize) {
                uint16_t width, height;
                if (ThumbnailSize(width, height))
                    RedrawThumbnail(std::min<int32_t>(width, kStandardExifThumbnailWidth),
                                    std::min<int32_t>(height, kStandardExifThumbnailHeight));
                saveThumbnail();
            }
            auto& thumbSection = static_cast<TExtendableExifSection&>(SectionNoMakerNote(TExifSectionKind::esThumbnail));
            thumbSection.SetWordValue(259, 0, 6);
            thumbSection.SetLongWordValue(514, 0, static_cast<uint32_t>(thumbnail.GetSize()));
            prepare(TExifSectionKind::esThumbnail, {TExifSectionKind::esThumbnail});
            layout[LayoutSlot(TExifSectionKind::esThumbnail)].DataSize += thumbnail.GetSize();
        }
        prepare(TExifSectionKind::esGeneral, {TExifSectionKind::esDetails, TExifSectionKind::esGPS});

        int64_t offset = 8;
        for (int slot = 0; slot < kExifSectionCount; ++slot) {
            TSectionLayout& l = layout[slot];
            l.Offset = offset;
            if (makerNote && l.DirSize + l.DataSize > 0 && l.End() > makerNotePos &&
                l.Offset < makerNotePos + makerNoteSpan)
                l.Offset = Padded(makerNotePos + makerNoteSpan);  // values start on even offsets
            offset = l.End();
        }
        if (std::max(offset, makerNotePos + makerNoteSpan) > UINT32_MAX) throw EInvalidTiffData();
        for (TExifSectionKind kind : {TExifSectionKind::esDetails, TExifSectionKind::esInterop, TExifSectionKind::esGPS})
            if (pointers[LayoutSlot(kind)]) {
                const auto v = static_cast<uint32_t>(layout[LayoutSlot(kind)].Offset);
                pointers[LayoutSlot(kind)]->UpdateData(&v);
            }
        if (TExifTag* p = pointers[LayoutSlot(TExifSectionKind::esThumbnail)]) {
            const auto v = static_cast<uint32_t>(layout[LayoutSlot(TExifSectionKind::esThumbnail)].End() - thumbnail.GetSize());
            p->UpdateData(&v);
        }

        // Built in memory so that gaps (before a preserved maker note) are zeros.
        platform::TMemoryStream block;
        // General moves too when it would overlap a preserved maker note: the header follows it.
        WriteTiffHeader(block, fEndianness,
                        static_cast<uint32_t>(layout[LayoutSlot(TExifSectionKind::esGeneral)].Offset));
        const TSectionLayout& thumbLayout = layout[LayoutSlot(TExifSectionKind::esThumbnail)];
        for (int slot = 0; slot < LayoutSlot(TExifSectionKind::esMakerNote); ++slot) {
            const TSectionLayout& l = layout[slot];
            if (l.DirSize == 0) continue;
            TExifSection& section = *fSections[slot];
            block.SetPosition(l.Offset);
            WriteWord(block, static_cast<uint16_t>(WrittenCount(section)), fEndianness);
            int64_t valueOffset = l.Offset + l.DirSize;
            for (int i = 0; i < section.Count(); ++i) {
                TExifTag& tag = *section[i];
                if (HoldsNothing(tag)) continue;
                if (&tag == makerNote) {
                    tag.WriteHeader(block, fEndianness, static_cast<uint32_t>(makerNotePos));
                    continue;
                }
                tag.WriteHeader(block, fEndianness, static_cast<uint32_t>(valueOffset));
                if (tag.DataSize() > 4) valueOffset += Padded(tag.DataSize());
            }
            const bool general = slot == LayoutSlot(TExifSectionKind::esGeneral);
            WriteLongWord(block, general && thumbLayout.DirSize != 0 ? static_cast<uint32_t>(thumbLayout.Offset) : 0,
                          fEndianness);
            for (int i = 0; i < section.Count(); ++i)
                if (section[i] != makerNote && section[i]->DataSize() > 4) {
                    section[i]->WriteOffsettedData(block, fEndianness);
                    if (section[i]->DataSize() & 1) block.WriteBuffer("", 1);
                }
            if (slot == LayoutSlot(TExifSectionKind::esThumbnail) && thumbnail.GetSize() > 0)
                block.WriteBuffer(thumbnail.Memory(), thumbnail.GetSize());
        }
        if (makerNote) {
            block.SetPosition(makerNotePos);
            makerNote->WriteOffsettedData(block, fEndianness);
            if (bytesBehind && !bytesBehind->empty())
                block.WriteBuffer(bytesBehind->data(), static_cast<int64_t>(bytesBehind->size()));
        }
        restoreSchema();
        stream.WriteBuffer(block.Memory(), block.GetSize());
    } catch (...) {
        restoreSchema();
        fChangedWhileUpdating = false;
        EndUpdate();
        if (!wasModified) fModified = false;
        throw;
    }
    // The pointer tags are bookkeeping of the save, not a change of the data.
    fChangedWhileUpdating = false;
    EndUpdate();
    if (!wasModified) fModified = false;
}

// ---------------------------------------------------------------------------------------------------
// Write-back into graphics

void TExifData::DoSaveToJPEG(platform::TStream& inStream, platform::TStream& outStream) {
    uint16_t width, height;
    if ((Details().Find(40962) || Details().Find(40963)) && TryReadJPEGFrameSize(inStream, width, height)) {
        SetExifImageWidth(TLongWordTagValue(width));
        SetExifImageHeight(TLongWordTagValue(height));
    }
    // The block is made first: one that would not fit an APP1 segment must never reach the file.
    platform::TMemoryStream exifBlock;
    if (!Empty()) {
        SaveToStream(exifBlock);
        if (exifBlock.GetSize() + static_cast<int64_t>(kExifHeader.size()) > kMaxJPEGSegmentData)
            throw EVeskExifException("The Exif data is too large for a JPEG file");
    }
    TBytesSource exif(exifBlock);
    IStreamPersistEx* xmp = fXMPPacket.NeedsWriting() ? &fXMPPacket : nullptr;
    const int64_t outStart = outStream.GetPosition();
    const int64_t blockAt = UpdateJPEGMetadata(inStream, outStream, &exif, xmp);
    if (blockAt >= 0) {
        const int64_t end = outStream.GetPosition();
        outStream.SetPosition(outStart);
        MoveMakerNoteFilePositions(exifBlock, outStream, blockAt);
        outStream.SetPosition(end);
    }
}

// A value that pointed into the note follows the note to its place in the new file; one that pointed
// anywhere else in the file the data came from would point at whatever the new file holds there, and
// becomes 0 (none). The bytes in memory stay as they were loaded: they are changed only in the file.
void TExifData::MoveMakerNoteFilePositions(platform::TMemoryStream& block, platform::TStream& output,
                                           int64_t blockAt) {
    TExifTag* makerNote = Details().Find(37500);
    // Loaded from elsewhere, the note's values count from a place that is not known: they stay.
    if (!makerNote || makerNote->DataSize() <= 4 || fBlockPositionInJPEG < 0) return;
    TEndianness order;
    const std::vector<int64_t> places = MakerNoteFilePositionPlaces(FindMakerNoteType(*makerNote), *makerNote, order);
    if (places.empty()) return;
    // where the save put the note
    block.SetPosition(0);
    ITiffParserPtr parser = ParseTiff(block);
    TTiffParserEnumerator directories = parser->GetEnumerator();
    ITiffTagPtr tag;
    IFoundTiffDirectoryPtr details;
    if (!directories.MoveNext() || !directories.Current()->FindTag(34665, tag) ||
        !parser->ParseSubDirectory(*tag, details) || !details->FindTag(37500, tag))
        return;
    const int64_t newNote = blockAt + tag->OriginalDataOffset();
    const int64_t oldNote = fBlockPositionInJPEG + makerNote->OriginalDataOffset64();
    const int64_t start = output.GetPosition();
    for (const int64_t place : places) {
        uint32_t value;
        std::memcpy(&value, makerNote->Bytes().data() + place, 4);
        value = FromEndian(value, order);
        const int64_t inNote = static_cast<int64_t>(value) - oldNote;
        int64_t moved = inNote >= 0 && inNote < makerNote->DataSize() ? newNote + inNote : 0;
        if (moved > UINT32_MAX) moved = 0;
        if (moved == value) continue;
        output.SetPosition(start + newNote + place);
        WriteLongWord(output, static_cast<uint32_t>(moved), order);
    }
}

void TExifData::DoSaveToPSD(platform::TStream& inStream, platform::TStream& outStream) {
    const int64_t start = inStream.GetPosition();
    std::vector<IAdobeResBlockPtr> blocks;
    const bool newIPTC = !fEmbeddedIPTC.Empty();
    if (newIPTC) blocks.push_back(CreateAdobeBlock(kAdobeIPTCType, &fEmbeddedIPTC));
    // A packet that could not be parsed is empty but unchanged: the file's own block stays then.
    const bool newXMP = !fXMPPacket.Empty();
    const bool keepOldXMP = !newXMP && !fXMPPacket.NeedsWriting();
    if (newXMP) blocks.push_back(CreateAdobeBlock(kAdobeXMPType, &fXMPPacket));
    TPSDInfo info;
    IAdobeResBlockEnumeratorPtr old = ParsePSDHeader(inStream, info);
    while (old->MoveNext()) {
        IAdobeResBlockPtr block = old->Current();
        if (block->IsExifBlock(true) || (block->IsXMPBlock(true) && !keepOldXMP)) continue;
        // A reader applies every IPTC resource it meets: a stale one must not follow the new one.
        if (newIPTC && block->IsIPTCBlock(true)) continue;
        blocks.push_back(block);
    }
    BeginUpdate();
    try {
        General().Remove(std::vector<TTiffTagID>{700, 33723});
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
    if (!Empty()) {
        TExifBlockSource exif(*this);
        blocks.insert(blocks.begin(), CreateAdobeBlock(kAdobeExifType, &exif));
    }
    RewritePSDResources(inStream, outStream, start, info, blocks);
}

void TExifData::DoSaveToTIFF(platform::TStream& inStream, platform::TStream& outStream) {
    IStreamPersistEx* xmp = fXMPPacket.NeedsWriting() ? &fXMPPacket : nullptr;
    IStreamPersistEx* iptc = fEmbeddedIPTC.NeedsWriting() ? &fEmbeddedIPTC : nullptr;
    TExifTiffCallback callback(*this, iptc, xmp);
    RewriteTiff(inStream, outStream, &callback);
}

} // namespace metadata
