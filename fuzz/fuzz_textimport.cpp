// Arbitrary text given to the Base64 picture import: it loads a picture or sets the abort flag,
// and never crashes, hangs or raises. Seeded with a small picture as Base64.
#include "imaging/container/iebase64.h"
#include "imaging/container/ielibrary.h"
#include "imaging/io/ieio.h"
#include "platform/rtl/streams.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = [] {
        imaging::IELibraryStartup();
        return true;
    }();
    (void)started;
    platform::TMemoryStream text(std::vector<uint8_t>(data, data + size));
    // The picture's size is in its header: keeps the fuzzer off slow pictures of many megapixels.
    platform::TMemoryStream decoded;
    imaging::IEDecodeBase64Stream(text, decoded);
    imaging::TRovodErIO io;
    decoded.SetPosition(0);
    io.ParamsFromStream(decoded);
    if (int64_t{io.Params().Width} * io.Params().Height > 4'000'000) return 0;
    text.SetPosition(0);
    io.LoadFromText(text, imaging::TIETextFormat::ietfBase64);
    return 0;
}
