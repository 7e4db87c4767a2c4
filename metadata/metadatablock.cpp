#include "metadata/metadatablock.h"

#include "metadata/exceptions.h"
#include "metadata/streamhelper.h"
#include "metadata/xmpencoding.h"
#include "platform/rtl/exception.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace metadata {

using platform::TSeekOrigin;

// ---------------------------------------------------------------------------------------------
// TDataStream

void TDataStream::CheckChangesAllowed() const {
    if (fDisableChanges) throw platform::EWriteError(kStreamReadOnly);
}

int64_t TDataStream::Write(const void* buffer, int64_t count) {
    CheckChangesAllowed();
    return TMemoryStream::Write(buffer, count);
}

void TDataStream::SetSize(int64_t newSize) {
    CheckChangesAllowed();
    TMemoryStream::SetSize(newSize);
}

void TDataStream::Clear() {
    CheckChangesAllowed();
    TMemoryStream::Clear();
}

void TDataStream::LoadFromStream(TStream& source) {
    CheckChangesAllowed();
    TMemoryStream::LoadFromStream(source);
}

// ---------------------------------------------------------------------------------------------
// TUserMemoryStream

void TUserMemoryStream::ChangeMemory(const void* newMemory, int64_t newSize) {
    fMemory = static_cast<const uint8_t*>(newMemory);
    fSize = newMemory ? std::max<int64_t>(0, newSize) : 0;
    fPosition = 0;
}

int64_t TUserMemoryStream::Read(void* buffer, int64_t count) {
    if (count <= 0 || fPosition >= fSize) return 0;
    const int64_t n = std::min(count, fSize - fPosition);
    std::memcpy(buffer, fMemory + fPosition, static_cast<size_t>(n));
    fPosition += n;
    return n;
}

int64_t TUserMemoryStream::Write(const void*, int64_t) { throw platform::EWriteError(kStreamReadOnly); }

void TUserMemoryStream::SetSize(int64_t) { throw platform::EWriteError(kStreamReadOnly); }

int64_t TUserMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
    const int64_t base = origin == TSeekOrigin::soBeginning ? 0 : origin == TSeekOrigin::soCurrent ? fPosition : fSize;
    if (offset > 0 && base > INT64_MAX - offset) return -1;
    const int64_t target = base + offset;
    if (target < 0) return -1;
    fPosition = target;
    return fPosition;
}

// ---------------------------------------------------------------------------------------------
// Block tests

