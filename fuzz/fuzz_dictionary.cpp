// The dictionary parser reads XMP packets taken from image files and parameter texts from streams.
// Whatever it reads must have a text form that reads back to the same tree.
#include "imaging/container/iedictionary.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    imaging::TIEDictionary dict;
    dict.Parse(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::string text = dict.Dump();
    imaging::TIEDictionary back;
    if (!back.Parse(text) || back.Dump() != text) std::abort();
    return 0;
}
