#pragma once
// The Targa reader and writer (Targa 2.0: header, identification field, colour map, plain or
// run-length packed pixels, extension area and footer), and the Targa content test.
#include "imaging/container/iebase.h"

#include <memory>

namespace platform {
class TStream;
}

namespace imaging {

class TIEBitmap;
class TIEMask;
class TIOParamsVals;

// Reads one Targa image from the stream's position (only the parameters when Preview). A file with
// 32-bit pixels or palette entries gives an 8-bit AlphaChannel unless IgnoreAlpha (none when every
// alpha value is 0). Bad or truncated data sets the abort flag.
void ReadTGAStream(platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                   bool Preview, std::unique_ptr<TIEMask>& AlphaChannel, bool IgnoreAlpha);

// Writes an ie24RGB or ie1g bitmap at the depth IOParams asks for (1, 4 or 8 bits with one sample
// per pixel; otherwise 24, or 32 with AlphaChannel), packed when TGA_Compressed, with the extension
// area and footer. Other pixel formats and short writes set the abort flag.
void WriteTGAStream(platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                    const TIEMask* AlphaChannel);

// Whether the 18 bytes at the position are a Targa header; the position is kept.
bool IsTGA(platform::TStream& Stream);

// Puts the Targa row (reader, writer, content test) into the codec table.
void IERegisterTgaCodec();

} // namespace imaging
