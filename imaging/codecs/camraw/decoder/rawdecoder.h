#pragma once
// The camera-raw decoder of the image library's reader and of the program's plug-in: LibRaw opened
// on a stream, developed with the options both take from the parameter record.
//
// LibRaw with its two large buffers in huge pages: the sensor data that unpack() fills and the
// picture that dcraw_process() makes from them (each about 48 MB for a 24-megapixel photo, also at
// half size). LibRaw allocates both itself and writes them at once, so the pages are asked for in
// between: the sensor buffer when the stream is first read after the allocation, the picture in
// the hook LibRaw calls to fill it. The pixels are LibRaw's own.
#include "callbackstream.h"

#include <libraw/libraw.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace camraw {

// What both readers hand the decoder before developing (their output curves are their own).
struct TDevelopOptions {
    bool HalfSize = false;
    bool QuickInterpolate = true;  // bilinear instead of AHD
    bool UseAutoWB = false;
    bool UseCameraWB = false;
    bool FourColorRGB = false;
    double RedScale = 1.0, BlueScale = 1.0;  // of the daylight white balance
};

class TRawDecoder : public LibRaw {
public:
    TRawDecoder() : LibRaw(LIBRAW_OPTIONS_NONE) {}

    // Identifies the camera of the file on Stream; false for anything not recognised as raw.
    // Callers run it (and everything after) under platform::TClassicLocaleScope.
    bool Open(TCallbackStream& Stream);
    // Whether the decoder recognises a camera in the data on Callbacks by their content: the decoder
    // also names headerless sensor dumps by the file's length alone, which says nothing about what a
    // file holds. A camera recognised again, the same, with the length told one byte longer was
    // recognised by content. Callers run it under platform::TClassicLocaleScope.
    static bool RecognisesContent(const TCallbacks& Callbacks);
    // Make, model and second model, joined by single blanks.
    std::string Camera() const;
    // Whether the sensor data is a colour-filter array, to be demosaiced.
    bool Mosaic() const { return imgdata.idata.filters != 0 && !imgdata.idata.is_foveon; }

    // Unpacks and develops the opened file into imgdata.image (linear RGB of the output colour
    // space, imgdata.sizes.iwidth x iheight, not yet turned by the camera's orientation). Report
    // receives 70 after unpacking and 85 after developing.
    bool Develop(const TDevelopOptions& Options, TCallbackStream& Stream, const std::function<void(int)>& Report);

    // unpack() of the file opened on Stream; LIBRAW_IO_ERROR when the sensor data reaches past the
    // end of the file (cut off, or a file of metadata alone) or holds one value at every site.
    int Unpack(TCallbackStream& Stream);

    // After dcraw_process(): the sensor buffer, when it holds Bytes, for the output rows (LibRaw
    // reads the sensor data no more once the picture is made); nullptr otherwise. Its pages are in
    // memory already.
    uint8_t* SpareSensorBuffer(size_t Bytes);

protected:
    void copy_bayer(unsigned short cblack[4], unsigned short* dmaxp) override;
    void copy_fuji_uncropped(unsigned short cblack[4], unsigned short* dmaxp) override;

private:
    void ScaleRedAndBlue(double Red, double Blue);
    // After unpack(): whether the sensor values differ anywhere.
    bool SensorDataVary() const;
    size_t PictureBytes() const;
    void AdvisePicture();
};

} // namespace camraw
