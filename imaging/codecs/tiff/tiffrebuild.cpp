// Rewriting a classic TIFF: removing pages, and replacing the Exif tags of a page. The kept pages are
// copied, directory by directory, into a new image of the file in memory, with every block and value
// they point to moved along and the offsets rewritten (the replaced tags and their sub-directories
// come from a second TIFF structure, the Exif block); the stream (or file) is written only once the
// new image is complete.
#include "imaging/codecs/tiff/tiffpages.h"
#include "imaging/codecs/tiff/tiffchain.h"
#include "imaging/container/iebits.h"

#include "imaging/io/metadata/ieexif.h"
#include "platform/rtl/atomicstream.h"
#include "platform/rtl/streams.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

namespace imaging {

namespace {

// TIFF field types and tags the copy treats specially.
constexpr uint16_t kShort = 3, kLong = 4, kIFD = 13;
constexpr uint16_t kStripOffsets = 273, kStripByteCounts = 279, kTileOffsets = 324, kTileByteCounts = 325;
constexpr uint16_t kSubIFDs = 330, kJpegIF = 513, kJpegIFLength = 514;
constexpr uint16_t kExifIFD = 34665, kGpsIFD = 34853, kInteropIFD = 40965;

// How deep sub-directories may nest (page, Exif, interoperability, and a SubIFD's own Exif).
constexpr int kMaxDepth = 4;

// Blocks of a real file do not overlap, so the rebuilt file is hardly larger than the old one. A file
// whose offsets make the copy grow far beyond that is not rewritten.
struct ETooLarge {};
int64_t OutputLimit(int64_t InputSize) { return 4 * InputSize + (int64_t{1} << 20); }

int64_t TypeSize(uint16_t Type) {
    switch (Type) {
        case 1: case 2: case 6: case 7: return 1;
        case 3: case 8: return 2;
        case 4: case 9: case 11: case 13: return 4;
        case 5: case 10: case 12: return 8;
        default: return 0;
    }
}

// One classic IFD entry as read.
struct TEntry {
    uint16_t Tag = 0, Type = 0;
    uint32_t Count = 0;
    uint8_t Value[4]{};  // the value field as stored (inline value or offset)
};

// The tags of IFD0 of an Exif block that replace those of one page, in the order they are taken.
constexpr uint16_t kExifPageTags[] = {271,   272,   306,   274,   282,   283,   296,   305,
                                      315,   318,   531,   319,   529,   532,   33432, 18246,
                                      40091, 40092, 40093, 40094, 40095, kExifIFD, kGpsIFD};

// Page Page takes the tags above from the Exif block Exif (a TIFF structure of the same byte order).
struct TExifReplacement {
    int32_t Page = -1;
    const std::vector<uint8_t>* Exif = nullptr;
};

class TPageCopier {
public:
    TPageCopier(const std::vector<uint8_t>& In, bool LittleEndian, const TExifReplacement& Replacement = {})
        : fLE(LittleEndian), fMain{&In, {}, {}, {}}, fExif{Replacement.Exif, {}, {}, {}}, fReplacement(Replacement) {
        fLimit = OutputLimit(static_cast<int64_t>(In.size()) +
                             (Replacement.Exif != nullptr ? static_cast<int64_t>(Replacement.Exif->size()) : 0));
    }

