#pragma once
// Reading TIFF structures (a TIFF file, the payload of an Exif APP1 segment or resource block, a maker
// note) directory by directory, without loading more than is asked for.
//
// A parser, its directories and their tags share the stream: every directory holds its parser and
// every found tag holds its directory, so the stream stays valid while any of them is referenced.
// Damaged directories never raise: they report LoadErrors and entries that are not IsWellFormed.
// Offsets and sizes from the stream are checked in 64 bits against the stream's size; the IFD chain
// stops at a directory already visited. The values of all directories read from one structure (each
// directory counted once) claim at most twice what the structure holds, plus a little: an entry
// beyond that is read as one whose value lies outside the data, so entries that all declare one
// large block are not each read in full.
#include "metadata/metadatablock.h"
#include "metadata/streamhelper.h"
#include "metadata/tifftypes.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <set>
#include <vector>

namespace metadata {

class ITiffDirectory;
class ITiffParser;
class IFoundTiffDirectory;
using ITiffParserPtr = std::shared_ptr<ITiffParser>;
using IFoundTiffDirectoryPtr = std::shared_ptr<IFoundTiffDirectory>;

using TTiffTagInfoDynArray = std::vector<TTiffTagInfo>;

// One TIFF field; its Data() holds the value in host byte order.
class ITiffTag : public virtual IMetadataBlock {
public:
    virtual TTiffDataType DataType() const = 0;
    virtual ITiffDirectory* Parent() const = 0;
    virtual int32_t ElementCount() const = 0;
    virtual TTiffTagID ID() const = 0;
    virtual uint32_t OriginalDataOffset() const = 0;  // the value's offset in the source
};
using ITiffTagPtr = std::shared_ptr<ITiffTag>;

class ITiffDirectoryEnumerator {
public:
    virtual ~ITiffDirectoryEnumerator() = default;
    virtual ITiffTagPtr Current() const = 0;
    virtual bool MoveNext() = 0;
};

// A directory: parsed from a stream, or a section held in memory. Directories that are not owned by a
// shared_ptr (sections) hand out tags through non-owning shared_ptrs; they outlive such uses.
class ITiffDirectory : public std::enable_shared_from_this<ITiffDirectory> {
public:
    virtual ~ITiffDirectory() = default;
    virtual std::unique_ptr<ITiffDirectoryEnumerator> GetEnumerator() = 0;
    // Position in the IFD chain for a top-level directory, the offset tag's number for a
    // sub-directory, -1 for a directory read on its own (a maker note).
    virtual int32_t Index() const = 0;
    virtual ITiffDirectory* Parent() const = 0;  // none for top-level directories
    virtual int32_t TagCount() const = 0;
    virtual bool FindTag(TTiffTagID id, ITiffTagPtr& tag) = 0;
    // The tag exists, its type is in the set and its element count lies in the range.
    virtual bool TagExists(TTiffTagID id, TTiffDataTypes validDataTypes, int32_t minElementCount = 1,
                           int32_t maxElementCount = std::numeric_limits<int32_t>::max()) = 0;
};

class IFoundTiffDirectory : public ITiffDirectory {
public:
    virtual TMetadataLoadErrors LoadErrors() const = 0;
    virtual ITiffParserPtr Parser() const = 0;
    virtual const TTiffTagInfoDynArray& TagInfo() const = 0;
    virtual bool IsLastDirectory() const = 0;
    // Where the directory lies, from the structure's header.
    virtual int64_t Offset() const = 0;
    // The second IFD of the chain, holding a JPEG thumbnail (tag 513) and no strips or tiles.
    virtual bool IsExifThumbnailDirectory() = 0;
    // Loads the JPEG thumbnail that tag 513 points at into `dest`; false on any failure.
    virtual bool TryLoadExifThumbnail(IStreamPersist& dest) = 0;
};

// Walks the IFD chain of a parser.
class TTiffParserEnumerator {
public:
    explicit TTiffParserEnumerator(ITiffParserPtr source);
    IFoundTiffDirectoryPtr Current() const { return fCurrent; }
    bool MoveNext();
    // The walk ended on a link it could not follow (beyond the data, past the chain's length cap, or
    // a directory without its link), not on a zero link or a link back: the chain was not read whole.
    bool ChainCut() const { return fChainCut; }

private:
    bool fChainCut = false;
    IFoundTiffDirectoryPtr fCurrent;
    int64_t fMaxPossibleOffset = 0;
    int32_t fNextIndex = 0;
    uint32_t fNextOffset = 0;
    ITiffParserPtr fSource;
    std::set<uint32_t> fVisited;  // a chain that leads back ends there
};

class ITiffParser {
public:
    virtual ~ITiffParser() = default;
    virtual int64_t BasePosition() const = 0;  // stream position of the TIFF header
    virtual TEndianness Endianness() const = 0;
    virtual TTiffParserEnumerator GetEnumerator() = 0;
    virtual TStream& Stream() = 0;
    // Reads the entry's DataSize bytes into `buffer` in host byte order; EReadError when short.
    virtual void LoadTagData(const TTiffTagInfo& info, void* buffer) = 0;
    // Follows an offset tag (one element of type 13, or of type 4 unless its number is that of an
    // image-data or size tag) to its sub-directory, with the tag's directory as parent.
    virtual bool ParseSubDirectory(ITiffTag& offsetTag, IFoundTiffDirectoryPtr& directory) = 0;
    virtual bool ParseSubDirectory(ITiffDirectory* parent, const TTiffTagInfo& offsetTagInfo,
                                   IFoundTiffDirectoryPtr& directory) = 0;
    // As above for an offset tag whose value `offset` was read already (one element of a pointer
    // list, as its own entry): the value is not read again.
    virtual bool ParseSubDirectory(ITiffDirectory* parent, const TTiffTagInfo& offsetTagInfo, uint32_t offset,
                                   IFoundTiffDirectoryPtr& directory) = 0;
};

// "II" or "MM" and 42; the magic number's byte order decides the endianness. The stream moves back
// unless the header was valid and `moveOnSuccess` is set.
bool TryReadTiffHeader(TStream& stream, TEndianness& endianness, bool moveOnSuccess = false);
// As TryReadTiffHeader, and also the header of a camera-raw file laid out as a TIFF under a magic
// number of its own (RW2 "IIU\0", ORF "IIRO", "IIRS", "MMOR"); the letters decide the byte order.
// Whatever reads a file's directories takes these; whatever rewrites a file asks TryReadTiffHeader,
// so that a save never turns such a file into a plain TIFF.
bool TryReadTiffLikeHeader(TStream& stream, TEndianness& endianness, bool moveOnSuccess = false);
// A Panasonic raw header ("IIU\0" or "MM\0U") at the stream's position, which stays where it was.
// Such a file numbers the tags of its first directory after its maker's own table.
bool HasPanasonicRawHeader(TStream& stream);
// A Canon raw header (CR2: "II*\0" and the first directory's place, then "CR", its version and the
// place of its raw data directory) at the stream's position, which stays where it was.
bool HasCanonRawHeader(TStream& stream);

// A parser on the TIFF (or TIFF-like) header at the stream's position; EInvalidTiffData "Invalid TIFF data" when the
// header or the first-IFD offset is missing. A referenced stream must outlive the parser.
ITiffParserPtr ParseTiff(TStream& stream);
ITiffParserPtr ParseTiff(std::unique_ptr<TStream> stream);
// One directory of a headerless structure (a maker note) at base + offset; each out-of-line value
// offset is moved by `internalOffset`. Index -1, no parent; the stream must outlive the directory.
IFoundTiffDirectoryPtr ParseTiffDirectory(TStream& stream, TEndianness endianness, int64_t basePosition,
                                          int64_t offset, int64_t internalOffset);

// An offset tag: one element of type 13, or of type 4 and none of the image-data and size tags.
bool IsTiffOffsetTag(TTiffTagID id, TTiffDataType dataType, int32_t elementCount);

// The values of an entry of type 3, 4 or 13 as unsigned 32-bit numbers (empty for other types).
std::vector<uint32_t> GetTagLongWords(ITiffParser& parser, const TTiffTagInfo& entry);
std::vector<uint32_t> GetTagLongWords(ITiffTag& tag);

// A tag read from a parsed directory (its data is copied at creation and frozen), or a tag of its own.
// The data of an IPTC (33723), XMP (700) or Photoshop resource (34377) block is its bytes as the file
// holds them, whatever the type.
class TFoundTiffTag : public TMetadataBlock, public ITiffTag {
public:
    // The directory's entry `index`.
    TFoundTiffTag(std::shared_ptr<IFoundTiffDirectory> parent, int index);
    // A free-standing tag: the data as written by the source (none: one element of no bytes).
    // EInvalidTiffData when the type is not 1 to 13.
    TFoundTiffTag(TTiffTagID id, TTiffDataType dataType, IStreamPersist* dataSource);

    TTiffDataType DataType() const override { return fInfo.DataType; }
    ITiffDirectory* Parent() const override { return fParent.get(); }
    int32_t ElementCount() const override { return fInfo.ElementCount; }
    TTiffTagID ID() const override { return fInfo.ID; }
    uint32_t OriginalDataOffset() const override { return fInfo.DataOffset; }
    TDataStream& Data() override { return fData; }

protected:
    bool HasIPTCBlockID() override { return fInfo.ID == 33723; }
    bool HasXMPBlockID() override { return fInfo.ID == 700; }

private:
    std::shared_ptr<IFoundTiffDirectory> fParent;  // keeps the directory, its parser and stream alive
    TTiffTagInfo fInfo;
};

} // namespace metadata
