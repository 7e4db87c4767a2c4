// Photoshop documents come from browsed folders: whatever their bytes, the reader loads the merged
// picture and the layers or sets the abort flag, never crashes; what it decoded writes and reads back
// to the same pixels.
#include "imaging/codecs/psd/iepsd.h"
#include "imaging/container/iebitmap.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/streams.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

bool Read(const std::vector<uint8_t>& Bytes, imaging::TIEBitmap* Bitmap, imaging::TIEPSDLayers* Layers,
          bool LoadLayers = true, bool Thumbnail = false) {
    platform::TMemoryStream stream(Bytes);
    bool aborting = false;
    imaging::TProgressRec progress;
    progress.Aborting = &aborting;
    imaging::TIOParamsVals params;
    params.SetGetThumbnail(Thumbnail);
    imaging::ReadPSDStream(stream, Bitmap, params, progress, LoadLayers && Layers != nullptr, Layers);
    return !aborting;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    // The harness, not the reader, keeps pictures small enough for the fuzzer's memory limit.
    if (size >= 22) {
        const uint64_t rows = (uint32_t(data[14]) << 24) | (uint32_t(data[15]) << 16) | (data[16] << 8) | data[17];
        const uint64_t columns = (uint32_t(data[18]) << 24) | (uint32_t(data[19]) << 16) | (data[20] << 8) | data[21];
        if (rows * columns > 4'000'000) return 0;
    }
    imaging::TIEPSDLayers layers;
    imaging::TIEBitmap unused;
    Read(bytes, &unused, &layers);
    // The road of loads without a view: the merged picture, a one-layer document's layer, and the
    // document's own small picture for thumbnails.
    imaging::TIEPSDLayers single;
    imaging::TIEBitmap merged;
    if (Read(bytes, &merged, &single, false) && single.size() == 1 && !merged.IsEmpty())
        imaging::IEPSDLayerAlphaToBitmap(*single.front(), merged);
    imaging::TIEBitmap thumbnail;
    Read(bytes, &thumbnail, nullptr, false, true);

    imaging::TIEBitmap image;
    if (!Read(bytes, &image, nullptr) || image.GetWidth() == 0) return 0;
    platform::TMemoryStream saved;
    bool aborting = false;
    imaging::TProgressRec progress;
    progress.Aborting = &aborting;
    imaging::TIOParamsVals out;
    imaging::WritePSDStream(saved, out, progress, image, nullptr);
    if (aborting) std::abort();
    imaging::TIEBitmap again;
    if (!Read(saved.Data(), &again, nullptr)) std::abort();
    if (again.GetWidth() != image.GetWidth() || again.GetHeight() != image.GetHeight()) std::abort();
    for (int32_t y = 0; y < image.GetHeight(); ++y)
        for (int32_t x = 0; x < image.GetWidth(); ++x)
            if (!(again.GetPixels(x, y) == image.GetPixels(x, y))) std::abort();
    return 0;
}
