#pragma once
// A metadata block: a chunk of raw bytes that may hold Exif, IPTC or XMP data, with the tests that
// tell which, plus the two memory streams the library hands out over such bytes.
#include "metadata/streampersist.h"
#include "platform/rtl/streams.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace metadata {

using platform::TStream;

enum class TMetadataLoadError : uint8_t { leBadOffset = 1, leBadTagCount = 2, leBadTagHeader = 4 };

// A set of load errors (one byte, bit values 1, 2, 4).
class TMetadataLoadErrors {
public:
    constexpr TMetadataLoadErrors() = default;
    constexpr TMetadataLoadErrors(TMetadataLoadError e) : fBits(static_cast<uint8_t>(e)) {}
    constexpr bool Contains(TMetadataLoadError e) const { return (fBits & static_cast<uint8_t>(e)) != 0; }
    constexpr bool Empty() const { return fBits == 0; }
    constexpr void Include(TMetadataLoadError e) { fBits |= static_cast<uint8_t>(e); }
    constexpr void Clear() { fBits = 0; }
    constexpr uint8_t Bits() const { return fBits; }
    friend constexpr bool operator==(TMetadataLoadErrors, TMetadataLoadErrors) = default;

private:
    uint8_t fBits = 0;
};

// A growable memory stream that can be frozen: while DisableChanges is set, writing or resizing
// raises platform::EWriteError "Stream is read-only". Blocks that mirror a parsed file freeze it.
class TDataStream : public platform::TMemoryStream {
public:
    using platform::TMemoryStream::TMemoryStream;
    bool DisableChanges() const { return fDisableChanges; }
    void SetDisableChanges(bool value) { fDisableChanges = value; }

    int64_t Write(const void* buffer, int64_t count) override;
    void SetSize(int64_t newSize) override;
    void Clear();
    void LoadFromStream(TStream& source);

private:
    void CheckChangesAllowed() const;
    bool fDisableChanges = false;
};

// A readable, seekable stream over memory that belongs to someone else; never writable or resizable
// ("Stream is read-only").
class TUserMemoryStream : public TStream {
public:
    TUserMemoryStream() = default;
    TUserMemoryStream(const void* memory, int64_t size) { ChangeMemory(memory, size); }

    void ChangeMemory(const void* newMemory, int64_t newSize);
    const uint8_t* Memory() const { return fMemory; }

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, platform::TSeekOrigin origin) override;
    int64_t GetSize() override { return fSize; }
    void SetSize(int64_t newSize) override;

private:
    const uint8_t* fMemory = nullptr;
    int64_t fSize = 0;
    int64_t fPosition = 0;
};

// The raw bytes of a block and the tests for what they hold. With checkID set, the container's own
// identifier (JPEG marker, resource type, TIFF tag number) must also say so.
class IMetadataBlock {
public:
    virtual ~IMetadataBlock() = default;
    virtual TStream& Data() = 0;
    virtual bool IsExifBlock(bool checkID = true);
    virtual bool IsIPTCBlock(bool checkID = true);
    virtual bool IsXMPBlock(bool checkID = true);

protected:
    virtual bool HasExifBlockID() { return false; }
    virtual bool HasIPTCBlockID() { return false; }
    virtual bool HasXMPBlockID() { return false; }
};
using IMetadataBlockPtr = std::shared_ptr<IMetadataBlock>;

class TMetadataBlock : public virtual IMetadataBlock {
public:
    TMetadataBlock() = default;
    // The data as written by the source's SaveToStream.
    explicit TMetadataBlock(IStreamPersist* dataSource);
    // `bytesToRead` bytes copied from the stream's position when positive.
    TMetadataBlock(TStream& dataSource, int64_t bytesToRead);
    ~TMetadataBlock() override;

    TDataStream& Data() override { return fData; }

protected:
    TDataStream fData;
};

// The tests on bare bytes, for blocks that keep their data elsewhere. Exif data is a whole TIFF header
// (first-directory offset included), bare or behind "Exif" 0 0. XMP data is a packet, behind
// the APP1 namespace identifier or bare, that starts with its "<?xpacket" wrapper or directly with its
// x:xmpmeta, x:xapmeta or rdf:RDF element; blanks and a UTF-8 byte-order mark may precede it.
bool DataIsExifBlock(TStream& data);
bool DataIsXMPBlock(TStream& data);
bool DataIsIPTCBlock(TStream& data);

// "Exif" 0 0, the header of an Exif APP1 segment, and the XMP namespace identifier with its zero byte.
inline constexpr std::string_view kExifHeader{"Exif\0\0", 6};
inline constexpr std::string_view kXMPHeader{"http://ns.adobe.com/xap/1.0/\0", 29};

struct TIPTCTagInfo {
    uint8_t SectionID = 0;  // record number
    uint8_t TagID = 0;      // data-set number
    int32_t DataSize = 0;
};

// The header of one IPTC data set (0x1C, record 1..9, data-set number, size with the extended form
// of 1, 2 or 4 size bytes). Moves back to where it began when invalid or when `alwaysRewind` is set.
bool TryReadIPTCHeader(TStream& stream, TIPTCTagInfo& info, bool alwaysRewind = false);

} // namespace metadata
