// The TIFF directory reader walks untrusted chains: counts are checked against what the stream holds
// before anything is allocated, and visited offsets end loops of any length.
#include "imaging/io/metadata/ietiffifd.h"

#include "imaging/container/iebits.h"
#include "imaging/container/ieconvert.h"
#include "imaging/container/iestreamroutines.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <limits>
#include <unordered_set>

namespace imaging {

// Reads classic and BigTIFF directories from a stream and gathers classic entries for writing. On
// the reading side, ReadIFD or ReadIFDAt loads one directory and turns its fields into machine
// order; the lookups then find a tag by code and fetch its value from the entry itself or from the
// stream. Stream, StreamBase, LittleEndian and IsBigTIFF must be set before loading, since they
// decide entry size, offsets and swapping. On the writing side, large values go to the stream at
// once while their entries collect in Items, which ReorderTags sorts by code.
static_assert(std::endian::native == std::endian::little, "entries are kept in machine order = little-endian");

namespace {

constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();

// a + b, or -1 when either is negative or the sum overflows.
int64_t CheckedAdd(int64_t a, int64_t b) {
    if (a < 0 || b < 0 || a > kInt64Max - b) return -1;
    return a + b;
}

// a * b for non-negative factors, or -1 on overflow or a negative factor.
int64_t CheckedMul(int64_t a, int64_t b) {
    if (a < 0 || b < 0) return -1;
    // Dividing first keeps the test itself from overflowing; a zero factor a skips the division
    // and gives 0.
    if (a != 0 && b > kInt64Max / a) return -1;
    return a * b;
}

// A value of a big-endian stream, held in the low bytes of v, brought into machine order by type.
int64_t ConvertBigEndianValue(uint64_t v, uint16_t type) {
    switch (type) {
    case kTIFFShort:
    case kTIFFSShort:
        return IESwapWord(static_cast<uint16_t>(v));
    case kTIFFLong:
    case kTIFFSLong:
    case kTIFFFloat:
    case kTIFFIFD:
        return static_cast<int32_t>(IESwapDWord(static_cast<uint32_t>(v)));
    case kTIFFRational:
    case kTIFFSRational:
        // The two halves are swapped separately, because one swap of all eight bytes would also
        // exchange numerator and denominator. For 300/1 the stream holds 00 00 01 2C 00 00 00 01;
        // the result has 300 in the low half and 1 in the high half, the layout ReadRational takes
        // apart.
        return static_cast<int64_t>((static_cast<uint64_t>(IESwapDWord(static_cast<uint32_t>(v >> 32))) << 32) |
                                    IESwapDWord(static_cast<uint32_t>(v)));
    case kTIFFDouble:
    case kTIFFLong8:
    case kTIFFSLong8:
    case kTIFFIFD8:
        return static_cast<int64_t>(IESwapInt64(v));
    default:
        // Single-byte types need no swap, and types not named above pass through unchanged.
        return static_cast<int64_t>(v);
    }
}

} // namespace

// ---- TIETIFFIFDReader ------------------------------------------------------------------------------

void TIETIFFIFDReader::Clear() {
    IFD.clear();
    BigIFD.clear();
    NumTags = 0;
    IFDOffset = NextIFDOffset = -1;
}

// Copies the loaded entries but only the pointer to the stream, so both readers then move the same
// stream position. That works because the reading methods here seek before they read.
void TIETIFFIFDReader::Assign(const TIETIFFIFDReader& Source) {
    if (&Source == this) return;
    LittleEndian = Source.LittleEndian;
    Stream = Source.Stream;
    StreamBase = Source.StreamBase;
    IsBigTIFF = Source.IsBigTIFF;
    DataPosSize = Source.DataPosSize;
    IFD = Source.IFD;
    BigIFD = Source.BigIFD;
    NumTags = Source.NumTags;
    IFDOffset = Source.IFDOffset;
    NextIFDOffset = Source.NextIFDOffset;
}

// Walks the whole chain from Offset even after the wanted page is loaded, so that ImageCount and
// Chain cover the pages behind it. An ImageIndex that matches no page returns false, yet
// ImageCount still holds the number of pages counted. A damaged later directory ends the walk
// without losing the page already loaded.
bool TIETIFFIFDReader::ReadIFD(int32_t ImageIndex, int64_t Offset, int32_t& ImageCount, TChainList* Chain) {
    Clear();
    ImageCount = 0;
    if (Chain != nullptr) Chain->clear();
    if (Stream == nullptr) return false;
    DataPosSize = IsBigTIFF ? 8 : 4;
    const bool bigEndian = !LittleEndian;
    const int64_t streamSize = Stream->GetSize();

    std::unordered_set<int64_t> visited;
    bool loaded = false;
    int64_t offset = Offset;
    while (true) {
        // Recorded before the directory is read, so a directory that names itself as its successor
        // also ends the chain.
        visited.insert(offset);
        // ImageCount is raised only after a page is done, so here it is the zero-based index of
        // the directory at offset.
        const bool thisPage = ImageCount == ImageIndex;
        int64_t afterEntries = 0;
        if (!ReadEntries(offset, thisPage, afterEntries)) break;
        loaded = loaded || thisPage;
        // The next-offset field would start at or past the end. The page stays loaded if it was
        // the wanted one, with NextIFDOffset left at the 0 that ReadEntries set.
        if (afterEntries >= streamSize) {
            // No room for the next offset: this page is not counted.
            if (Chain != nullptr) Chain->emplace_back(offset, 0);
            break;
        }
        Stream->SetPosition(afterEntries);
        const uint64_t rawNext = IsBigTIFF ? IEReadInt64(*Stream, bigEndian) : IEReadDWord(*Stream, bigEndian);
        // A BigTIFF offset above the signed range would turn negative in the cast, so it is taken
        // as the end of the chain.
        int64_t next = rawNext > static_cast<uint64_t>(kInt64Max) ? 0 : static_cast<int64_t>(rawNext);
        const int64_t nextPosition = CheckedAdd(StreamBase, next);
        // Offsets count from StreamBase, so the header's 8 bytes are the lower bound whatever the base.
        if (next < 8 || nextPosition < 0 || nextPosition >= streamSize || visited.contains(next)) next = 0;
        if (thisPage) NextIFDOffset = next;
        if (Chain != nullptr) Chain->emplace_back(offset, next);
        ++ImageCount;
        // The page limit bounds the walk even when every directory is at a new offset.
        if (next == 0 || ImageCount >= kIEMaxTIFFPages) break;
        offset = next;
    }
    if (!loaded) return false;
    // Swapping waits until the walk is over and must run once per load: a second pass would turn
    // the entries back into file order.
    TurnLoadedEntries();
    return true;
}

// Loads a single directory without following the chain. Next is supplied by the caller, for
// instance from an (offset, next) pair that ReadIFD put in Chain, and is stored without a check.
// Loading a known page this way avoids walking the pages before it.
bool TIETIFFIFDReader::ReadIFDAt(int64_t Offset, int64_t Next) {
    Clear();
    if (Stream == nullptr) return false;
    DataPosSize = IsBigTIFF ? 8 : 4;
    int64_t afterEntries = 0;
    if (!ReadEntries(Offset, true, afterEntries)) return false;
    NextIFDOffset = Next;
    TurnLoadedEntries();
    return true;
}

// Checks the directory at Offset and reports where its entries end, which is where the next-offset
// field begins. Without Load nothing is allocated or stored, which lets ReadIFD step over pages
// cheaply. Two classic entries at offset 8 with StreamBase 0 end at 8 + 2 + 2 * 12 = 34. An empty
// directory counts as a failure.
bool TIETIFFIFDReader::ReadEntries(int64_t Offset, bool Load, int64_t& AfterEntries) {
    const int64_t countSize = IsBigTIFF ? 8 : 2;
    const int64_t entrySize = IsBigTIFF ? 20 : 12;
    const int64_t streamSize = Stream->GetSize();
    const int64_t position = CheckedAdd(StreamBase, Offset);
    // Comparing with the bytes left avoids adding to position; an Offset beyond the end makes the
    // difference negative and fails too.
    if (position < 0 || countSize > streamSize - position) return false;
    Stream->SetPosition(position);
    const uint64_t count = IsBigTIFF ? IEReadInt64(*Stream, !LittleEndian) : IEReadWord(*Stream, !LittleEndian);
    if (count == 0) return false;
    // A directory whose entries do not fit in what the stream holds is damaged: the chain ends
    // there, before a file-given count can drive an allocation.
    const int64_t entriesStart = position + countSize;
    // Division keeps a huge count from overflowing a product. In a 1000-byte stream with entries
    // starting at 10, at most (1000 - 10) / 12 = 82 classic entries pass. The second limit is
    // needed because NumTags is an int32_t.
    if (count > static_cast<uint64_t>((streamSize - entriesStart) / entrySize) ||
        count > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
        return false;
    const int64_t entriesLength = static_cast<int64_t>(count) * entrySize;
    if (Load) {
        if (IsBigTIFF) {
            BigIFD.resize(count);
            Stream->ReadBuffer(BigIFD.data(), entriesLength);
        } else {
            IFD.resize(count);
            Stream->ReadBuffer(IFD.data(), entriesLength);
        }
        NumTags = static_cast<int32_t>(count);
        IFDOffset = Offset;
        NextIFDOffset = 0;
    }
    AfterEntries = entriesStart + entriesLength;
    return true;
}

// Brings the header fields of big-endian entries into machine order. DataPos is swapped only when
// it is an offset; a value held in the entry keeps its stored bytes, and GetItem or DecodeValue
// converts it later by type. Only one of the two lists is filled per load, so the other loop does
// nothing.
void TIETIFFIFDReader::TurnLoadedEntries() {
    if (LittleEndian) return;
    for (TTIFFTAG& tag : IFD) {
        tag.IdTag = IESwapWord(tag.IdTag);
        tag.DataType = IESwapWord(tag.DataType);
        tag.DataNum = static_cast<int32_t>(IESwapDWord(static_cast<uint32_t>(tag.DataNum)));
        // Needs DataNum and DataType already swapped. One Short takes 2 bytes and stays as stored,
        // while three Shorts take 6, so their DataPos is an offset and gets swapped.
        const int64_t length = CheckedMul(static_cast<uint32_t>(tag.DataNum), IETIFFTypeSize(tag.DataType));
        if (length < 0 || length > 4) tag.DataPos = IESwapDWord(tag.DataPos);
    }
    for (TBigTIFFTAG& tag : BigIFD) {
        tag.IdTag = IESwapWord(tag.IdTag);
        tag.DataType = IESwapWord(tag.DataType);
        const uint64_t count = IESwapInt64(static_cast<uint64_t>(tag.DataNum));
        tag.DataNum = static_cast<int64_t>(count);
        const int64_t length =
            count > static_cast<uint64_t>(kInt64Max) ? -1 : CheckedMul(static_cast<int64_t>(count), IETIFFTypeSize(tag.DataType));
        if (length < 0 || length > 8) tag.DataPos = static_cast<int64_t>(IESwapInt64(static_cast<uint64_t>(tag.DataPos)));
    }
}

// A linear search, so it does not depend on the entries being sorted; with duplicate codes the
// first one wins. The result is an index for the GetData methods, or -1.
int32_t TIETIFFIFDReader::FindTAG(uint16_t tagID) const {
    for (int32_t i = 0; i < NumTags; ++i) {
        const uint16_t id = IsBigTIFF ? BigIFD[static_cast<size_t>(i)].IdTag : IFD[static_cast<size_t>(i)].IdTag;
        if (id == tagID) return i;
    }
    return -1;
}

int64_t TIETIFFIFDReader::GetDataNum(int32_t tagIndex) const {
    if (!ValidIndex(tagIndex)) return 0;
    return IsBigTIFF ? BigIFD[static_cast<size_t>(tagIndex)].DataNum : IFD[static_cast<size_t>(tagIndex)].DataNum;
}

uint16_t TIETIFFIFDReader::GetDataType(int32_t tagIndex) const {
    if (!ValidIndex(tagIndex)) return 0;
    return IsBigTIFF ? BigIFD[static_cast<size_t>(tagIndex)].DataType : IFD[static_cast<size_t>(tagIndex)].DataType;
}

int64_t TIETIFFIFDReader::GetDataPos(int32_t tagIndex) const {
    if (!ValidIndex(tagIndex)) return 0;
    return IsBigTIFF ? BigIFD[static_cast<size_t>(tagIndex)].DataPos : IFD[static_cast<size_t>(tagIndex)].DataPos;
}

// A negative or overflowing length is reported as 0, the same answer as for an empty value or an
// invalid index.
int64_t TIETIFFIFDReader::GetDataLengthInBytes(int32_t tagIndex) const {
    const int64_t length = CheckedMul(GetDataNum(tagIndex), IETIFFTypeSize(GetDataType(tagIndex)));
    return length < 0 ? 0 : length;
}

// Does not check tagIndex; callers must have done so. The bytes are in stream order, not machine
// order.
const uint8_t* TIETIFFIFDReader::ValueField(int32_t tagIndex) const {
    // Through the entry's bytes: the packed field itself may be unaligned.
    if (IsBigTIFF) {
        return reinterpret_cast<const uint8_t*>(&BigIFD[static_cast<size_t>(tagIndex)]) + offsetof(TBigTIFFTAG, DataPos);
    }
    return reinterpret_cast<const uint8_t*>(&IFD[static_cast<size_t>(tagIndex)]) + offsetof(TTIFFTAG, DataPos);
}

// Fetches a tag's complete value, in stream byte order, or fails if any part lies outside the
// stream. A count of 0 succeeds with no bytes. After a short read bytes keeps its full size, so
// callers must go by the result.
bool TIETIFFIFDReader::ValueBytes(int32_t tagIndex, int64_t elementSize, TIEArrayOfByte& bytes) {
    bytes.clear();
    if (!ValidIndex(tagIndex) || Stream == nullptr) return false;
    const int64_t count = GetDataNum(tagIndex);
    const int64_t streamSize = Stream->GetSize();
    // A classic count above the int32_t range shows up negative here and is refused. The limits on
    // count and length come before the resize, so a false count cannot cause a large allocation.
    if (count < 0 || count >= streamSize) return false;
    const int64_t length = CheckedMul(count, elementSize);
    if (length < 0 || length > streamSize) return false;
    if (length <= DataPosSize) {
        // The value sits in the entry's own field, bytes as stored.
        const uint8_t* field = ValueField(tagIndex);
        bytes.assign(field, field + length);
        return true;
    }
    const int64_t position = CheckedAdd(StreamBase, GetDataPos(tagIndex));
    // Subtracting length, already known to be no more than streamSize, avoids an overflow in
    // position + length.
    if (position < 0 || position > streamSize - length) return false;
    bytes.resize(static_cast<size_t>(length));
    Stream->SetPosition(position);
    return Stream->Read(bytes.data(), length) == length;
}

// Fetches one element without loading the whole array. The result is a bit pattern: a Float or
// Double comes back as its raw bits, and a rational as numerator in the low half and denominator
// in the high half. An invalid index, an unknown type or an unreachable position gives 0, which
// callers cannot tell from a stored 0.
int64_t TIETIFFIFDReader::GetItem(int32_t tagIndex, int64_t dataIndex) {
    if (!ValidIndex(tagIndex) || dataIndex < 0 || dataIndex >= GetDataNum(tagIndex)) return 0;
    const uint16_t type = GetDataType(tagIndex);
    const int64_t size = IETIFFTypeSize(type);
    if (size == 0) return 0;
    uint8_t bytes[8] = {};
    const int64_t length = CheckedMul(GetDataNum(tagIndex), size);
    // This must be the same inline test as in TurnLoadedEntries; otherwise DataPos would be used
    // as an offset without having been swapped, or the reverse.
    if (length >= 0 && length <= DataPosSize) {
        std::memcpy(bytes, ValueField(tagIndex) + dataIndex * size, static_cast<size_t>(size));
    } else {
        if (Stream == nullptr) return 0;
        // dataIndex < count and count * size may overflow, so the product is checked.
        const int64_t position = CheckedAdd(CheckedAdd(StreamBase, GetDataPos(tagIndex)), CheckedMul(dataIndex, size));
        if (position < 0 || position >= Stream->GetSize()) return 0;
        Stream->SetPosition(position);
        Stream->Read(bytes, size);  // bytes beyond the end stay 0
    }
    uint64_t v;
    std::memcpy(&v, bytes, 8);
    return LittleEndian ? static_cast<int64_t>(v) : ConvertBigEndianValue(v, type);
}

// The default stands in only for a missing tag; a tag that is there but has no element idx gives
// 0.
int64_t TIETIFFIFDReader::ReadInteger(uint16_t tagID, int64_t idx, int64_t def) {
    const int32_t i = FindTAG(tagID);
    return i < 0 ? def : GetItem(i, idx);
}

// The tag's type is not checked. A Short holding 5 leaves the high half 0, which the
// zero-denominator rule turns into 5 / 1 = 5.0. An element outside the tag likewise gives 0.0, not
// defaultValue.
double TIETIFFIFDReader::ReadRational(uint16_t tagID, int32_t idx, double defaultValue) {
    const int32_t i = FindTAG(tagID);
    if (i < 0) return defaultValue;
    const uint64_t v = static_cast<uint64_t>(GetItem(i, idx));
    const int32_t numerator = static_cast<int32_t>(static_cast<uint32_t>(v));
    int32_t denominator = static_cast<int32_t>(static_cast<uint32_t>(v >> 32));
    if (denominator == 0) denominator = 1;
    return static_cast<double>(numerator) / denominator;
}

// A missing tag leaves ar untouched, so a caller's preset values survive, while a tag that is
// there but unreadable or empty clears it. Both return 0.
int32_t TIETIFFIFDReader::ReadArrayIntegers(std::vector<int64_t>& ar, uint16_t tagID) {
    if (FindTAG(tagID) < 0) return 0;
    // The count alone must not size the result: the values are first known to lie in the stream.
    TTypedValues v;
    if (!TypedValues(tagID, v) || v.count == 0 || v.count > std::numeric_limits<int32_t>::max()) {
        ar.clear();
        return 0;
    }
    ar.resize(static_cast<size_t>(v.count));
    for (int64_t k = 0; k < v.count; ++k) ar[static_cast<size_t>(k)] = v.At(k);
    return static_cast<int32_t>(v.count);
}

// Loads all values of a tag with one read, so that going through them needs no further seek. Fails
// for a missing tag, a type of unknown size or data outside the stream. The result points back to
// this reader and must not outlive it.
bool TIETIFFIFDReader::TypedValues(uint16_t tagID, TTypedValues& values) {
    const int32_t i = FindTAG(tagID);
    if (i < 0) return false;
    values.reader = this;
    values.type = GetDataType(i);
    values.size = IETIFFTypeSize(values.type);
    values.count = GetDataNum(i);
    return values.size != 0 && ValueBytes(i, values.size, values.bytes);
}

// The caller must supply as many bytes as the type's size. Zeroing v first leaves the unused high
// bytes 0 for shorter types.
int64_t TIETIFFIFDReader::DecodeValue(const uint8_t* bytes, uint16_t type) const {
    uint64_t v = 0;
    std::memcpy(&v, bytes, static_cast<size_t>(IETIFFTypeSize(type)));
    return LittleEndian ? static_cast<int64_t>(v) : ConvertBigEndianValue(v, type);
}

TIEArrayOfByte TIETIFFIFDReader::ReadRawData(uint16_t tagID) {
    TIEArrayOfByte bytes;
    const int32_t i = FindTAG(tagID);
    // A type of unknown size is taken as one byte per value, so its data can still be fetched.
    if (i >= 0 && !ValueBytes(i, std::max<int64_t>(1, IETIFFTypeSize(GetDataType(i))), bytes)) bytes.clear();
    return bytes;
}

// Each value becomes one char whatever the tag's type. With truncToEZ the text ends before the
// first zero; without it, zeros inside and at the end are kept.
std::string TIETIFFIFDReader::ReadString(uint16_t tagID, bool truncToEZ) {
    TTypedValues v;
    if (!TypedValues(tagID, v)) return {};
    std::string text;
    text.reserve(static_cast<size_t>(v.count));
    for (int64_t k = 0; k < v.count; ++k) text.push_back(static_cast<char>(v.At(k)));
    if (truncToEZ) {
        const size_t zero = text.find('\0');
        if (zero != std::string::npos) text.resize(zero);
    }
    return text;
}

std::u16string TIETIFFIFDReader::ReadWideString(uint16_t tagID) {
    TTypedValues v;
    if (!TypedValues(tagID, v)) return {};
    std::u16string text;
    // The last two bytes are taken as the terminator and dropped: a count of 6 gives (6 - 2) / 2 =
    // 2 characters. Counts below 4 give an empty text. The low byte comes first even in a
    // big-endian stream.
    for (int64_t c = 0; c < (v.count - 2) / 2; ++c) {
        const auto low = static_cast<uint8_t>(v.At(2 * c));
        const auto high = static_cast<uint8_t>(v.At(2 * c + 1));
        text.push_back(static_cast<char16_t>(low | (high << 8)));
    }
    return text;
}

// ---- TIETIFFIFDWriter ------------------------------------------------------------------------------

namespace {

// No list means no filter: a null pointer lets every tag through, whereas an empty list blocks
// them all.
bool Listed(const TIETIFFIFDWriter::TTagList* list, uint16_t tag) {
    return list == nullptr || std::find(list->begin(), list->end(), static_cast<int32_t>(tag)) != list->end();
}

void PutLE32(uint8_t* at, uint32_t v) { std::memcpy(at, &v, 4); }

} // namespace

// The pointer leads into Items, so it should not be kept across AddTag or ReorderTags, which can
// move entries.
TTIFFTAG* TIETIFFIFDWriter::GetTag(int32_t Index) {
    return Index >= 0 && Index < Count() ? &Items[static_cast<size_t>(Index)] : nullptr;
}

void TIETIFFIFDWriter::AddTag(uint16_t IdTag, uint16_t DataType, int32_t DataNum, uint32_t DataPos) {
    Items.push_back(TTIFFTAG{IdTag, DataType, DataNum, DataPos});
}

// TIFF requires entries in ascending order of code, while the Write methods append in call order.
// The stable sort keeps entries of equal code in the order they were added.
void TIETIFFIFDWriter::ReorderTags() {
    std::stable_sort(Items.begin(), Items.end(), [](const TTIFFTAG& a, const TTIFFTAG& b) { return a.IdTag < b.IdTag; });
}

// Values of up to four bytes travel in DataPos itself, so the single-value methods need no stream.
// On a little-endian machine a smaller value lands in the field's first bytes, where TIFF expects
// it.
void TIETIFFIFDWriter::WriteSingleLong(uint16_t tag, uint32_t val) { AddTag(tag, kTIFFLong, 1, val); }

void TIETIFFIFDWriter::WriteSingleShort(uint16_t tag, uint16_t val, const TTagList* writeIfInList) {
    if (Listed(writeIfInList, tag)) AddTag(tag, kTIFFShort, 1, val);
}

void TIETIFFIFDWriter::WriteSingleByte(uint16_t tag, uint8_t val) { AddTag(tag, kTIFFByte, 1, val); }

void TIETIFFIFDWriter::WriteSingleUndefined(uint16_t tag, uint32_t val, const TTagList* writeIfInList) {
    if (Listed(writeIfInList, tag)) AddTag(tag, kTIFFUndefined, 1, val);
}

namespace {
// Packs the first four bytes in order and fills the rest with zeros, so "ab" becomes the bytes 61
// 62 00 00.
uint32_t MiniField(std::string_view ss) {
    uint8_t field[4] = {};
    std::memcpy(field, ss.data(), std::min<size_t>(4, ss.size()));
    uint32_t v;
    std::memcpy(&v, field, 4);
    return v;
}
} // namespace

// An ASCII value ends in a zero byte, which counts: up to three characters fit in the entry.
void TIETIFFIFDWriter::WriteMiniString(uint16_t tag, std::string_view ss) {
    const std::string_view text = ss.substr(0, 3);
    AddTag(tag, kTIFFAscii, static_cast<int32_t>(text.size() + 1), MiniField(text));
}

void TIETIFFIFDWriter::WriteMiniByteString(uint16_t tag, std::string_view ss) {
    AddTag(tag, kTIFFByte, static_cast<int32_t>(std::min<size_t>(ss.size(), std::numeric_limits<int32_t>::max())),
           MiniField(ss));
}

// Writes the value at a word-aligned position, as TIFF asks of value offsets, and then adds an
// entry pointing there. When the position or count does not fit a classic entry, Aborting is set
// and neither data nor entry is added.
void TIETIFFIFDWriter::AddOutOfLine(platform::TStream& Stream, uint16_t tag, uint16_t type, int64_t count,
                                    const void* Bytes, int64_t Length, bool& Aborting) {
    const int64_t position = IEStreamPadToWord(Stream, Aborting);
    if (position < 0 || position > std::numeric_limits<uint32_t>::max() || count > std::numeric_limits<int32_t>::max()) {
        Aborting = true;  // a classic entry cannot point there or count that far
        return;
    }
    IEWriteChecked(Stream, Aborting, Bytes, Length);
    AddTag(tag, type, static_cast<int32_t>(count), static_cast<uint32_t>(position));
}

void TIETIFFIFDWriter::WriteSingleRational(platform::TStream& Stream, uint16_t tag, double value, bool& Aborting,
                                           const TTagList* writeIfInList) {
    if (!Listed(writeIfInList, tag)) return;
    const double one[1] = {value};
    WriteMultiRational(Stream, tag, one, Aborting);
}

// A rational takes 8 bytes and can never fit in the entry's 4-byte field, so even a single one
// goes to the stream. Each pair is stored numerator first.
void TIETIFFIFDWriter::WriteMultiRational(platform::TStream& Stream, uint16_t tag, std::span<const double> values,
                                          bool& Aborting) {
    if (values.empty()) return;
    std::vector<uint8_t> bytes(values.size() * 8);
    for (size_t k = 0; k < values.size(); ++k) {
        int32_t numerator = 0, denominator = 1;
        IEFloatToRational(numerator, denominator, values[k], 5e-9);
        PutLE32(&bytes[k * 8], static_cast<uint32_t>(numerator));
        PutLE32(&bytes[k * 8 + 4], static_cast<uint32_t>(denominator));
    }
    AddOutOfLine(Stream, tag, kTIFFRational, static_cast<int64_t>(values.size()), bytes.data(),
                 static_cast<int64_t>(bytes.size()), Aborting);
}

// An empty text adds no tag. Up to three characters plus the zero fit in the entry; "abcd" needs 5
// bytes and goes to the stream.
void TIETIFFIFDWriter::WriteString(platform::TStream& Stream, uint16_t tag, std::string_view ss, bool& Aborting) {
    if (ss.empty()) return;
    if (ss.size() <= 3) {
        WriteMiniString(tag, ss);
        return;
    }
    std::string bytes(ss);
    bytes.push_back('\0');
    AddOutOfLine(Stream, tag, kTIFFAscii, static_cast<int64_t>(bytes.size()), bytes.data(),
                 static_cast<int64_t>(bytes.size()), Aborting);
}

// Stores UTF-16 units low byte first as a Byte array, whose count is in bytes and includes the two
// zero bytes at the end. This is the layout ReadWideString reads back from.
void TIETIFFIFDWriter::WriteWideString(platform::TStream& Stream, uint16_t tag, std::u16string_view ss,
                                       bool& Aborting) {
    if (ss.empty()) return;
    std::vector<uint8_t> bytes;
    bytes.reserve(ss.size() * 2 + 2);
    for (const char16_t c : ss) {
        bytes.push_back(static_cast<uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    const auto count = static_cast<int64_t>(bytes.size());
    // Only a single character gets here: two bytes for it and two for the terminator fill the
    // field exactly, so the copy of 4 bytes stays inside the buffer.
    if (bytes.size() <= 4) {
        uint32_t field;
        std::memcpy(&field, bytes.data(), 4);
        AddTag(tag, kTIFFByte, static_cast<int32_t>(count), field);
        return;
    }
    AddOutOfLine(Stream, tag, kTIFFByte, count, bytes.data(), count, Aborting);
}

void TIETIFFIFDWriter::WriteArrayOfByte(platform::TStream& Stream, uint16_t Tag, uint16_t DataType,
                                        const TIEArrayOfByte& Buffer, bool& Aborting) {
    if (Buffer.empty()) return;
    const auto count = static_cast<int64_t>(Buffer.size());
    AddOutOfLine(Stream, Tag, DataType, count, Buffer.data(), count, Aborting);
}

void TIETIFFIFDWriter::WriteMultiLongEx(platform::TStream& Stream, uint16_t tag, std::span<const uint32_t> arr,
                                        bool& Aborting) {
    if (arr.empty()) return;
    std::vector<uint8_t> bytes(arr.size() * 4);
    for (size_t k = 0; k < arr.size(); ++k) PutLE32(&bytes[k * 4], arr[k]);
    AddOutOfLine(Stream, tag, kTIFFLong, static_cast<int64_t>(arr.size()), bytes.data(),
                 static_cast<int64_t>(bytes.size()), Aborting);
}

void TIETIFFIFDWriter::WriteMultiShort(platform::TStream& Stream, uint16_t tag, std::span<const uint16_t> vals,
                                       bool& Aborting) {
    if (vals.empty()) return;
    if (vals.size() <= 2) {
        // The first value goes in the low half so that it comes first in memory: {1, 2} gives
        // 0x00020001, stored as 01 00 02 00. Three values already need 6 bytes and are written to
        // the stream.
        const uint32_t field = vals[0] | (vals.size() == 2 ? static_cast<uint32_t>(vals[1]) << 16 : 0u);
        AddTag(tag, kTIFFShort, static_cast<int32_t>(vals.size()), field);
        return;
    }
    std::vector<uint8_t> bytes(vals.size() * 2);
    for (size_t k = 0; k < vals.size(); ++k) std::memcpy(&bytes[k * 2], &vals[k], 2);
    AddOutOfLine(Stream, tag, kTIFFShort, static_cast<int64_t>(vals.size()), bytes.data(),
                 static_cast<int64_t>(bytes.size()), Aborting);
}

} // namespace imaging
