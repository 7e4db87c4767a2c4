// Metafiles come from browsed folders: whatever their bytes, loading sizes them or refuses them, and
// drawing (EMF records played here, WMF through libwmf in a child process) finishes or fails, never
// crashes, hangs or leaks.
#include "imaging/codecs/metafile/iemetafile.h"
#include "imaging/container/iebitmap.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/streams.h"

#include <algorithm>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::TMemoryStream stream(std::vector<uint8_t>(data, data + size));
    imaging::TIEMetafile meta;
    if (!meta.LoadFromStream(stream)) return 0;
    // The harness, not the reader, keeps pictures small for the fuzzer's speed and memory limit.
    imaging::IEMetafileLimitSize(meta, 256);
    imaging::TIEBitmap picture;
    imaging::TIOParamsVals params;
    imaging::IERenderMetafile(meta, true, 0xFFFFFF, picture, params);
    return 0;
}
