#pragma once
// The IPTC data that travels with the Exif data (TIFF tag 33723). For now it keeps the block it was
// found in unparsed; the records come with the IPTC parser.
#include "metadata/metadatablock.h"

#include <memory>

namespace metadata {

class TIPTCData {
public:
    // The block the data is parsed from on first use; none clears it.
    void SetDataToLazyLoad(IMetadataBlockPtr block) { fDataToLazyLoad = std::move(block); }
    const IMetadataBlockPtr& DataToLazyLoad() const { return fDataToLazyLoad; }
    bool HasLazyData() const { return fDataToLazyLoad != nullptr; }
    bool Empty() const { return !HasLazyData(); }

private:
    IMetadataBlockPtr fDataToLazyLoad;
};

} // namespace metadata
