// PNG files come from browsed folders and from the thumbnail cache: whatever their bytes, the
// reader loads an image or sets the abort flag, never crashes, and an image it loaded saves and
// loads back to the same pixels. The chunk walk that counts an animation's pictures stays within the
// bytes whatever their lengths claim.
#include "imaging/codecs/png/iepng.h"
#include "imaging/codecs/png/pngchunklist.h"
#include "imaging/container/iebitmap.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/streams.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

bool Read(const std::vector<uint8_t>& bytes, imaging::TIEBitmap* bmp, imaging::TIOParamsVals& params, bool preview) {
    platform::TMemoryStream stream(bytes);
    bool aborting = false;
    imaging::TProgressRec progress;
    progress.Aborting = &aborting;
    imaging::ReadPNGStream(stream, bmp, params, progress, preview);
    return !aborting;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    if (imaging::PNGPictureCount({bytes.data(), bytes.size()}) < 1) std::abort();
    imaging::TIOParamsVals header;
    if (!Read(bytes, nullptr, header, true)) return 0;
    // The harness, not the reader, keeps pictures small enough for the fuzzer's memory limit.
    if (static_cast<int64_t>(header.Width) * header.Height > 4'000'000) return 0;

    imaging::TIOParamsVals native;
    native.IsNativePixelFormat = true;
    imaging::TIEBitmap nativeImage;
    Read(bytes, &nativeImage, native, false);

    imaging::TIOParamsVals params;
    imaging::TIEBitmap image;
    if (!Read(bytes, &image, params, false)) return 0;

    // A loaded image saves and loads back unchanged (alpha left out: it has its own round-trip test).
    imaging::TIOParamsVals out;
    out.SamplesPerPixel = image.GetPixelFormat() == imaging::TIEPixelFormat::ie1g ? 1 : 3;
    out.BitsPerSample = image.GetPixelFormat() == imaging::TIEPixelFormat::ie1g ? 1 : 8;
    platform::TMemoryStream saved;
    bool aborting = false;
    imaging::TProgressRec progress;
    progress.Aborting = &aborting;
    imaging::WritePNGStream(saved, &image, out, progress, nullptr);
    if (aborting) std::abort();
    imaging::TIOParamsVals back;
    imaging::TIEBitmap again;
    if (!Read(saved.Data(), &again, back, false)) std::abort();
    if (again.GetWidth() != image.GetWidth() || again.GetHeight() != image.GetHeight() ||
        again.GetPixelFormat() != image.GetPixelFormat())
        std::abort();
    const size_t rowBytes = image.GetPixelFormat() == imaging::TIEPixelFormat::ie1g
                                ? (static_cast<size_t>(image.GetWidth()) + 7) / 8
                                : static_cast<size_t>(image.GetWidth()) * 3;
    for (int32_t y = 0; y < image.GetHeight(); ++y)
        if (std::memcmp(image.GetScanLine(y), again.GetScanLine(y), rowBytes) != 0) std::abort();
    return 0;
}
