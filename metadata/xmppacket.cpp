#include "metadata/xmppacket.h"

#include "metadata/streamhelper.h"

namespace metadata {

void TXMPPacket::LoadFromStream(platform::TStream& stream) {
    auto block = std::make_shared<TMetadataBlock>();
    const int64_t size = stream.GetSize() - stream.GetPosition();
    if (size > 0) block->Data().CopyFrom(stream, size);
    fDataToLazyLoad = block->Data().GetSize() > 0 ? block : nullptr;
}

void TXMPPacket::SaveToStream(platform::TStream& stream) {
    if (!fDataToLazyLoad) return;
    TStream& data = fDataToLazyLoad->Data();
    data.SetPosition(0);
    if (data.GetSize() > 28) TryReadHeader(data, kXMPHeader);
    const int64_t rest = data.GetSize() - data.GetPosition();
    if (rest > 0) stream.CopyFrom(data, rest);
}

} // namespace metadata