    // The new file: header, then the kept pages. Returns the number of pages kept, or -1 when the page
    // chain cannot be read whole (the pages beyond the damage would be lost).
    int32_t Build(const std::vector<int32_t>& Indexes, std::vector<uint8_t>& Out) {
        const std::vector<uint8_t>& in = *fMain.Bytes;
        std::vector<int64_t> pages;
        if (!ReadTIFFPageChain(in, fLE, pages)) return -1;
        fOut.assign(8, 0);
        std::copy_n(in.begin(), 4, fOut.begin());
        size_t link = 4;  // where the offset of the next kept page goes
        size_t next = 0;
        int32_t kept = 0;
        for (int32_t i = 0; i < static_cast<int32_t>(pages.size()); ++i) {
            if (next < Indexes.size() && Indexes[next] == i) {
                ++next;
                continue;
            }
            const int64_t offset = pages[static_cast<size_t>(i)];
            const bool replace = i == fReplacement.Page && fExif.Bytes != nullptr;
            const uint32_t at = replace ? CopyPageWithExif(offset) : CopySubIFD(offset, 0);
            if (at == 0) return -1;
            Put32(fOut, link, at);
            link = at + 2 + 12 * Get16(fOut, at);
            ++kept;
        }
        Out = std::move(fOut);
        return kept;
    }

private:
    // One structure entries are copied from, with what has been copied of it.
    struct TSource {
        const std::vector<uint8_t>* Bytes;
        std::map<int64_t, uint32_t> Copied;                     // directories, by old offset
        std::map<std::pair<int64_t, int64_t>, uint32_t> Blocks;  // blocks, by old offset and length
        std::set<int64_t> InProgress;                           // directories being copied
    };
    // Switches the structure the copy reads from for the lifetime of a scope.
    struct TUseSource {
        TPageCopier& C;
        TSource* Saved;
        TUseSource(TPageCopier& Copier, TSource& Source) : C(Copier), Saved(Copier.fSrc) { C.fSrc = &Source; }
        ~TUseSource() { C.fSrc = Saved; }
    };

    const std::vector<uint8_t>& In() const { return *fSrc->Bytes; }

    // A page whose Exif tags come from the Exif block: its own entries without those tags, then the
    // block's, sorted by tag.
    uint32_t CopyPageWithExif(int64_t Offset) {
        if (!ValidIFD(Offset)) return 0;
        std::vector<TEntry> exifEntries;
        {
            TUseSource use(*this, fExif);
            const int64_t first = Get32(In(), 4);
            if (ValidIFD(first)) exifEntries = ReadEntries(first);
        }
        std::vector<TEntry> taken;
        for (uint16_t tag : kExifPageTags)
            if (const TEntry* e = Find(exifEntries, tag)) taken.push_back(*e);
        std::vector<TEntry> own;
        for (const TEntry& e : ReadEntries(Offset))
            if (Find(taken, e.Tag) == nullptr) own.push_back(e);
        std::vector<TEntry> kept = CopyEntries(own, 0);
        {
            TUseSource use(*this, fExif);
            for (const TEntry& e : CopyEntries(taken, 0)) kept.push_back(e);
        }
        std::stable_sort(kept.begin(), kept.end(), [](const TEntry& a, const TEntry& b) { return a.Tag < b.Tag; });
        return WriteDirectory(kept);
    }

    int64_t EntryCount(int64_t Offset) const { return Get16(In(), static_cast<size_t>(Offset)); }

    // The directory at Offset (its count, entries and next link) lies inside the input.
    bool ValidIFD(int64_t Offset) const {
        const int64_t size = static_cast<int64_t>(In().size());
        if (Offset < 8 || Offset + 2 > size) return false;
        return Offset + 2 + 12 * EntryCount(Offset) + 4 <= size;
    }

    uint32_t Get16(const std::vector<uint8_t>& B, size_t At) const {
        if (At + 2 > B.size()) return 0;
        return IEGetWord(&B[At], fLE);
    }
    uint32_t Get32(const std::vector<uint8_t>& B, size_t At) const {
        if (At + 4 > B.size()) return 0;
        return IEGetDWord(&B[At], fLE);
    }
    void Put16(std::vector<uint8_t>& B, size_t At, uint32_t V) const {
        IEPutWord(&B[At], static_cast<uint16_t>(V), fLE);
    }
    void Put32(std::vector<uint8_t>& B, size_t At, uint32_t V) const {
        IEPutDWord(&B[At], V, fLE);
    }
    void Pad() {
        if (fOut.size() % 2 != 0) fOut.push_back(0);
    }

