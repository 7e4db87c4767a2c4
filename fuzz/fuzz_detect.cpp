// Any file in a browsed folder is sniffed before it is opened: whatever its bytes, detection
// answers a known file type or 0, never raises, and puts the stream back where it found it, also
// when the data starts in the middle of a stream.
#include "imaging/io/iedetect.h"
#include "imaging/io/ieformats.h"
#include "platform/rtl/streams.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

bool Known(int32_t type) {
    return type == 0 || type == imaging::ieftAVI || imaging::IEFormatRegistryFind(type) != nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registry = [] {
        imaging::IEFormatRegistryRegisterBuiltIns(false);
        return true;
    }();
    (void)registry;

    platform::TMemoryStream stream(std::vector<uint8_t>(data, data + size));
    const int32_t type = imaging::IEDetectStreamFormat(stream);
    if (!Known(type) || stream.GetPosition() != 0) std::abort();

    // The same bytes behind a 7-byte lead, detected from there.
    std::vector<uint8_t> shifted(7, 0xAB);
    shifted.insert(shifted.end(), data, data + size);
    platform::TMemoryStream behind(std::move(shifted));
    behind.SetPosition(7);
    const int32_t again = imaging::IEDetectStreamFormat(behind);
    if (!Known(again) || behind.GetPosition() != 7) std::abort();
    return 0;
}
