/*
 * Keeps a list of IPTC datasets in memory and converts it to and from two byte forms. Edits work
 * on one vector and raise a shared changed flag; a bad index throws in them, while the lookups of
 * a dataset's bytes answer it with an empty result. The stream form is little-endian and goes
 * through the listserial helpers, which throw on short or impossible data. The standard form is
 * big-endian and built in a byte vector; its reader ends quietly at malformed input and reports
 * only whether it got a dataset.
 */
#include "imaging/io/metadata/ieiptc.h"

#include "imaging/io/metadata/ielistserial.h"
#include "platform/rtl/exception.h"

#include <algorithm>
#include <string_view>

namespace imaging {

// The bounds check shared by the accessors and setters. It throws before the cast to size_t, which
// would turn -1 into a huge index. The reference must not be kept across an insertion, a deletion
// or a load.
TIEIPTCInfoList::TItem& TIEIPTCInfoList::At(int32_t idx) {
    if (idx < 0 || idx >= Count()) throw platform::EListError::IndexOutOfBounds(idx);
    return fItems[static_cast<size_t>(idx)];
}

// Dropping const works here because the other overload changes nothing, and the caller still
// receives a const reference.
const TIEIPTCInfoList::TItem& TIEIPTCInfoList::At(int32_t idx) const {
    return const_cast<TIEIPTCInfoList*>(this)->At(idx);
}

int32_t TIEIPTCInfoList::AddStringItem(int32_t ARecordNumber, int32_t ADataSet, const std::string& Value) {
    fItems.push_back({ARecordNumber, ADataSet, Value});
    fUserChanged = true;
    return Count() - 1;
}

int32_t TIEIPTCInfoList::AddBufferItem(int32_t ARecordNumber, int32_t ADataSet, const void* Buffer,
                                       int32_t BufferLength) {
    std::string data;
    // A null buffer or a length of zero or less still adds a dataset, one without bytes, so the
    // caller gets an index back.
    if (Buffer != nullptr && BufferLength > 0) data.assign(static_cast<const char*>(Buffer), BufferLength);
    return AddStringItem(ARecordNumber, ADataSet, data);
}

void TIEIPTCInfoList::InsertStringItem(int32_t idx, int32_t ARecordNumber, int32_t ADataSet,
                                       const std::string& Value) {
    // idx may equal Count(), which appends; At() would reject that index, so the check is made
    // here.
    if (idx < 0 || idx > Count()) throw platform::EListError::IndexOutOfBounds(idx);
    fItems.insert(fItems.begin() + idx, TItem{ARecordNumber, ADataSet, Value});
    fUserChanged = true;
}

std::string TIEIPTCInfoList::Strings(int32_t idx) const {
    return idx >= 0 && idx < Count() ? fItems[static_cast<size_t>(idx)].data : std::string();
}

void TIEIPTCInfoList::SetStrings(int32_t idx, const std::string& Value) {
    At(idx).data = Value;
    fUserChanged = true;
}

int32_t TIEIPTCInfoList::RecordNumber(int32_t idx) const { return At(idx).recordNumber; }

void TIEIPTCInfoList::SetRecordNumber(int32_t idx, int32_t Value) {
    At(idx).recordNumber = Value;
    fUserChanged = true;
}

int32_t TIEIPTCInfoList::DataSet(int32_t idx) const { return At(idx).dataSet; }

void TIEIPTCInfoList::SetDataSet(int32_t idx, int32_t Value) {
    At(idx).dataSet = Value;
    fUserChanged = true;
}

const uint8_t* TIEIPTCInfoList::GetItemData(int32_t idx) const {
    // The pointer leads into the item's own string, so editing that item or adding and removing
    // items can invalidate it. An empty dataset gives nullptr just as a bad index does.
    if (idx < 0 || idx >= Count() || fItems[static_cast<size_t>(idx)].data.empty()) return nullptr;
    return reinterpret_cast<const uint8_t*>(fItems[static_cast<size_t>(idx)].data.data());
}

int32_t TIEIPTCInfoList::GetItemLength(int32_t idx) const {
    return idx >= 0 && idx < Count() ? static_cast<int32_t>(fItems[static_cast<size_t>(idx)].data.size()) : 0;
}

int32_t TIEIPTCInfoList::IndexOf(int32_t ARecordNumber, int32_t ADataSet) const {
    for (size_t i = 0; i < fItems.size(); ++i)
        if (fItems[i].recordNumber == ARecordNumber && fItems[i].dataSet == ADataSet) return static_cast<int32_t>(i);
    return -1;
}

void TIEIPTCInfoList::DeleteItem(int32_t idx) {
    // Called only for its exception: erasing at an index outside the vector would be undefined
    // behaviour.
    At(idx);
    fItems.erase(fItems.begin() + idx);
    fUserChanged = true;
}

void TIEIPTCInfoList::Clear() {
    fItems.clear();
    fUserChanged = true;
}

void TIEIPTCInfoList::Assign(const TIEIPTCInfoList& Source) {
    if (&Source != this) fItems = Source.fItems;
    fUserChanged = true;
}

void TIEIPTCInfoList::SaveToStream(platform::TStream& Stream) const {
    listserial::WriteInt32(Stream, 0);  // version
    listserial::WriteInt32(Stream, Count());
    // A dataset takes 12 bytes plus its data, so "abc" takes 15. That 12 is the smallest item size
    // LoadFromStream hands to ReadCount, and the two must change together.
    for (const TItem& item : fItems) {
        listserial::WriteInt32(Stream, item.recordNumber);
        listserial::WriteInt32(Stream, item.dataSet);
        listserial::WriteInt32(Stream, static_cast<int32_t>(item.data.size()));
        listserial::WriteBytes(Stream, item.data);
    }
}

void TIEIPTCInfoList::LoadFromStream(platform::TStream& Stream) {
    Clear();
    listserial::ReadInt32(Stream);  // version
    const int64_t count = listserial::ReadCount(Stream, 12);
    // Items are collected aside and moved in at the end, so a read that throws halfway leaves the
    // list empty rather than half filled.
    std::vector<TItem> items;
    items.reserve(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) {
        const int32_t recordNumber = listserial::ReadInt32(Stream);
        const int32_t dataSet = listserial::ReadInt32(Stream);
        const int32_t length = listserial::ReadInt32(Stream);
        items.push_back({recordNumber, dataSet, listserial::ReadBytes(Stream, length)});
    }
    fItems = std::move(items);
}

namespace {

constexpr uint8_t kTagMarker = 0x1C;
constexpr std::string_view kPhotoshopSignature("Photoshop 3.0", 13);
constexpr std::string_view kIptcResource("8BIM\x04\x04", 6);
// Datasets longer than this take the extended length form: 0x80 0x04 and a 4-byte length.
constexpr size_t kShortLengthLimit = 32767;

// Overwrites four bytes that must already exist in b; 300 becomes 00 00 01 2C.
void PutBE32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// The top byte is widened to unsigned before its shift, since a value of 0x80 or more would
// otherwise reach the sign bit of an int.
uint32_t BE32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}

} // namespace

