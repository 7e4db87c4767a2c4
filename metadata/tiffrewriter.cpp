#include "metadata/tiffrewriter.h"

#include "metadata/exceptions.h"
#include "metadata/exif_tag.h"
#include "platform/rtl/exception.h"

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
        for (const TTiffDirectoryRewriter* child : fChildren) WriteLongWord(stream, child->NewIFDOffset(), endianness);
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
    void Register(const ITiffParser* parser, int64_t offset, TTiffDirectoryRewriter& directory) {
        fByPlace.try_emplace({parser, offset}, &directory);
    }
    TTiffDirectoryRewriter* Find(const ITiffParser* parser, int64_t offset) const {
        const auto at = fByPlace.find({parser, offset});
        return at == fByPlace.end() ? nullptr : at->second;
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

    std::vector<std::unique_ptr<TTiffDirectoryRewriter>> fDirectories;
    std::map<std::pair<const ITiffParser*, int64_t>, TTiffDirectoryRewriter*> fByPlace;
    std::map<const ITiffParser*, TBudget> fBudgets;  // by the structure the directories come from
};

// ---------------------------------------------------------------------------------------------------
// Layout of the new file: space is taken from a running offset; directories and values start on
// even offsets as TIFF asks; a pinned maker note keeps its place and nothing is laid over it. A
// directory follows the value of the first pointer to it that is laid out (directories of the chain
// come in chain order); each is laid out once.

