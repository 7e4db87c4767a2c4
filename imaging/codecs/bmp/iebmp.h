#pragma once
// The Windows and OS/2 bitmap (BMP, DIB) reader and writer. The icon and cursor readers use the
// reader for entries that turn out to be plain bitmaps.
#include "imaging/container/iebase.h"

#include <cstdint>
#include <memory>

namespace platform {
class TStream;
}

namespace imaging {

class TIEBitmap;
class TIEMask;
class TIOParamsVals;

// Reads one bitmap from the stream's position. BlockDim: the bytes that belong to it from there (0
// or less: unknown, the file header's size then). NoFileHeader (or IOParams.IsResource): the data
// begins with the information header. Preview fills the parameters only. A 32-bit file with real
// transparency gives an 8-bit AlphaMask (255 opaque), unless IgnoreAlpha; otherwise AlphaMask is
// reset. Bad or truncated data sets the abort flag; rows read until then are kept.
void ReadBMPStream(platform::TStream& Stream, TIEBitmap* Bitmap, int64_t BlockDim, TIOParamsVals& IOParams,
                   TProgressRec& Progress, bool Preview, bool NoFileHeader, std::unique_ptr<TIEMask>& AlphaMask,
                   bool IgnoreAlpha);

// Writes Bitmap at the stream's position in the depth chosen by IOParams (1, 4, 8, 24, or 32 bits
// for a bitmap with an alpha channel; RLE for 4 and 8 bits when BMP_Compression asks for it) and
// leaves the stream at the end. SaveAlpha stores the alpha channel in 32-bit files (else 255).
// A short write sets the abort flag; the headers then stay placeholders.
void WriteBMPStream(platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                    bool SaveAlpha);

// Whether the stream starts with "BM" and a known information-header size; the position is kept.
bool IsBMP(platform::TStream& Stream);

// Puts the BMP row (reader, writer, content test) into the codec table.
void IERegisterBmpCodec();

} // namespace imaging
