/*
 * Reads and writes Photoshop's tagged resource blocks and the PSD header that precedes them.
 * TAdobeBlock loads or saves one block; the enumerator walks a run of them, advancing by what each
 * block consumed. The PSD parser is an enumerator whose constructor first reads the header and the
 * section lengths, leaving the blocks to be read on demand. Rewriting a file emits the header and
 * a new resource section, then copies the rest of the source. ReplacePSDResource ties these
 * together and collects the old blocks before it writes.
 */
#include "metadata/adobeblocks.h"

#include "metadata/exceptions.h"
#include "metadata/streamhelper.h"
#include "metadata/streamwindow.h"
#include "platform/rtl/exception.h"

#include <algorithm>
#include <climits>

namespace metadata {

using platform::TSeekOrigin;

namespace {

// The signature contains zero bytes, so its length is given explicitly; without it the view would
// end after 8BPS.
constexpr std::string_view kPSDSignature{"8BPS\0\1\0\0\0\0\0\0", 12};
constexpr std::string_view kPhotoshop3Header{"Photoshop 3.0\0", 14};

int64_t Remaining(TStream& stream) { return stream.GetSize() - stream.GetPosition(); }

} // namespace

// ---------------------------------------------------------------------------------------------
// TAdobeBlock

TAdobeBlock::TAdobeBlock() { Clear(); }

TAdobeBlock::TAdobeBlock(TStream& stream) { LoadFromStream(stream); }

TAdobeBlock::TAdobeBlock(const std::string& signature, uint16_t typeID, const std::string& name,
                         IStreamPersist* dataSource)
    : TMetadataBlock(dataSource), fTypeID(typeID), fName(name) {
    SetSignature(signature);
}

void TAdobeBlock::Clear() {
    fData.Clear();
    SetSignature("");
    fTypeID = 0;
    fName.clear();
    fLoadedCleanly = true;
}

// The stored signature is exactly four bytes here, because SaveToStream writes four without a
// test. Longer values are cut; shorter ones get a zero and then spaces, so AB becomes A, B, zero,
// space.
void TAdobeBlock::SetSignature(const std::string& value) {
    if (value.size() >= 4) {
        fSignature = value.substr(0, 4);
        return;
    }
    fSignature = value;
    fSignature += '\0';
    fSignature.resize(4, ' ');
}

// Must agree with SaveToStream, since the section length is written from it. The 11 is signature
// 4, type 2, name length 1 and data size 4. The name with its length byte, and the data, are each
// padded to an even size: an empty name with 5 data bytes gives 11 + 0 + 1 + 5 + 1 = 18.
int64_t TAdobeBlock::TotalSize() {
    const int64_t nameLength = std::min<int64_t>(static_cast<int64_t>(fName.size()), 255);
    const int64_t dataSize = fData.GetSize();
    return 11 + nameLength + (nameLength % 2 == 0 ? 1 : 0) + dataSize + (dataSize % 2 != 0 ? 1 : 0);
}

// Each early return leaves fLoadedCleanly false and keeps the fields read so far, so callers must
// ask LoadedCleanly before relying on the block.
void TAdobeBlock::LoadFromStream(TStream& stream) {
    Clear();
    fLoadedCleanly = false;
    uint8_t head[7];
    if (!TryReadBuffer(stream, head, 7)) return;
    fSignature.assign(reinterpret_cast<const char*>(head), 4);
    fTypeID = static_cast<uint16_t>((head[4] << 8) | head[5]);
    const uint8_t nameLength = head[6];
    std::string name(nameLength, '\0');
    if (!TryReadBuffer(stream, name.data(), nameLength)) return;
    fName = std::move(name);
    uint8_t padding;
    if (nameLength % 2 == 0 && !TryReadBuffer(stream, &padding, 1)) return;
    int32_t dataSize;
    if (!TryReadLongInt(stream, TEndianness::BigEndian, dataSize) || dataSize < 0) return;
    if (dataSize > 0) {
        // the size comes from the file: never allocate more than the stream can deliver
        if (dataSize > Remaining(stream)) return;
        fData.SetSize(dataSize);
        if (!TryReadBuffer(stream, fData.Memory(), dataSize)) {
            fData.Clear();
            return;
        }
        // A missing final padding byte also counts as a failed load, although the data stays in
        // the block.
        if (dataSize % 2 != 0 && !TryReadBuffer(stream, &padding, 1)) return;
    }
    fLoadedCleanly = true;
}

void TAdobeBlock::SaveToStream(TStream& stream) {
    stream.WriteBuffer(fSignature.data(), 4);
    WriteWord(stream, fTypeID, TEndianness::BigEndian);
    const uint8_t nameLength = static_cast<uint8_t>(std::min<size_t>(fName.size(), 255));
    stream.WriteBuffer(&nameLength, 1);
    stream.WriteBuffer(fName.data(), nameLength);
    const uint8_t zero = 0;
    if (nameLength % 2 == 0) stream.WriteBuffer(&zero, 1);
    const int64_t dataSize = fData.GetSize();
    WriteLongInt(stream, static_cast<int32_t>(dataSize), TEndianness::BigEndian);
    stream.WriteBuffer(fData.Memory(), dataSize);
    if (dataSize % 2 != 0) stream.WriteBuffer(&zero, 1);
}

// ---------------------------------------------------------------------------------------------
// Enumeration

TAdobeResBlockEnumerator::TAdobeResBlockEnumerator(std::shared_ptr<TStream> stream, int64_t startPos,
                                                   int64_t posTooFar)
    : fNextPos(startPos), fPosTooFar(posTooFar), fStream(std::move(stream)) {}

namespace {

// The blocks' bytes up to the end of their run, served from a read window: a block's header fields
// are small reads, which would each cost a system call on a file.
class TWindowedStream : public TStream {
public:
    TWindowedStream(TStreamReadWindow& Window, int64_t Position, int64_t End)
        : fWindow(Window), fPosition(Position), fEnd(End) {}

