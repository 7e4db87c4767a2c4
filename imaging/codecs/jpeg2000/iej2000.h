#pragma once
// The JPEG 2000 reader and writer (JP2 files and bare code streams) over the OpenJPEG library, and
// their content tests. The DICOM codec uses the reader and the writer for its JPEG 2000 pixel data.
#include "imaging/container/iebase.h"

#include <cstdint>

namespace platform {
class TStream;
}

namespace imaging {

class TIEBitmap;
class TIOParamsVals;

// What WriteJ2000Stream writes.
enum class TIEJ2000Format : int32_t { JP2 = 0, CodeStream = 1 };

// Whether the stream starts with the 12-byte JP2 signature box; the position is kept.
bool IsJP2(platform::TStream& Stream);
// Whether the stream starts with the SOC and SIZ markers (FF4F FF51); the position is kept.
bool IsJ2K(platform::TStream& Stream);

// Reads a JP2 file or a code stream from the stream's position into Bitmap (only the parameters
// when Preview, from our own reading of the header without the library). Grey of 1, 8 or 16 bits
// gives ie1g, ie8g or ie16g; every other grey depth and every colour image gives ie24RGB from the top
// 8 bits of each sample, or with fewer than 8 bits each value spread over the byte's range (4-bit 15
// and 2-bit 3 are 255). A signed component's samples are first moved up by half their range, as the
// format means them: its least value shows black, 0 middle grey. Anything that is not JPEG 2000, a
// tile grid no real image has (see j2kheader.h), a decoding failure or an unsupported colour space
// sets the abort flag and leaves Bitmap as it was; a picture refused for what decoding it costs (it
// would hold far more memory than its picture, or its decode spent the processor time its samples
// are given) sets IOParams.RefusedForCost as well.
// KeepGreyValues (the DICOM reader's choice): grey of 2 to 16 bits other than 8 gives ie16g holding the samples
// themselves, for the caller's own value mapping; grey samples stay as they are, signed ones in two's
// complement, since the caller reads their sign from its own description of them.
// A large image is decoded in a helper process while the reading thread reports and asks the stop: a
// stop ends the decode and the read at once (j2kdecode.h).
void ReadJ2000Stream(platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                     bool Preview, bool KeepGreyValues = false);

// The decodes in helper processes under way in the process now.
int J2000DecodesAside();

// Writes Bitmap at the stream's position. Grey sources (ie1g, ie8g, ie16g) set BitsPerSample to their
// depth and J2000_ColorSpace to grey; colour sources write red, green, blue (and an opacity component
// when the image has an alpha channel that is not full) at BitsPerSample bits. J2000_Rate below 1 is
// the fraction of the uncompressed size to aim for; 1 or more (or 0) writes the lossless code stream.
// An encoder failure or a short write sets the abort flag. A picture larger than 1024 pixels a side is
// written in tiles of that side, each reported; an abort flag set meanwhile (by the progress handler)
// ends the write after the tile in hand.
void WriteJ2000Stream(platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                      TIEJ2000Format Format);

// OpenJPEG keeps no process-wide state; the library's shut-down still calls this in its place.
void FinalizeJ2000Library();

// Puts the JP2 and code stream rows (reader, writer, content test) into the codec table.
void IERegisterJ2000Codec();

} // namespace imaging
