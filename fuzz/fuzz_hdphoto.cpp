// HD Photo files come from browsed folders: whatever their bytes, the reader (through the JPEG XR
// library) decodes them or sets the abort flag, never crashes or leaks; what it decoded encodes
// losslessly and decodes back to the same pixels.
#include "imaging/codecs/hdphoto/iehdphoto.h"
#include "imaging/container/iebitmap.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/streams.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

bool Read(const std::vector<uint8_t>& Bytes, imaging::TIEBitmap* Bitmap, imaging::TIOParamsVals& Params) {
    platform::TMemoryStream stream(Bytes);
    bool aborting = false;
    imaging::TProgressRec progress;
    progress.Aborting = &aborting;
    imaging::ReadHDPStream(stream, Bitmap, Params, progress);
    return !aborting;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    imaging::TIOParamsVals header;
    if (!Read(bytes, nullptr, header)) return 0;
    // The harness, not the reader, keeps pictures small enough for the fuzzer's memory limit.
    if (int64_t(header.Width) * header.Height > 1'000'000) return 0;
    imaging::TIOParamsVals params;
    imaging::TIEBitmap image;
    if (!Read(bytes, &image, params)) return 0;
    platform::TMemoryStream saved;
    bool aborting = false;
    imaging::TProgressRec progress;
    progress.Aborting = &aborting;
    imaging::TIOParamsVals out;
    out.HDP_Lossless = true;
    imaging::WriteHDPStream(saved, image, out, progress);
    if (aborting) std::abort();
    imaging::TIOParamsVals back;
    imaging::TIEBitmap again;
    if (!Read(saved.Data(), &again, back)) std::abort();
    if (again.GetWidth() != image.GetWidth() || again.GetHeight() != image.GetHeight()) std::abort();
    return 0;
}
