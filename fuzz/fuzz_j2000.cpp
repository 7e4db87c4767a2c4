// JPEG 2000 files come from browsed folders and inside DICOM files: whatever their bytes, the reader
// loads an image or sets the abort flag, never crashes, and a loaded image saves losslessly and loads
// back to the same pixels.
#include "imaging/codecs/jpeg2000/iej2000.h"
#include "imaging/container/iebitmap.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/streams.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

bool Read(platform::TStream& stream, imaging::TIEBitmap* bmp, imaging::TIOParamsVals& params, bool preview) {
    stream.SetPosition(0);
    bool aborting = false;
    imaging::TProgressRec progress;
    progress.Aborting = &aborting;
    imaging::ReadJ2000Stream(stream, bmp, params, progress, preview);
    return !aborting;
}

// The bytes of a row that hold pixels (no alignment padding).
size_t RowBytes(imaging::TIEBitmap& b) { return (static_cast<size_t>(b.GetWidth()) * b.GetBitCount() + 7) / 8; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::TMemoryStream stream(std::vector<uint8_t>(data, data + size));
    imaging::TIOParamsVals header;
    if (!Read(stream, nullptr, header, true)) return 0;
    // The harness, not the reader, keeps pictures small enough for the fuzzer's memory and time
    // limits: a 4-megapixel picture saved and read back takes some 13 s in the instrumented build.
    if (static_cast<int64_t>(header.Width) * header.Height > 1'000'000) return 0;

    imaging::TIOParamsVals params;
    imaging::TIEBitmap image;
    if (!Read(stream, &image, params, false)) return 0;

    imaging::TIOParamsVals out;
    out.J2000_Rate = 1;
    out.BitsPerSample = 8;
    platform::TMemoryStream saved;
    bool aborting = false;
    imaging::TProgressRec progress;
    progress.Aborting = &aborting;
    imaging::WriteJ2000Stream(saved, &image, out, progress, imaging::TIEJ2000Format::CodeStream);
    if (aborting) std::abort();
    imaging::TIOParamsVals back;
    imaging::TIEBitmap again;
    if (!Read(saved, &again, back, false)) std::abort();
    if (again.GetWidth() != image.GetWidth() || again.GetHeight() != image.GetHeight() ||
        again.GetPixelFormat() != image.GetPixelFormat())
        std::abort();
    for (int32_t y = 0; y < image.GetHeight(); ++y)
        if (std::memcmp(image.GetScanLine(y), again.GetScanLine(y), RowBytes(image)) != 0) std::abort();
    return 0;
}
