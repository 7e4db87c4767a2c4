// Length-prefixed text and Base64 come from parameter streams and image text that may be damaged:
// whatever the bytes, loading either succeeds or raises a read error, and never allocates what a
// damaged length asks for beyond what the stream holds.
#include "imaging/container/iebase64.h"
#include "imaging/container/iestreams.h"
#include "imaging/container/iestreamstrings.h"
#include "platform/rtl/exception.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    {
        platform::TMemoryStream source(bytes);
        imaging::TIEBufferedReadStream reader(source, 7);
        try {
            std::string s;
            std::vector<std::string> list;
            imaging::IELoadStringFromStream(reader, s);
            imaging::IELoadStringFromStreamW(reader, s);
            imaging::IELoadStringListFromStream(reader, list);
        } catch (const platform::EReadError&) {
        }
    }
    // Decoding never fails; what it gives encodes and decodes back to itself.
    platform::TMemoryStream text(bytes), decoded;
    imaging::IEDecodeBase64Stream(text, decoded);
    platform::TMemoryStream encoded, again;
    decoded.SetPosition(0);
    imaging::IEEncodeBase64Stream(decoded, encoded, 76);
    encoded.SetPosition(0);
    imaging::IEDecodeBase64Stream(encoded, again);
    if (again.Data() != decoded.Data()) std::abort();
    return 0;
}
