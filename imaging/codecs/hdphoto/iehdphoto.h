#pragma once
// HD Photo (JPEG XR) pictures, decoded and encoded by the platform's JPEG XR library.
#include "imaging/container/iebase.h"

#include <cstdint>
#include <string>

namespace platform {
class TStream;
}

namespace imaging {

class TIEBitmap;
class TIOParamsVals;

// Decodes the picture from the stream's position to its end. With IsNativePixelFormat grey (8 and
// 16 bits), 48-bit RGB and CMYK stay as they are; without it grey of every kind becomes ie8g.
// Everything else becomes ie24RGB (ie1g for a black-and-white picture). Data the library refuses,
// also a container whose pixel format is not the one its code stream decodes to, sets the abort flag.
void ReadHDPStream(platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress);
// Encodes ie1g, ie8g, ie16g, ie24RGB, ie48RGB or ieCMYK with HDP_ImageQuality (0 to 1) or
// losslessly (HDP_Lossless). Other pixel formats, and encoder failures, set the abort flag with
// nothing written.
void WriteHDPStream(platform::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress);

// The number of pictures in an HD Photo file; 0 when it cannot be read or is no HD Photo.
int32_t GetHDPImageCount(const std::string& FileName);

// Put the HD Photo row into the codec table.
void IERegisterHDPhotoCodec();

} // namespace imaging
