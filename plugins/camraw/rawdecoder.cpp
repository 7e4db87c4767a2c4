#include "rawdecoder.h"

#include "hugepages.h"

#include <malloc.h>

namespace camraw {

int TRawDecoder::Unpack(TCallbackStream& Stream) {
    // The sensor buffer is allocated after the last read of the header and before the first read
    // of the sensor data; nothing writes it in between.
    Stream.CheckBeforeReads([this] {
        void* buffer = imgdata.rawdata.raw_alloc;
        if (buffer == nullptr) return false;
        AdviseHugePages(buffer, malloc_usable_size(buffer));
        return true;
    });
    const int result = unpack();
    Stream.CheckBeforeReads(nullptr);
    return result;
}

uint8_t* TRawDecoder::SpareSensorBuffer(size_t Bytes) {
    void* buffer = imgdata.rawdata.raw_alloc;
    // Some decoders unpack into a picture-shaped block, which stays the sensor buffer beside the
    // picture dcraw_process() makes; never the picture itself.
    if (buffer == nullptr || imgdata.image == nullptr || buffer == static_cast<void*>(imgdata.image)) return nullptr;
    return malloc_usable_size(buffer) >= Bytes ? static_cast<uint8_t*>(buffer) : nullptr;
}

// Called right after the picture is allocated (zeroed pages not yet touched), to fill it.
void TRawDecoder::AdvisePicture() {
    AdviseHugePages(imgdata.image, static_cast<size_t>(imgdata.sizes.iheight) * imgdata.sizes.iwidth * sizeof *imgdata.image);
}

void TRawDecoder::copy_bayer(unsigned short cblack[4], unsigned short* dmaxp) {
    AdvisePicture();
    LibRaw::copy_bayer(cblack, dmaxp);
}

void TRawDecoder::copy_fuji_uncropped(unsigned short cblack[4], unsigned short* dmaxp) {
    AdvisePicture();
    LibRaw::copy_fuji_uncropped(cblack, dmaxp);
}

} // namespace camraw
