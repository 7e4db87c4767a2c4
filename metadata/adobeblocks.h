#pragma once
// Photoshop image resource blocks (in a PSD file's resource section and in JPEG APP13 segments) and
// the PSD file header. All numbers are big-endian.
#include "metadata/jpegsegments.h"
#include "metadata/metadatablock.h"
#include "metadata/streamwindow.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace metadata {

inline constexpr uint16_t kAdobeIPTCType = 1028, kAdobeExifType = 1058, kAdobeXMPType = 1060;

class IAdobeResBlock : public virtual IMetadataBlock, public virtual IStreamPersist {
public:
    virtual std::string Signature() const = 0;  // 4 bytes
    virtual void SetSignature(const std::string& value) = 0;
    virtual uint16_t TypeID() const = 0;
    virtual void SetTypeID(uint16_t value) = 0;
    virtual std::string Name() const = 0;  // 8-bit characters as stored
    virtual void SetName(const std::string& value) = 0;
    virtual int64_t TotalSize() = 0;
    virtual bool LoadedCleanly() const = 0;
    virtual bool HasIPTCData() = 0;
};
using IAdobeResBlockPtr = std::shared_ptr<IAdobeResBlock>;

class TAdobeBlock : public TMetadataBlock, public IAdobeResBlock {
public:
    TAdobeBlock();
    // Loads one block from the stream's position (see LoadedCleanly).
    explicit TAdobeBlock(TStream& stream);
    TAdobeBlock(const std::string& signature, uint16_t typeID, const std::string& name,
                IStreamPersist* dataSource);

    std::string Signature() const override { return fSignature; }
    // The first four characters; a shorter text is followed by a zero byte and padded with spaces.
    void SetSignature(const std::string& value) override;
    uint16_t TypeID() const override { return fTypeID; }
    void SetTypeID(uint16_t value) override { fTypeID = value; }
    std::string Name() const override { return fName; }
    void SetName(const std::string& value) override { fName = value; }
    // 11 + name length + name padding + data size + data padding (name length capped at 255).
    int64_t TotalSize() override;
    bool LoadedCleanly() const override { return fLoadedCleanly; }
    bool HasIPTCData() override { return IsIPTCBlock(true); }

    // A block that stops early keeps what it read and reports LoadedCleanly false; it never raises.
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) override;

    TDataStream& Data() override { return fData; }

protected:
    bool HasExifBlockID() override { return fTypeID == kAdobeExifType; }
    bool HasIPTCBlockID() override { return fTypeID == kAdobeIPTCType; }
    bool HasXMPBlockID() override { return fTypeID == kAdobeXMPType; }

private:
    void Clear();
    bool fLoadedCleanly = true;
    std::string fSignature;
    uint16_t fTypeID = 0;
    std::string fName;
};

// Walks a run of resource blocks; a block that did not load cleanly is the last one reported. The
// walk reads ahead through a window of its own: the stream must not change while it runs, and its
// position between two steps belongs to the walk.
class IAdobeResBlockEnumerator {
public:
    virtual ~IAdobeResBlockEnumerator() = default;
    virtual IAdobeResBlockPtr Current() const = 0;
    virtual bool MoveNext() = 0;
};
using IAdobeResBlockEnumeratorPtr = std::shared_ptr<IAdobeResBlockEnumerator>;

class TAdobeResBlockEnumerator : public IAdobeResBlockEnumerator {
public:
    TAdobeResBlockEnumerator() = default;  // yields nothing
    // The blocks between `startPos` and `posTooFar` of the stream. Owned streams go when enumeration ends.
    TAdobeResBlockEnumerator(std::shared_ptr<TStream> stream, int64_t startPos, int64_t posTooFar);

    IAdobeResBlockPtr Current() const override { return fCurrent; }
    bool MoveNext() override;

protected:
    IAdobeResBlockPtr fCurrent;
    int64_t fNextPos = 0;
    int64_t fPosTooFar = 0;
    std::shared_ptr<TStream> fStream;

private:
    static constexpr int64_t kWindowSize = 64 * 1024;
    std::unique_ptr<TStreamReadWindow> fWindow;  // over fStream, from the first step on
    int64_t fStreamSize = 0;
};

enum class TAdobeColorMode : uint16_t {
    cmMonochrome = 0, cmGrayscale = 1, cmIndexed = 2, cmRGB = 3, cmCMYK = 4, cmMultichannel = 5,
    cmHalftone = 6, cmLAB = 7
};

struct TPSDHeaderInfo {
    int32_t Width = 0;
    int32_t Height = 0;
    uint16_t Channels = 0;
    uint16_t Depth = 0;
    TAdobeColorMode ColorMode = TAdobeColorMode::cmMonochrome;  // the stored value, possibly beyond cmLAB
    std::vector<uint8_t> PaletteData;  // colour-mode data
};

struct TPSDInfo {
    TPSDHeaderInfo Header;
    int32_t ResourceSectionSize = 0;  // including its 4-byte length field
    int32_t LayersSectionSize = 0;    // likewise
    int64_t ResourceSectionOffset() const { return 30 + static_cast<int64_t>(Header.PaletteData.size()); }
    int64_t LayersSectionOffset() const { return ResourceSectionOffset() + ResourceSectionSize; }
};

// "8BPS", version 1 and six zero bytes; the position never moves.
bool HasPSDHeader(TStream& stream);
// Reads the PSD header into `info` and enumerates the blocks of the image-resources section.
// Raises EInvalidPSDHeader for a wrong signature or a missing or negative section length, and
// EReadError for truncated header fields or colour-mode data.
IAdobeResBlockEnumeratorPtr ParsePSDHeader(TStream& stream, TPSDInfo& info);
IAdobeResBlockEnumeratorPtr ParsePSDHeader(std::unique_ptr<TStream> stream, TPSDInfo& info);
// Writes the header up to and including the colour-mode data.
void WritePSDHeader(TStream& stream, const TPSDHeaderInfo& info);
// The section length (sum of TotalSize), then each block's stored form; null entries are skipped.
void WritePSDResourceSection(TStream& stream, const std::vector<IAdobeResBlockPtr>& blocks);

// A PSD file (header at `start` of the input, read into `info`) written to the output with a new
// resource section holding `blocks`; everything after the old resource section is copied.
void RewritePSDResources(TStream& inStream, TStream& outStream, int64_t start, const TPSDInfo& info,
                         const std::vector<IAdobeResBlockPtr>& blocks);
// A PSD file with the resource `typeID` replaced by the saved form of `owner` (first in the section;
// none when the owner is empty); every old resource of that type is dropped.
void ReplacePSDResource(TStream& inStream, TStream& outStream, uint16_t typeID, IStreamPersistEx& owner);
// A "8BIM" block of the given type with an empty name.
IAdobeResBlockPtr CreateAdobeBlock(uint16_t typeID, IStreamPersist* dataSource);
// An APP13 segment: "Photoshop 3.0" 0, then each block's stored form.
std::shared_ptr<TUserJPEGSegment> CreateAdobeApp13Segment(const std::vector<IAdobeResBlockPtr>& blocks);

} // namespace metadata
