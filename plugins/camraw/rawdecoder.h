#pragma once
// LibRaw with its two large buffers in huge pages: the sensor data that unpack() fills and the
// picture that dcraw_process() makes from them (each about 48 MB for a 24-megapixel photo, also at
// half size). LibRaw allocates both itself and writes them at once, so the pages are asked for in
// between: the sensor buffer when the stream is first read after the allocation, the picture in
// the hook LibRaw calls to fill it. The pixels are LibRaw's own.
#include "callbackstream.h"

#include <libraw/libraw.h>

#include <cstddef>
#include <cstdint>

namespace camraw {

class TRawDecoder : public LibRaw {
public:
    TRawDecoder() : LibRaw(LIBRAW_OPTIONS_NONE) {}

    // unpack() of the file opened on Stream.
    int Unpack(TCallbackStream& Stream);

    // After dcraw_process(): the sensor buffer, when it holds Bytes, for the output rows (LibRaw
    // reads the sensor data no more once the picture is made); nullptr otherwise. Its pages are in
    // memory already.
    uint8_t* SpareSensorBuffer(size_t Bytes);

protected:
    void copy_bayer(unsigned short cblack[4], unsigned short* dmaxp) override;
    void copy_fuji_uncropped(unsigned short cblack[4], unsigned short* dmaxp) override;

private:
    size_t PictureBytes() const;
    void AdvisePicture();
};

} // namespace camraw
