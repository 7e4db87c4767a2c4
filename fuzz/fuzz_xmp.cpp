// Feeds arbitrary bytes to the XMP packet parser; a packet that parses is serialised from its model,
// which must parse again. Only the library's documented exceptions may come out; anything else, a
// crash or a hang is a finding.
#include "metadata/xmppacket.h"
#include "platform/rtl/exception.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace metadata;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    try {
        platform::TMemoryStream stream(std::vector<uint8_t>(bytes, bytes + size));
        TXMPPacket packet;
        if (!packet.TryLoadFromStream(stream)) return 0;
        for (int i = 0; i < packet.SchemaCount(); ++i)
            for (int j = 0; j < packet.Schemas(i).PropertyCount(); ++j) packet.Schemas(i).Properties(j).ReadValue();
        packet.SetUpdatePolicy(TXMPWritePolicy::xwAlwaysUpdate);
        packet.UpdateProperty(TXMPNamespace::xsDublinCore, "title", "t", TXMPPropertyKind::xpAltArray);
        const std::string text = packet.RawXML();
        platform::TMemoryStream again(std::vector<uint8_t>(text.begin(), text.end()));
        TXMPPacket back;
        if (!back.TryLoadFromStream(again)) std::abort();  // what we write must read back
    } catch (const platform::Exception&) {
    }
    return 0;
}
