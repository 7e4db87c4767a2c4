#include "metadata/tiffrewriter.h"

#include "metadata/exceptions.h"
#include "metadata/exif_tag.h"
#include "metadata/rewritereports.h"
#include "metadata/streamwindow.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/streams.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace metadata {

namespace {

using TTagToWrite = TTiffDirectoryRewriter::TTagToWrite;

void WritePadding(TStream& stream, int64_t written) {
    static constexpr uint8_t kZeros[4] = {};
    if (written < 4) stream.WriteBuffer(kZeros, 4 - written);
}

// A tag of the source read through its parser; or, for image data that moves, the new offsets or
// byte counts, always written as 4-byte values with a matching type (a type-3 entry holding 4-byte
// values would overrun the space laid out for it).
class TInternalTiffTagToWrite : public TTagToWrite {
public:
    enum TKind { kCopy, kImageOffsets, kImageByteCounts };
    TInternalTiffTagToWrite(ITiffParserPtr parser, const TTiffTagInfo& info, const TTiffDirectoryRewriter& owner)
        : fOwner(owner), fParser(std::move(parser)) {
        fInfo = info;
    }
    // The tag's items are those of the owner's image list from `firstItem` on.
    void SetKind(TKind kind, size_t firstItem) {
        fKind = kind;
        fFirstItem = firstItem;
        if (kind != kCopy) fInfo.DataType = TTiffDataType::tdLongWord;
    }
    TKind Kind() const { return fKind; }

