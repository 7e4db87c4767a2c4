#include "metadata/tiffparser.h"

#include "metadata/exceptions.h"
#include "metadata/jpegsegments.h"
#include "metadata/streamwindow.h"
#include "platform/rtl/exception.h"

#include <climits>
#include <cstring>
#include <map>

namespace metadata {

using platform::TSeekOrigin;

namespace {

constexpr TTiffTagID kThumbnailOffsetTag = 513, kStripOffsetsTag = 273, kTileOffsetsTag = 324;
// Sub-directories nest a few levels in real files; deeper nesting is only ever a crafted loop.
constexpr int kMaxSubDirectoryDepth = 32;
// Directories of one IFD chain; far above any real file (multi-page files have a few hundred).
constexpr int32_t kMaxChainLength = 65536;
// The tag values of one structure (every directory read from it, each counted once) may claim what
// the structure holds twice over plus this much: real files share a few values between tags, while
// entries that all declare the same large block would each be read in full.
constexpr int64_t kSharedValueAllowance = 64 * 1024;

// A non-owning shared_ptr for objects whose owner outlives every holder.
template <typename T>
std::shared_ptr<T> Unowned(T* object) {
    return std::shared_ptr<T>(std::shared_ptr<void>(), object);
}

class TTiffParser : public ITiffParser, public std::enable_shared_from_this<TTiffParser> {
public:
    // A TIFF file or block with its header at the stream's position.
    explicit TTiffParser(std::shared_ptr<TStream> stream) : fStream(std::move(stream)) {
        fBasePosition = fStream->GetPosition();
        uint32_t firstOffset;
        if (!TryReadTiffLikeHeader(*fStream, fEndianness, true) || !TryReadLongWord(*fStream, fEndianness, firstOffset))
            throw EInvalidTiffData();
        fFirstDirOffset = firstOffset;
        fStreamSize = fStream->GetSize();
        fMaxOffsetValue = fStreamSize - fBasePosition - 4;
    }

    // A structure without header (a maker note).
    TTiffParser(std::shared_ptr<TStream> stream, int64_t basePosition, TEndianness endianness)
        : fBasePosition(basePosition), fEndianness(endianness), fStream(std::move(stream)) {
        fStreamSize = fStream->GetSize();
        fMaxOffsetValue = fStreamSize - fBasePosition - 4;
    }

    int64_t BasePosition() const override { return fBasePosition; }
    TEndianness Endianness() const override { return fEndianness; }
    // Taken once: the stream is not changed while it is parsed.
    int64_t StreamSize() const { return fStreamSize; }
    // The bytes of tag values a directory at this place may claim: what was left when it was first
    // read (`first` then), so reading it again finds the same entries.
    int64_t ValueBudgetAt(int64_t offset, int64_t internalOffset, bool& first);
    // After the first read of a directory: what its values left to the others. Only a directory whose
    // entries were weighed against the budget keeps its own: one without out-of-line values (an empty
    // directory) reads the same entries whatever it is given, and costs no record.
    void SetValueBudget(int64_t offset, int64_t internalOffset, int64_t given, int64_t left, bool weighed);
    // The directory walk reads its counts, entries, links and pointers through this window.
    TStreamReadWindow& Window() { return fWindow; }
    TTiffParserEnumerator GetEnumerator() override { return TTiffParserEnumerator(shared_from_this()); }
    TStream& Stream() override { return *fStream; }
    void LoadTagData(const TTiffTagInfo& info, void* buffer) override;
    bool ParseSubDirectory(ITiffTag& offsetTag, IFoundTiffDirectoryPtr& directory) override;
    bool ParseSubDirectory(ITiffDirectory* parent, const TTiffTagInfo& offsetTagInfo,
                           IFoundTiffDirectoryPtr& directory) override;
    bool ParseSubDirectory(ITiffDirectory* parent, const TTiffTagInfo& offsetTagInfo, uint32_t offset,
                           IFoundTiffDirectoryPtr& directory) override;

    uint32_t FirstDirOffset() const { return fFirstDirOffset; }
    int64_t MaxOffsetValue() const { return fMaxOffsetValue; }

private:
    bool ParseSubDirectoryAt(ITiffDirectory* parent, TTiffTagID id, uint32_t offset,
                             IFoundTiffDirectoryPtr& directory);

