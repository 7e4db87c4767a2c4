#include "metadata/jpegsegments.h"

#include "metadata/adobeblocks.h"
#include "metadata/exceptions.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/exception.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace metadata {

using platform::TSeekOrigin;

namespace {

constexpr std::string_view kPhotoshop3Header{"Photoshop 3.0\0", 14};
constexpr std::string_view kPhotoshop25Header{"Adobe_Photoshop2.5:", 19};

// Memory of the stream when it is one of the memory streams, so it can be searched in place.
const uint8_t* StreamMemory(TStream& stream) {
    if (auto* m = dynamic_cast<platform::TMemoryStream*>(&stream)) return m->Memory();
    if (auto* u = dynamic_cast<TUserMemoryStream*>(&stream)) return u->Memory();
    return nullptr;
}

// Finds FF D9 in the bytes from the stream's position to its end. Fill bytes (FF FF) before a marker
// are stepped one at a time so that FF FF D9 is found; any other FF xx pair is passed over whole.
// The result is the position of the FF byte, or -1. Memory streams are searched in place, others in
// chunks of bounded size.
int64_t FindEndOfImage(TStream& stream) {
    bool afterFF = false;
    auto scan = [&afterFF](const uint8_t* p, int64_t n) -> int64_t {
        for (int64_t i = 0; i < n; ++i) {
            if (afterFF) {
                if (p[i] == jmEndOfImage) return i - 1;
                afterFF = p[i] == 0xFF;
            } else {
                afterFF = p[i] == 0xFF;
            }
        }
        return INT64_MIN;
    };
    const int64_t start = stream.GetPosition();
    if (const uint8_t* memory = StreamMemory(stream)) {
        const int64_t n = stream.GetSize() - start;
        if (n <= 0) return -1;
        const int64_t i = scan(memory + start, n);
        return i == INT64_MIN ? -1 : start + i;
    }
    std::vector<uint8_t> chunk(1 << 16);
    for (int64_t chunkStart = start;;) {
        const int64_t n = stream.Read(chunk.data(), static_cast<int64_t>(chunk.size()));
        if (n <= 0) return -1;
        const int64_t i = scan(chunk.data(), n);
        if (i != INT64_MIN) return chunkStart + i;
        chunkStart += n;
    }
}

// The walk reads the stream through a window of its own, so that a run of small segments costs a
// read per window, not one per byte. Segments not asked for are passed over without being read when
// they reach beyond the window.
class TJPEGHeaderParser : public IJPEGHeaderParser {
public:
    TJPEGHeaderParser(std::shared_ptr<TStream> stream, const TJPEGMarkers& markers)
        : fMarkersToLookFor(markers), fStream(std::move(stream)) {
        fStartPos = fStream->GetPosition();
        uint8_t soi[2];
        fStream->ReadBuffer(soi, 2);
        if (soi[0] != 0xFF || soi[1] != jmStartOfImage) throw EInvalidJPEGHeader();
        fSavedPos = fStartPos + 2;
    }

    IFoundJPEGSegmentPtr Current() const override { return fCurrent; }
    bool MoveNext() override;

private:
    // The window holds the `count` bytes at fSavedPos (at most kWindowSize), read again from there
    // when it does not; false when the stream ends before them.
    bool Holds(int64_t count);
    const uint8_t* At() const { return fWindow.data() + (fSavedPos - fWindowStart); }
    // The bytes left from fSavedPos when Holds has just answered false: the window holds them all.
    int64_t Left() const { return fWindowStart + static_cast<int64_t>(fWindow.size()) - fSavedPos; }
    // The next byte or big-endian word at fSavedPos; "Stream read error" at the end of the stream.
    uint8_t NextByte();
    uint16_t NextWord();
    // Moves fSavedPos to the next FF that begins a marker of the segments before the scan; false
    // when the stream ends first.
    bool SkipToSegmentMarker();

    static constexpr int64_t kWindowSize = 1 << 16;  // holds any segment's data (at most 65533 bytes)

