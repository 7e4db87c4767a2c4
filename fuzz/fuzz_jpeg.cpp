// JPEG files come from anywhere: whatever the bytes, the reader either decodes an image or sets the
// abort flag, in full and at a reduced scale, for parameters only, and with the file's own pixel
// format; an image it decoded writes again without failing.
#include "imaging/codecs/jpeg/jpegcodec.h"
#include "imaging/container/iebitmap.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/streams.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    // The first byte picks the road, so the seeds reach all of them.
    const uint8_t road = size > 0 ? data[0] % 4 : 0;
    platform::TMemoryStream stream(bytes);
    imaging::TIEBitmap bitmap;
    auto params = std::make_unique<imaging::TIOParamsVals>();
    if (road == 1) params->JPEG_Scale = imaging::TIOJPEGScale::ioJPEG_EIGHTH;
    if (road == 1) params->JPEG_DCTMethod = imaging::TIOJPEGDctMethod::ioJPEG_IFAST;
    bool aborted = false;
    imaging::TProgressRec progress;
    progress.Aborting = &aborted;
    imaging::TJpegReadOptions options;
    options.Preview = road == 2;
    options.NativePixelFormat = road == 3;
    // Keeps the fuzzer off images of many megapixels: their size is in the header.
    {
        platform::TMemoryStream probe(bytes);
        auto header = std::make_unique<imaging::TIOParamsVals>();
        bool probeAborted = false;
        imaging::TProgressRec p;
        p.Aborting = &probeAborted;
        imaging::TJpegReadOptions preview;
        preview.Preview = true;
        imaging::ReadJpegStream(probe, nullptr, nullptr, *header, p, preview);
        if (int64_t{header->OriginalWidth} * header->OriginalHeight > 4'000'000) return 0;
    }
    const int32_t rows =
        imaging::ReadJpegStream(stream, nullptr, options.Preview ? nullptr : &bitmap, *params, progress, options);
    if (rows < 0 || (options.Preview && rows != 0)) std::abort();
    if (aborted || options.Preview || bitmap.GetWidth() == 0) return 0;
    if (rows != bitmap.GetHeight()) std::abort();
    if (bitmap.GetPixelFormat() != imaging::TIEPixelFormat::ie24RGB) return 0;

    platform::TMemoryStream out;
    bool writeAborted = false;
    imaging::TProgressRec w;
    w.Aborting = &writeAborted;
    imaging::WriteJpegStream(out, bitmap, *params, w);
    if (writeAborted) std::abort();
    return 0;
}
