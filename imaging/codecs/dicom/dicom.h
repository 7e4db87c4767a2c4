#pragma once
// The DICOM reader (files with the "DICM" preamble, and bare data sets): every data element goes
// into the parameter record's DICOM_Tags, and the requested frame of the pixel data is decoded (native, RLE, JPEG,
// JPEG 2000, lossless JPEG) and mapped through rescale, window and MONOCHROME1 inversion.
#include "imaging/container/iebase.h"

#include <cstdint>
#include <string>

namespace platform {
class TStream;
}

namespace imaging {

class TIEBitmap;
class TIOParamsVals;

// Reads the data set from the stream's position; Bitmap may be nil with Preview (tags and parameters
// only). Bad data sets the abort flag.
void ReadDICOMStream(platform::TStream& Stream, TIOParamsVals& IOParams, TIEBitmap* Bitmap, bool Preview,
                     TProgressRec& Progress);

// Whether "DICM" stands 128 bytes past the position; the position is kept.
bool IsDICOM(platform::TStream& Stream);

// The frame count of the data set (0 when it cannot be read); the position is kept.
int32_t GetDICOMImageCount(platform::TStream& Stream);
// The same for a file, opened for reading; raises when it cannot be opened.
int32_t GetDICOMImageCount(const std::string& FileName);

// Puts the DICOM row (reader, one-frame writer, content test) into the codec table.
void IERegisterDICOMCodec();

} // namespace imaging
