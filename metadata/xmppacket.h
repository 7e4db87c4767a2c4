#pragma once
// The XMP packet that travels with the Exif data. For now it keeps the block it was found in (an APP1
// segment, a resource block or TIFF tag 700) unparsed and writes it back as it was; the packet's data
// model comes with its parser.
#include "metadata/metadatablock.h"

#include <memory>

namespace metadata {

// Whether setting an Exif value adds, only updates, or removes the matching XMP property.
enum class TXMPWritePolicy : uint8_t { xwAlwaysUpdate, xwUpdateIfExists, xwRemove };

class TXMPPacket : public IStreamPersistEx {
public:
    // The block the packet is parsed from on first use; none clears it.
    void SetDataToLazyLoad(IMetadataBlockPtr block) { fDataToLazyLoad = std::move(block); }
    const IMetadataBlockPtr& DataToLazyLoad() const { return fDataToLazyLoad; }
    bool HasLazyData() const { return fDataToLazyLoad != nullptr; }
    // Nothing found and nothing set.
    bool Empty() const { return !HasLazyData(); }
    bool Empty() override { return !HasLazyData(); }
    void Clear() { fDataToLazyLoad.reset(); }
    // Changed since it was loaded, so a save must write it; the unparsed block never is.
    bool NeedsWriting() const { return false; }
    // The packet's bytes kept as they are (without the APP1 identifier).
    void LoadFromStream(platform::TStream& stream) override;
    void SaveToStream(platform::TStream& stream) override;

    TXMPWritePolicy UpdatePolicy() const { return fUpdatePolicy; }
    void SetUpdatePolicy(TXMPWritePolicy value) { fUpdatePolicy = value; }

private:
    IMetadataBlockPtr fDataToLazyLoad;
    TXMPWritePolicy fUpdatePolicy = TXMPWritePolicy::xwAlwaysUpdate;
};

} // namespace metadata