    // Appends Length input bytes from Offset (zeros for what lies beyond the input) at an even
    // position of the output and returns that position.
    uint32_t Append(int64_t Offset, int64_t Length) {
        if (auto it = fSrc->Blocks.find({Offset, Length}); it != fSrc->Blocks.end()) return it->second;
        Pad();
        const size_t at = fOut.size();
        if (static_cast<int64_t>(at) + Length > fLimit) throw ETooLarge{};
        fSrc->Blocks[{Offset, Length}] = static_cast<uint32_t>(at);
        fOut.resize(at + static_cast<size_t>(Length), 0);
        const int64_t size = static_cast<int64_t>(In().size());
        if (Offset >= 0 && Offset < size) {
            const int64_t n = std::min(Length, size - Offset);
            std::memcpy(fOut.data() + at, In().data() + Offset, static_cast<size_t>(n));
        }
        return static_cast<uint32_t>(at);
    }

    // Value i of an entry of SHORT, LONG or IFD type.
    uint32_t Item(const TEntry& E, uint32_t I) const {
        const int64_t size = TypeSize(E.Type);
        if (size == 0 || I >= E.Count) return 0;
        std::vector<uint8_t> field(E.Value, E.Value + 4);
        const std::vector<uint8_t>* src = &field;
        int64_t at = I * size;
        if (E.Count * size > 4) {
            src = &In();
            at += Get32(field, 0);
        }
        return size == 2 ? Get16(*src, static_cast<size_t>(at)) : Get32(*src, static_cast<size_t>(at));
    }

    // Stores Values as the entry's values: inline when they fit, else appended. SHORT values that no
    // longer fit in 16 bits make the entry LONG.
    void StoreValues(TEntry& E, const std::vector<uint32_t>& Values) {
        if (E.Type == kShort) {
            for (uint32_t v : Values)
                if (v > 0xFFFF) E.Type = kLong;
        }
        if (E.Type != kShort) E.Type = E.Type == kIFD ? kIFD : kLong;
        const size_t size = E.Type == kShort ? 2 : 4;
        std::vector<uint8_t> bytes(std::max<size_t>(size * Values.size(), 4), 0);
        for (size_t k = 0; k < Values.size(); ++k) {
            if (size == 2)
                Put16(bytes, k * 2, Values[k]);
            else
                Put32(bytes, k * 4, Values[k]);
        }
        E.Count = static_cast<uint32_t>(Values.size());
        if (size * Values.size() <= 4) {
            std::memcpy(E.Value, bytes.data(), 4);
        } else {
            Pad();
            const size_t at = fOut.size();
            fOut.insert(fOut.end(), bytes.begin(), bytes.end());
            std::vector<uint8_t> field(4);
            Put32(field, 0, static_cast<uint32_t>(at));
            std::memcpy(E.Value, field.data(), 4);
        }
    }

    std::vector<TEntry> ReadEntries(int64_t Offset) const {
        std::vector<TEntry> entries(static_cast<size_t>(EntryCount(Offset)));
        for (size_t k = 0; k < entries.size(); ++k) {
            const size_t at = static_cast<size_t>(Offset) + 2 + 12 * k;
            entries[k].Tag = static_cast<uint16_t>(Get16(In(), at));
            entries[k].Type = static_cast<uint16_t>(Get16(In(), at + 2));
            entries[k].Count = Get32(In(), at + 4);
            std::memcpy(entries[k].Value, In().data() + at + 8, 4);
        }
        return entries;
    }

    const TEntry* Find(const std::vector<TEntry>& Entries, uint16_t Tag) const {
        for (const TEntry& e : Entries)
            if (e.Tag == Tag) return &e;
        return nullptr;
    }

    // Copies the blocks an offsets entry points to, each of the length the counts entry gives.
    void CopyBlocks(TEntry& Offsets, const TEntry* Counts) {
        std::vector<uint32_t> moved;
        const int64_t input = static_cast<int64_t>(In().size());
        for (uint32_t k = 0; k < Offsets.Count; ++k) {
            const int64_t from = Item(Offsets, k);
            int64_t length = Counts != nullptr ? Item(*Counts, k) : 0;
            // A block that runs past the input keeps only what the input holds.
            length = std::max<int64_t>(0, std::min(length, input - from));
            moved.push_back(Append(from, length));
        }
        StoreValues(Offsets, moved);
    }

