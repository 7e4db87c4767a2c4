// The XMP packet of a JPEG APP1 segment: whatever the payload, reading it stores the packet and its
// parsed tree or refuses it, and a packet read writes a payload that reads back the same.
#include "imaging/container/iexmpapp1.h"
#include "imaging/io/params/ioparams.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An odd first byte puts the identifier in front of the rest, so that most of the time goes into
    // the packet; otherwise the bytes are the payload as a file holds it.
    std::vector<uint8_t> payload;
    if (size > 0 && (data[0] & 1) != 0)
        payload = imaging::IESaveXMPToAPP1(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    else
        payload.assign(data, data + size);

    auto params = std::make_unique<imaging::TIOParamsVals>();
    if (!imaging::IELoadXMPFromAPP1(payload.data(), static_cast<int64_t>(payload.size()), *params)) return 0;
    const std::string& packet = params->XMP_Info();
    if (packet.empty()) return 0;  // a payload of the identifier alone: nothing to write back

    const std::vector<uint8_t> again = imaging::IESaveXMPToAPP1(packet);
    auto back = std::make_unique<imaging::TIOParamsVals>();
    if (!imaging::IELoadXMPFromAPP1(again.data(), static_cast<int64_t>(again.size()), *back)) std::abort();
    if (back->XMP_Info() != packet || back->Dict.Dump() != params->Dict.Dump()) std::abort();
    return 0;
}