    int64_t fBasePosition = 0;
    int64_t fMaxOffsetValue = 0;
    int64_t fStreamSize = 0;
    TEndianness fEndianness = TEndianness::SmallEndian;
    uint32_t fFirstDirOffset = 0;
    std::shared_ptr<TStream> fStream;  // non-owning for a referenced stream
    TStreamReadWindow fWindow{*fStream};
    int64_t fValueBudget = -1;  // set on the first directory read
    std::map<std::pair<int64_t, int64_t>, int64_t> fValueBudgetAt;  // by offset and internal offset
};

class TFoundTiffDirectory : public IFoundTiffDirectory {
public:
    // Reads the directory at `offset`; whatever was read is kept with its load errors. `end` (when
    // given) receives where the walk goes on after it (see LoadTiffDirectory).
    static std::shared_ptr<TFoundTiffDirectory> Create(std::shared_ptr<TTiffParser> parser, ITiffDirectory* parent,
                                                       int32_t index, int64_t offset, int64_t internalOffset,
                                                       int64_t* end = nullptr);
    // Succeeds when the directory read without errors or kept more than two entries.
    static bool TryCreate(std::shared_ptr<TTiffParser> parser, ITiffDirectory* parent, int32_t index,
                          int64_t offset, IFoundTiffDirectoryPtr& instance);

    std::unique_ptr<ITiffDirectoryEnumerator> GetEnumerator() override;
    int32_t Index() const override { return fIndex; }
    ITiffDirectory* Parent() const override { return fParent.get(); }
    int32_t TagCount() const override { return static_cast<int32_t>(fTags.size()); }
    bool FindTag(TTiffTagID id, ITiffTagPtr& tag) override;
    bool TagExists(TTiffTagID id, TTiffDataTypes validDataTypes, int32_t minElementCount,
                   int32_t maxElementCount) override;

    TMetadataLoadErrors LoadErrors() const override { return fLoadErrors; }
    ITiffParserPtr Parser() const override { return fParser; }
    const TTiffTagInfoDynArray& TagInfo() const override { return fTags; }
    bool IsLastDirectory() const override { return !fMoreToFollow; }
    bool IsExifThumbnailDirectory() override;
    bool TryLoadExifThumbnail(IStreamPersist& dest) override;

    void SetMoreToFollow(bool value) { fMoreToFollow = value; }
    int64_t Offset() const override { return fOffset; }
    const TTiffParser* OwnParser() const { return fParser.get(); }

private:
    // The position of the first entry whose ID is not below `id`, or -1.
    int FindEntry(TTiffTagID id) const;
    std::shared_ptr<IFoundTiffDirectory> Self() {
        return std::static_pointer_cast<IFoundTiffDirectory>(shared_from_this());
    }