    // A sub-directory pointer: the directory is copied (once) and the pointer set to the copy; a
    // pointer that cannot be followed becomes 0.
    uint32_t CopySubIFD(int64_t Offset, int Depth) {
        if (Offset == 0 || Depth >= kMaxDepth || !ValidIFD(Offset)) return 0;
        if (auto it = fSrc->Copied.find(Offset); it != fSrc->Copied.end()) return it->second;
        if (!fSrc->InProgress.insert(Offset).second) return 0;  // a directory that contains itself
        const uint32_t at = WriteDirectory(CopyEntries(ReadEntries(Offset), Depth));
        fSrc->InProgress.erase(Offset);
        fSrc->Copied[Offset] = at;
        return at;
    }

    // The entries with everything they point to copied to the output and their offsets changed to
    // match; entries whose values cannot exist in the input are left out.
    std::vector<TEntry> CopyEntries(const std::vector<TEntry>& entries, int Depth) {
        const int64_t input = static_cast<int64_t>(In().size());
        std::vector<TEntry> kept;
        for (TEntry e : entries) {
            const int64_t bytes = static_cast<int64_t>(e.Count) * TypeSize(e.Type);
            // Values that cannot exist in the input are dropped rather than invented.
            if (bytes > 4 && bytes > input) continue;
            // Offsets are SHORT, LONG or IFD values; a pointer tag of another type is copied as plain data.
            const bool offsets = e.Type == kShort || e.Type == kLong || e.Type == kIFD;
            if (offsets && (e.Tag == kStripOffsets || e.Tag == kTileOffsets)) {
                CopyBlocks(e, Find(entries, e.Tag == kStripOffsets ? kStripByteCounts : kTileByteCounts));
            } else if (offsets && (e.Tag == kExifIFD || e.Tag == kGpsIFD || e.Tag == kInteropIFD || e.Tag == kSubIFDs)) {
                std::vector<uint32_t> targets;
                for (uint32_t k = 0; k < e.Count; ++k)
                    targets.push_back(CopySubIFD(Item(e, k), Depth + 1));
                StoreValues(e, targets);
            } else if (offsets && e.Tag == kJpegIF) {
                const TEntry* length = Find(entries, kJpegIFLength);
                const int64_t from = Item(e, 0);
                const int64_t n = length != nullptr ? std::max<int64_t>(0, std::min<int64_t>(Item(*length, 0), input - from)) : 0;
                StoreValues(e, {from > 0 && from < input ? Append(from, n) : 0});
            } else if (bytes > 4) {
                std::vector<uint8_t> field(4);
                Put32(field, 0, Append(Get32(std::vector<uint8_t>(e.Value, e.Value + 4), 0), bytes));
                std::memcpy(e.Value, field.data(), 4);
            }
            kept.push_back(e);
        }
        return kept;
    }

    // Appends a directory of the entries with a zero next link; its position.
    uint32_t WriteDirectory(const std::vector<TEntry>& kept) {
        Pad();
        const size_t at = fOut.size();
        fOut.resize(at + 2 + 12 * kept.size() + 4, 0);
        Put16(fOut, at, static_cast<uint32_t>(kept.size()));
        for (size_t k = 0; k < kept.size(); ++k) {
            const size_t p = at + 2 + 12 * k;
            Put16(fOut, p, kept[k].Tag);
            Put16(fOut, p + 2, kept[k].Type);
            Put32(fOut, p + 4, kept[k].Count);
            std::memcpy(fOut.data() + p + 8, kept[k].Value, 4);
        }
        return static_cast<uint32_t>(at);
    }