std::vector<uint8_t> TIEIPTCInfoList::SaveToStandardBuffer(bool WriteHeader) const {
    if (fItems.empty()) return {};
    std::vector<uint8_t> b;
    if (WriteHeader) {
        b.assign(kPhotoshopSignature.begin(), kPhotoshopSignature.end());
        b.push_back(0);
        b.insert(b.end(), kIptcResource.begin(), kIptcResource.end());
        b.insert(b.end(), {0, 0, 0, 0, 0, 0});  // empty padded name, size patched below
    } else {
        b = {kTagMarker, 2, 0, 0, 2, 0, 2};  // the record version, 2
    }
    const size_t headerSize = b.size();
    for (const TItem& item : fItems) {
        // The headerless form has already written a record version of its own, so one that was
        // loaded into the list must not be written a second time.
        if ((item.recordNumber == 2 && item.dataSet == 0) || item.data.empty()) continue;
        b.push_back(kTagMarker);
        b.push_back(static_cast<uint8_t>(item.recordNumber));
        b.push_back(static_cast<uint8_t>(item.dataSet));
        const size_t len = item.data.size();
        // The short form needs the top bit of the length clear, because the reader takes that bit
        // as the sign of the extended form. A length of 300 gives 01 2C, and 32768 gives 80 04 00
        // 00 80 00.
        if (len <= kShortLengthLimit) {
            b.push_back(static_cast<uint8_t>(len >> 8));
            b.push_back(static_cast<uint8_t>(len));
        } else {
            b.insert(b.end(), {0x80, 0x04, 0, 0, 0, 0});
            PutBE32(b, b.size() - 4, static_cast<uint32_t>(len));
        }
        b.insert(b.end(), item.data.begin(), item.data.end());
    }
    // Patched before the padding, so the size leaves the pad byte out. With one dataset of 2 bytes
    // the header is 26 bytes and the total 33: the size field gets 7, then a zero makes the buffer
    // 34 bytes long.
    if (WriteHeader) PutBE32(b, headerSize - 4, static_cast<uint32_t>(b.size() - headerSize));
    if (b.size() % 2 != 0) b.push_back(0);
    return b;
}