    int32_t fIndex = -1;
    TMetadataLoadErrors fLoadErrors;
    std::shared_ptr<ITiffDirectory> fParent;  // owning when the parent is itself shared
    std::shared_ptr<TTiffParser> fParser;
    TTiffTagInfoDynArray fTags;
    bool fMoreToFollow = false;
    int64_t fOffset = 0;
};

class TFoundTiffDirectoryEnumerator : public ITiffDirectoryEnumerator {
public:
    explicit TFoundTiffDirectoryEnumerator(std::shared_ptr<IFoundTiffDirectory> source) : fSource(std::move(source)) {}
    ITiffTagPtr Current() const override { return fCurrent; }
    bool MoveNext() override {
        fCurrent.reset();
        if (fCurrentIndex + 1 >= fSource->TagCount()) return false;
        ++fCurrentIndex;
        fCurrent = std::make_shared<TFoundTiffTag>(fSource, fCurrentIndex);
        return true;
    }

private:
    ITiffTagPtr fCurrent;
    int fCurrentIndex = -1;
    std::shared_ptr<IFoundTiffDirectory> fSource;
};

// Reads one directory at base + offset of a stream of `streamSize` bytes through the parser's window;
// its entries in one read. Damage is reported through `errors` and through entries that are not well
// formed; only a stream that ends inside the counted entries raises (EReadError). Values stored outside
// the entries may claim `valueBudget` bytes together (less what they claim is left); an entry beyond it
// is marked as one whose value lies outside the data, and `weighed` tells whether any entry was held
// against the budget. `end` receives where the walk goes on, as if the entries had been read one by
// one: after the last entry read, or -1 for a bad offset (nothing read).
void LoadTiffDirectory(TStreamReadWindow& window, int64_t streamSize, TEndianness endianness, int64_t basePosition,
                       int64_t offset, int64_t internalOffset, TTiffTagInfoDynArray& entries,
                       TMetadataLoadErrors& errors, int64_t& valueBudget, bool& weighed, int64_t& end) {
    entries.clear();
    errors.Clear();
    weighed = false;
    end = -1;
    const int64_t position = basePosition + offset;
    if (position < 0 || position > streamSize - 2) {
        errors = TMetadataLoadError::leBadOffset;
        return;
    }
    const int64_t maxCount = (streamSize - position - 2) / 12;
    uint16_t countField;
    window.Read(position, &countField, 2);
    int64_t count = FromEndian(countField, endianness);
    if (count > maxCount) {
        count = maxCount;
        errors.Include(TMetadataLoadError::leBadTagCount);
    }
    end = position + 2 + 12 * count;
    if (count == 0) return;
    std::vector<uint8_t> raw(static_cast<size_t>(12 * count));
    window.Read(position + 2, raw.data(), 12 * count);
    auto word = [&](size_t at) {
        uint16_t v;
        std::memcpy(&v, raw.data() + at, 2);
        return FromEndian(v, endianness);
    };
    auto longWord = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, raw.data() + at, 4);
        return FromEndian(v, endianness);
    };
    // where the walk stops, as if the entries had been read one by one
    auto stopAfter = [&](int64_t i) { end = position + 2 + 12 * (i + 1); };
    entries.reserve(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) {
        const auto at = static_cast<size_t>(12 * i);
        TTiffTagInfo info;
        info.HeaderOffset = static_cast<uint32_t>(position + 2 + 12 * i - basePosition);
        info.ID = word(at);
        info.DataType = static_cast<TTiffDataType>(word(at + 2));
        info.ElementCount = static_cast<int32_t>(longWord(at + 4));
        const int64_t dataSize = info.DataSize();
        if (dataSize < 5) {
            info.DataOffset = info.HeaderOffset + 8;
        } else {
            const int64_t sum = static_cast<int64_t>(longWord(at + 8)) + internalOffset;
            const bool placed = sum >= 8 && sum <= UINT32_MAX && basePosition + sum <= streamSize - dataSize;
            if (placed) weighed = true;
            if (!placed || dataSize > valueBudget) {
                info.ElementCount = -1;
            } else {
                info.DataOffset = static_cast<uint32_t>(sum);
                valueBudget -= dataSize;
            }
        }
        if (!info.IsWellFormed()) {
            if (i > 0 && !entries.back().IsWellFormed()) {
                errors.Include(TMetadataLoadError::leBadTagCount);
                stopAfter(i);
                return;  // the entries before this one stay
            }
            errors.Include(TMetadataLoadError::leBadTagHeader);
            if (i == 0 && errors.Contains(TMetadataLoadError::leBadTagCount)) {
                entries.clear();
                stopAfter(i);
                return;
            }
        }
        entries.push_back(info);
    }
}

// ---------------------------------------------------------------------------------------------
// TTiffParser

int64_t TTiffParser::ValueBudgetAt(int64_t offset, int64_t internalOffset, bool& first) {
    if (fValueBudget < 0)
        fValueBudget = 2 * std::max<int64_t>(fStream->GetSize() - fBasePosition, 0) + kSharedValueAllowance;
    const auto at = fValueBudgetAt.find({offset, internalOffset});
    first = at == fValueBudgetAt.end();
    return first ? fValueBudget : at->second;
}

void TTiffParser::SetValueBudget(int64_t offset, int64_t internalOffset, int64_t given, int64_t left, bool weighed) {
    fValueBudget = left;
    if (weighed) fValueBudgetAt.try_emplace({offset, internalOffset}, given);
}