    // Delivers the whole clamped count or nothing, and moves the position only on success.
    int64_t Read(void* buffer, int64_t count) override {
        count = std::clamp<int64_t>(count, 0, fEnd - fPosition);
        if (count == 0 || !fWindow.TryRead(fPosition, buffer, count)) return 0;
        fPosition += count;
        return count;
    }
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
        const int64_t base = origin == TSeekOrigin::soBeginning ? 0 : origin == TSeekOrigin::soCurrent ? fPosition : fEnd;
        if (base + offset < 0) return -1;
        return fPosition = base + offset;
    }
    int64_t GetSize() override { return fEnd; }

private:
    TStreamReadWindow& fWindow;
    int64_t fPosition, fEnd;
};

} // namespace

bool TAdobeResBlockEnumerator::MoveNext() {
    fCurrent.reset();
    // An empty block takes 4 + 2 + 1 + 1 + 4 = 12 bytes: signature, type, name length, name
    // padding and data size.
    constexpr int64_t kSmallestBlock = 12;
    const bool result = fStream && fPosTooFar - fNextPos >= kSmallestBlock;
    if (result) {
        // The window is built on the first call, as the PSD parser sets fStream only at the end of
        // its own constructor.
        if (!fWindow) {
            fWindow = std::make_unique<TStreamReadWindow>(*fStream, kWindowSize);
            fStreamSize = fStream->GetSize();
        }
        // A block reads at most to the end of the stream, as it did from the stream itself.
        TWindowedStream bytes(*fWindow, fNextPos, fStreamSize);
        auto block = std::make_shared<TAdobeBlock>(bytes);
        // A block that failed to load has no known end, so the run stops after it; the caller
        // still gets it as the current block.
        fNextPos = block->LoadedCleanly() ? bytes.GetPosition() : fPosTooFar;
        fCurrent = std::move(block);
    } else {
        // The window refers to the stream, so it goes first. With fStream empty, later calls keep
        // returning false.
        fWindow.reset();
        fStream.reset();
    }
    return result;
}

namespace {

// The enumerator of a PSD file's image-resources section; it reads the file header first.
class TAdobeResBlockParser : public TAdobeResBlockEnumerator {
public:
    TAdobeResBlockParser(std::shared_ptr<TStream> stream, TPSDInfo& info) {
        TStream& s = *stream;
        if (!TryReadHeader(s, kPSDSignature)) throw EInvalidPSDHeader();
        info.Header.Channels = ReadWord(s, TEndianness::BigEndian);
        info.Header.Height = ReadLongInt(s, TEndianness::BigEndian);
        info.Header.Width = ReadLongInt(s, TEndianness::BigEndian);
        info.Header.Depth = ReadWord(s, TEndianness::BigEndian);
        info.Header.ColorMode = static_cast<TAdobeColorMode>(ReadWord(s, TEndianness::BigEndian));

        const int32_t paletteLength = ReadSectionLength(s);
        if (paletteLength > Remaining(s)) throw platform::EReadError("Stream read error");
        info.Header.PaletteData.assign(static_cast<size_t>(paletteLength), 0);
        s.ReadBuffer(info.Header.PaletteData.data(), paletteLength);

        const int32_t resourcesLength = ReadSectionLength(s);
        info.ResourceSectionSize = resourcesLength + 4;
        fNextPos = s.GetPosition();
        // A section length reaching beyond the end of the file is cut to the bytes present.
        fPosTooFar = std::min(s.GetSize(), fNextPos + resourcesLength);

        // Jumps over the blocks to read the length of the layers section behind them; fNextPos
        // still marks where enumeration starts.
        s.SetPosition(fNextPos + resourcesLength);
        info.LayersSectionSize = ReadSectionLength(s) + 4;
        fStream = std::move(stream);
    }

private:
    // A section length: present and not negative, and leaving room for the size fields that count
    // it with their own 4 bytes.
    static int32_t ReadSectionLength(TStream& s) {
        int32_t length;
        if (!TryReadLongInt(s, TEndianness::BigEndian, length) || length < 0 || length > INT32_MAX - 4)
            throw EInvalidPSDHeader();
        return length;
    }
};

} // namespace