namespace {

// Up to `count` bytes from the start of the data; the data's position is kept.
int64_t PeekStart(TStream& data, uint8_t* buffer, int64_t count) {
    const int64_t saved = data.GetPosition();
    data.SetPosition(0);
    const int64_t read = data.Read(buffer, count);
    data.SetPosition(saved);
    return read;
}

bool StartsWith(const uint8_t* bytes, int64_t size, std::string_view prefix) {
    return size >= static_cast<int64_t>(prefix.size()) && std::memcmp(bytes, prefix.data(), prefix.size()) == 0;
}

bool IsBlank(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The first byte at or after `from` that is not a blank, or the data's size. Read a window at a time:
// a block may put any amount of white space before its packet.
int64_t SkipBlanks(TStream& data, int64_t from) {
    uint8_t window[256];
    data.SetPosition(from);
    for (;;) {
        const int64_t read = data.Read(window, sizeof window);
        if (read <= 0) return from;
        const uint8_t* end = window + read;
        const uint8_t* found = std::find_if_not(static_cast<const uint8_t*>(window), end, IsBlank);
        if (found != end) return from + (found - window);
        from += read;
    }
}

} // namespace

// The whole TIFF header, with the first directory's offset: a block cut short within it holds no tag,
// and reading it as TIFF data fails; it is some other block, left as it is.
bool DataIsExifBlock(TStream& data) {
    constexpr int64_t kTiffHeaderSize = 8;
    uint8_t bytes[kExifHeader.size() + kTiffHeaderSize];
    const int64_t size = PeekStart(data, bytes, sizeof bytes);
    if (size < kTiffHeaderSize) return false;
    const uint8_t* p = bytes;
    if (StartsWith(bytes, size, kExifHeader)) {
        if (size < int64_t(sizeof bytes)) return false;
        p += kExifHeader.size();
    }
    const bool order = (p[0] == 'I' && p[1] == 'I') || (p[0] == 'M' && p[1] == 'M');
    const bool magic = (p[2] == 0x2A && p[3] == 0) || (p[2] == 0 && p[3] == 0x2A);
    return order && magic;
}

namespace {

// The first Count characters of UTF-16 or UTF-32 text from the stream's position From on, after a
// byte-order mark and blanks, as ASCII ('?' standing for any other character).
std::string WideTextStart(TStream& data, int64_t from, TXMPEncoding encoding, size_t count) {
    const bool utf16 = encoding == TXMPEncoding::Utf16BigEndian || encoding == TXMPEncoding::Utf16LittleEndian;
    const bool big = encoding == TXMPEncoding::Utf16BigEndian || encoding == TXMPEncoding::Utf32BigEndian;
    const int64_t width = utf16 ? 2 : 4;
    std::string text;
    bool first = true;
    uint8_t unit[4];
    data.SetPosition(from);
    while (text.size() < count && data.Read(unit, width) == width) {
        uint32_t code = 0;
        for (int64_t k = 0; k < width; ++k) code |= uint32_t(unit[k]) << (big ? 8 * (width - 1 - k) : 8 * k);
        const bool mark = first && code == 0xFEFF;
        first = false;
        if (mark || (text.empty() && code < 0x80 && IsBlank(uint8_t(code)))) continue;
        text.push_back(code < 0x80 ? char(code) : '?');
    }
    return text;
}

} // namespace

// A packet begins with its wrapper or, as phone cameras write it, with the metadata element or the RDF
// root itself; blanks and a UTF-8 byte-order mark may come first. The name must end there: a blank,
// or the end of the tag. A packet in UTF-16 or UTF-32 (xmpencoding.h) is told by the same characters.
bool DataIsXMPBlock(TStream& data) {
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    constexpr std::string_view kPacketStarts[] = {"<?xpacket", "<x:xmpmeta", "<x:xapmeta", "<rdf:RDF"};
    if (data.GetSize() < 20) return false;
    const int64_t saved = data.GetPosition();
    uint8_t bytes[kXMPHeader.size() + 4];  // room for a UTF-8 or UTF-32 byte-order mark
    const int64_t size = PeekStart(data, bytes, sizeof bytes);
    int64_t start = StartsWith(bytes, size, kXMPHeader) ? static_cast<int64_t>(kXMPHeader.size()) : 0;
    char text[11];  // the longest start and the byte after it
    std::string_view found;
    const TXMPEncoding encoding = XMPEncodingOf(std::string_view(reinterpret_cast<const char*>(bytes) + start,
                                                                 static_cast<size_t>(std::max<int64_t>(size - start, 0))));
    std::string wide;
    if (encoding != TXMPEncoding::Utf8) {
        wide = WideTextStart(data, start, encoding, sizeof text);
        found = wide;
    } else {
        if (StartsWith(bytes + start, size - start, kByteOrderMark)) start += static_cast<int64_t>(kByteOrderMark.size());
        data.SetPosition(SkipBlanks(data, start));
        found = std::string_view(text, static_cast<size_t>(std::max<int64_t>(data.Read(text, sizeof text), 0)));
    }
    data.SetPosition(saved);
    for (const std::string_view packetStart : kPacketStarts) {
        if (found.size() <= packetStart.size() || !found.starts_with(packetStart)) continue;
        const char after = found[packetStart.size()];
        return IsBlank(static_cast<uint8_t>(after)) || after == '>' || after == '/';
    }
    return false;
}

bool DataIsIPTCBlock(TStream& data) {
    data.SetPosition(0);
    TIPTCTagInfo info;
    return TryReadIPTCHeader(data, info, true);
}

bool IMetadataBlock::IsExifBlock(bool checkID) {
    if (checkID && !HasExifBlockID()) return false;
    return DataIsExifBlock(Data());
}

bool IMetadataBlock::IsIPTCBlock(bool checkID) {
    Data().SetPosition(0);
    if (checkID && !HasIPTCBlockID()) return false;
    return DataIsIPTCBlock(Data());
}

bool IMetadataBlock::IsXMPBlock(bool checkID) {
    if (checkID && !HasXMPBlockID()) return false;
    return DataIsXMPBlock(Data());
}

bool TryReadIPTCHeader(TStream& stream, TIPTCTagInfo& info, bool alwaysRewind) {
    const int64_t start = stream.GetPosition();
    uint8_t header[5];
    if (!TryReadBuffer(stream, header, 5)) return false;
    bool valid = header[0] == 0x1C && header[1] >= 1 && header[1] <= 9;
    if (valid) {
        info.SectionID = header[1];
        info.TagID = header[2];
        const uint16_t sizeWord = static_cast<uint16_t>((header[3] << 8) | header[4]);
        if ((sizeWord & 0x8000) == 0) {
            info.DataSize = sizeWord;
        } else {
            const int sizeBytes = sizeWord & 0x7FFF;
            uint8_t sizeData[4];
            valid = (sizeBytes == 4 || sizeBytes == 2 || sizeBytes == 1) && TryReadBuffer(stream, sizeData, sizeBytes);
            if (valid) {
                uint32_t size = 0;
                for (int i = 0; i < sizeBytes; ++i) size = (size << 8) | sizeData[i];
                // a size the signed field cannot hold cannot describe data in any file we read
                valid = size <= static_cast<uint32_t>(INT32_MAX);
                info.DataSize = static_cast<int32_t>(size);
            }
        }
    }
    if (!valid || alwaysRewind) stream.SetPosition(start);
    return valid;
}

// ---------------------------------------------------------------------------------------------
// TMetadataBlock

TMetadataBlock::TMetadataBlock(IStreamPersist* dataSource) {
    if (dataSource) {
        dataSource->SaveToStream(fData);
        fData.SetPosition(0);
    }
}

TMetadataBlock::TMetadataBlock(TStream& dataSource, int64_t bytesToRead) {
    if (bytesToRead > 0) {
        fData.CopyFrom(dataSource, bytesToRead);
        fData.SetPosition(0);
    }
}

TMetadataBlock::~TMetadataBlock() { fData.SetDisableChanges(false); }

} // namespace metadata