void TTiffParser::LoadTagData(const TTiffTagInfo& info, void* buffer) {
    const int64_t size = info.DataSize();
    if (size == 0) return;
    fWindow.Read(fBasePosition + info.DataOffset, buffer, size);
    if (fEndianness == TEndianness::SmallEndian) return;
    auto* bytes = static_cast<uint8_t*>(buffer);
    const int elementSize = TiffElementSize(info.DataType);
    if (elementSize == 1) return;
    // fractions are two 32-bit numbers, each turned on its own
    const int unit = elementSize == 2 ? 2 : info.DataType == TTiffDataType::tdDouble ? 8 : 4;
    for (int64_t at = 0; at + unit <= size; at += unit)
        for (int i = 0; i < unit / 2; ++i) std::swap(bytes[at + i], bytes[at + unit - 1 - i]);
}

bool TTiffParser::ParseSubDirectory(ITiffTag& offsetTag, IFoundTiffDirectoryPtr& directory) {
    directory.reset();
    if (!IsTiffOffsetTag(offsetTag.ID(), offsetTag.DataType(), offsetTag.ElementCount())) return false;
    const auto values = GetTagLongWords(offsetTag);
    return !values.empty() && ParseSubDirectoryAt(offsetTag.Parent(), offsetTag.ID(), values[0], directory);
}

bool TTiffParser::ParseSubDirectory(ITiffDirectory* parent, const TTiffTagInfo& offsetTagInfo,
                                    IFoundTiffDirectoryPtr& directory) {
    directory.reset();
    if (!offsetTagInfo.IsWellFormed() ||
        !IsTiffOffsetTag(offsetTagInfo.ID, offsetTagInfo.DataType, offsetTagInfo.ElementCount))
        return false;
    const auto values = GetTagLongWords(*this, offsetTagInfo);
    return !values.empty() && ParseSubDirectoryAt(parent, offsetTagInfo.ID, values[0], directory);
}

bool TTiffParser::ParseSubDirectory(ITiffDirectory* parent, const TTiffTagInfo& offsetTagInfo, uint32_t offset,
                                    IFoundTiffDirectoryPtr& directory) {
    directory.reset();
    if (!offsetTagInfo.IsWellFormed() ||
        !IsTiffOffsetTag(offsetTagInfo.ID, offsetTagInfo.DataType, offsetTagInfo.ElementCount))
        return false;
    return ParseSubDirectoryAt(parent, offsetTagInfo.ID, offset, directory);
}

bool TTiffParser::ParseSubDirectoryAt(ITiffDirectory* parent, TTiffTagID id, uint32_t offset,
                                      IFoundTiffDirectoryPtr& directory) {
    // A sub-directory that points back at one of its ancestors, or nesting without end, is a loop.
    int depth = 0;
    for (ITiffDirectory* p = parent; p; p = p->Parent()) {
        if (++depth > kMaxSubDirectoryDepth) return false;
        if (auto* found = dynamic_cast<TFoundTiffDirectory*>(p); found && found->OwnParser() == this &&
                                                                   found->Offset() == offset)
            return false;
    }
    return TFoundTiffDirectory::TryCreate(shared_from_this(), parent, id, offset, directory);
}

// ---------------------------------------------------------------------------------------------
// TFoundTiffDirectory

std::shared_ptr<TFoundTiffDirectory> TFoundTiffDirectory::Create(std::shared_ptr<TTiffParser> parser,
                                                                 ITiffDirectory* parent, int32_t index,
                                                                 int64_t offset, int64_t internalOffset,
                                                                 int64_t* end) {
    auto directory = std::make_shared<TFoundTiffDirectory>();
    directory->fIndex = index;
    if (parent) {
        directory->fParent = parent->weak_from_this().lock();
        if (!directory->fParent) directory->fParent = Unowned(parent);
    }
    directory->fOffset = offset;
    bool first, weighed;
    const int64_t given = parser->ValueBudgetAt(offset, internalOffset, first);
    int64_t valueBudget = given, walkEnd;
    LoadTiffDirectory(parser->Window(), parser->StreamSize(), parser->Endianness(), parser->BasePosition(), offset,
                      internalOffset, directory->fTags, directory->fLoadErrors, valueBudget, weighed, walkEnd);
    if (first) parser->SetValueBudget(offset, internalOffset, given, valueBudget, weighed);
    if (end) *end = walkEnd;
    directory->fParser = std::move(parser);
    return directory;
}