bool HasPSDHeader(TStream& stream) { return TryReadHeader(stream, kPSDSignature, true); }

// The shared_ptr has no owner behind it, so it never deletes the stream; the caller must keep the
// stream alive while the enumerator is in use.
IAdobeResBlockEnumeratorPtr ParsePSDHeader(TStream& stream, TPSDInfo& info) {
    return std::make_shared<TAdobeResBlockParser>(std::shared_ptr<TStream>(std::shared_ptr<void>(), &stream), info);
}

IAdobeResBlockEnumeratorPtr ParsePSDHeader(std::unique_ptr<TStream> stream, TPSDInfo& info) {
    return std::make_shared<TAdobeResBlockParser>(std::shared_ptr<TStream>(std::move(stream)), info);
}

// The fields go out in the order in which the parser reads them, with the palette preceded by its
// length.
void WritePSDHeader(TStream& stream, const TPSDHeaderInfo& info) {
    stream.WriteBuffer(kPSDSignature.data(), static_cast<int64_t>(kPSDSignature.size()));
    WriteWord(stream, info.Channels, TEndianness::BigEndian);
    WriteLongInt(stream, info.Height, TEndianness::BigEndian);
    WriteLongInt(stream, info.Width, TEndianness::BigEndian);
    WriteWord(stream, info.Depth, TEndianness::BigEndian);
    WriteWord(stream, static_cast<uint16_t>(info.ColorMode), TEndianness::BigEndian);
    WriteLongInt(stream, static_cast<int32_t>(info.PaletteData.size()), TEndianness::BigEndian);
    WriteBytes(stream, info.PaletteData);
}

// Null entries are skipped in both loops alike, so that the length matches the bytes written. An
// empty section is just a length of 0.
void WritePSDResourceSection(TStream& stream, const std::vector<IAdobeResBlockPtr>& blocks) {
    int64_t total = 0;
    for (const auto& block : blocks)
        if (block) total += block->TotalSize();
    WriteLongWord(stream, static_cast<uint32_t>(total), TEndianness::BigEndian);
    if (total == 0) return;
    for (const auto& block : blocks)
        if (block) block->SaveToStream(stream);
}

IAdobeResBlockPtr CreateAdobeBlock(uint16_t typeID, IStreamPersist* dataSource) {
    return std::make_shared<TAdobeBlock>("8BIM", typeID, "", dataSource);
}

std::shared_ptr<TUserJPEGSegment> CreateAdobeApp13Segment(const std::vector<IAdobeResBlockPtr>& blocks) {
    auto segment = std::make_shared<TUserJPEGSegment>(jmApp13);
    TStream& data = segment->Data();
    data.WriteBuffer(kPhotoshop3Header.data(), static_cast<int64_t>(kPhotoshop3Header.size()));
    for (const auto& block : blocks)
        if (block) block->SaveToStream(data);
    // Rewinds the data so that a reader starts at the header.
    data.SetPosition(0);
    return segment;
}

// start is where the PSD data begins in inStream, which need not be 0. The new resource section
// may differ in size; what follows it is copied from the old layers section onwards.
void RewritePSDResources(TStream& inStream, TStream& outStream, int64_t start, const TPSDInfo& info,
                         const std::vector<IAdobeResBlockPtr>& blocks) {
    WritePSDHeader(outStream, info.Header);
    WritePSDResourceSection(outStream, blocks);
    inStream.SetPosition(start + info.LayersSectionOffset());
    const int64_t rest = inStream.GetSize() - inStream.GetPosition();
    if (rest > 0) outStream.CopyFrom(inStream, rest);
}

void ReplacePSDResource(TStream& inStream, TStream& outStream, uint16_t typeID, IStreamPersistEx& owner) {
    const int64_t start = inStream.GetPosition();
    std::vector<IAdobeResBlockPtr> blocks;
    // The new block goes first; an empty owner adds none, which removes the resource altogether.
    if (!owner.Empty()) blocks.push_back(CreateAdobeBlock(typeID, &owner));
    TPSDInfo info;
    IAdobeResBlockEnumeratorPtr old = ParsePSDHeader(inStream, info);
    // Old blocks of other types keep their order. They are all loaded before RewritePSDResources
    // moves inStream to the layers section.
    while (old->MoveNext())
        if (old->Current()->TypeID() != typeID) blocks.push_back(old->Current());
    RewritePSDResources(inStream, outStream, start, info, blocks);
}

} // namespace metadata