    std::vector<uint8_t> HostBytes() override {
        std::vector<uint8_t> bytes(static_cast<size_t>(DataSize()));
        if (fKind == kCopy) {
            fParser->LoadTagData(fInfo, bytes.data());
            return bytes;
        }
        const auto& items = fOwner.ImageInfo();
        for (size_t i = 0; fFirstItem + i < items.size() && (i + 1) * 4 <= bytes.size(); ++i) {
            const auto& item = items[fFirstItem + i];
            const uint32_t v = fKind == kImageOffsets ? item.NewOffset : item.ByteCount;
            std::memcpy(bytes.data() + i * 4, &v, 4);
        }
        return bytes;
    }
    void WriteData(TStream& stream, TEndianness endianness) override {
        const std::vector<uint8_t> bytes = HostBytes();
        WriteTagData(fInfo.DataType, fInfo.ElementCount, bytes.data(), endianness, stream);
    }

private:
    const TTiffDirectoryRewriter& fOwner;
    TKind fKind = kCopy;
    size_t fFirstItem = 0;
    ITiffParserPtr fParser;
};

// A tag whose value is held in memory: a section's tag (values in host order), or a saved metadata
// block (bytes, written as they are whatever the type says).
class TExternalTiffTagToWrite : public TTagToWrite {
public:
    enum TForm { kHostValues, kBlockBytes };
    TExternalTiffTagToWrite(TTiffTagID id, TTiffDataType type, int32_t count, uint32_t oldOffset,
                            std::vector<uint8_t> bytes, TForm form = kHostValues)
        : fBytes(std::move(bytes)), fForm(form) {
        fInfo.ID = id;
        fInfo.DataType = type;
        fInfo.ElementCount = count;
        fInfo.DataOffset = oldOffset;
        // space the data does not fill is written as zeros
        fBytes.resize(static_cast<size_t>(std::max<int64_t>(DataSize(), 0)), 0);
    }
    std::vector<uint8_t> HostBytes() override { return fBytes; }
    void WriteData(TStream& stream, TEndianness endianness) override {
        if (fForm == kBlockBytes)
            WriteTagData(TTiffDataType::tdUndefined, static_cast<int32_t>(fBytes.size()), fBytes.data(), endianness, stream);
        else
            WriteTagData(fInfo.DataType, fInfo.ElementCount, fBytes.data(), endianness, stream);
    }

private:
    std::vector<uint8_t> fBytes;
    TForm fForm;
};

// A pointer tag: the new offsets of the directories it leads to, one element each (type 13 stays
// type 13, any other type becomes 4).
class TSubDirectoryTagToWrite : public TTagToWrite {
public:
    TSubDirectoryTagToWrite(TTiffTagID id, TTiffDataType type, std::vector<TTiffDirectoryRewriter*> children)
        : fChildren(std::move(children)) {
        fInfo.ID = id;
        fInfo.DataType = type == TTiffDataType::tdSubDirectory ? type : TTiffDataType::tdLongWord;
        fInfo.ElementCount = static_cast<int32_t>(fChildren.size());
    }
    std::vector<uint8_t> HostBytes() override {
        std::vector<uint8_t> bytes(fChildren.size() * 4);
        for (size_t i = 0; i < fChildren.size(); ++i) {
            const uint32_t v = fChildren[i]->NewIFDOffset();
            std::memcpy(bytes.data() + i * 4, &v, 4);
        }
        return bytes;
    }
    void WriteData(TStream& stream, TEndianness endianness) override {
        // in one write: a pointer may list a million directories
        std::vector<uint8_t> bytes = HostBytes();
        WriteTagData(fInfo.DataType, fInfo.ElementCount, bytes.data(), endianness, stream);
    }
    int SubDirectoryCount() const override { return static_cast<int>(fChildren.size()); }
    TTiffDirectoryRewriter* SubDirectory(int index) const override {
        return index >= 0 && index < SubDirectoryCount() ? fChildren[static_cast<size_t>(index)] : nullptr;
    }
    // Leaves out the directories the save does not write.
    void KeepWritten() {
        std::erase_if(fChildren, [](const TTiffDirectoryRewriter* child) { return !child->RewriteSource(); });
        fInfo.ElementCount = static_cast<int32_t>(fChildren.size());
    }

private:
    std::vector<TTiffDirectoryRewriter*> fChildren;  // owned by the save's session
};

// Writes appended to a vector (emptied first): room for a directory's entries that is reused.
class TVectorWriteStream : public TStream {
public:
    explicit TVectorWriteStream(std::vector<uint8_t>& bytes) : fBytes(bytes) { fBytes.clear(); }
    int64_t Read(void*, int64_t) override { return 0; }
    int64_t Write(const void* buffer, int64_t count) override {
        const auto* p = static_cast<const uint8_t*>(buffer);
        fBytes.insert(fBytes.end(), p, p + count);
        return count;
    }
    int64_t Seek(int64_t offset, platform::TSeekOrigin origin) override {
        // only asked where it stands
        return offset == 0 && origin != platform::TSeekOrigin::soBeginning ? static_cast<int64_t>(fBytes.size()) : -1;
    }

private:
    std::vector<uint8_t>& fBytes;
};

std::vector<uint8_t> ReadAll(TStream& data) {
    data.SetPosition(0);
    std::vector<uint8_t> bytes(static_cast<size_t>(std::max<int64_t>(data.GetSize(), 0)));
    if (!bytes.empty()) data.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    return bytes;
}

// Tags that lead to directories: type 13, and the pointers of type 4 that are known as such. Other
// 4-byte values (a row count, a subfile type) are numbers, and following them could replace a value
// by a directory; image data and sizes are never directories, whatever their type.
bool IsDirectoryPointer(TTiffTagID id, TTiffDataType type) {
    switch (id) {
    case 256: case 257: case 273: case 279: case 324: case 325: case 513: case 514: case 40962: case 40963:
        return false;
    case 330: case 34665: case 34853: case 40965:
        return type == TTiffDataType::tdSubDirectory || type == TTiffDataType::tdLongWord;
    default:
        return type == TTiffDataType::tdSubDirectory;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// The directories of one save: each directory of the source gets one rewriter, found again by its
// place in the source when another pointer leads there. Together they may hold as many entries, and
// move as many bytes of image data, as the source could hold without overlapping, twice over plus a
// little: directories read into each other's bytes, or strips that all claim the same data, are only
// ever crafted, and each would be written in full.

// The directories of a save from one structure by their offset there: open addressing over one array,
// 8 bytes a slot and at least half of them free, instead of a tree node per directory.
class TPlaceIndex {
public:
    static constexpr uint32_t kNone = UINT32_MAX;

    uint32_t Find(uint32_t offset) const {
        if (fSlots.empty()) return kNone;
        for (size_t at = Start(offset);; at = (at + 1) & (fSlots.size() - 1)) {
            const TSlot& slot = fSlots[at];
            if (slot.Directory == kNone) return kNone;
            if (slot.Offset == offset) return slot.Directory;
        }
    }
    // Keeps the directory already there.
    void Add(uint32_t offset, uint32_t directory) {
        if (2 * (fUsed + 1) > fSlots.size()) Grow();
        for (size_t at = Start(offset);; at = (at + 1) & (fSlots.size() - 1)) {
            TSlot& slot = fSlots[at];
            if (slot.Directory == kNone) {
                slot = {offset, directory};
                ++fUsed;
                return;
            }
            if (slot.Offset == offset) return;
        }
    }

private:
    struct TSlot {
        uint32_t Offset = 0;
        uint32_t Directory = kNone;  // kNone: free
    };
    size_t Start(uint32_t offset) const {
        uint64_t h = offset;
        h ^= h >> 30;
        h *= 0xBF58476D1CE4E5B9ull;
        h ^= h >> 27;
        h *= 0x94D049BB133111EBull;
        h ^= h >> 31;
        return static_cast<size_t>(h) & (fSlots.size() - 1);
    }
    void Grow() {
        std::vector<TSlot> old = std::move(fSlots);
        fSlots.assign(old.empty() ? 64 : old.size() * 2, TSlot{});
        fUsed = 0;
        for (const TSlot& slot : old)
            if (slot.Directory != kNone) Add(slot.Offset, slot.Directory);
    }

    std::vector<TSlot> fSlots;  // a power of two long
    size_t fUsed = 0;
};

class TTiffRewriteSession {
public:
    TTiffDirectoryRewriter& Add(std::shared_ptr<ITiffDirectory> source) {
        if (auto* found = dynamic_cast<IFoundTiffDirectory*>(source.get())) {
            TBudget& budget = BudgetOf(*found->Parser());
            // a directory's count and link take about an entry's room: directories without entries
            // are charged too, or a file could name a million of them for nothing
            budget.Entries -= static_cast<int64_t>(found->TagInfo().size()) + 1;
            if (budget.Entries < 0) throw EInvalidTiffData();
        }
        fDirectories.push_back(std::unique_ptr<TTiffDirectoryRewriter>(new TTiffDirectoryRewriter(std::move(source), *this)));
        return *fDirectories.back();
    }
    // The directory last added is found again by its place (the first one registered there stays).
    // Places are offsets in a structure, which are 32-bit.
    void Register(const ITiffParser* parser, uint32_t offset) {
        PlacesOf(parser).Add(offset, static_cast<uint32_t>(fDirectories.size() - 1));
    }
    TTiffDirectoryRewriter* Find(const ITiffParser* parser, uint32_t offset) const {
        for (const auto& [structure, places] : fPlaces) {
            if (structure != parser) continue;
            const uint32_t found = places.Find(offset);
            return found == TPlaceIndex::kNone ? nullptr : fDirectories[found].get();
        }
        return nullptr;
    }
    // Image data of `size` bytes to be moved out of the parser's structure.
    void ChargeImageData(ITiffParser& parser, int64_t size) {
        TBudget& budget = BudgetOf(parser);
        budget.ImageBytes -= size;
        if (budget.ImageBytes < 0) throw EInvalidTiffData();
    }
    const std::vector<std::unique_ptr<TTiffDirectoryRewriter>>& Directories() const { return fDirectories; }

private:
    struct TBudget {
        int64_t Entries = 0;
        int64_t ImageBytes = 0;
    };
    TBudget& BudgetOf(ITiffParser& parser) {
        const auto [at, added] = fBudgets.try_emplace(&parser);
        if (added) {
            const int64_t size = std::max<int64_t>(parser.Stream().GetSize() - parser.BasePosition(), 0);
            at->second = {2 * (size / 12) + 4096, 2 * size + 64 * 1024};
        }
        return at->second;
    }

    TPlaceIndex& PlacesOf(const ITiffParser* parser) {
        for (auto& [structure, places] : fPlaces)
            if (structure == parser) return places;
        return fPlaces.emplace_back(parser, TPlaceIndex()).second;
    }

    std::vector<std::unique_ptr<TTiffDirectoryRewriter>> fDirectories;
    // by the structure the directories come from (a few)
    std::vector<std::pair<const ITiffParser*, TPlaceIndex>> fPlaces;
    std::map<const ITiffParser*, TBudget> fBudgets;  // by the structure the directories come from
};

// ---------------------------------------------------------------------------------------------------
// Layout of the new file: space is taken from a running offset; directories and values start on
// even offsets as TIFF asks; a pinned maker note keeps its place and nothing is laid over it. A
// directory follows the value of the first pointer to it that is laid out (directories of the chain
// come in chain order); each is laid out once.

class TTiffRewriteLayout {
public:
    explicit TTiffRewriteLayout(size_t directories) { fOrder.reserve(directories); }
    int64_t End() const { return std::max(fRunning, fPinEnd); }
    // The directories in the order they were laid out.
    const std::vector<TTiffDirectoryRewriter*>& Order() const { return fOrder; }
    void Pin(TTagToWrite& makerNote) {
        fPinned = &makerNote;
        fPinStart = makerNote.NewDataOffset();
        fPinEnd = fPinStart + makerNote.DataSize();
    }
    // Without recursion: pointers between directories may form long paths.
    void Place(TTiffDirectoryRewriter& root) {
        if (root.fPlaced) return;
        struct TFrame {
            TTiffDirectoryRewriter* Directory;
            int Tag;
            int Child;  // -1: the tag's value is not laid out yet
        };
        std::vector<TFrame> stack;
        auto open = [&](TTiffDirectoryRewriter& directory) {
            directory.fPlaced = true;
            directory.fNewIFDOffset = Take(2 + 12 * static_cast<int64_t>(directory.TagCount()) + 4);
            fOrder.push_back(&directory);
            stack.push_back({&directory, 0, -1});
        };
        open(root);
        while (!stack.empty()) {
            TFrame& frame = stack.back();
            TTiffDirectoryRewriter& directory = *frame.Directory;
            if (frame.Tag == directory.TagCount()) {
                if (directory.fHold)
                    for (auto& item : directory.fHold->ImageInfo) item.NewOffset = Take(item.ByteCount);
                stack.pop_back();
                continue;
            }
            TTagToWrite& tag = directory.GetTag(frame.Tag);
            if (frame.Child < 0) {
                frame.Child = 0;
                if (&tag != fPinned) {
                    if (tag.DataSize() <= 4)
                        tag.SetNewDataOffset(directory.fNewIFDOffset + 12 * static_cast<uint32_t>(frame.Tag) + 10);
                    else
                        tag.SetNewDataOffset(Take(tag.DataSize()));
                }
            }
            if (frame.Child < tag.SubDirectoryCount()) {
                TTiffDirectoryRewriter& child = *tag.SubDirectory(frame.Child++);
                if (!child.fPlaced && !child.fChainMember) open(child);  // `frame` is not used after this
                continue;
            }
            ++frame.Tag;
            frame.Child = -1;
        }
    }

private:
    uint32_t Take(int64_t size) {
        fRunning += fRunning & 1;
        if (fPinned && fRunning < fPinEnd && fRunning + size > fPinStart) fRunning = fPinEnd + (fPinEnd & 1);
        const int64_t result = fRunning;
        fRunning += size;
        if (fRunning > UINT32_MAX) throw EInvalidTiffData();  // the new file would not fit 32-bit offsets
        return static_cast<uint32_t>(result);
    }

    int64_t fRunning = 8;
    TTagToWrite* fPinned = nullptr;
    int64_t fPinStart = 0;
    int64_t fPinEnd = 0;
    std::vector<TTiffDirectoryRewriter*> fOrder;
};

// ---------------------------------------------------------------------------------------------------
// TTiffDirectoryRewriter

TTiffDirectoryRewriter::TTiffDirectoryRewriter(ITiffDirectory* source, ITiffRewriteCallback* callback)
    : fHold(std::make_unique<TSourceHold>()) {
    fHold->Source = source;
    fHold->OwnSession = std::make_unique<TTiffRewriteSession>();
    fSession = fHold->OwnSession.get();
    Initialize(callback);
}

TTiffDirectoryRewriter::TTiffDirectoryRewriter(std::shared_ptr<ITiffDirectory> source,
                                               ITiffRewriteCallback* callback)
    : fHold(std::make_unique<TSourceHold>()) {
    fHold->Source = source.get();
    fHold->Directory = std::move(source);
    fHold->OwnSession = std::make_unique<TTiffRewriteSession>();
    fSession = fHold->OwnSession.get();
    Initialize(callback);
}

TTiffDirectoryRewriter::TTiffDirectoryRewriter(std::shared_ptr<ITiffDirectory> source, TTiffRewriteSession& session)
    : fHold(std::make_unique<TSourceHold>()), fSession(&session) {
    fHold->Source = source.get();
    fHold->Directory = std::move(source);
}

TTiffDirectoryRewriter::~TTiffDirectoryRewriter() = default;

const std::vector<TTiffDirectoryRewriter::TImageItem>& TTiffDirectoryRewriter::ImageInfo() const {
    static const std::vector<TImageItem> kNone;
    return fHold ? fHold->ImageInfo : kNone;
}

void TTiffDirectoryRewriter::Initialize(ITiffRewriteCallback* callback) {
    fBuilding = true;
    Gather(callback);
    SortGathered();
    // The image data of a directory read from a file move with it.
    if (fHold->Parser) {
        CheckImageData(273, 279);
        CheckImageData(324, 325);
        CheckImageData(513, 514);
    }
    fBuilding = false;
    // A directory of a save that keeps nothing is written from the rewriter alone.
    if (fTagsToWrite.empty() && !fHold->OwnSession) fHold.reset();
}

void TTiffDirectoryRewriter::Gather(ITiffRewriteCallback* callback) {
    if (callback) callback->AddTagsToWrite(*this);
    fDoneInitialization = true;
    ITiffDirectory* const source = fHold->Source;
    if (!fRewriteSource || !source) return;

    auto keep = [&](TTiffTagID id, TTiffDataType type, int32_t count) {
        const TTiffTagInfo probe{0, 0, id, type, count};
        if (!probe.IsWellFormed()) return false;
        if (Has(id)) return false;
        bool rewrite = true;
        if (callback) callback->RewritingOldTag(*source, id, type, rewrite);
        return rewrite;
    };

    if (auto* found = dynamic_cast<IFoundTiffDirectory*>(source)) {
        fHold->Parser = found->Parser();
        for (const TTiffTagInfo& info : found->TagInfo()) {
            if (!keep(info.ID, info.DataType, info.ElementCount)) continue;
            if (IsDirectoryPointer(info.ID, info.DataType))
                AddPointer(info, callback);
            else
                Insert(std::make_unique<TInternalTiffTagToWrite>(fHold->Parser, info, *this));
        }
        return;
    }
    auto tags = source->GetEnumerator();
    while (tags->MoveNext()) {
        ITiffTagPtr tag = tags->Current();
        // a pointer's value is an offset into the file the tag was read from
        if (!tag || IsDirectoryPointer(tag->ID(), tag->DataType()) ||
            !keep(tag->ID(), tag->DataType(), tag->ElementCount()))
            continue;
        Insert(std::make_unique<TExternalTiffTagToWrite>(tag->ID(), tag->DataType(), tag->ElementCount(),
                                                         tag->OriginalDataOffset(), ReadAll(tag->Data())));
    }
}

// Each element of the pointer leads to a directory written once in this save: one already met, or
// one read now. Elements that lead nowhere, to no readable directory or back into a directory being
// gathered (a loop) are left out, and with none left so is the tag.
void TTiffDirectoryRewriter::AddPointer(const TTiffTagInfo& info, ITiffRewriteCallback* callback) {
    ITiffParser& parser = *fHold->Parser;
    const std::vector<uint32_t> offsets = GetTagLongWords(parser, info);
    std::vector<TTiffDirectoryRewriter*> children;
    children.reserve(offsets.size());
    for (size_t i = 0; i < offsets.size(); ++i) {
        if (TTiffDirectoryRewriter* met = fSession->Find(&parser, offsets[i])) {
            if (!met->fBuilding && met->RewriteSource()) children.push_back(met);
            continue;
        }
        // the element as an entry of its own, its value the one read above
        TTiffTagInfo element = info;
        element.ElementCount = 1;
        element.DataOffset = info.DataOffset + 4 * static_cast<uint32_t>(i);
        IFoundTiffDirectoryPtr sub;
        if (!parser.ParseSubDirectory(fHold->Source, element, offsets[i], sub)) continue;
        TTiffDirectoryRewriter& child = fSession->Add(std::move(sub));
        fSession->Register(&parser, offsets[i]);
        child.Initialize(callback);
        if (child.RewriteSource()) children.push_back(&child);
    }
    if (!children.empty()) Insert(std::make_unique<TSubDirectoryTagToWrite>(info.ID, info.DataType, std::move(children)));
}

int TTiffDirectoryRewriter::FindTag(TTiffTagID id, int& insertAt) const {
    const auto at = std::lower_bound(fTagsToWrite.begin(), fTagsToWrite.end(), id,
                                     [](const std::unique_ptr<TTagToWrite>& tag, TTiffTagID v) { return tag->ID() < v; });
    insertAt = static_cast<int>(at - fTagsToWrite.begin());
    return at != fTagsToWrite.end() && (*at)->ID() == id ? insertAt : -1;
}

bool TTiffDirectoryRewriter::Has(TTiffTagID id) const {
    if (fUnsortedIDs) return fUnsortedIDs->contains(id);
    int insertAt;
    return FindTag(id, insertAt) >= 0;
}

void TTiffDirectoryRewriter::Insert(std::unique_ptr<TTagToWrite> tag) {
    const TTiffTagID id = tag->ID();
    if (Has(id)) throw ETagAlreadyExists(id);
    // Appended: a directory read in falling or mixed order is sorted once when gathered, never
    // shifted for each tag. Until then its numbers are looked up in a set.
    if (!fUnsortedIDs && !fTagsToWrite.empty() && id < fTagsToWrite.back()->ID()) {
        fUnsortedIDs = std::make_unique<std::unordered_set<TTiffTagID>>();
        for (const auto& t : fTagsToWrite) fUnsortedIDs->insert(t->ID());
    }
    if (fUnsortedIDs) fUnsortedIDs->insert(id);
    fTagsToWrite.push_back(std::move(tag));
}

void TTiffDirectoryRewriter::SortGathered() {
    if (!fUnsortedIDs) return;
    std::sort(fTagsToWrite.begin(), fTagsToWrite.end(),
              [](const std::unique_ptr<TTagToWrite>& a, const std::unique_ptr<TTagToWrite>& b) { return a->ID() < b->ID(); });
    fUnsortedIDs.reset();
}

void TTiffDirectoryRewriter::AddTag(ITiffTag& source) {
    if (fDoneInitialization) throw EInvalidOperation("Tags can only be added during AddTagsToWrite");
    if (IsDirectoryPointer(source.ID(), source.DataType())) return;
    Insert(std::make_unique<TExternalTiffTagToWrite>(source.ID(), source.DataType(), source.ElementCount(),
                                                     source.OriginalDataOffset(), ReadAll(source.Data())));
}

void TTiffDirectoryRewriter::AddTag(TTiffTagID id, IStreamPersist& dataSource, TTiffDataType dataType) {
    if (fDoneInitialization) throw EInvalidOperation("Tags can only be added during AddTagsToWrite");
    platform::TMemoryStream data;
    dataSource.SaveToStream(data);
    std::vector<uint8_t> bytes = ReadAll(data);
    const int size = TiffElementSize(dataType);
    if (size == 0) throw EInvalidTiffData();
    // whole elements: the last one is padded with zeros (a block of 4-byte values, IPTC as LONG, need
    // not be a multiple of 4 bytes long)
    const int64_t count = (static_cast<int64_t>(bytes.size()) + size - 1) / size;
    if (count > INT32_MAX) throw EInvalidTiffData();
    Insert(std::make_unique<TExternalTiffTagToWrite>(id, dataType, static_cast<int32_t>(count), 0, std::move(bytes),
                                                     TExternalTiffTagToWrite::kBlockBytes));
}

void TTiffDirectoryRewriter::AddSubDirectory(TTiffTagID offsetID, ITiffDirectory& subDirectory,
                                             ITiffRewriteCallback* callback) {
    if (fDoneInitialization) throw EInvalidOperation("Tags can only be added during AddTagsToWrite");
    if (Has(offsetID)) throw ETagAlreadyExists(offsetID);
    // a section held by its owner, not by a shared_ptr, outlives the save
    std::shared_ptr<ITiffDirectory> held = subDirectory.weak_from_this().lock();
    if (!held) held = std::shared_ptr<ITiffDirectory>(std::shared_ptr<void>(), &subDirectory);
    TTiffDirectoryRewriter& child = fSession->Add(std::move(held));
    child.Initialize(callback);
    if (child.RewriteSource())
        Insert(std::make_unique<TSubDirectoryTagToWrite>(offsetID, TTiffDataType::tdLongWord,
                                                         std::vector<TTiffDirectoryRewriter*>{&child}));
}

void TTiffDirectoryRewriter::CheckImageData(TTiffTagID offsetsID, TTiffTagID byteCountsID) {
    int at;
    const int oi = FindTag(offsetsID, at), ci = FindTag(byteCountsID, at);
    if (oi < 0 || ci < 0) return;
    auto* offsets = dynamic_cast<TInternalTiffTagToWrite*>(fTagsToWrite[oi].get());
    auto* counts = dynamic_cast<TInternalTiffTagToWrite*>(fTagsToWrite[ci].get());
    if (!offsets || !counts || offsets->ElementCount() != counts->ElementCount()) return;
    const TTiffDataType ot = offsets->DataType(), ct = counts->DataType();
    if (ot != TTiffDataType::tdWord && ot != TTiffDataType::tdLongWord && ot != TTiffDataType::tdSubDirectory) return;
    if (ct != TTiffDataType::tdWord && ct != TTiffDataType::tdLongWord && ct != TTiffDataType::tdLongInt) return;

    auto asLongWords = [](std::vector<uint8_t> host, TTiffDataType type) {
        std::vector<uint32_t> values;
        const size_t size = type == TTiffDataType::tdWord ? 2 : 4;
        for (size_t i = 0; i + size <= host.size(); i += size) {
            if (size == 2) {
                uint16_t v;
                std::memcpy(&v, host.data() + i, 2);
                values.push_back(v);
            } else {
                uint32_t v;
                std::memcpy(&v, host.data() + i, 4);
                values.push_back(v);
            }
        }
        return values;
    };
    const std::vector<uint32_t> offsetValues = asLongWords(offsets->HostBytes(), ot);
    const std::vector<uint32_t> countValues = asLongWords(counts->HostBytes(), ct);
    ITiffParser& parser = *fHold->Parser;
    const int64_t limit = parser.Stream().GetSize() - parser.BasePosition();
    for (uint32_t offset : offsetValues)
        if (offset < 8 || offset >= limit) return;  // copied as they were
    int64_t total = 0;
    for (uint32_t count : countValues) total += count;
    fSession->ChargeImageData(parser, total);
    std::vector<TImageItem>& items = fHold->ImageInfo;
    const size_t first = items.size();
    for (size_t i = 0; i < offsetValues.size(); ++i) items.push_back({countValues[i], offsetValues[i], 0});
    offsets->SetKind(TInternalTiffTagToWrite::kImageOffsets, first);
    counts->SetKind(TInternalTiffTagToWrite::kImageByteCounts, first);
}

void TTiffDirectoryRewriter::Write(TStream& stream, int64_t start, TEndianness endianness,
                                   std::vector<uint8_t>& room) {
    // the entries go out in one write: a file of many small directories is not written field by field
    TVectorWriteStream entries(room);
    WriteWord(entries, static_cast<uint16_t>(TagCount()), endianness);
    for (const auto& tag : fTagsToWrite) {
        WriteWord(entries, tag->ID(), endianness);
        WriteWord(entries, static_cast<uint16_t>(tag->DataType()), endianness);
        WriteLongWord(entries, static_cast<uint32_t>(tag->ElementCount()), endianness);
        if (tag->DataSize() > 4)
            WriteLongWord(entries, tag->NewDataOffset(), endianness);
        else
            tag->WriteData(entries, endianness);
    }
    WriteLongWord(entries, fNextIFDOffset, endianness);
    stream.SetPosition(start + fNewIFDOffset);
    stream.WriteBuffer(room.data(), static_cast<int64_t>(room.size()));
    for (const auto& tag : fTagsToWrite) {
        if (tag->DataSize() > 4) {
            stream.SetPosition(start + tag->NewDataOffset());
            tag->WriteData(stream, endianness);
        }
    }
    if (!fHold || fHold->ImageInfo.empty()) return;
    std::vector<uint8_t> buffer;
    ITiffParser& parser = *fHold->Parser;
    TStream& source = parser.Stream();
    for (const TImageItem& item : fHold->ImageInfo) {
        if (buffer.size() < item.ByteCount) buffer.resize(item.ByteCount);
        source.SetPosition(parser.BasePosition() + item.OldOffset);
        source.ReadBuffer(buffer.data(), item.ByteCount);
        stream.SetPosition(start + item.NewOffset);
        stream.WriteBuffer(buffer.data(), item.ByteCount);
        TRewriteReports::Moved(int64_t(item.ByteCount));
    }
}

// ---------------------------------------------------------------------------------------------------

void WriteTiffHeader(TStream& stream, TEndianness endianness, uint32_t firstIFDOffset) {
    stream.WriteBuffer(endianness == TEndianness::BigEndian ? "MM" : "II", 2);
    WriteWord(stream, 42, endianness);
    WriteLongWord(stream, firstIFDOffset, endianness);
}

void WriteTagData(TTiffDataType dataType, int32_t elementCount, const void* buffer, TEndianness endianness,
                  TStream& stream) {
    const int size = TiffElementSize(dataType);
    const int64_t total = static_cast<int64_t>(size) * std::max(elementCount, 0);
    const auto* p = static_cast<const uint8_t*>(buffer);
    if (size == 1 || endianness == TEndianness::SmallEndian) {
        if (total > 0) stream.WriteBuffer(p, total);
    } else {
        // turned in memory and written in one go: a value may hold a million numbers
        std::vector<uint8_t> turned(p, p + total);
        // fractions are two 32-bit numbers, each turned on its own
        const int unit = size == 2 ? 2 : dataType == TTiffDataType::tdDouble ? 8 : 4;
        for (int64_t at = 0; at + unit <= total; at += unit) std::reverse(turned.begin() + at, turned.begin() + at + unit);
        stream.WriteBuffer(turned.data(), total);
    }
    WritePadding(stream, total);
}

bool IsFirstTiffDirectory(const ITiffDirectory* directory) {
    return directory && directory->Parent() == nullptr && directory->Index() == 0;
}

void RewriteTiff(TStream& inStream, TStream& outStream, ITiffRewriteCallback* callback) {
    const int64_t start = outStream.GetPosition();
    // The header written is a plain TIFF's: a camera-raw file with a header of its own is not
    // rewritten as one.
    TEndianness sourceOrder;
    if (!TryReadTiffHeader(inStream, sourceOrder, false) || HasCanonRawHeader(inStream)) throw EInvalidTiffData();
    ITiffParserPtr parser = ParseTiff(inStream);
    const TEndianness endianness = parser->Endianness();
    TTiffRewriteSession session;
    std::vector<TTiffDirectoryRewriter*> chain;
    TTiffParserEnumerator directories = parser->GetEnumerator();
    // A chain that cannot be read whole is not rewritten: the new file would lack what lies beyond.
    auto readWhole = [](const IFoundTiffDirectory& directory) {
        const TMetadataLoadErrors errors = directory.LoadErrors();
        return !errors.Contains(TMetadataLoadError::leBadOffset) && !errors.Contains(TMetadataLoadError::leBadTagCount);
    };
    // The whole chain is known before any directory is gathered: a pointer to one of its directories
    // leads to that directory, written once in the chain.
    while (directories.MoveNext()) {
        if (!readWhole(*directories.Current())) throw EInvalidTiffData();
        const IFoundTiffDirectoryPtr found = directories.Current();
        TTiffDirectoryRewriter& rewriter = session.Add(found);
        rewriter.fChainMember = true;
        session.Register(parser.get(), static_cast<uint32_t>(found->Offset()));  // a link, 32-bit
        chain.push_back(&rewriter);
    }
    if (directories.ChainCut()) throw EInvalidTiffData();
    std::vector<TTiffDirectoryRewriter*> kept;
    for (TTiffDirectoryRewriter* rewriter : chain) {
        rewriter->Initialize(callback);
        if (rewriter->RewriteSource()) kept.push_back(rewriter);
    }
    if (kept.empty()) {
        WriteTiffHeader(outStream, endianness, 0);
        return;
    }
    // Pointers to directories of the chain that were left out go too.
    for (const auto& directory : session.Directories()) {
        for (int i = directory->TagCount() - 1; i >= 0; --i) {
            auto* pointer = dynamic_cast<TSubDirectoryTagToWrite*>(&directory->GetTag(i));
            if (!pointer) continue;
            pointer->KeepWritten();
            if (pointer->SubDirectoryCount() == 0) directory->RemoveTag(i);
        }
    }

    TTiffRewriteLayout layout(session.Directories().size());
    // The maker note keeps its place relative to the header: its inner offsets may count from there.
    TTiffDirectoryRewriter& first = *kept.front();
    int at;
    const int exifIndex = first.FindTag(34665, at);
    if (TTiffDirectoryRewriter* exif = exifIndex >= 0 ? first.GetTag(exifIndex).SubDirectory() : nullptr) {
        const int mi = exif->FindTag(37500, at);
        if (mi >= 0) {
            TTagToWrite& makerNote = exif->GetTag(mi);
            if (makerNote.DataType() == TTiffDataType::tdUndefined && makerNote.ElementCount() > 4 &&
                makerNote.OldDataOffset() > 7) {
                makerNote.SetNewDataOffset(makerNote.OldDataOffset());
                const int si = exif->FindTag(59933, at);
                if (si >= 0 && exif->GetTag(si).DataType() == TTiffDataType::tdLongInt &&
                    exif->GetTag(si).ElementCount() == 1) {
                    int32_t shift;
                    const std::vector<uint8_t> bytes = exif->GetTag(si).HostBytes();
                    std::memcpy(&shift, bytes.data(), 4);
                    // the schema is how far the note was moved from where its offsets count from
                    const int64_t original = static_cast<int64_t>(makerNote.OldDataOffset()) - shift;
                    if (original >= 8 && original <= 4294967280LL) {
                        makerNote.SetNewDataOffset(static_cast<uint32_t>(original));
                        exif->RemoveTag(si);
                    }
                }
                layout.Pin(makerNote);
            }
        }
    }
    for (TTiffDirectoryRewriter* directory : kept) layout.Place(*directory);
    for (size_t i = 0; i + 1 < kept.size(); ++i) kept[i]->fNextIFDOffset = kept[i + 1]->NewIFDOffset();

    WriteTiffHeader(outStream, endianness, first.NewIFDOffset());
    const int64_t end = start + layout.End();
    // A copy in memory only takes its room: cleared first, hundreds of megabytes would be written
    // twice, the first time without a report. What no directory fills reads as zeros either way.
    if (auto* memory = dynamic_cast<platform::TMemoryStream*>(&outStream))
        memory->Reserve(end);
    else if (outStream.GetSize() < end)
        outStream.SetSize(end);
    // directories laid out one after the other go out in runs, not each with its own write
    TGatheringWriteStream gathered(outStream);
    std::vector<uint8_t> entries;
    for (TTiffDirectoryRewriter* directory : layout.Order()) directory->Write(gathered, start, endianness, entries);
    gathered.Flush();
    if (outStream.GetSize() < end) outStream.SetSize(end);
    outStream.SetPosition(end);
}

// ---------------------------------------------------------------------------------------------------

void TSimpleTiffRewriteCallbackImpl::AddTagsToWrite(TTiffDirectoryRewriter& rewriter) {
    if (IsFirstTiffDirectory(rewriter.Source()) && !fOwner.Empty())
        rewriter.AddTag(fMetadataTagID, fOwner, MetadataBlockDataType(fMetadataTagID));
}

void TSimpleTiffRewriteCallbackImpl::RewritingOldTag(ITiffDirectory& source, TTiffTagID tagID, TTiffDataType,
                                                     bool& rewrite) {
    if (tagID == fMetadataTagID && source.Parent() == nullptr) rewrite = false;
}

} // namespace metadata
