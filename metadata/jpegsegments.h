#pragma once
// JPEG segments: reading them lazily from a stream, writing them, and rewriting a JPEG file with new
// Exif and XMP blocks. All JPEG numbers are big-endian.
#include "metadata/metadatablock.h"
#include "metadata/streamhelper.h"

#include <bitset>
#include <cstdint>
#include <memory>
#include <string>

namespace metadata {

class IAdobeResBlockEnumerator;  // adobeblocks.h

enum class TStreamOwnership { soReference, soOwned };

inline constexpr uint8_t jmApp0 = 0xE0, jmApp1 = 0xE1, jmApp13 = 0xED, jmStartOfImage = 0xD8,
                         jmEndOfImage = 0xD9, jmStartOfScan = 0xDA;

// The markers a parser should report.
using TJPEGMarkers = std::bitset<256>;
TJPEGMarkers JPEGMarkers(std::initializer_list<uint8_t> markers);
inline const TJPEGMarkers kAnyJPEGMarker = TJPEGMarkers().set();

// Markers without a length field: 0x00, 0x01, RST0..RST7, start and end of image.
bool IsParameterlessJPEGMarker(uint8_t marker);

class IJPEGSegment : public virtual IMetadataBlock {
public:
    // The Adobe resource blocks inside an Adobe APP13 segment; nothing for any other segment.
    virtual std::shared_ptr<IAdobeResBlockEnumerator> GetEnumerator() = 0;
    virtual uint8_t MarkerNum() const = 0;
    virtual bool IsAdobeApp13() = 0;
};
using IJPEGSegmentPtr = std::shared_ptr<IJPEGSegment>;

class IFoundJPEGSegment : public virtual IJPEGSegment {
public:
    virtual int64_t Offset() const = 0;  // stream position of the segment's 0xFF byte
    virtual int64_t OffsetOfData() const = 0;
    virtual int64_t TotalSize() = 0;
};
using IFoundJPEGSegmentPtr = std::shared_ptr<IFoundJPEGSegment>;

class TUserJPEGSegment : public TMetadataBlock, public virtual IJPEGSegment, public IStreamPersistEx {
public:
    explicit TUserJPEGSegment(uint8_t markerNum = 0, IStreamPersist* source = nullptr);

    std::shared_ptr<IAdobeResBlockEnumerator> GetEnumerator() override;
    uint8_t MarkerNum() const override { return fMarkerNum; }
    void SetMarkerNum(uint8_t value) { fMarkerNum = value; }
    // 0xED with at least 20 bytes that begin with "Photoshop 3.0" 0 or "Adobe_Photoshop2.5:".
    bool IsAdobeApp13() override;
    bool IsIPTCBlock(bool checkID = true) override;

    // Reads one segment: skips 0xFF fill bytes, takes the marker, then the length and the data.
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) override;
    bool Empty() override { return fData.GetSize() == 0; }

    TDataStream& Data() override { return fData; }

protected:
    bool HasExifBlockID() override { return fMarkerNum == jmApp1; }
    bool HasIPTCBlockID() override { return fMarkerNum == jmApp13; }
    bool HasXMPBlockID() override { return fMarkerNum == jmApp1; }

    int32_t fAdobeHeaderSize = 0;  // 0, 14 or 19
    uint8_t fMarkerNum = 0;
};

class TFoundJPEGSegment : public TUserJPEGSegment, public IFoundJPEGSegment {
public:
    // The segment whose 0xFF byte lies at `offset`, with a copy of its data.
    TFoundJPEGSegment(uint8_t markerNum, int64_t offset, const uint8_t* data, int64_t dataSize);

    int64_t Offset() const override { return fOffset; }
    int64_t OffsetOfData() const override { return fOffset + 4; }
    int64_t TotalSize() override;

private:
    int64_t fOffset = 0;
};

// Walks the segments of a JPEG stream, reporting the markers asked for. Bytes that are no marker where
// one is expected before the scan are passed over to the next segment's marker, as the decoder does;
// after the start of scan, enumeration ends there (with the usual sets: at the start of scan).
// When the end-of-image marker is asked for, the scan data after a start of scan is searched for it.
// A stream that ends within the start of scan's header or right after it ends the walk there, the
// segment holding the bytes there are (a cut photo whose header is whole); an end anywhere before
// raises EReadError.
// The walk reads ahead in blocks of its own: the stream must not change while it runs, and its
// position between two steps belongs to the walk.
class IJPEGHeaderParser {
public:
    virtual ~IJPEGHeaderParser() = default;
    virtual IFoundJPEGSegmentPtr Current() const = 0;
    virtual bool MoveNext() = 0;
};
using IJPEGHeaderParserPtr = std::shared_ptr<IJPEGHeaderParser>;

// Raises EInvalidJPEGHeader when the stream does not start with FF D8 at its position, and
// EReadError when fewer than two bytes are left.
IJPEGHeaderParserPtr JPEGHeader(TStream& stream, const TJPEGMarkers& markersToLookFor = kAnyJPEGMarker);
IJPEGHeaderParserPtr JPEGHeader(std::unique_ptr<TStream> stream,
                                const TJPEGMarkers& markersToLookFor = kAnyJPEGMarker);

// FF D8 at the stream's position; the position never moves.
bool HasJPEGHeader(TStream& stream);
bool HasJPEGHeader(const std::string& fileName);
// Bytes from the position to just after the first end-of-image marker; without one, the rest of the
// stream, or 0 when `zeroWhenNoEndOfImage`. The position is restored.
int64_t GetJPEGDataSize(TStream& stream, bool zeroWhenNoEndOfImage = false);

void WriteJPEGFileHeader(TStream& stream);
// FF, marker, length count+2, the bytes. A segment holds at most 65533 bytes of data; more raises
// EVeskExifException instead of writing a length that wraps.
void WriteJPEGSegment(TStream& stream, uint8_t markerNum, const void* buffer, uint16_t count);
// With bytesToWrite 0 the whole data stream from position 0, otherwise that many bytes from its position.
void WriteJPEGSegment(TStream& stream, uint8_t markerNum, TStream& data, int64_t bytesToWrite = 0);
void WriteJPEGSegment(TStream& stream, IJPEGSegment& segment);

inline constexpr int64_t kMaxJPEGSegmentData = 65533;

// Pixel size stored in the data of a start-of-frame segment (0 when the data is too short).
uint16_t JPEGSOFHeight(TStream& sofData);
uint16_t JPEGSOFWidth(TStream& sofData);
// The pixel size in the first start-of-frame segment (C0-C3, C5-C7) with more than 5 bytes of data,
// searched from the stream's position, which is restored; false when there is none.
bool TryReadJPEGFrameSize(TStream& stream, uint16_t& width, uint16_t& height);

// Copies a JPEG from `inStream` to `outStream`: start of image, its APP0 segments, the Exif APP1, the
// XMP APP1, then the rest without the moved and replaced segments. A null block keeps the old segment
// of that kind; an Empty block removes it. IPTC segments stay as they are. Answers where the new Exif
// block's own bytes (after "Exif" 0 0) begin, counted from the output's start, or -1 when no new
// Exif block was written.
int64_t UpdateJPEGMetadata(TStream& inStream, TStream& outStream, IStreamPersistEx* newExifBlock,
                           IStreamPersistEx* newXMPBlock);

// UTF-8 bytes to text (invalid sequences are kept as Windows-1252, as all foreign text is shown).
std::string UTF8BufferToString(const void* buffer, int64_t length);
// Two upper-case hexadecimal digits per byte.
std::string BinToHexStr(const void* buffer, int64_t size);

} // namespace metadata