bool TFoundTiffDirectory::TryCreate(std::shared_ptr<TTiffParser> parser, ITiffDirectory* parent, int32_t index,
                                    int64_t offset, IFoundTiffDirectoryPtr& instance) {
    auto directory = Create(std::move(parser), parent, index, offset, 0);
    if (!directory->fLoadErrors.Empty() && directory->fTags.size() <= 2) return false;
    instance = std::move(directory);
    return true;
}

std::unique_ptr<ITiffDirectoryEnumerator> TFoundTiffDirectory::GetEnumerator() {
    return std::make_unique<TFoundTiffDirectoryEnumerator>(Self());
}

int TFoundTiffDirectory::FindEntry(TTiffTagID id) const {
    for (size_t i = 0; i < fTags.size(); ++i)
        if (fTags[i].ID >= id) return fTags[i].ID == id ? static_cast<int>(i) : -1;
    return -1;
}

bool TFoundTiffDirectory::FindTag(TTiffTagID id, ITiffTagPtr& tag) {
    const int i = FindEntry(id);
    if (i < 0) {
        tag.reset();
        return false;
    }
    tag = std::make_shared<TFoundTiffTag>(Self(), i);
    return true;
}

bool TFoundTiffDirectory::TagExists(TTiffTagID id, TTiffDataTypes validDataTypes, int32_t minElementCount,
                                    int32_t maxElementCount) {
    const int i = FindEntry(id);
    if (i < 0) return false;
    const TTiffTagInfo& info = fTags[static_cast<size_t>(i)];
    return validDataTypes.Contains(info.DataType) && info.ElementCount >= minElementCount &&
           info.ElementCount <= maxElementCount;
}

bool TFoundTiffDirectory::IsExifThumbnailDirectory() {
    using enum TTiffDataType;
    return fIndex == 1 && IsLastDirectory() &&
           TagExists(kThumbnailOffsetTag, {tdWord, tdLongWord, tdSubDirectory}, 1, 1) &&
           !TagExists(kStripOffsetsTag, TTiffDataTypes::All(), 1, INT32_MAX) &&
           !TagExists(kTileOffsetsTag, TTiffDataTypes::All(), 1, INT32_MAX);
}

