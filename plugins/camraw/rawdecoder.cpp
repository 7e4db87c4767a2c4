#include "rawdecoder.h"

#include "platform/rtl/hugepages.h"

#include <malloc.h>

namespace camraw {

int TRawDecoder::Unpack(TCallbackStream& Stream) {
    // The sensor buffer is allocated after the last read of the header and before the first read
    // of the sensor data; nothing writes it in between.
    Stream.CheckBeforeReads([this] {
        void* buffer = imgdata.rawdata.raw_alloc;
        if (buffer == nullptr) return false;
        platform::AdviseHugePages(buffer, malloc_usable_size(buffer));
        return true;
    });
    const int result = unpack();
    Stream.CheckBeforeReads(nullptr);
    return result;
}

uint8_t* TRawDecoder::SpareSensorBuffer(size_t Bytes) {
    void* sensor = imgdata.rawdata.raw_alloc;
    if (sensor == nullptr || imgdata.image == nullptr) return nullptr;
    // Some decoders unpack into a block shaped like the picture; the rows must never be written
    // over the picture they are made from.
    const size_t sensorBytes = malloc_usable_size(sensor);
    const auto s = reinterpret_cast<uintptr_t>(sensor), p = reinterpret_cast<uintptr_t>(imgdata.image);
    const bool apart = s + sensorBytes <= p || p + PictureBytes() <= s;
    return apart && sensorBytes >= Bytes ? static_cast<uint8_t*>(sensor) : nullptr;
}

size_t TRawDecoder::PictureBytes() const {
    return static_cast<size_t>(imgdata.sizes.iheight) * imgdata.sizes.iwidth * sizeof *imgdata.image;
}

// Called right after the picture is allocated (zeroed pages not yet touched), to fill it.
void TRawDecoder::AdvisePicture() { platform::AdviseHugePages(imgdata.image, PictureBytes()); }

void TRawDecoder::copy_bayer(unsigned short cblack[4], unsigned short* dmaxp) {
    AdvisePicture();
    LibRaw::copy_bayer(cblack, dmaxp);
}

void TRawDecoder::copy_fuji_uncropped(unsigned short cblack[4], unsigned short* dmaxp) {
    AdvisePicture();
    LibRaw::copy_fuji_uncropped(cblack, dmaxp);
}

} // namespace camraw
