#pragma once
// The JPEG reader and writer over the system libjpeg (6b interface). The codec's own rows are blue,
// green, red, the layout of the container's ie24RGB rows.
#include "imaging/container/iebase.h"
#include "platform/rtl/exception.h"

#include <cstdint>

namespace platform {
class TStream;
}

namespace imaging {

class TIEBitmap;
class TIOParamsVals;

// What a caller of the reader asks for besides the streams, bitmap and parameters.
struct TJpegReadOptions {
    bool Preview = false;            // headers and markers only; the bitmap is not touched
    bool Raw = false;                // keep YCbCr samples as they are
    bool ReadMetaTags = true;        // parse IPTC, Exif, XMP and annotation markers
    bool InvertCMYK = false;         // invert CMYK samples before turning them into RGB
    bool ApplyICC = true;            // decode through the input profile, then drop its chunks
    bool ReadICC = true;             // collect the ICC_PROFILE chunks into the input profile
    int32_t Lines = -1;              // rows to deliver; negative: the whole image
    bool NativePixelFormat = false;  // grey and CMYK data keep their own pixel format
};

// Decodes the JPEG data found at, or within 150 bytes after, Stream's position into Bitmap (nil is
// allowed for a Preview read); TablesStream, when not nil, holds an abbreviated datastream of tables
// read first. The number of rows delivered; failures set Progress's abort flag.
int32_t ReadJpegStream(platform::TStream& Stream, platform::TStream* TablesStream, TIEBitmap* Bitmap,
                       TIOParamsVals& IOParams, TProgressRec& Progress, const TJpegReadOptions& Options);

// An error of the JPEG library, with its message ("Not a JPEG file: starts with ?").
class EIEJpegException : public platform::Exception {
public:
    using platform::Exception::Exception;
};

// Encodes Bitmap as one JPEG datastream at Stream's position. Bad input and short writes set
// Progress's abort flag; an error of the JPEG library sets it too and raises EIEJpegException.
void WriteJpegStream(platform::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress);

// True when FF D8 FF occurs within the first 150 bytes from Stream's position; the position is kept.
bool IsJpegStream(platform::TStream& Stream);

// Puts the JPEG row into the codec table.
void IERegisterJpegCodec();

} // namespace imaging