bool TFoundTiffDirectory::TryLoadExifThumbnail(IStreamPersist& dest) {
    using enum TTiffDataType;
    try {
        if (!TagExists(kThumbnailOffsetTag, {tdWord, tdLongWord, tdSubDirectory}, 1, 1)) return false;
        const auto values = GetTagLongWords(*fParser, fTags[static_cast<size_t>(FindEntry(kThumbnailOffsetTag))]);
        if (values.empty()) return false;
        TStream& stream = fParser->Stream();
        const int64_t position = fParser->BasePosition() + values[0];
        if (position < 0 || position >= stream.GetSize()) return false;
        stream.SetPosition(position);
        if (!HasJPEGHeader(stream)) return false;
        const int64_t size = GetJPEGDataSize(stream, false);
        if (size == stream.GetSize() - position) {
            dest.LoadFromStream(stream);
        } else {
            platform::TMemoryStream copy;
            copy.CopyFrom(stream, size);
            copy.SetPosition(0);
            dest.LoadFromStream(copy);
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TTiffParserEnumerator

TTiffParserEnumerator::TTiffParserEnumerator(ITiffParserPtr source) : fSource(std::move(source)) {
    if (auto* parser = dynamic_cast<TTiffParser*>(fSource.get())) {
        fNextOffset = parser->FirstDirOffset();
        fMaxPossibleOffset = parser->MaxOffsetValue();
    }
}

bool TTiffParserEnumerator::MoveNext() {
    fCurrent.reset();
    if (fNextOffset == 0) return false;
    auto parser = std::dynamic_pointer_cast<TTiffParser>(fSource);
    fVisited.insert(fNextOffset);
    int64_t end;
    auto directory = TFoundTiffDirectory::Create(parser, nullptr, fNextIndex, fNextOffset, 0, &end);
    // the link follows the entries read; after a bad offset nothing was read, and it is read where
    // the stream stands
    uint32_t next = 0;
    bool linked;
    if (end >= 0) {
        uint32_t field;
        linked = parser->Window().TryRead(end, &field, 4);
        if (linked) next = FromEndian(field, parser->Endianness());
    } else {
        linked = TryReadLongWord(parser->Stream(), parser->Endianness(), next);
    }
    const bool more = linked && next != 0 && next <= fMaxPossibleOffset && !fVisited.contains(next) &&
                      fNextIndex + 1 < kMaxChainLength;
    fChainCut = !more && (!linked || (next != 0 && !fVisited.contains(next)));
    directory->SetMoreToFollow(more);
    if (more) {
        ++fNextIndex;
        fNextOffset = next;
    } else {
        fNextOffset = 0;
    }
    fCurrent = std::move(directory);
    return true;
}

// ---------------------------------------------------------------------------------------------

bool TryReadTiffHeader(TStream& stream, TEndianness& endianness, bool moveOnSuccess) {
    uint8_t header[4];
    if (!TryReadBuffer(stream, header, 4)) return false;
    const bool order = (header[0] == 'I' && header[1] == 'I') || (header[0] == 'M' && header[1] == 'M');
    bool valid = false;
    if (order && header[2] == 0x2A && header[3] == 0) {
        endianness = TEndianness::SmallEndian;
        valid = true;
    } else if (order && header[2] == 0 && header[3] == 0x2A) {
        endianness = TEndianness::BigEndian;
        valid = true;
    }
    if (!valid || !moveOnSuccess) stream.Seek(-4, TSeekOrigin::soCurrent);
    return valid;
}

bool TryReadTiffLikeHeader(TStream& stream, TEndianness& endianness, bool moveOnSuccess) {
    if (TryReadTiffHeader(stream, endianness, moveOnSuccess)) return true;
    uint8_t header[4];
    if (!TryReadBuffer(stream, header, 4)) return false;
    const bool little = header[0] == 'I' && header[1] == 'I', big = header[0] == 'M' && header[1] == 'M';
    const uint16_t magic = little ? uint16_t(header[2] | header[3] << 8) : uint16_t(header[2] << 8 | header[3]);
    // Panasonic (RW2, RWL) and the two of Olympus (ORF).
    const bool valid = (little || big) && (magic == 0x0055 || magic == 0x4F52 || magic == 0x5352);
    if (valid) endianness = little ? TEndianness::SmallEndian : TEndianness::BigEndian;
    if (!valid || !moveOnSuccess) stream.Seek(-4, TSeekOrigin::soCurrent);
    return valid;
}

bool HasPanasonicRawHeader(TStream& stream) {
    uint8_t header[4];
    if (!TryReadBuffer(stream, header, 4)) return false;
    stream.Seek(-4, TSeekOrigin::soCurrent);
    return (header[0] == 'I' && header[1] == 'I' && header[2] == 'U' && header[3] == 0) ||
           (header[0] == 'M' && header[1] == 'M' && header[2] == 0 && header[3] == 'U');
}

bool HasCanonRawHeader(TStream& stream) {
    uint8_t header[10];
    if (!TryReadBuffer(stream, header, 10)) return false;
    stream.Seek(-10, TSeekOrigin::soCurrent);
    return std::memcmp(header, "II*\0", 4) == 0 && header[8] == 'C' && header[9] == 'R';
}

ITiffParserPtr ParseTiff(TStream& stream) { return std::make_shared<TTiffParser>(Unowned(&stream)); }

ITiffParserPtr ParseTiff(std::unique_ptr<TStream> stream) {
    return std::make_shared<TTiffParser>(std::shared_ptr<TStream>(std::move(stream)));
}

IFoundTiffDirectoryPtr ParseTiffDirectory(TStream& stream, TEndianness endianness, int64_t basePosition,
                                          int64_t offset, int64_t internalOffset) {
    auto parser = std::make_shared<TTiffParser>(Unowned(&stream), basePosition, endianness);
    return TFoundTiffDirectory::Create(parser, nullptr, -1, offset, internalOffset);
}

bool IsTiffOffsetTag(TTiffTagID id, TTiffDataType dataType, int32_t elementCount) {
    if (elementCount != 1) return false;
    if (dataType == TTiffDataType::tdSubDirectory) return true;
    if (dataType != TTiffDataType::tdLongWord) return false;
    switch (id) {
        case 256: case 257: case 273: case 279: case 324: case 325: case 513: case 514: case 40962: case 40963:
            return false;
        default:
            return true;
    }
}

namespace {

std::vector<uint32_t> LongWordsFromHostBytes(const uint8_t* bytes, int64_t size, TTiffDataType type) {
    std::vector<uint32_t> values;
    if (type == TTiffDataType::tdWord) {
        values.resize(static_cast<size_t>(size / 2));
        for (size_t i = 0; i < values.size(); ++i) {
            uint16_t v;
            std::memcpy(&v, bytes + i * 2, 2);
            values[i] = v;
        }
    } else {
        values.resize(static_cast<size_t>(size / 4));
        if (!values.empty()) std::memcpy(values.data(), bytes, values.size() * 4);
    }
    return values;
}

bool IsLongWordsType(TTiffDataType type) {
    return type == TTiffDataType::tdWord || type == TTiffDataType::tdLongWord || type == TTiffDataType::tdSubDirectory;
}

} // namespace

std::vector<uint32_t> GetTagLongWords(ITiffParser& parser, const TTiffTagInfo& entry) {
    if (!IsLongWordsType(entry.DataType) || !entry.IsWellFormed()) return {};
    std::vector<uint8_t> bytes(static_cast<size_t>(entry.DataSize()));
    parser.LoadTagData(entry, bytes.data());
    return LongWordsFromHostBytes(bytes.data(), static_cast<int64_t>(bytes.size()), entry.DataType);
}

std::vector<uint32_t> GetTagLongWords(ITiffTag& tag) {
    if (!IsLongWordsType(tag.DataType()) || tag.ElementCount() < 0) return {};
    TStream& data = tag.Data();
    const int64_t size = std::min<int64_t>(data.GetSize(), static_cast<int64_t>(tag.ElementCount()) *
                                                               TiffElementSize(tag.DataType()));
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    data.SetPosition(0);
    data.ReadBuffer(bytes.data(), size);
    data.SetPosition(0);
    return LongWordsFromHostBytes(bytes.data(), size, tag.DataType());
}

// ---------------------------------------------------------------------------------------------
// TFoundTiffTag

TFoundTiffTag::TFoundTiffTag(std::shared_ptr<IFoundTiffDirectory> parent, int index)
    : fParent(std::move(parent)), fInfo(fParent->TagInfo().at(static_cast<size_t>(index))) {
    const int64_t size = fInfo.DataSize();  // checked against the stream when the entry was read
    if (size > 0) {
        fData.SetSize(size);
        ITiffParser& parser = *fParent->Parser();
        if (HasIPTCBlockID() || HasXMPBlockID() || fInfo.ID == 34377) {
            // A metadata block (IPTC, XMP, Photoshop resources) is bytes whatever type its writer
            // declared (IPTC often goes as LONG): turning its "numbers" to host order would scramble a
            // big-endian file's block.
            parser.Stream().SetPosition(parser.BasePosition() + fInfo.DataOffset);
            parser.Stream().ReadBuffer(fData.Memory(), size);
        } else {
            parser.LoadTagData(fInfo, fData.Memory());
        }
    }
    fData.SetPosition(0);
    fData.SetDisableChanges(true);
}

TFoundTiffTag::TFoundTiffTag(TTiffTagID id, TTiffDataType dataType, IStreamPersist* dataSource)
    : TMetadataBlock(dataSource) {
    const int elementSize = TiffElementSize(dataType);
    if (elementSize == 0) throw EInvalidTiffData();
    fInfo.ID = id;
    fInfo.DataType = dataType;
    fInfo.ElementCount = dataSource ? static_cast<int32_t>(std::min<int64_t>(fData.GetSize() / elementSize, INT32_MAX)) : 1;
}

} // namespace metadata