    IFoundJPEGSegmentPtr fCurrent;
    uint8_t fLastMarker = 0;
    TJPEGMarkers fMarkersToLookFor;
    int64_t fSavedPos = 0;  // where the walk goes on
    int64_t fStartPos = 0;
    std::shared_ptr<TStream> fStream;  // non-owning for a referenced stream
    std::vector<uint8_t> fWindow;      // the bytes from fWindowStart on
    int64_t fWindowStart = 0;
};

bool TJPEGHeaderParser::Holds(int64_t count) {
    const int64_t held = static_cast<int64_t>(fWindow.size());
    if (fSavedPos >= fWindowStart && fSavedPos + count <= fWindowStart + held) return true;
    fWindow.resize(kWindowSize);
    fWindowStart = fSavedPos;
    int64_t filled = 0;
    if (fStream->Seek(fSavedPos, TSeekOrigin::soBeginning) == fSavedPos) {
        while (filled < kWindowSize) {
            const int64_t n = fStream->Read(fWindow.data() + filled, kWindowSize - filled);
            if (n <= 0) break;
            filled += n;
        }
    }
    fWindow.resize(static_cast<size_t>(filled));
    return count <= filled;
}

uint8_t TJPEGHeaderParser::NextByte() {
    if (!Holds(1)) throw platform::EReadError("Stream read error");
    return fWindow[static_cast<size_t>(fSavedPos++ - fWindowStart)];
}

uint16_t TJPEGHeaderParser::NextWord() {
    if (!Holds(2)) throw platform::EReadError("Stream read error");
    const uint8_t* p = At();
    fSavedPos += 2;
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

namespace {
// The markers that stand between the start of image and the first scan: frame headers, tables,
// restart interval, application and comment segments, the scan itself and the end of image.
bool IsSegmentMarker(uint8_t marker) {
    return (marker >= 0xC0 && marker <= 0xCF) || marker == jmEndOfImage || (marker >= 0xDA && marker <= 0xDF) ||
           (marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE;
}
} // namespace

bool TJPEGHeaderParser::SkipToSegmentMarker() {
    for (; Holds(2); ++fSavedPos)
        if (At()[0] == 0xFF && IsSegmentMarker(At()[1])) return true;
    return false;
}

bool TJPEGHeaderParser::MoveNext() {
    fCurrent.reset();
    if (!fStream || fLastMarker == jmEndOfImage) return false;
    for (;;) {
        // The start of scan ends the header: a file that ends within it or right after it (a photo cut
        // where its scan begins) has all the segments there are.
        if (fLastMarker == jmStartOfScan && !Holds(1)) break;
        uint8_t b = NextByte();
        if (b != 0xFF) {
            // Bytes that are no marker between two segments before the scan (a segment whose length
            // falls short of its data): the JPEG decoder passes over them to the next marker, and so
            // does the walk, so that it sees the segments the decoder sees.
            if (fLastMarker == jmStartOfScan || !SkipToSegmentMarker()) break;
            continue;
        }
        do b = NextByte();
        while (b == 0xFF);
        fLastMarker = b;
        const int64_t offset = fSavedPos - 2;
        int64_t dataSize = 0;
        if (b == jmStartOfScan && !Holds(2)) {
            // Cut within the scan's length: the segment holds nothing, and the file ends with it.
            fSavedPos += Left();
        } else if (!IsParameterlessJPEGMarker(b)) {
            const uint16_t length = NextWord();
            // A length below 2 would point back into the segment header; no valid file has one,
            // and following it could walk in circles, so the walk ends here.
            if (length < 2) {
                fLastMarker = 0;
                break;
            }
            dataSize = length - 2;
            // A scan's header cut short holds the bytes there are.
            if (b == jmStartOfScan && !Holds(dataSize)) dataSize = Left();
        }
        if (fMarkersToLookFor.test(b)) {
            if (!Holds(dataSize)) throw platform::EReadError("Stream read error");
            fCurrent = std::make_shared<TFoundJPEGSegment>(b, offset, At(), dataSize);
            fSavedPos += dataSize;
            return true;
        }
        if (b == jmEndOfImage) break;
        fSavedPos += dataSize;
    }
    if (fLastMarker == jmStartOfScan && fMarkersToLookFor.test(jmEndOfImage)) {
        TStream& stream = *fStream;
        stream.SetPosition(fSavedPos);
        const int64_t found = FindEndOfImage(stream);
        if (found >= 0) {
            fSavedPos = found + 2;
            stream.SetPosition(fSavedPos);
            fCurrent = std::make_shared<TFoundJPEGSegment>(jmEndOfImage, found, nullptr, 0);
            fLastMarker = jmEndOfImage;
            return true;
        }
        stream.Seek(0, TSeekOrigin::soEnd);
    }
    fStream.reset();
    return false;
}

std::shared_ptr<TStream> Unowned(TStream& stream) { return std::shared_ptr<TStream>(std::shared_ptr<void>(), &stream); }

// Restores a stream's position when leaving a scope, also on an exception.
class TPositionGuard {
public:
    explicit TPositionGuard(TStream& stream) : fStream(stream), fPosition(stream.GetPosition()) {}
    ~TPositionGuard() { fStream.SetPosition(fPosition); }
    TPositionGuard(const TPositionGuard&) = delete;
    TPositionGuard& operator=(const TPositionGuard&) = delete;

private:
    TStream& fStream;
    int64_t fPosition;
};

} // namespace

TJPEGMarkers JPEGMarkers(std::initializer_list<uint8_t> markers) {
    TJPEGMarkers set;
    for (uint8_t m : markers) set.set(m);
    return set;
}

bool IsParameterlessJPEGMarker(uint8_t marker) {
    return marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD9);
}

// ---------------------------------------------------------------------------------------------
// Segments

TUserJPEGSegment::TUserJPEGSegment(uint8_t markerNum, IStreamPersist* source)
    : TMetadataBlock(source), fMarkerNum(markerNum) {}

bool TUserJPEGSegment::IsAdobeApp13() {
    fAdobeHeaderSize = 0;
    if (fMarkerNum != jmApp13 || fData.GetSize() < 20) return false;
    const auto* p = fData.Memory();
    if (std::memcmp(p, kPhotoshop3Header.data(), kPhotoshop3Header.size()) == 0) {
        fAdobeHeaderSize = static_cast<int32_t>(kPhotoshop3Header.size());
    } else if (std::memcmp(p, kPhotoshop25Header.data(), kPhotoshop25Header.size()) == 0) {
        fAdobeHeaderSize = static_cast<int32_t>(kPhotoshop25Header.size());
    }
    return fAdobeHeaderSize != 0;
}

std::shared_ptr<IAdobeResBlockEnumerator> TUserJPEGSegment::GetEnumerator() {
    if (!IsAdobeApp13()) return std::make_shared<TAdobeResBlockEnumerator>();
    // The enumerator works on a copy, so it does not depend on this segment's lifetime.
    auto copy = std::make_shared<platform::TMemoryStream>(fData.Data());
    return std::make_shared<TAdobeResBlockEnumerator>(copy, fAdobeHeaderSize, copy->GetSize());
}

bool TUserJPEGSegment::IsIPTCBlock(bool checkID) {
    auto blocks = GetEnumerator();
    while (blocks->MoveNext())
        if (blocks->Current()->IsIPTCBlock(checkID)) return true;
    return false;
}

void TUserJPEGSegment::LoadFromStream(TStream& stream) {
    fData.Clear();
    uint8_t marker;
    do marker = ReadByte(stream);
    while (marker == 0xFF);
    fMarkerNum = marker;
    if (IsParameterlessJPEGMarker(marker)) return;
    uint16_t length;
    if (!TryReadWord(stream, TEndianness::BigEndian, length) || length < 2)
        throw platform::EReadError("Stream read error");
    const int64_t size = length - 2;
    fData.SetSize(size);
    if (!TryReadBuffer(stream, fData.Memory(), size)) {
        fData.Clear();
        throw platform::EReadError("Stream read error");
    }
    fData.SetPosition(0);
}

void TUserJPEGSegment::SaveToStream(TStream& stream) { WriteJPEGSegment(stream, fMarkerNum, fData); }

TFoundJPEGSegment::TFoundJPEGSegment(uint8_t markerNum, int64_t offset, const uint8_t* data, int64_t dataSize)
    : TUserJPEGSegment(markerNum), fOffset(offset) {
    if (dataSize > 0) {
        fData.WriteBuffer(data, dataSize);  // at most 65533 bytes: the length field is 16-bit
        fData.SetPosition(0);
    }
}

int64_t TFoundJPEGSegment::TotalSize() {
    return fData.GetSize() + (IsParameterlessJPEGMarker(fMarkerNum) ? 2 : 4);
}

// ---------------------------------------------------------------------------------------------
// Parser and tests

IJPEGHeaderParserPtr JPEGHeader(TStream& stream, const TJPEGMarkers& markersToLookFor) {
    return std::make_shared<TJPEGHeaderParser>(Unowned(stream), markersToLookFor);
}

IJPEGHeaderParserPtr JPEGHeader(std::unique_ptr<TStream> stream, const TJPEGMarkers& markersToLookFor) {
    return std::make_shared<TJPEGHeaderParser>(std::shared_ptr<TStream>(std::move(stream)), markersToLookFor);
}

bool HasJPEGHeader(TStream& stream) { return TryReadHeader(stream, "\xFF\xD8", true); }

bool HasJPEGHeader(const std::string& fileName) {
    platform::TFileStream file(fileName, platform::TFileMode::fmOpenRead);
    return HasJPEGHeader(file);
}

int64_t GetJPEGDataSize(TStream& stream, bool zeroWhenNoEndOfImage) {
    TPositionGuard guard(stream);
    const int64_t start = stream.GetPosition();
    auto parser = JPEGHeader(stream, JPEGMarkers({jmEndOfImage}));
    while (parser->MoveNext())
        if (parser->Current()->MarkerNum() == jmEndOfImage) return parser->Current()->Offset() + 2 - start;
    return zeroWhenNoEndOfImage ? 0 : stream.GetSize() - start;
}

// ---------------------------------------------------------------------------------------------
// Writing

void WriteJPEGFileHeader(TStream& stream) {
    const uint8_t soi[2] = {0xFF, jmStartOfImage};
    stream.WriteBuffer(soi, 2);
}

void WriteJPEGSegment(TStream& stream, uint8_t markerNum, const void* buffer, uint16_t count) {
    // The length field counts itself; more data would wrap it and corrupt the file.
    if (count > kMaxJPEGSegmentData) throw EVeskExifException("JPEG segment data is too large");
    const uint8_t header[2] = {0xFF, markerNum};
    stream.WriteBuffer(header, 2);
    WriteWord(stream, static_cast<uint16_t>(count + 2), TEndianness::BigEndian);
    if (count != 0 && buffer) stream.WriteBuffer(buffer, count);
}

void WriteJPEGSegment(TStream& stream, uint8_t markerNum, TStream& data, int64_t bytesToWrite) {
    if (bytesToWrite == 0) {
        data.SetPosition(0);
        bytesToWrite = data.GetSize();
    }
    if (bytesToWrite < 0 || bytesToWrite > kMaxJPEGSegmentData)
        throw EVeskExifException("JPEG segment data is too large");
    const int64_t position = data.GetPosition();
    if (const uint8_t* memory = StreamMemory(data); memory && position + bytesToWrite <= data.GetSize()) {
        WriteJPEGSegment(stream, markerNum, memory + position, static_cast<uint16_t>(bytesToWrite));
        data.Seek(bytesToWrite, TSeekOrigin::soCurrent);
        return;
    }
    std::vector<uint8_t> buffer(static_cast<size_t>(bytesToWrite));
    data.ReadBuffer(buffer.data(), bytesToWrite);
    WriteJPEGSegment(stream, markerNum, buffer.data(), static_cast<uint16_t>(bytesToWrite));
}

void WriteJPEGSegment(TStream& stream, IJPEGSegment& segment) {
    WriteJPEGSegment(stream, segment.MarkerNum(), segment.Data());
}

namespace {
uint16_t SOFWord(TStream& sofData, int64_t offset) {
    TPositionGuard guard(sofData);
    sofData.SetPosition(offset);
    uint16_t value = 0;
    return TryReadWord(sofData, TEndianness::BigEndian, value) ? value : 0;
}
} // namespace

uint16_t JPEGSOFHeight(TStream& sofData) { return SOFWord(sofData, 1); }
uint16_t JPEGSOFWidth(TStream& sofData) { return SOFWord(sofData, 3); }

bool TryReadJPEGFrameSize(TStream& stream, uint16_t& width, uint16_t& height) {
    TPositionGuard guard(stream);
    IJPEGHeaderParserPtr segments = JPEGHeader(stream, JPEGMarkers({0xC0, 0xC1, 0xC2, 0xC3, 0xC5, 0xC6, 0xC7}));
    while (segments->MoveNext()) {
        TStream& data = segments->Current()->Data();
        if (data.GetSize() > 5) {
            width = JPEGSOFWidth(data);
            height = JPEGSOFHeight(data);
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Rewriting with new blocks

namespace {

// Writes a block as an APP1 segment: unchanged when it is a segment itself, otherwise behind `header`.
void WriteApp1Block(TStream& output, IStreamPersistEx& block, std::string_view header) {
    if (auto* segment = dynamic_cast<IJPEGSegment*>(&block)) {
        WriteJPEGSegment(output, *segment);
        return;
    }
    platform::TMemoryStream data;
    data.WriteBuffer(header.data(), static_cast<int64_t>(header.size()));
    block.SaveToStream(data);
    WriteJPEGSegment(output, jmApp1, data);
}

void CopyBytes(TStream& output, TStream& input, int64_t count) {
    if (count > 0) output.CopyFrom(input, count);  // CopyFrom takes 0 as "everything"
}

} // namespace

int64_t UpdateJPEGMetadata(TStream& inStream, TStream& outStream, IStreamPersistEx* newExifBlock,
                           IStreamPersistEx* newXMPBlock) {
    if (!HasJPEGHeader(inStream)) throw EInvalidJPEGHeader();
    const int64_t startPos = inStream.GetPosition();
    const int64_t outStart = outStream.GetPosition();
    WriteJPEGFileHeader(outStream);

    std::vector<IFoundJPEGSegmentPtr> leaveOut;
    IStreamPersistEx* exifToWrite = newExifBlock;
    IStreamPersistEx* xmpToWrite = newXMPBlock;
    bool exifMet = false, xmpMet = false;
    auto parser = JPEGHeader(inStream, JPEGMarkers({jmApp0, jmApp1}));
    while (parser->MoveNext()) {
        IFoundJPEGSegmentPtr segment = parser->Current();
        if (segment->MarkerNum() == jmApp0) {
            WriteJPEGSegment(outStream, *segment);
            leaveOut.push_back(segment);
        } else if (!exifMet && segment->IsExifBlock(true)) {
            exifMet = true;
            if (!newExifBlock) exifToWrite = dynamic_cast<IStreamPersistEx*>(segment.get());
            leaveOut.push_back(segment);
        } else if (!xmpMet && segment->IsXMPBlock(true)) {
            xmpMet = true;
            if (!newXMPBlock) xmpToWrite = dynamic_cast<IStreamPersistEx*>(segment.get());
            leaveOut.push_back(segment);
        }
    }
    int64_t newExifAt = -1;
    if (exifToWrite && !exifToWrite->Empty()) {
        // after the marker, the length and the identifier
        if (exifToWrite == newExifBlock && !dynamic_cast<IJPEGSegment*>(newExifBlock))
            newExifAt = outStream.GetPosition() - outStart + 4 + static_cast<int64_t>(kExifHeader.size());
        WriteApp1Block(outStream, *exifToWrite, kExifHeader);
    }
    if (xmpToWrite && !xmpToWrite->Empty()) WriteApp1Block(outStream, *xmpToWrite, kXMPHeader);

    inStream.SetPosition(startPos + 2);
    for (const auto& segment : leaveOut) {
        CopyBytes(outStream, inStream, segment->Offset() - inStream.GetPosition());
        inStream.Seek(segment->TotalSize(), TSeekOrigin::soCurrent);
    }
    CopyBytes(outStream, inStream, inStream.GetSize() - inStream.GetPosition());
    outStream.SetSize(outStream.GetPosition());
    return newExifAt;
}

// ---------------------------------------------------------------------------------------------

std::string UTF8BufferToString(const void* buffer, int64_t length) {
    if (!buffer || length <= 0) return {};
    return platform::ForeignTextToUtf8(std::string_view(static_cast<const char*>(buffer), static_cast<size_t>(length)));
}

std::string BinToHexStr(const void* buffer, int64_t size) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    if (!buffer || size <= 0) return text;
    text.reserve(static_cast<size_t>(size) * 2);
    const auto* p = static_cast<const uint8_t*>(buffer);
    for (int64_t i = 0; i < size; ++i) {
        text += kDigits[p[i] >> 4];
        text += kDigits[p[i] & 15];
    }
    return text;
}

} // namespace metadata
