// Maker notes come from untrusted files: every entry's value range is checked against the note, the
// entry count is capped, and the values copied into the normalised block are bounded, so a note whose
// entries all point at one large block cannot multiply it.
#include "imaging/io/metadata/ietagshandler.h"

#include "imaging/container/iebits.h"
#include "imaging/container/ieconvert.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>

namespace imaging {

namespace {

using namespace std::string_view_literals;

constexpr int64_t kMaxMakerNoteEntries = 256;
constexpr int64_t kMaxWrittenMakerNote = 65000;
// Values copied into Data beyond the note's own size (entries may share values).
constexpr int64_t kValueAllowance = 1 << 20;

struct TMakerRow {
    std::string_view signature;
    TIEEXIFMakerNoteBase base;
    TIEEXIFMakerNoteHeaderType headerType;
    TIEByteOrderSource byteOrder;
};

using B = TIEEXIFMakerNoteBase;
using H = TIEEXIFMakerNoteHeaderType;
using O = TIEByteOrderSource;

// Tried in order; the default layout (empty signature, absolute offsets, Exif byte order) applies
// when none matches.
constexpr TMakerRow kMakers[] = {
    {"SONY CAM \0\0\0"sv, B::iemnAbsolute, H::iemnNONE, O::ieboFromEXIF},
    {"SONY DSC \0\0\0"sv, B::iemnAbsolute, H::iemnNONE, O::ieboFromEXIF},
    {"Nikon\0\x02\x10\0\0"sv, B::iemnTIFFHeader, H::iemnTIFF, O::ieboFromTIFFHeader},
    {"QVC\0\0\0"sv, B::iemnAbsolute, H::iemnNONE, O::ieboBigEndian},
    {"EPSON\0\x01\0"sv, B::iemnAbsolute, H::iemnNONE, O::ieboFromEXIF},
    {"Nikon\0\x01\0"sv, B::iemnAbsolute, H::iemnNONE, O::ieboFromEXIF},
    {"Panasonic\0\0\0"sv, B::iemnAbsolute, H::iemnNONE, O::ieboFromEXIF},
    {"FUJIFILM"sv, B::iemnTIFFHeader, H::iemnIFDOFFSET, O::ieboLittleEndian},
    {"LEICA\0\0\0"sv, B::iemnTIFFHeader, H::iemnNONE, O::ieboFromEXIF},
    {"OLYMP\0\x02\0"sv, B::iemnEXIFSegment, H::iemnNONE, O::ieboFromEXIF},
};

TIEEXIFMakerNoteDeviceInfo IdentifyMaker(const uint8_t* data, size_t size) {
    TIEEXIFMakerNoteDeviceInfo info;
    for (const TMakerRow& row : kMakers) {
        const size_t n = std::min(row.signature.size(), size);
        if (std::memcmp(row.signature.data(), data, n) == 0) {
            info.signature = std::string(row.signature);
            info.base = row.base;
            info.headerType = row.headerType;
            info.byteOrder = row.byteOrder;
            break;
        }
    }
    return info;
}

bool HeaderIsLittleEndian(const TTIFFHeader& header) {
    uint8_t id[2];
    std::memcpy(id, &header.Id, 2);
    return id[0] == 'I' && id[1] == 'I';
}

// Bytes of one value as the maker-note code counts them: the TIFF size for types 1 to 12, 1 for
// any other type.
int64_t NoteTypeSize(uint16_t type) { return type >= 1 && type <= 12 ? IETIFFTypeSize(type) : 1; }

// Reverses the byte order of Length bytes of values of one TIFF type in place: each 16, 32 or 64-bit
// unit, each half of a rational; bytes, text and undefined data stay as they are.
void SwapValuesByType(uint8_t* bytes, int64_t length, uint16_t type) {
    int64_t unit = 0;
    switch (type) {
    case kTIFFShort:
    case kTIFFSShort:
        unit = 2;
        break;
    case kTIFFLong:
    case kTIFFSLong:
    case kTIFFFloat:
    case kTIFFIFD:
    case kTIFFRational:
    case kTIFFSRational:
        unit = 4;
        break;
    case kTIFFDouble:
        unit = 8;
        break;
    default:
        return;
    }
    for (int64_t k = 0; k + unit <= length; k += unit) std::reverse(bytes + k, bytes + k + unit);
}

// Some cameras store a sub-directory as the UNDEFINED value of an entry, its own out-of-line values
// inside that value and their offsets counted from the same origin as the note's offsets, so they
// move with the value. Src (Length bytes, byte order fromLE) is taken for such a directory when
// every entry has a TIFF type and every out-of-line value lies inside Src after the entries, Origin
// being Src's first byte in its offsets' coordinates. Dst (a copy of Src) then receives the directory
// with offsets counted from NewOrigin, in byte order toLE; the positions in Dst of the offsets go to
// OffsetsAt. Returns false, leaving Dst alone, for bytes that are not such a directory.
bool MoveNestedDirectory(const uint8_t* src, uint8_t* dst, int64_t length, bool fromLE, int64_t origin, bool toLE,
                         int64_t newOrigin, std::vector<int64_t>* offsetsAt) {
    if (length < 2 + 12 + 4) return false;
    const int64_t count = IEGetWord(src, fromLE);
    const int64_t valuesFrom = 2 + count * 12;
    if (count < 1 || count > kMaxMakerNoteEntries || valuesFrom + 4 > length) return false;
    for (int64_t i = 0; i < count; ++i) {
        const uint8_t* e = src + 2 + i * 12;
        const uint16_t type = IEGetWord(e + 2, fromLE);
        if (type < 1 || type > kTIFFIFD) return false;
        const int64_t v = static_cast<int64_t>(IEGetDWord(e + 4, fromLE)) * NoteTypeSize(type);
        if (v <= 4) continue;
        const int64_t at = static_cast<int64_t>(IEGetDWord(e + 8, fromLE)) - origin;
        if (at < valuesFrom || at > length - v) return false;
    }
    const bool swap = fromLE != toLE;
    IEPutWord(dst, static_cast<uint16_t>(count), toLE);
    for (int64_t i = 0; i < count; ++i) {
        const uint8_t* e = src + 2 + i * 12;
        uint8_t* o = dst + 2 + i * 12;
        const uint16_t type = IEGetWord(e + 2, fromLE);
        const uint32_t num = IEGetDWord(e + 4, fromLE);
        const int64_t v = static_cast<int64_t>(num) * NoteTypeSize(type);
        IEPutWord(o, IEGetWord(e, fromLE), toLE);
        IEPutWord(o + 2, type, toLE);
        IEPutDWord(o + 4, num, toLE);
        if (v > 4) {
            const int64_t at = static_cast<int64_t>(IEGetDWord(e + 8, fromLE)) - origin;
            // From Src, so that a value shared by two entries is not turned twice.
            std::memcpy(dst + at, src + at, static_cast<size_t>(v));
            if (swap) SwapValuesByType(dst + at, v, type);
            IEPutDWord(o + 8, static_cast<uint32_t>(newOrigin + at), toLE);
            if (offsetsAt != nullptr) offsetsAt->push_back(2 + i * 12 + 8);
        } else {
            std::memcpy(o + 8, e + 8, 4);
            if (swap) SwapValuesByType(o + 8, v, type);
        }
    }
    IEPutDWord(dst + valuesFrom, IEGetDWord(src + valuesFrom, fromLE), toLE);  // next-directory offset
    return true;
}

// One entry of Data, in machine order.
struct TNoteEntry {
    uint16_t tag, type;
    uint32_t count;
    uint8_t field[4];
    int64_t ValueLength() const { return static_cast<int64_t>(count) * NoteTypeSize(type); }
};

// The entries that Data holds: its count, limited to the entries that fit.
std::vector<TNoteEntry> DataEntries(const platform::TMemoryStream& data) {
    std::vector<TNoteEntry> entries;
    const int64_t size = static_cast<int64_t>(data.Data().size());
    if (size < 2) return entries;
    const uint8_t* p = data.Memory();
    const int64_t count = std::min<int64_t>(IEGetWord(p, true), (size - 2) / 12);
    entries.resize(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) {
        const uint8_t* e = p + 2 + i * 12;
        TNoteEntry& entry = entries[static_cast<size_t>(i)];
        entry.tag = IEGetWord(e, true);
        entry.type = IEGetWord(e + 2, true);
        entry.count = IEGetDWord(e + 4, true);
        std::memcpy(entry.field, e + 8, 4);
    }
    return entries;
}

} // namespace

TIETagsHandler::TIETagsHandler() { Clear(); }

void TIETagsHandler::Clear() {
    fUnparsedData.clear();
    fDataAsRead.clear();
    fNestedDirectories.clear();
    fWrittenOffsets.clear();
    fEXIFMakerInfo = TIEEXIFMakerNoteDeviceInfo();
    fData.Clear();
    fIFD.Clear();
    fIFD.Stream = &fData;
    fIFD.LittleEndian = true;
    fIFD.StreamBase = 0;
    fIFD.IsBigTIFF = false;
    fIFD.DataPosSize = 4;
}

void TIETagsHandler::Assign(const TIETagsHandler& Source) {
    if (&Source == this) return;
    Clear();
    fData = platform::TMemoryStream(Source.fData.Data());
    fIFD.LittleEndian = Source.fIFD.LittleEndian;
    Update();
    fUnparsedData = Source.fUnparsedData;
    fDataAsRead = Source.fDataAsRead;
    fNestedDirectories = Source.fNestedDirectories;
    fEXIFMakerInfo = Source.fEXIFMakerInfo;
}

void TIETagsHandler::ReadFromStream(platform::TStream& Stream, int32_t Size, bool littleEndian, int64_t exifSegmentPos) {
    Clear();
    if (Size <= 1) return;
    const int64_t size = Size;
    TIEArrayOfByte note(static_cast<size_t>(size));
    if (Stream.Read(note.data(), size) != size) {
        Clear();
        return;
    }
    const uint8_t* d = note.data();
    TIEEXIFMakerNoteDeviceInfo info = IdentifyMaker(d, note.size());
    int64_t a = static_cast<int64_t>(info.signature.size());
    int64_t h = 0;  // where offsets of a note with its own header count from
    if (info.headerType == TIEEXIFMakerNoteHeaderType::iemnTIFF) {
        if (a + 8 > size) return Clear();
        h = a;
        std::memcpy(&info.TIFFHeader, d + a, 8);
        a += 8;
    } else if (info.headerType == TIEEXIFMakerNoteHeaderType::iemnIFDOFFSET) {
        if (a + 4 > size) return Clear();
        a = IEGetDWord(d + a, true);
    }
    if (a < 0 || a + 2 > size) return Clear();
    bool le = littleEndian;
    switch (info.byteOrder) {
    case TIEByteOrderSource::ieboFromTIFFHeader: le = HeaderIsLittleEndian(info.TIFFHeader); break;
    case TIEByteOrderSource::ieboLittleEndian: le = true; break;
    case TIEByteOrderSource::ieboBigEndian: le = false; break;
    case TIEByteOrderSource::ieboFromEXIF: break;
    }

    const int64_t count = IEGetWord(d + a, le);
    if (count > kMaxMakerNoteEntries || count * 12 > size) return Clear();
    a += 2;
    // Entries the note is too short to hold are dropped rather than kept as empty slots.
    const int64_t n = std::min(count, (size - a) / 12);
    std::vector<uint8_t> data(static_cast<size_t>(2 + n * 12), 0);
    IEPutWord(data.data(), static_cast<uint16_t>(n), true);
    const int64_t valueLimit = 2 + n * 12 + size + kValueAllowance;
    std::vector<int64_t> nested;
    for (int64_t i = 0; i < n; ++i, a += 12) {
        const uint8_t* e = d + a;
        const uint16_t tag = IEGetWord(e, le), type = IEGetWord(e + 2, le);
        uint32_t num = IEGetDWord(e + 4, le);
        uint8_t field[4];
        std::memcpy(field, e + 8, 4);  // an inline value keeps its bytes as stored
        const int64_t v = static_cast<int64_t>(num) * NoteTypeSize(type);
        if (v > 4) {
            const int64_t offset = IEGetDWord(e + 8, le);
            int64_t s = -1;
            // Offsets counted from the Exif block's origin are taken relative to the note's position
            // from that origin, which the caller knows; the stream position would be wrong for a
            // block that does not start the stream.
            s = info.base == TIEEXIFMakerNoteBase::iemnTIFFHeader ? offset + h : offset - exifSegmentPos;
            if (s < 0 || s > size - v || static_cast<int64_t>(data.size()) + v > valueLimit) {
                num = 0;
                std::memset(field, 0, 4);
            } else {
                const auto at = static_cast<int64_t>(data.size());
                IEPutDWord(field, static_cast<uint32_t>(at), true);
                data.insert(data.end(), d + s, d + s + v);
                if (type == kTIFFUndefined &&
                    MoveNestedDirectory(d + s, data.data() + at, v, le, offset, le, 0, nullptr))
                    nested.push_back(at);
            }
        }
        uint8_t* slot = data.data() + 2 + i * 12;
        IEPutWord(slot, tag, true);
        IEPutWord(slot + 2, type, true);
        IEPutDWord(slot + 4, num, true);
        std::memcpy(slot + 8, field, 4);
    }

    fDataAsRead = data;
    fNestedDirectories = std::move(nested);
    fData = platform::TMemoryStream(std::move(data));
    fIFD.LittleEndian = le;
    fUnparsedData = std::move(note);
    fEXIFMakerInfo = std::move(info);
    Update();
}

TIETagsHandler::TWriteLayout TIETagsHandler::WriteLayout() const {
    TWriteLayout layout;
    layout.signatureLength = static_cast<int64_t>(fEXIFMakerInfo.signature.size());
    switch (fEXIFMakerInfo.headerType) {
    case TIEEXIFMakerNoteHeaderType::iemnTIFF:
        layout.offsetOrigin = layout.signatureLength;
        break;
    case TIEEXIFMakerNoteHeaderType::iemnIFDOFFSET:
    case TIEEXIFMakerNoteHeaderType::iemnNONE: break;
    }
    // The order a reader of the written note will assume: the header's, a fixed one, or that of
    // the Exif blocks this library writes.
    switch (fEXIFMakerInfo.byteOrder) {
    case TIEByteOrderSource::ieboFromTIFFHeader: layout.littleEndian = HeaderIsLittleEndian(fEXIFMakerInfo.TIFFHeader); break;
    case TIEByteOrderSource::ieboBigEndian: layout.littleEndian = false; break;
    case TIEByteOrderSource::ieboLittleEndian:
    case TIEByteOrderSource::ieboFromEXIF: layout.littleEndian = true; break;
    }
    return layout;
}

int32_t TIETagsHandler::WriteToStream(platform::TStream& Stream, int64_t exifSegmentPos) {
    const TWriteLayout layout = WriteLayout();
    const bool le = layout.littleEndian;
    const bool swap = le != fIFD.LittleEndian;
    const std::vector<TNoteEntry> entries = DataEntries(fData);
    const auto count = static_cast<int64_t>(entries.size());
    const std::vector<uint8_t>& data = fData.Data();
    const bool fromExifOrigin = fEXIFMakerInfo.base != TIEEXIFMakerNoteBase::iemnTIFFHeader;
    fWrittenOffsets.clear();

    // Nothing in a note whose offsets count from the note itself depends on where it lies: as long
    // as its entries are unchanged, its bytes as read are the faithful copy.
    if (!fromExifOrigin && !fUnparsedData.empty() && data == fDataAsRead) {
        const auto length = static_cast<int64_t>(fUnparsedData.size());
        if (length > kMaxWrittenMakerNote) return 0;
        Stream.WriteBuffer(fUnparsedData.data(), length);
        return static_cast<int32_t>(length);
    }

    // The note is built in memory, so one that turns out too long is never half written.
    std::vector<uint8_t> out(fEXIFMakerInfo.signature.begin(), fEXIFMakerInfo.signature.end());
    if (fEXIFMakerInfo.headerType == TIEEXIFMakerNoteHeaderType::iemnTIFF) {
        uint8_t header[8];
        std::memcpy(header, &fEXIFMakerInfo.TIFFHeader, 4);  // byte-order mark and version as read
        IEPutDWord(header + 4, 8, le);
        out.insert(out.end(), header, header + 8);
    } else if (fEXIFMakerInfo.headerType == TIEEXIFMakerNoteHeaderType::iemnIFDOFFSET) {
        uint8_t offset[4];
        IEPutDWord(offset, static_cast<uint32_t>(layout.signatureLength + 4), true);
        out.insert(out.end(), offset, offset + 4);
    }
    uint8_t countBytes[2];
    IEPutWord(countBytes, static_cast<uint16_t>(count), le);
    out.insert(out.end(), countBytes, countBytes + 2);
    const size_t entriesAt = out.size();
    out.resize(entriesAt + static_cast<size_t>(count * 12 + 4), 0);  // entries and a zero next-IFD offset

    for (int64_t i = 0; i < count; ++i) {
        TNoteEntry entry = entries[static_cast<size_t>(i)];
        const int64_t v = entry.ValueLength();
        if (v > 4) {
            const int64_t from = IEGetDWord(entry.field, true);
            if (from > static_cast<int64_t>(data.size()) - v) {
                entry.count = 0;  // a value that Data does not hold (Data was edited)
                std::memset(entry.field, 0, 4);
            } else {
                const int64_t at = static_cast<int64_t>(out.size());
                out.insert(out.end(), data.begin() + from, data.begin() + from + v);
                const int64_t value = fromExifOrigin ? exifSegmentPos + at : at - layout.offsetOrigin;
                std::vector<int64_t> nestedOffsets;
                const bool nested =
                    std::find(fNestedDirectories.begin(), fNestedDirectories.end(), from) != fNestedDirectories.end() &&
                    MoveNestedDirectory(data.data() + from, out.data() + at, v, fIFD.LittleEndian, 0, le, value,
                                        &nestedOffsets);
                if (!nested && swap) SwapValuesByType(out.data() + at, v, entry.type);
                if (fromExifOrigin) {
                    fWrittenOffsets.push_back(static_cast<int64_t>(entriesAt) + i * 12 + 8);
                    for (const int64_t o : nestedOffsets) fWrittenOffsets.push_back(at + o);
                }
                if (out.size() % 2 != 0) out.push_back(0);
                IEPutDWord(entry.field, static_cast<uint32_t>(value), le);
            }
        } else if (swap) {
            SwapValuesByType(entry.field, v, entry.type);
        }
        uint8_t* slot = out.data() + entriesAt + i * 12;
        IEPutWord(slot, entry.tag, le);
        IEPutWord(slot + 2, entry.type, le);
        IEPutDWord(slot + 4, entry.count, le);
        std::memcpy(slot + 8, entry.field, 4);
    }
    if (static_cast<int64_t>(out.size()) > kMaxWrittenMakerNote) {
        fWrittenOffsets.clear();
        return 0;
    }
    Stream.WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
    return static_cast<int32_t>(out.size());
}

void TIETagsHandler::RebaseOffsets(platform::TStream& Stream, int64_t Start, int64_t Delta) {
    if (Delta == 0 || fWrittenOffsets.empty()) return;
    const bool le = WriteLayout().littleEndian;
    const int64_t saved = Stream.GetPosition();
    const int64_t streamSize = Stream.GetSize();
    for (const int64_t o : fWrittenOffsets) {
        const int64_t at = Start + o;
        if (Start < 0 || at > streamSize - 4) continue;
        uint8_t field[4];
        Stream.SetPosition(at);
        Stream.ReadBuffer(field, 4);
        IEPutDWord(field, static_cast<uint32_t>(IEGetDWord(field, le) + Delta), le);
        Stream.SetPosition(at);
        Stream.WriteBuffer(field, 4);
    }
    Stream.SetPosition(saved);
}

void TIETagsHandler::Update() {
    if (fData.Data().empty()) return;
    const std::vector<TNoteEntry> entries = DataEntries(fData);
    fIFD.Clear();
    fIFD.Stream = &fData;
    fIFD.StreamBase = 0;
    fIFD.IsBigTIFF = false;
    fIFD.DataPosSize = 4;
    fIFD.IFD.resize(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        TTIFFTAG& tag = fIFD.IFD[i];
        tag.IdTag = entries[i].tag;
        tag.DataType = entries[i].type;
        tag.DataNum = static_cast<int32_t>(entries[i].count);
        std::memcpy(&tag.DataPos, entries[i].field, 4);
    }
    fIFD.NumTags = static_cast<int32_t>(entries.size());
    fIFD.IFDOffset = 0;
    fIFD.NextIFDOffset = 0;
}

std::string TIETagsHandler::GetString(uint16_t Tag) { return fIFD.ReadString(Tag, true); }
std::string TIETagsHandler::GetMiniString(uint16_t Tag) { return fIFD.ReadString(Tag, true); }
TIEArrayOfByte TIETagsHandler::GetRawData(uint16_t Tag) { return fIFD.ReadRawData(Tag); }
int32_t TIETagsHandler::GetIntegerArray(uint16_t Tag, std::vector<int64_t>& ar) {
    return fIFD.ReadArrayIntegers(ar, Tag);
}
int64_t TIETagsHandler::GetInteger(uint16_t Tag) { return fIFD.ReadInteger(Tag, 0, 0); }
int64_t TIETagsHandler::GetIntegerIndexed(uint16_t Tag, int64_t index) { return fIFD.ReadInteger(Tag, index, 0); }
double TIETagsHandler::GetRational(uint16_t Tag, double defaultValue) { return fIFD.ReadRational(Tag, 0, defaultValue); }
double TIETagsHandler::GetRationalIndexed(uint16_t Tag, int32_t index, double defVal) {
    return fIFD.ReadRational(Tag, index, defVal);
}
int64_t TIETagsHandler::TagLength(uint16_t Tag) {
    const int32_t i = fIFD.FindTAG(Tag);
    return i < 0 ? 0 : fIFD.GetDataLengthInBytes(i);
}

} // namespace imaging