    const bool fLE;
    TSource fMain, fExif;
    TSource* fSrc = &fMain;
    const TExifReplacement fReplacement;
    int64_t fLimit = 0;
    std::vector<uint8_t> fOut;
};

// The new contents of the classic TIFF In without the pages in Indexes (and with the Exif tags of a
// page replaced); -1 when In is not one or its page chain is damaged.
int32_t Rebuild(const std::vector<uint8_t>& In, const std::vector<int32_t>& Indexes, std::vector<uint8_t>& Out,
                const TExifReplacement& Replacement = {}) {
    if (In.size() < 8) return -1;
    const bool le = In[0] == 'I' && In[1] == 'I';
    if (!le && !(In[0] == 'M' && In[1] == 'M')) return -1;
    // BigTIFF directories have another layout; rewriting them as classic ones would corrupt the file.
    const uint32_t version = IEGetWord(&In[2], le);
    if (version == 43) return -1;
    try {
        return TPageCopier(In, le, Replacement).Build(Indexes, Out);
    } catch (const ETooLarge&) {
        return -1;
    }
}

std::vector<uint8_t> ReadRest(platform::TStream& Stream) {
    const int64_t start = Stream.GetPosition();
    const int64_t size = Stream.GetSize();
    std::vector<uint8_t> bytes(static_cast<size_t>(std::max<int64_t>(0, size - start)));
    Stream.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    return bytes;
}

} // namespace

int32_t DeleteTIFFImages(platform::TStream& Stream, const std::vector<int32_t>& Indexes) {
    const int64_t start = Stream.GetPosition();
    std::vector<uint8_t> out;
    const int32_t kept = Rebuild(ReadRest(Stream), Indexes, out);
    if (kept < 0) {
        Stream.SetPosition(start);
        return 0;
    }
    Stream.SetSize(start);
    Stream.SetPosition(start);
    Stream.WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
    return kept;
}

int32_t DeleteTIFFImage(platform::TStream& Stream, int32_t Index) { return DeleteTIFFImages(Stream, {Index}); }

int32_t DeleteTIFFImages(const std::string& FileName, const std::vector<int32_t>& Indexes) {
    std::vector<uint8_t> in;
    {
        platform::TFileStream file(FileName, platform::TFileMode::fmOpenRead);
        in = ReadRest(file);
    }
    std::vector<uint8_t> out;
    const int32_t kept = Rebuild(in, Indexes, out);
    if (kept < 0) return 0;
    platform::TAtomicFileStream target(FileName);
    target.WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
    target.Commit();
    return kept;
}

} // namespace imaging

namespace imaging {

bool InjectTIFFEXIFBlock(platform::TStream* InputStream, platform::TStream* OutputStream,
                         const std::string& InputFileName, TIOParamsVals& IOParams, int32_t PageIndex,
                         const std::string& OutputFileName) {
    const std::vector<uint8_t> exif = IESaveEXIFToBuffer(IOParams, false);
    int64_t start = 0;
    std::vector<uint8_t> in;
    if (InputStream != nullptr) {
        start = InputStream->GetPosition();
        in = ReadRest(*InputStream);
    } else {
        platform::TFileStream file(InputFileName, platform::TFileMode::fmOpenRead);
        in = ReadRest(file);
    }
    // The block is little-endian: a big-endian page keeps its own tags (the file is still rewritten).
    const bool sameOrder = in.size() >= 2 && in[0] == 'I' && in[1] == 'I' && exif.size() >= 8;
    TExifReplacement replacement;
    if (sameOrder) {
        replacement.Page = PageIndex;
        replacement.Exif = &exif;
    }
    std::vector<uint8_t> out;
    if (Rebuild(in, {}, out, replacement) < 0) return false;
    if (OutputStream != nullptr) {
        if (OutputStream == InputStream) {
            OutputStream->SetSize(start);
            OutputStream->SetPosition(start);
        }
        OutputStream->WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
    } else {
        platform::TAtomicFileStream target(OutputFileName);
        target.WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
        target.Commit();
    }
    return true;
}

} // namespace imaging
