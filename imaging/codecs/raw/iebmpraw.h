#pragma once
// Raw pixel data without a header: binary or as decimal or hexadecimal text, samples interleaved
// or one plane per channel. The caller fixes the geometry through the bitmap it passes.
#include "imaging/container/iebase.h"

namespace platform {
class TStream;
}

namespace imaging {

class TIEBitmap;
class TIOParamsVals;

// Fills the allocated Bitmap (its size and pixel format say what the data holds) from the stream,
// after BMPRAW_HeaderSize bytes, with rows aligned to BMPRAW_RowAlign bits. Data that ends early
// or a pixel format without a raw layout (ie32RGB, ieCIELab) sets the abort flag; hexadecimal text
// of floating-point samples raises EIEException "Format unsupported".
void ReadBMPRAWStream(platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress);
// Writes the bitmap's pixels in the same layout (no header). The bitmap itself is never changed.
void WriteBMPRAWStream(platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress);

// Puts the raw-data row (reader, writer; no content test) into the codec table.
void IERegisterBmpRawCodec();

} // namespace imaging