bool TIEIPTCInfoList::LoadFromStandardBuffer(const void* Buffer, int64_t BufferLength) {
    fItems.clear();
    fUserChanged = false;
    if (Buffer == nullptr || BufferLength <= 0) return false;
    const std::string_view buf(static_cast<const char*>(Buffer), static_cast<size_t>(BufferLength));
    const auto* p = static_cast<const uint8_t*>(Buffer);
    const uint64_t size = buf.size();

    uint64_t i = 0;
    if (buf.starts_with(kPhotoshopSignature)) {
        const size_t found = buf.find(kIptcResource);
        // A header without the IPTC resource moves the position to the end, so no dataset is read
        // and the result is false.
        i = found == std::string_view::npos ? size : found + kIptcResource.size();
        // Past the resource's name (a length byte and its text, padded to even) and its size field:
        // a size of 7168 to 7423 bytes holds a 0x1C that the search below would take for a dataset.
        if (i < size) i = std::min<uint64_t>(size, i + ((1u + p[i] + 1u) & ~1u) + 4);
    }
    while (i < size && p[i] != kTagMarker) ++i;
    // A 0x1C ending the resource's size field must not hide the first dataset.
    while (i + 1 < size && p[i + 1] == kTagMarker) ++i;

    bool read = false;
    // Six bytes cover the five of a short dataset header, so p[i + 3] and p[i + 4] lie inside the
    // buffer. A byte other than the marker, such as trailing padding, ends the loop.
    while (i < size && p[i] == kTagMarker && size - i >= 6) {
        const uint8_t recordNumber = p[i + 1];
        const uint8_t dataSet = p[i + 2];
        int64_t length;
        uint64_t data;
        if (p[i + 3] & 0x80) {
            if (size - i < 9) break;
            // The 4-byte length is signed in the file's producers; its magnitude is checked in 64 bits,
            // where even the magnitude of -2^31 stays positive.
            length = static_cast<int32_t>(BE32(p + i + 5));
            data = i + 9;
        } else {
            length = static_cast<int64_t>(p[i + 3]) << 8 | p[i + 4];
            data = i + 5;
        }
        // A negative length counts by its magnitude: FF FF FF FB is -5 and takes 5 bytes.
        const uint64_t magnitude = static_cast<uint64_t>(length < 0 ? -length : length);
        // The size checks above keep data at or below size, so this subtraction cannot wrap.
        if (magnitude > size - data) break;
        fItems.push_back({recordNumber, dataSet, std::string(buf.substr(data, magnitude))});
        read = true;
        i = data + magnitude;
    }
    fUserChanged = false;
    return read;
}

} // namespace imaging