class TTiffRewriteLayout {
public:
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
                for (auto& item : directory.fImageInfo) item.NewOffset = Take(item.ByteCount);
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
    : fSource(source), fOwnSession(std::make_unique<TTiffRewriteSession>()) {
    fSession = fOwnSession.get();
    Initialize(callback);
}

TTiffDirectoryRewriter::TTiffDirectoryRewriter(std::shared_ptr<ITiffDirectory> source,
                                               ITiffRewriteCallback* callback)
    : fSource(source.get()), fSourceHold(std::move(source)), fOwnSession(std::make_unique<TTiffRewriteSession>()) {
    fSession = fOwnSession.get();
    Initialize(callback);
}

TTiffDirectoryRewriter::TTiffDirectoryRewriter(std::shared_ptr<ITiffDirectory> source, TTiffRewriteSession& session)
    : fSource(source.get()), fSourceHold(std::move(source)), fSession(&session) {}

TTiffDirectoryRewriter::~TTiffDirectoryRewriter() = default;

void TTiffDirectoryRewriter::Initialize(ITiffRewriteCallback* callback) {
    fBuilding = true;
    if (callback) callback->AddTagsToWrite(*this);
    fDoneInitialization = true;
    if (!fRewriteSource || !fSource) {
        fBuilding = false;
        return;
    }

    auto keep = [&](TTiffTagID id, TTiffDataType type, int32_t count) {
        const TTiffTagInfo probe{0, 0, id, type, count};
        if (!probe.IsWellFormed()) return false;
        int insertAt;
        if (FindTag(id, insertAt) >= 0) return false;
        bool rewrite = true;
        if (callback) callback->RewritingOldTag(*fSource, id, type, rewrite);
        return rewrite;
    };

    if (auto* found = dynamic_cast<IFoundTiffDirectory*>(fSource)) {
        fSourceParser = found->Parser();
        for (const TTiffTagInfo& info : found->TagInfo()) {
            if (!keep(info.ID, info.DataType, info.ElementCount)) continue;
            if (IsDirectoryPointer(info.ID, info.DataType))
                AddPointer(info, callback);
            else
                Insert(std::make_unique<TInternalTiffTagToWrite>(fSourceParser, info, *this));
        }
        CheckImageData(273, 279);
        CheckImageData(324, 325);
        CheckImageData(513, 514);
        fBuilding = false;
        return;
    }
    auto tags = fSource->GetEnumerator();
    while (tags->MoveNext()) {
        ITiffTagPtr tag = tags->Current();
        // a pointer's value is an offset into the file the tag was read from
        if (!tag || IsDirectoryPointer(tag->ID(), tag->DataType()) ||
            !keep(tag->ID(), tag->DataType(), tag->ElementCount()))
            continue;
        Insert(std::make_unique<TExternalTiffTagToWrite>(tag->ID(), tag->DataType(), tag->ElementCount(),
                                                         tag->OriginalDataOffset(), ReadAll(tag->Data())));
    }
    fBuilding = false;
}

// Each element of the pointer leads to a directory written once in this save: one already met, or
// one read now. Elements that lead nowhere, to no readable directory or back into a directory being
// gathered (a loop) are left out, and with none left so is the tag.
void TTiffDirectoryRewriter::AddPointer(const TTiffTagInfo& info, ITiffRewriteCallback* callback) {
    const std::vector<uint32_t> offsets = GetTagLongWords(*fSourceParser, info);
    std::vector<TTiffDirectoryRewriter*> children;
    for (size_t i = 0; i < offsets.size(); ++i) {
        if (TTiffDirectoryRewriter* met = fSession->Find(fSourceParser.get(), offsets[i])) {
            if (!met->fBuilding && met->RewriteSource()) children.push_back(met);
            continue;
        }
        TTiffTagInfo element = info;
        element.ElementCount = 1;
        element.DataOffset = info.DataOffset + 4 * static_cast<uint32_t>(i);
        IFoundTiffDirectoryPtr sub;
        if (!fSourceParser->ParseSubDirectory(fSource, element, sub)) continue;
        TTiffDirectoryRewriter& child = fSession->Add(sub);
        fSession->Register(fSourceParser.get(), offsets[i], child);
        child.Initialize(callback);
        if (child.RewriteSource()) children.push_back(&child);
    }
    if (!children.empty()) Insert(std::make_unique<TSubDirectoryTagToWrite>(info.ID, info.DataType, std::move(children)));
}

int TTiffDirectoryRewriter::FindTag(TTiffTagID id, int& insertAt) const {
    for (int i = TagCount() - 1; i >= 0; --i) {
        const TTiffTagID other = fTagsToWrite[i]->ID();
        if (other == id) return i;
        if (other < id) {
            insertAt = i + 1;
            return -1;
        }
    }
    insertAt = 0;
    return -1;
}

void TTiffDirectoryRewriter::Insert(std::unique_ptr<TTagToWrite> tag) {
    int insertAt;
    if (FindTag(tag->ID(), insertAt) >= 0) throw ETagAlreadyExists(tag->ID());
    fTagsToWrite.insert(fTagsToWrite.begin() + insertAt, std::move(tag));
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
    int insertAt;
    if (FindTag(offsetID, insertAt) >= 0) throw ETagAlreadyExists(offsetID);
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
    const int64_t limit = fSourceParser->Stream().GetSize() - fSourceParser->BasePosition();
    for (uint32_t offset : offsetValues)
        if (offset < 8 || offset >= limit) return;  // copied as they were
    int64_t total = 0;
    for (uint32_t count : countValues) total += count;
    fSession->ChargeImageData(*fSourceParser, total);
    const size_t first = fImageInfo.size();
    for (size_t i = 0; i < offsetValues.size(); ++i) fImageInfo.push_back({countValues[i], offsetValues[i], 0});
    offsets->SetKind(TInternalTiffTagToWrite::kImageOffsets, first);
    counts->SetKind(TInternalTiffTagToWrite::kImageByteCounts, first);
}

void TTiffDirectoryRewriter::Write(TStream& stream, int64_t start, TEndianness endianness) {
    // the entries go out in one write: a file of many small directories is not written field by field
    platform::TMemoryStream entries;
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
    stream.WriteBuffer(entries.Memory(), entries.GetSize());
    for (const auto& tag : fTagsToWrite) {
        if (tag->DataSize() > 4) {
            stream.SetPosition(start + tag->NewDataOffset());
            tag->WriteData(stream, endianness);
        }
    }
    std::vector<uint8_t> buffer;
    TStream& source = fSourceParser ? fSourceParser->Stream() : stream;
    for (const TImageItem& item : fImageInfo) {
        if (buffer.size() < item.ByteCount) buffer.resize(item.ByteCount);
        source.SetPosition(fSourceParser->BasePosition() + item.OldOffset);
        source.ReadBuffer(buffer.data(), item.ByteCount);
        stream.SetPosition(start + item.NewOffset);
        stream.WriteBuffer(buffer.data(), item.ByteCount);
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
    } else if (size == 2) {
        for (int64_t i = 0; i < total; i += 2) {
            uint16_t v;
            std::memcpy(&v, p + i, 2);
            WriteWord(stream, v, endianness);
        }
    } else if (dataType == TTiffDataType::tdDouble) {
        for (int64_t i = 0; i < total; i += 8) {
            double v;
            std::memcpy(&v, p + i, 8);
            WriteDouble(stream, endianness, v);
        }
    } else {
        for (int64_t i = 0; i < total; i += 4) {
            uint32_t v;
            std::memcpy(&v, p + i, 4);
            WriteLongWord(stream, v, endianness);
        }
    }
    WritePadding(stream, total);
}

bool IsFirstTiffDirectory(const ITiffDirectory* directory) {
    return directory && directory->Parent() == nullptr && directory->Index() == 0;
}

void RewriteTiff(TStream& inStream, TStream& outStream, ITiffRewriteCallback* callback) {
    const int64_t start = outStream.GetPosition();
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
        session.Register(parser.get(), found->Offset(), rewriter);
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

    TTiffRewriteLayout layout;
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
    if (outStream.GetSize() < end) outStream.SetSize(end);
    for (TTiffDirectoryRewriter* directory : layout.Order()) directory->Write(outStream, start, endianness);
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
