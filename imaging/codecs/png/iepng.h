#pragma once
// The PNG reader and writer over libpng, and the PNG content test.
#include "imaging/container/iebase.h"

namespace platform {
class TStream;
}

namespace imaging {

class TIEBitmap;
class TIEMask;
class TIOParamsVals;

// Reads one PNG image from the stream's position into Bitmap (only the parameters when Preview).
// A damaged or truncated file sets the abort flag; the rows read until then are kept.
void ReadPNGStream(platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                   bool Preview);

// Writes Bitmap as a PNG at the stream's position. AlphaChannel (255 = opaque) makes the image
// transparent when given and not full. Bad input and short writes set the abort flag; an error of
// libpng sets it too and raises platform::EInvalidGraphic "Error on creating PNG". May change
// IOParams.BitsPerSample (a grey or palette depth other than 1, 8 or 16 becomes 8).
void WritePNGStream(platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                    const TIEMask* AlphaChannel);

// Whether the stream starts with the PNG signature (its first four bytes); the position is kept.
bool IsPNG(platform::TStream& Stream);

// Puts the PNG row (reader, writer, content test) into the codec table.
void IERegisterPngCodec();

} // namespace imaging
