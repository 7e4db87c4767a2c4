#pragma once
// Objects that load themselves from a stream and save themselves to one (the Exif data object, the
// IPTC data object, the XMP packet, resource blocks, segments).
#include "platform/rtl/streams.h"

namespace metadata {

class IStreamPersist {
public:
    virtual ~IStreamPersist() = default;
    virtual void LoadFromStream(platform::TStream& stream) = 0;
    virtual void SaveToStream(platform::TStream& stream) = 0;
};

class IStreamPersistEx : public virtual IStreamPersist {
public:
    virtual bool Empty() = 0;
};

} // namespace metadata
