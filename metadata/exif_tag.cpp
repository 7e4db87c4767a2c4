/*
 * Keeps Exif tags in memory as raw element bytes, converts them to and from text, numbers,
 * fractions and dates, and writes them out as TIFF directory entries. A section owns its tags in a
 * list sorted by number, and lookup relies on that order. SetID and the full UpdateData first ask
 * the section through TagChanging, which may throw, then alter the tag, then report through
 * TagChanged, which marks the section modified and tells the owner. Load skips this path: it fills
 * the list straight from a parsed directory and leaves the section unmodified.
 */
#include "metadata/exif_tag.h"

#include "metadata/exif_data.h"
#include "metadata/jpegsegments.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/converterror.h"
#include "platform/rtl/numformat.h"
#include "platform/rtl/rangeerror.h"

#include <algorithm>
#include <cstring>

namespace metadata {

namespace {

// UpdateData carries element values over to a new element size only when both the old and the new
// type are in this list.
bool IsIntegerType(TTiffDataType t) {
    switch (t) {
    case TTiffDataType::tdByte: case TTiffDataType::tdWord: case TTiffDataType::tdLongWord:
    case TTiffDataType::tdShortInt: case TTiffDataType::tdSmallInt:
        return true;
    default:
        return false;
    }
}

// Zero-extended integer element of 1, 2 or 4 bytes.
uint32_t ReadUnsigned(const uint8_t* p, int size) {
    switch (size) {
    case 1: return p[0];
    case 2: {
        uint16_t v;
        // Copied rather than read through a cast pointer, since an element can start at any byte
        // of the buffer.
        std::memcpy(&v, p, 2);
        return v;
    }
    // Every other size ends up here and reads four bytes, so callers must pass 1, 2 or 4 and have
    // that many bytes at p.
    default: {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    }
}

// Keeps the low bytes of v and drops the rest without an error: 300 written with size 1 becomes
// 44. Code that needs a range check makes it beforehand, as ParseIntegerItem does.
void WriteUnsigned(uint8_t* p, int size, uint32_t v) {
    switch (size) {
    case 1: p[0] = static_cast<uint8_t>(v); break;
    case 2: {
        const auto w = static_cast<uint16_t>(v);
        std::memcpy(p, &w, 2);
        break;
    }
    default: std::memcpy(p, &v, 4); break;
    }
}

int ElementSize(TTiffDataType t) { return TiffElementSize(t); }

// Gives 0 to 15 for a digit in either case. The whole text is passed along only so that the error
// can quote it.
uint8_t HexDigit(char c, std::string_view text) {
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
    throw platform::EConvertError::NotInteger(text);
}

// Bounds are inclusive. Working in 64 bits lets one function serve both the signed and the
// unsigned 32-bit types. Text that is no integer and an integer that does not fit raise different
// exceptions.
int64_t ParseIntegerItem(const std::string& item, int64_t lo, int64_t hi) {
    const auto v = platform::ParseInt(item);
    if (!v) throw platform::EConvertError::NotInteger(item);
    if (*v < lo || *v > hi) throw platform::ERangeError();
    return *v;
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// TExifTag

TExifTag::TExifTag(TExifSection* section, TTiffTagID id, TTiffDataType dataType, int32_t elementCount)
    : fDataType(dataType), fElementCount(std::max(elementCount, 0)), fID(id), fSection(section) {
    // A new tag starts with all its elements zero. The buffer length is always element size times
    // count, and the other methods index into it on that basis.
    fData.assign(static_cast<size_t>(ElementSize(dataType)) * fElementCount, 0);
    // CheckTagChange measures later growth against this size when the section is not extendable.
    fOriginalDataSize = DataSize();
}

// Builds the tag from entry number index of a parsed directory. An entry that is not well formed
// still yields a tag with its number and offset, but as tdUndefined with no elements, so its
// declared type and count are not used to size or read anything.
TExifTag::TExifTag(TExifSection* section, IFoundTiffDirectory& directory, int index) : fSection(section) {
    const TTiffTagInfo& info = directory.TagInfo()[index];
    fID = info.ID;
    fWellFormed = info.IsWellFormed();
    if (fWellFormed) {
        fDataType = info.DataType;
        fElementCount = info.ElementCount;
    } else {
        fDataType = TTiffDataType::tdUndefined;
        fElementCount = 0;
    }
    fOriginalDataOffset = info.DataOffset;
    if (fElementCount > 0) {
        // The buffer must have its full size before the parser is called, because LoadTagData gets
        // only a bare pointer to write to.
        fData.resize(static_cast<size_t>(info.DataSize()));
        directory.Parser()->LoadTagData(info, fData.data());
    }
    fOriginalDataSize = DataSize();
}

TExifTag::~TExifTag() = default;

TStream& TExifTag::Data() {
    if (!fDataStream) fDataStream = std::make_unique<TUserMemoryStream>();
    // The stream is a view on fData and holds no bytes of its own. It is pointed at the buffer
    // anew on each call because a resize can move the bytes, so call Data() again after changing
    // the tag.
    fDataStream->ChangeMemory(fData.data(), DataSize());
    return *fDataStream;
}

ITiffDirectory* TExifTag::Parent() const { return fSection; }

// With checkID false the number is ignored and only the content decides. The stream is shared
// between calls, so it is rewound before the header is tried.
bool TExifTag::IsIPTCBlock(bool checkID) {
    if (checkID && fID != 33723) return false;
    TStream& data = Data();
    data.SetPosition(0);
    TIPTCTagInfo info;
    return TryReadIPTCHeader(data, info, true);
}

// Text form by type: tdAscii as text, tdUndefined as hex, Windows strings decoded from UTF-16, and
// other types as one element or a comma list. The result is cached until Changed or
// TakeFollowingBytes drops it; a tag without elements gives an empty string.
std::string TExifTag::AsString() {
    if (fAsStringCached) return fAsStringCache;
    std::string result;
    if (fElementCount > 0) {
        const int size = ElementSize(fDataType);
        if (fDataType == TTiffDataType::tdAscii) {
            result = platform::ForeignTextToUtf8(
                std::string_view(reinterpret_cast<const char*>(fData.data()), fData.size() - 1));
        } else if (fDataType == TTiffDataType::tdUndefined) {
            result = BinToHexStr(fData.data(), DataSize());
        } else if (HasWindowsStringData()) {
            result = Utf16BytesToUtf8(fData.data(), fData.size());
        } else if (fElementCount == 1) {
            result = ElementToString(fDataType, fData.data());
        } else if (size > 0) {
            std::vector<std::string> items;
            items.reserve(fElementCount);
            for (int32_t i = 0; i < fElementCount; ++i)
                items.push_back(ElementToString(fDataType, fData.data() + static_cast<size_t>(i) * size));
            result = JoinCommaText(items);
        }
    }
    fAsStringCache = result;
    fAsStringCached = true;
    return result;
}

// Parses text according to the current type and replaces the value. The new bytes are built in a
// separate buffer first, so a bad digit, a number out of range or forbidden non-ASCII text throws
// while the tag still holds its old value.
void TExifTag::SetAsString(std::string_view text) {
    if (text.empty()) {
        // Empty text leaves the tag in its section with no elements, whereas SetStringValue on the
        // section removes the tag.
        SetElementCount(0);
        return;
    }
    std::vector<uint8_t> bytes;
    TTiffDataType newType = fDataType;
    int32_t count = 0;
    if (fDataType == TTiffDataType::tdAscii) {
        if (fSection && fSection->EnforceASCII() && !ContainsOnlyASCII(text)) throw ENotOnlyASCIIError();
        bytes.assign(text.begin(), text.end());
        bytes.push_back(0);
        count = static_cast<int32_t>(bytes.size());
    } else if (fDataType == TTiffDataType::tdUndefined) {
        // Two hex digits make one byte, the high half first: "0AFF" gives count 2 and the bytes
        // 0x0A and 0xFF.
        count = static_cast<int32_t>(text.size() / 2);
        bytes.resize(count);
        for (int32_t i = 0; i < count; ++i)
            bytes[i] = static_cast<uint8_t>(HexDigit(text[2 * i], text) << 4 | HexDigit(text[2 * i + 1], text));
    } else if (HasWindowsStringData()) {
        // Windows strings end with a two-byte terminator, as SetWindowsStringValue writes them.
        const std::u16string units = Utf8ToUtf16(text);
        newType = TTiffDataType::tdByte;
        for (char16_t u : units) {
            bytes.push_back(static_cast<uint8_t>(u & 0xFF));
            bytes.push_back(static_cast<uint8_t>(u >> 8));
        }
        bytes.push_back(0);
        bytes.push_back(0);
        count = static_cast<int32_t>(bytes.size());
    } else {
        const auto items = SplitCommaText(text);
        const int size = ElementSize(fDataType);
        // A type without a known element size cannot be laid out in bytes, so the tag stays as it
        // was.
        if (size == 0) return;
        count = static_cast<int32_t>(items.size());
        // One slot of size bytes per list item. For three tdWord items that is 6 bytes, with item
        // 2 written at offset 4.
        bytes.assign(static_cast<size_t>(size) * count, 0);
        for (int32_t i = 0; i < count; ++i) {
            uint8_t* p = bytes.data() + static_cast<size_t>(i) * size;
            const std::string& item = items[i];
            switch (fDataType) {
            case TTiffDataType::tdByte: p[0] = static_cast<uint8_t>(ParseIntegerItem(item, 0, 255)); break;
            case TTiffDataType::tdWord: WriteUnsigned(p, 2, static_cast<uint32_t>(ParseIntegerItem(item, 0, 65535))); break;
            case TTiffDataType::tdLongWord: WriteUnsigned(p, 4, static_cast<uint32_t>(ParseIntegerItem(item, 0, UINT32_MAX))); break;
            case TTiffDataType::tdShortInt: p[0] = static_cast<uint8_t>(ParseIntegerItem(item, INT8_MIN, INT8_MAX)); break;
            case TTiffDataType::tdSmallInt:
                WriteUnsigned(p, 2, static_cast<uint32_t>(ParseIntegerItem(item, INT16_MIN, INT16_MAX)));
                break;
            case TTiffDataType::tdLongInt:
            case TTiffDataType::tdSubDirectory:
                // The cast keeps the bit pattern, so -1 is stored as four 0xFF bytes and reads
                // back as -1 when cast to a signed type.
                WriteUnsigned(p, 4, static_cast<uint32_t>(ParseIntegerItem(item, INT32_MIN, INT32_MAX)));
                break;
            case TTiffDataType::tdLongWordFraction: {
                // A fraction takes 8 bytes, numerator first, which is the layout ReadFraction and
                // SetFractionElement use as well.
                const auto f = TTiffLongWordFraction::CreateFromString(item);
                std::memcpy(p, &f.Numerator, 4);
                std::memcpy(p + 4, &f.Denominator, 4);
                break;
            }
            case TTiffDataType::tdLongIntFraction: {
                const auto f = TTiffLongIntFraction::CreateFromString(item);
                std::memcpy(p, &f.Numerator, 4);
                std::memcpy(p + 4, &f.Denominator, 4);
                break;
            }
            case TTiffDataType::tdSingle: {
                const auto v = platform::ParseFloat(item);
                if (!v) throw platform::EConvertError::NotFloat(item);
                const float f = static_cast<float>(*v);
                std::memcpy(p, &f, 4);
                break;
            }
            case TTiffDataType::tdDouble: {
                const auto v = platform::ParseFloat(item);
                if (!v) throw platform::EConvertError::NotFloat(item);
                std::memcpy(p, &*v, 8);
                break;
            }
            default: break;
            }
        }
    }
    UpdateData(newType, count, bytes.data());
    // Has to follow UpdateData, whose call to Changed clears the cache. From here AsString returns
    // the text just as it was given.
    fAsStringCache = std::string(text);
    fAsStringCached = true;
}

// Unlike the Read methods, which fall back to a default, this throws for an index outside the tag.
std::string TExifTag::GetElementAsString(int index) const {
    if (index < 0 || index >= fElementCount) throw platform::EListError::IndexOutOfBounds(index);
    return ElementToString(fDataType, fData.data() + static_cast<size_t>(index) * ElementSize(fDataType));
}

void TExifTag::SetID(TTiffTagID value) {
    if (value == fID) return;
    // Asked before fID changes, so that a refusal (number taken, or section not extendable) leaves
    // the tag untouched.
    if (fSection) fSection->TagChanging(*this, value, fDataType, fElementCount);
    fID = value;
    // Passing true makes the section move the tag to the place its new number needs; without that
    // the binary search in FindIndex would break.
    if (fSection) fSection->TagChanged(*this, true);
}

// Copies type, count and bytes from source; a null source empties this tag.
void TExifTag::Assign(const TExifTag* source) {
    if (!source) {
        SetElementCount(0);
        return;
    }
    // Within one section the number is left alone, since two tags of a section cannot share one.
    // Between sections, or for a tag without a section, the number is copied too.
    if (!fSection || source->fSection != fSection) SetID(source->fID);
    UpdateData(source->fDataType, source->fElementCount, source->fData.data());
}

// Central routine for changing type, count and bytes together. newData must hold newElementCount
// elements of the new type. With null newData the old contents are kept where possible: integers
// are converted to the new element size, and added elements are zero.
void TExifTag::UpdateData(TTiffDataType newDataType, int32_t newElementCount, const void* newData) {
    if (newElementCount < 0) newElementCount = 0;
    // Asking for the type and count the tag already has, without new data, reports no change.
    // AddOrUpdate and SetElement rely on this to leave a fitting tag alone.
    if (!newData && newDataType == fDataType && newElementCount == fElementCount) return;
    // May throw, so it runs before any member is altered.
    if (fSection) fSection->TagChanging(*this, fID, newDataType, newElementCount);
    const int oldSize = ElementSize(fDataType);
    const int newSize = ElementSize(newDataType);
    const size_t newBytes = static_cast<size_t>(newSize) * static_cast<size_t>(newElementCount);
    const bool sizeChanged = newBytes != fData.size();
    std::vector<uint32_t> kept;
    // Values are read out before the resize, while the bytes still have the old layout. Two tdWord
    // values 1 and 300 turned into two tdByte elements are kept here as 1 and 300, then written
    // back as 1 and 44.
    if (!newData && sizeChanged && IsIntegerType(fDataType) && IsIntegerType(newDataType) && fElementCount > 0 &&
        newElementCount > 0) {
        const int32_t n = std::min(fElementCount, newElementCount);
        kept.reserve(n);
        for (int32_t i = 0; i < n; ++i) kept.push_back(ReadUnsigned(fData.data() + static_cast<size_t>(i) * oldSize, oldSize));
    }
    // When the element size is unchanged, this alone is enough: the leading elements stay in
    // place, and a longer buffer is filled up with zeros.
    fData.resize(newBytes, 0);
    if (newData) {
        if (newBytes) std::memcpy(fData.data(), newData, newBytes);
    } else if (oldSize != newSize) {
        // Bytes laid out for the old element size mean nothing in the new one, so they are cleared
        // before the kept values go in. With nothing kept, the elements all read as zero.
        std::fill(fData.begin(), fData.end(), 0);
        for (size_t i = 0; i < kept.size(); ++i) WriteUnsigned(fData.data() + i * newSize, newSize, kept[i]);
    }
    fDataType = newDataType;
    fElementCount = newElementCount;
    Changed(sizeChanged);
}

// Appends bytes to a tag whose elements are one byte wide, and does nothing if the total would
// pass the 32-bit limit. The added bytes count as part of the original size, and neither the
// section nor the owner is told, so the section is not marked modified.
void TExifTag::TakeFollowingBytes(const std::vector<uint8_t>& bytes) {
    if (ElementSize(fDataType) != 1 || bytes.empty() ||
        DataSize() + static_cast<int64_t>(bytes.size()) > std::numeric_limits<int32_t>::max())
        return;
    fData.insert(fData.end(), bytes.begin(), bytes.end());
    fElementCount = static_cast<int32_t>(fData.size());
    fOriginalDataSize = DataSize();
    fAsStringCached = false;
}

// Overwrites the value in place, keeping type and count: newData must supply as many bytes as the
// tag holds. A null pointer copies nothing but still reports a change.
void TExifTag::UpdateData(const void* newData) {
    if (!fData.empty() && newData) std::memcpy(fData.data(), newData, fData.size());
    Changed(false);
}

// True for byte tags numbered 40091 to 40095 in the general section, whose bytes AsString and
// SetAsString treat as UTF-16 text. A tag without a section never qualifies, as the same number
// may occur in another kind of section.
bool TExifTag::HasWindowsStringData() const {
    return fDataType == TTiffDataType::tdByte && fSection && fSection->Kind() == TExifSectionKindEx::esGeneral &&
           fID >= 40091 && fID <= 40095;
}

bool TExifTag::IsPadding() const {
    // Requiring more than one element also guarantees the two bytes that are read next.
    if (fID != kPaddingTagID || fDataType != TTiffDataType::tdUndefined || fElementCount <= 1) return false;
    uint16_t v;
    std::memcpy(&v, fData.data(), 2);
    return v == kPaddingTagID;
}

void TExifTag::SetAsPadding(TExifPaddingTagSize size) {
    // A padding tag starts with its own number in two bytes: anything shorter cannot be one.
    if (size < kMinExifPaddingTagSize) throw platform::ERangeError();
    // The number is set first because this step can be refused, for instance when the section
    // already has a padding tag; the old value is then still in place.
    SetID(kPaddingTagID);
    std::vector<uint8_t> bytes(static_cast<size_t>(size), 0);
    const uint16_t v = kPaddingTagID;
    std::memcpy(bytes.data(), &v, 2);
    UpdateData(TTiffDataType::tdUndefined, size, bytes.data());
}

// Signed fractions are returned bit for bit in the unsigned type: -1/2 arrives with numerator
// 4294967295, and a caller that wants the sign has to cast the parts back.
TTiffLongWordFraction TExifTag::ReadFraction(int index, TTiffLongWordFraction defaultValue) const {
    if ((fDataType != TTiffDataType::tdLongWordFraction && fDataType != TTiffDataType::tdLongIntFraction) ||
        index < 0 || index >= fElementCount)
        return defaultValue;
    TTiffLongWordFraction f;
    std::memcpy(&f.Numerator, fData.data() + static_cast<size_t>(index) * 8, 4);
    std::memcpy(&f.Denominator, fData.data() + static_cast<size_t>(index) * 8 + 4, 4);
    return f;
}

// Accepts integer types of up to four bytes and widens them with zeros; for another type or a bad
// index the default is returned. A tdLongInt of -1 comes back as 4294967295, which GetLongIntValue
// casts back to -1.
uint32_t TExifTag::ReadLongWord(int index, uint32_t defaultValue) const {
    if (index < 0 || index >= fElementCount) return defaultValue;
    switch (fDataType) {
    case TTiffDataType::tdByte: case TTiffDataType::tdShortInt:
    case TTiffDataType::tdWord: case TTiffDataType::tdSmallInt:
    case TTiffDataType::tdLongWord: case TTiffDataType::tdLongInt: {
        const int size = ElementSize(fDataType);
        return ReadUnsigned(fData.data() + static_cast<size_t>(index) * size, size);
    }
    default:
        return defaultValue;
    }
}

// Four-byte types give the default rather than a truncated value.
uint16_t TExifTag::ReadWord(int index, uint16_t defaultValue) const {
    if (index < 0 || index >= fElementCount) return defaultValue;
    switch (fDataType) {
    case TTiffDataType::tdByte: case TTiffDataType::tdShortInt:
    case TTiffDataType::tdWord: case TTiffDataType::tdSmallInt: {
        const int size = ElementSize(fDataType);
        return static_cast<uint16_t>(ReadUnsigned(fData.data() + static_cast<size_t>(index) * size, size));
    }
    default:
        return defaultValue;
    }
}

// Writes the elements in the requested byte order. fData holds them low byte first, so
// small-endian output and one-byte types need no conversion and go out in one piece.
void TExifTag::WriteValue(TStream& stream, TEndianness endianness) const {
    const int size = ElementSize(fDataType);
    if (size == 1 || endianness == TEndianness::SmallEndian) {
        stream.WriteBuffer(fData.data(), DataSize());
        return;
    }
    const size_t n = fData.size();
    if (size == 2) {
        // Written as i + 1 < n rather than i < n - 1 because n is unsigned: for an empty tag n - 1
        // would wrap round to a huge number.
        for (size_t i = 0; i + 1 < n; i += 2) {
            uint16_t v;
            std::memcpy(&v, fData.data() + i, 2);
            WriteWord(stream, v, endianness);
        }
    } else if (fDataType == TTiffDataType::tdDouble) {
        for (size_t i = 0; i + 7 < n; i += 8) {
            double v;
            std::memcpy(&v, fData.data() + i, 8);
            WriteDouble(stream, endianness, v);
        }
    } else {
        for (size_t i = 0; i + 3 < n; i += 4) {
            uint32_t v;
            std::memcpy(&v, fData.data() + i, 4);
            WriteLongWord(stream, v, endianness);
        }
    }
}

// Writes one 12-byte directory entry: number, type, count and a 4-byte field. That field holds the
// value itself if it fits, otherwise dataOffset, the place where the caller has to put the output
// of WriteOffsettedData.
void TExifTag::WriteHeader(TStream& stream, TEndianness endianness, uint32_t dataOffset) const {
    WriteWord(stream, fID, endianness);
    WriteWord(stream, static_cast<uint16_t>(fDataType), endianness);
    WriteLongWord(stream, static_cast<uint32_t>(fElementCount), endianness);
    if (DataSize() > 4) {
        WriteLongWord(stream, dataOffset, endianness);
        return;
    }
    WriteValue(stream, endianness);
    static constexpr uint8_t kZeros[4] = {};
    // Pads a short value to the full field, since the next entry must start 12 bytes on. A single
    // tdWord writes 2 bytes of value and 2 zeros.
    if (DataSize() < 4) stream.WriteBuffer(kZeros, 4 - DataSize());
}

// Uses the same limit of 4 bytes as WriteHeader, so a value is written either in the entry or
// here, never in both. The two tests must stay in step.
void TExifTag::WriteOffsettedData(TStream& stream, TEndianness endianness) const {
    if (DataSize() > 4) WriteValue(stream, endianness);
}

// Called after the bytes have changed. It drops the cached text and tells the section; false is
// passed on because the number, and so the place in the list, is the same.
void TExifTag::Changed(bool sizeChanged) {
    (void)sizeChanged;
    fAsStringCached = false;
    fAsStringCache.clear();
    if (fSection) fSection->TagChanged(*this, false);
}

// Since the tag is destroyed during the call, the caller must not use its pointer afterwards. A
// tag that has no section is left alone.
void TExifTag::Delete() {
    if (fSection) fSection->Remove(fID);  // frees this tag
}

// ---------------------------------------------------------------------------------------------------
// TExifSection

TExifSection::TExifSection(TCustomExifData* owner, TExifSectionKindEx kind) : TExifSection(owner, kind, false) {}

TExifSection::TExifSection(TCustomExifData* owner, TExifSectionKindEx kind, bool extendable)
    : fKind(kind), fOwner(owner), fExtendable(extendable) {}

TExifSection::~TExifSection() {
    // Tags point back at their section, so the link is cut before the list frees them.
    for (auto& tag : fTagList) tag->fSection = nullptr;
}

int32_t TExifSection::Index() const {
    switch (fKind) {
    case TExifSectionKindEx::esGeneral: return 0;
    case TExifSectionKindEx::esDetails: return 34665;
    case TExifSectionKindEx::esInterop: return 40965;
    case TExifSectionKindEx::esGPS: return 34853;
    case TExifSectionKindEx::esThumbnail: return 1;
    default: return -1;
    }
}

// Details and GPS hang below the general section, interoperability and maker note below details.
// Other kinds, and a section without an owner, have no parent.
ITiffDirectory* TExifSection::Parent() const {
    if (!fOwner) return nullptr;
    switch (fKind) {
    case TExifSectionKindEx::esDetails:
    case TExifSectionKindEx::esGPS: return &fOwner->SectionNoMakerNote(TExifSectionKindEx::esGeneral);
    case TExifSectionKindEx::esInterop:
    case TExifSectionKindEx::esMakerNote: return &fOwner->SectionNoMakerNote(TExifSectionKindEx::esDetails);
    default: return nullptr;
    }
}

// Returns the position of the tag, or the position where it would have to be inserted. With tags
// 271 and 305 in the list, looking for 282 gives 1 with found false, and Add inserts at that
// index.
int TExifSection::FindIndex(TTiffTagID id, bool& found) const {
    // The list is kept in rising order of number.
    const auto at = std::lower_bound(fTagList.begin(), fTagList.end(), id,
                                     [](const std::unique_ptr<TExifTag>& tag, TTiffTagID v) { return tag->fID < v; });
    found = at != fTagList.end() && (*at)->fID == id;
    return static_cast<int>(at - fTagList.begin());
}

bool TExifSection::Find(TTiffTagID id, TExifTag*& tag) const {
    bool found;
    const int i = FindIndex(id, found);
    // Always sets tag, to null when the number is missing, which lets the one-argument Find return
    // it unchecked.
    tag = found ? fTagList[i].get() : nullptr;
    return found;
}

TExifTag* TExifSection::Find(TTiffTagID id) const {
    TExifTag* tag;
    Find(id, tag);
    return tag;
}

bool TExifSection::FindTag(TTiffTagID id, ITiffTagPtr& tag) {
    TExifTag* found = Find(id);
    // Tags live as long as their section keeps them: the pointer does not own the tag.
    tag = found ? ITiffTagPtr(ITiffTagPtr(), found) : ITiffTagPtr();
    return found != nullptr;
}

bool TExifSection::TagExists(TTiffTagID id, TTiffDataTypes validDataTypes, int32_t minElementCount,
                             int32_t maxElementCount) {
    const TExifTag* tag = Find(id);
    return tag && validDataTypes.Contains(tag->fDataType) && tag->fElementCount >= minElementCount &&
           tag->fElementCount <= maxElementCount;
}

namespace {
class TSectionEnumerator : public ITiffDirectoryEnumerator {
public:
    explicit TSectionEnumerator(TExifSection& section) : fSection(section) {}
    ITiffTagPtr Current() const override { return fCurrent; }
    // Each step searches from the front of the list for the first number above the last one seen.
    // Tags added behind the current one are therefore visited as well, those added before it are
    // not.
    bool MoveNext() override {
        // Walk by ID rather than index, so that deleting the current tag does not skip the next one.
        const int n = fSection.Count();
        int i = 0;
        if (fStarted)
            while (i < n && fSection[i]->ID() <= fLastID) ++i;
        fStarted = true;
        if (i >= n) {
            fCurrent.reset();
            return false;
        }
        fLastID = fSection[i]->ID();
        fCurrent = ITiffTagPtr(ITiffTagPtr(), fSection[i]);
        return true;
    }

private:
    TExifSection& fSection;
    ITiffTagPtr fCurrent;
    TTiffTagID fLastID = 0;
    // Needed because 0 is a valid tag number: fLastID starts at 0, and without this flag the first
    // step would skip a tag with that number.
    bool fStarted = false;
};
} // namespace

std::unique_ptr<ITiffDirectoryEnumerator> TExifSection::GetEnumerator() {
    return std::make_unique<TSectionEnumerator>(*this);
}

bool TExifSection::TryGetByteValue(TTiffTagID id, int index, uint8_t& value) const {
    const TExifTag* tag = Find(id);
    if (!tag || index < 0 || index >= tag->fElementCount) return false;
    switch (tag->fDataType) {
    case TTiffDataType::tdByte: case TTiffDataType::tdShortInt: case TTiffDataType::tdUndefined:
        value = tag->fData[index];
        return true;
    default:
        return false;
    }
}

bool TExifSection::TryGetWordValue(TTiffTagID id, int index, uint16_t& value) const {
    const TExifTag* tag = Find(id);
    if (!tag) return false;
    switch (tag->fDataType) {
    case TTiffDataType::tdByte: case TTiffDataType::tdShortInt: case TTiffDataType::tdWord:
    case TTiffDataType::tdSmallInt:
        // The index is checked here because ReadWord answers a bad index with its default, which
        // could not be told from a stored 0.
        if (index < 0 || index >= tag->fElementCount) return false;
        value = tag->ReadWord(index, 0);
        return true;
    default:
        return false;
    }
}

bool TExifSection::TryGetLongWordValue(TTiffTagID id, int index, uint32_t& value) const {
    const TExifTag* tag = Find(id);
    if (!tag) return false;
    switch (tag->fDataType) {
    case TTiffDataType::tdByte: case TTiffDataType::tdShortInt: case TTiffDataType::tdWord:
    case TTiffDataType::tdSmallInt: case TTiffDataType::tdLongWord: case TTiffDataType::tdLongInt:
        if (index < 0 || index >= tag->fElementCount) return false;
        value = tag->ReadLongWord(index, 0);
        return true;
    default:
        return false;
    }
}

// Reads a tdAscii tag and fails for any other type or an empty tag. The result may still be an
// empty string, when the text starts with its terminator.
bool TExifSection::TryGetStringValue(TTiffTagID id, std::string& value) const {
    const TExifTag* tag = Find(id);
    if (!tag || tag->fDataType != TTiffDataType::tdAscii || tag->fElementCount <= 0) return false;
    size_t len = tag->fData.size();
    // Drops one closing terminator, blank or control byte. "ABC" with its zero goes from 4 bytes
    // to 3, while "331" stored in 3 bytes keeps its last digit, whose code is above 32.
    if (static_cast<uint8_t>(tag->fData[len - 1]) <= 32) --len;
    // The text ends at its first zero byte; what follows a terminator is padding, not text.
    const auto* chars = reinterpret_cast<const char*>(tag->fData.data());
    len = std::find(chars, chars + len, '\0') - chars;
    value = platform::ForeignTextToUtf8(std::string_view(chars, len));
    return true;
}

bool TExifSection::TryGetWindowsStringValue(TTiffTagID id, std::string& value) const {
    const TExifTag* tag = Find(id);
    if (!tag || tag->fDataType != TTiffDataType::tdByte || tag->fElementCount <= 1) return false;
    // Halving and doubling rounds the length down to whole 16-bit units, so 7 stored bytes are
    // decoded as 6.
    value = Utf16BytesToUtf8(tag->fData.data(), static_cast<size_t>(tag->fElementCount / 2) * 2);
    return true;
}

// The default stands in for a missing tag, a wrong type, a bad index and a value outside the
// inclusive range alike. Use TryGetByteValue where these cases must be told apart.
uint8_t TExifSection::GetByteValue(TTiffTagID id, int index, uint8_t defaultValue, uint8_t minValue,
                                   uint8_t maxValue) const {
    uint8_t v;
    if (!TryGetByteValue(id, index, v) || v < minValue || v > maxValue) return defaultValue;
    return v;
}

uint16_t TExifSection::GetWordValue(TTiffTagID id, int index, uint16_t defaultValue, uint16_t minValue,
                                    uint16_t maxValue) const {
    uint16_t v;
    if (!TryGetWordValue(id, index, v) || v < minValue || v > maxValue) return defaultValue;
    return v;
}

int16_t TExifSection::GetSmallIntValue(TTiffTagID id, int index, int16_t defaultValue, int16_t minValue,
                                       int16_t maxValue) const {
    uint16_t w;
    if (!TryGetWordValue(id, index, w)) return defaultValue;
    // The cast restores the sign of a tdSmallInt that was read as an unsigned word: 65535 becomes
    // -1 before the range is checked.
    const auto v = static_cast<int16_t>(w);
    if (v < minValue || v > maxValue) return defaultValue;
    return v;
}

TWordTagValue TExifSection::GetWordValue(TTiffTagID id, int index) const {
    uint16_t v;
    return TryGetWordValue(id, index, v) ? TWordTagValue(v) : TWordTagValue();
}

TLongIntTagValue TExifSection::GetLongIntValue(TTiffTagID id, int index) const {
    uint32_t v;
    return TryGetLongWordValue(id, index, v) ? TLongIntTagValue(static_cast<int32_t>(v)) : TLongIntTagValue();
}

int32_t TExifSection::GetLongIntValue(TTiffTagID id, int index, int32_t defaultValue) const {
    uint32_t v;
    return TryGetLongWordValue(id, index, v) ? static_cast<int32_t>(v) : defaultValue;
}

TLongWordTagValue TExifSection::GetLongWordValue(TTiffTagID id, int index) const {
    uint32_t v;
    return TryGetLongWordValue(id, index, v) ? TLongWordTagValue(v) : TLongWordTagValue();
}

uint32_t TExifSection::GetLongWordValue(TTiffTagID id, int index, uint32_t defaultValue) const {
    uint32_t v;
    return TryGetLongWordValue(id, index, v) ? v : defaultValue;
}

TTiffLongWordFraction TExifSection::GetFractionValue(TTiffTagID id, int index) const {
    return GetFractionValue(id, index, TTiffLongWordFraction());
}

TTiffLongWordFraction TExifSection::GetFractionValue(TTiffTagID id, int index,
                                                     TTiffLongWordFraction defaultValue) const {
    const TExifTag* tag = Find(id);
    return tag ? tag->ReadFraction(index, defaultValue) : defaultValue;
}

std::string TExifSection::GetStringValue(TTiffTagID id, const std::string& defaultValue) const {
    std::string v;
    return TryGetStringValue(id, v) ? v : defaultValue;
}

std::string TExifSection::GetWindowsStringValue(TTiffTagID id, const std::string& defaultValue) const {
    std::string v;
    return TryGetWindowsStringValue(id, v) ? v : defaultValue;
}

// Takes date and time from mainID in this section and the fraction of a second from subSecsID in
// the details section. If the main text cannot be parsed the result is a missing value; if only
// the sub-second part is unusable, whole seconds are returned. Pass 0 as subSecsID to leave that
// part out.
TDateTimeTagValue TExifSection::GetDateTimeValue(TTiffTagID mainID, TTiffTagID subSecsID) const {
    TDateTime value;
    if (!TryExifStringToDateTime(GetStringValue(mainID), value)) return TDateTimeTagValue();
    if (fOwner && subSecsID != 0) {
        // The sub-second text ends at its terminator or its last byte: a tag stored without a
        // terminator ("331" in 3 bytes) keeps all its digits.
        std::string digits;
        if (fOwner->SectionNoMakerNote(TExifSectionKindEx::esDetails).TryGetStringValue(subSecsID, digits) &&
            !digits.empty()) {
            // Brings the digits to milliseconds by padding or cutting on the right: "5" becomes
            // "500", and "123456" becomes "123".
            digits.resize(3, '0');
            if (const auto ms = platform::ParseInt32(digits); ms && *ms >= 0) {
                // encoded again rather than added as a day fraction, so that the value is the
                // same double as that of the date and time with their milliseconds
                auto time = platform::DecodeTime(value);
                time.millisecond = *ms;
                if (const auto precise = platform::TryEncodeDateTime(platform::DecodeDate(value), time))
                    value = *precise;
            }
        }
    }
    return TDateTimeTagValue(value);
}

template <typename T>
TExifTag* TExifSection::SetElement(TTiffTagID id, int index, TTiffDataType dataType, const T& value) {
    // Writes one element, creating the tag or changing its type and lengthening it as needed. It
    // never shortens a tag: setting index 3 in a tag of two words gives four, with element 2 zero.
    // sizeof(T) must equal the element size of dataType, as it serves as the stride.
    if (index < 0) throw platform::EListError::IndexOutOfBounds(index);
    const int32_t needed = index + 1;
    TExifTag* tag = Find(id);
    if (tag)
        tag->UpdateData(dataType, std::max(needed, tag->fElementCount), nullptr);
    else
        tag = Add(id, dataType, needed);
    uint8_t* p = tag->fData.data() + static_cast<size_t>(index) * sizeof(T);
    // Storing the value that is already there reports no change. A real change is announced before
    // the bytes are touched, so the section can still refuse or reset the maker note.
    if (std::memcmp(p, &value, sizeof(T)) != 0) {
        tag->fSection->TagChanging(*tag, tag->fID, tag->fDataType, tag->fElementCount);
        std::memcpy(p, &value, sizeof(T));
        tag->Changed(false);
    }
    return tag;
}

TExifTag* TExifSection::SetByteValue(TTiffTagID id, int index, uint8_t value) {
    return SetElement(id, index, TTiffDataType::tdByte, value);
}

TExifTag* TExifSection::SetWordValue(TTiffTagID id, int index, uint16_t value) {
    return SetElement(id, index, TTiffDataType::tdWord, value);
}

TExifTag* TExifSection::SetLongWordValue(TTiffTagID id, int index, uint32_t value) {
    return SetElement(id, index, TTiffDataType::tdLongWord, value);
}

namespace {
// Two 4-byte members in file order, so that SetElement can copy a whole fraction as one 8-byte
// element.
struct PackedFraction {
    uint32_t n, d;
};
} // namespace

TExifTag* TExifSection::SetFractionElement(TTiffTagID id, int index, TTiffDataType dataType, uint32_t numerator,
                                           uint32_t denominator) {
    if (denominator == 0) {
        // 0/0 adds nothing: as the last element it shortens the tag, elsewhere it is stored.
        TExifTag* tag = Find(id);
        // There is nothing to clear beyond the end, so the tag is returned as it is, or null if
        // there is none.
        if (!tag || index < 0 || index >= tag->fElementCount) return tag;
        if (index == tag->fElementCount - 1) {
            // Clearing the only element removes the tag, and the caller gets null. With three
            // elements, clearing index 2 cuts the count to 2, while clearing index 1 falls through
            // and is stored so that the third keeps its place.
            if (index == 0) {
                Remove(id);
                return nullptr;
            }
            tag->SetElementCount(index);
            return tag;
        }
    }
    return SetElement(id, index, dataType, PackedFraction{numerator, denominator});
}

TExifTag* TExifSection::SetFractionValue(TTiffTagID id, int index, TTiffLongWordFraction value) {
    return SetFractionElement(id, index, TTiffDataType::tdLongWordFraction, value.Numerator, value.Denominator);
}

TExifTag* TExifSection::SetSignedFractionValue(TTiffTagID id, int index, TTiffLongIntFraction value) {
    return SetFractionElement(id, index, TTiffDataType::tdLongIntFraction, static_cast<uint32_t>(value.Numerator),
                              static_cast<uint32_t>(value.Denominator));
}

// Stores text with a closing zero byte, which is included in the count: "ABC" gives 4 elements.
// Empty text removes the tag.
void TExifSection::SetStringValue(TTiffTagID id, std::string_view value) {
    if (value.empty()) {
        Remove(id);
        return;
    }
    // Checked before the tag is looked up or added, so refused text leaves the section unchanged.
    if (EnforceASCII() && !ContainsOnlyASCII(value)) throw ENotOnlyASCIIError();
    std::vector<uint8_t> bytes(value.begin(), value.end());
    bytes.push_back(0);
    const auto count = static_cast<int32_t>(bytes.size());
    TExifTag* tag = Find(id);
    if (!tag) tag = Add(id, TTiffDataType::tdAscii, count);
    tag->UpdateData(TTiffDataType::tdAscii, count, bytes.data());
}

void TExifSection::SetWindowsStringValue(TTiffTagID id, std::string_view value) {
    if (value.empty()) {
        Remove(id);
        return;
    }
    // Each UTF-16 unit is stored low byte first, followed by a two-byte terminator. "AB" therefore
    // takes 6 bytes, and the count is in bytes, not characters.
    std::vector<uint8_t> bytes;
    for (char16_t u : Utf8ToUtf16(value)) {
        bytes.push_back(static_cast<uint8_t>(u & 0xFF));
        bytes.push_back(static_cast<uint8_t>(u >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    const auto count = static_cast<int32_t>(bytes.size());
    TExifTag* tag = Find(id);
    if (!tag) tag = Add(id, TTiffDataType::tdByte, count);
    tag->UpdateData(TTiffDataType::tdByte, count, bytes.data());
}

// Counterpart of GetDateTimeValue: the main tag is written in this section, the sub-second tag in
// the owner's details section. A missing or invalid value removes both.
void TExifSection::SetDateTimeValue(TTiffTagID mainID, TTiffTagID subSecsID, TDateTimeTagValue value) {
    TExifSection* details = nullptr;
    TExifTag* subTag = nullptr;
    if (fOwner && subSecsID != 0) {
        details = &fOwner->SectionNoMakerNote(TExifSectionKindEx::esDetails);
        subTag = details->Find(subSecsID);
        // An existing sub-second tag is kept in step in any case; a new one is made only if the
        // owner asks for precise times. The size 4 is just a start, since SetAsString sets the
        // count from the text.
        if (!subTag && !value.MissingOrInvalid() && fOwner->AlwaysWritePreciseTimes())
            subTag = details->Add(subSecsID, TTiffDataType::tdAscii, 4);
    }
    if (!value.MissingOrInvalid()) {
        SetStringValue(mainID, DateTimeToExifString(value.Value()));
        if (subTag) subTag->SetAsString(SubSecsToString(value.Value()));
    } else {
        Remove(mainID);
        if (subTag) details->Remove(subSecsID);
    }
}

bool TExifSection::Remove(TTiffTagID id) {
    bool found;
    const int i = FindIndex(id, found);
    if (!found) return false;
    // The tag is taken out of the list and released before TagDeleted runs, so that an owner
    // reacting to the change finds the section already without it.
    std::unique_ptr<TExifTag> tag = std::move(fTagList[i]);
    fTagList.erase(fTagList.begin() + i);
    tag->fSection = nullptr;
    tag.reset();
    TagDeleted(id);
    return true;
}

// The owner's update bracket surrounds the whole run and is closed on an exception too, since each
// BeginUpdate needs its EndUpdate.
void TExifSection::Remove(const std::vector<TTiffTagID>& ids) {
    BeginOwnerUpdate();
    try {
        for (TTiffTagID id : ids) Remove(id);
    } catch (...) {
        EndOwnerUpdate();
        throw;
    }
    EndOwnerUpdate();
}

bool TExifSection::RemovePaddingTag() {
    // Removing a tag invalidates the loop's iterator, so the function returns at once and takes
    // out no more than the first padding tag.
    for (const auto& tag : fTagList)
        if (tag->IsPadding()) return Remove(tag->fID);
    return false;
}

// Empties the section and its load errors. A change is reported once for all tags, and only if
// there were any.
void TExifSection::Clear() {
    BeginOwnerUpdate();
    fLoadErrors.Clear();
    const bool hadTags = !fTagList.empty();
    bool hadMakerNote = false;
    for (auto& tag : fTagList) {
        // Noted while the tags still exist, because the owner has to drop its maker note when tag
        // 37500 leaves the details section.
        hadMakerNote |= tag->fID == 37500;
        tag->fSection = nullptr;
    }
    fTagList.clear();
    if (hadTags) {
        if (hadMakerNote && fKind == TExifSectionKindEx::esDetails && fOwner) fOwner->ResetMakerNote();
        fModified = true;
        if (fOwner && fKind != TExifSectionKindEx::esUserDefined) fOwner->Changed(this);
    }
    EndOwnerUpdate();
}

bool TExifSection::EnforceASCII() const { return fOwner && fOwner->EnforceASCII(); }

namespace {

// Whether the tag has the type its number is defined with, where that is text; any type does for
// the others.
bool HasDefinedType(const TExifTag& tag) {
    switch (tag.ID()) {
    case 269: case 270: case 271: case 272: case 285: case 305: case 306: case 315: case 316: case 33432:
        return tag.DataType() == TTiffDataType::tdAscii;
    default:
        return true;
    }
}

} // namespace

// Replaces the contents with the tags of a parsed directory. Tags are put into the list directly
// rather than through Add, so this also works for sections that are not extendable and causes no
// notice per tag.
void TExifSection::Load(IFoundTiffDirectory& directory, bool tiffImageSource) {
    Clear();
    fLoadErrors = directory.LoadErrors();
    const auto& infos = directory.TagInfo();
    if (infos.empty()) {
        fFirstTagHeaderOffset = 0;
    } else {
        // Taken from the first entry in directory order, before filtering and sorting can put
        // another tag first.
        fFirstTagHeaderOffset = infos[0].HeaderOffset;
        fTagList.reserve(infos.size());
        for (size_t i = 0; i < infos.size(); ++i) {
            // For a TIFF image the main directory also holds entries that are not managed as
            // metadata; these are left out of the general section.
            if (tiffImageSource && fKind == TExifSectionKindEx::esGeneral &&
                !IsExifManagedMainTag(infos[i].ID, infos[i].DataType))
                continue;
            fTagList.push_back(std::make_unique<TExifTag>(this, directory, static_cast<int>(i)));
        }
        // A stable sort keeps tags with equal numbers in directory order, and the choice of the
        // first one below depends on that.
        std::stable_sort(fTagList.begin(), fTagList.end(),
                         [](const auto& a, const auto& b) { return a->fID < b->fID; });
        // A directory holding a tag twice is a writer's slip (one scanner's files have their samples
        // per pixel under the number of Software, as a SHORT, beside the real text): the tag read,
        // and saved again, is the one of the type the tag is defined with, else the first.
        // One pass: a crafted directory may repeat a tag tens of thousands of times.
        size_t kept = 0;
        // Tags before index kept are final, each with its own number. Given 305 as a SHORT, 305 as
        // text and 306, the text is swapped into slot 0, the SHORT is freed, 306 moves to slot 1
        // and kept ends at 2.
        for (size_t i = 0; i < fTagList.size(); ++i) {
            if (kept > 0 && fTagList[kept - 1]->fID == fTagList[i]->fID) {
                if (!HasDefinedType(*fTagList[kept - 1]) && HasDefinedType(*fTagList[i]))
                    std::swap(fTagList[kept - 1], fTagList[i]);
                fTagList[i]->fSection = nullptr;
                fTagList[i].reset();
                continue;
            }
            if (kept != i) fTagList[kept] = std::move(fTagList[i]);
            ++kept;
        }
        fTagList.resize(kept);
    }
    // Comes last because Clear sets the flag when it drops old tags, and freshly loaded contents
    // do not count as an edit.
    fModified = false;
}

// Inserts a zero-filled tag at its sorted place. Throws if the section is not extendable or
// already has the number; AddOrUpdate is the call that accepts an existing tag.
TExifTag* TExifSection::Add(TTiffTagID id, TTiffDataType dataType, int32_t elementCount) {
    if (!fExtendable) throw EIllegalEditOfExifData();
    bool found;
    const int i = FindIndex(id, found);
    if (found) throw ETagAlreadyExists(id);
    // i is the first tag with a larger ID
    auto tag = std::make_unique<TExifTag>(this, id, dataType, elementCount);
    TExifTag* result = tag.get();
    fTagList.insert(fTagList.begin() + i, std::move(tag));
    if (id == 37500 && fKind == TExifSectionKindEx::esDetails && fOwner) fOwner->ResetMakerNote();
    // The tag already stands in its right place, so no move is requested, only the notice of a
    // change.
    TagChanged(*result, false);
    return result;
}

// Decides whether an edit is allowed and changes nothing itself. A new number needs an extendable
// section and must be free.
void TExifSection::CheckTagChange(TExifTag& tag, TTiffTagID newID, TTiffDataType newDataType,
                                  int32_t newElementCount) {
    if (newID != tag.fID) {
        if (!fExtendable) throw EIllegalEditOfExifData();
        TExifTag* other = Find(newID);
        if (other && other != &tag) throw ETagAlreadyExists(newID);
    }
    const int64_t newSize = static_cast<int64_t>(TiffElementSize(newDataType)) * std::max(newElementCount, 0);
    // In a section that is not extendable, a value may grow only as far as its room allows: up to
    // 4 bytes, which fit in the directory entry, or up to its original size. A tag loaded with 10
    // bytes can be rewritten with 10 but not with 11.
    if (newSize > 4 && newSize > tag.fOriginalDataSize && !fExtendable) throw EIllegalEditOfExifData();
}

void TExifSection::TagChanging(TExifTag& tag, TTiffTagID newID, TTiffDataType newDataType,
                               int32_t newElementCount) {
    CheckTagChange(tag, newID, newDataType, newElementCount);
    // Either number counts: the maker note is out of date when its tag is altered, when it is
    // renamed and when another tag takes its number.
    if (fKind == TExifSectionKindEx::esDetails && fOwner && (tag.fID == 37500 || newID == 37500))
        fOwner->ResetMakerNote();
}

void TExifSection::TagChanged(TExifTag& tag, bool idChanged) {
    if (idChanged) {
        // Searched by address, because the tag already carries its new number in its old place and
        // the list is out of order until it has moved.
        auto it = std::find_if(fTagList.begin(), fTagList.end(), [&](const auto& p) { return p.get() == &tag; });
        if (it != fTagList.end()) {
            std::unique_ptr<TExifTag> owned = std::move(*it);
            fTagList.erase(it);
            auto pos = std::find_if(fTagList.begin(), fTagList.end(),
                                    [&](const auto& p) { return p->fID > owned->fID; });
            fTagList.insert(pos, std::move(owned));
        }
    }
    fModified = true;
    // User-defined sections record the change in fModified only and do not inform the owner.
    if (fOwner && fKind != TExifSectionKindEx::esUserDefined) fOwner->Changed(this);
}

// Takes a number and not a tag, since the tag no longer exists when this is called.
void TExifSection::TagDeleted(TTiffTagID id) {
    if (id == 37500 && fKind == TExifSectionKindEx::esDetails && fOwner) fOwner->ResetMakerNote();
    fModified = true;
    if (fOwner && fKind != TExifSectionKindEx::esUserDefined) fOwner->Changed(this);
}

void TExifSection::BeginOwnerUpdate() {
    if (fOwner) fOwner->BeginUpdate();
}

void TExifSection::EndOwnerUpdate() {
    if (fOwner) fOwner->EndUpdate();
}

// ---------------------------------------------------------------------------------------------------
// TExtendableExifSection

TExifTag* TExtendableExifSection::AddOrUpdate(TTiffTagID id, TTiffDataType dataType, int32_t elementCount) {
    TExifTag* tag = Find(id);
    if (!tag) tag = Add(id, dataType, elementCount);
    // For a tag just added this does nothing, as type and count already match. An existing tag is
    // brought to the new type and count with its old values kept where UpdateData can keep them.
    tag->UpdateData(dataType, elementCount, nullptr);
    return tag;
}

TExifTag* TExtendableExifSection::AddOrUpdate(TTiffTagID id, TTiffDataType dataType, int32_t elementCount,
                                              const void* data) {
    TExifTag* tag = Find(id);
    if (!tag) tag = Add(id, dataType, elementCount);
    tag->UpdateData(dataType, elementCount, data);
    return tag;
}

TExifTag* TExtendableExifSection::AddOrUpdate(TTiffTagID id, TTiffDataType dataType, IStreamPersist& source) {
    platform::TMemoryStream stream;
    source.SaveToStream(stream);
    const int size = TiffElementSize(dataType);
    if (size == 0) return nullptr;
    std::vector<uint8_t> bytes = stream.Data();
    // Rounds up to whole elements: 10 bytes of a 4-byte type make (10 + 3) / 4 = 3 elements, and
    // the resize below fills the last 2 bytes with zeros.
    const auto count = static_cast<int32_t>((bytes.size() + size - 1) / size);
    bytes.resize(static_cast<size_t>(count) * size, 0);
    return AddOrUpdate(id, dataType, count, bytes.data());
}

// Makes this section a copy of source, with the owner's notices bracketed as one update. source
// must be a different section, because the tags here are cleared before the copy starts.
void TExtendableExifSection::Assign(const TExifSection& source) {
    BeginOwnerUpdate();
    try {
        Clear();
        CopyTags(source);
    } catch (...) {
        EndOwnerUpdate();
        throw;
    }
    EndOwnerUpdate();
}

// Adds to what is there: tags with the same number are overwritten, while tags that source lacks
// stay. Assign clears first to get an exact copy.
void TExtendableExifSection::CopyTags(const TExifSection& source) {
    for (int i = 0; i < source.Count(); ++i) {
        const TExifTag* tag = source[i];
        AddOrUpdate(tag->ID(), tag->DataType(), tag->ElementCount(), tag->Bytes().data());
    }
}

} // namespace metadata
