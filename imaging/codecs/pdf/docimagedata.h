#pragma once
// The image data of the PostScript and PDF writers: a bitmap's rows fax coded, run-length coded,
// as red-green-blue samples or as a JPEG datastream, and the ASCII85 form PostScript carries.
#include "imaging/codecs/streambytes.h"
#include "imaging/container/iebase.h"

#include <cstdint>
#include <string>
#include <vector>

namespace imaging {

class TIEBitmap;
class TIOParamsVals;

// The rows of an ie1g bitmap as stored (1 = white), top first, ceil(W / 8) bytes each.
std::vector<uint8_t> IEDocBilevelRows(TIEBitmap& Bitmap);
// Every row of an ie1g bitmap through the Group 4 (or T.4 two-dimensional) coder, then the flush.
// The rows go in as stored, so the decoder's "black" bits are the white pixels: readers decode them
// with BlackIs1 true to get 1 = white back.
std::vector<uint8_t> IEDocFaxRows(TIEBitmap& Bitmap, bool Group4, bool& Aborting);
// Bytes a writer fills from end to end: not cleared first (a picture's worth of fresh zeroed pages
// costs about as much as the copy).
using TIEDocRows = std::vector<uint8_t, TIEUnclearedAllocator<uint8_t>>;

// Red, green, blue samples of an ie24RGB bitmap, top row first.
TIEDocRows IEDocRGBRows(TIEBitmap& Bitmap);
// The run-length code of the PostScript/PDF RunLengthDecode filter, ending with its end marker.
std::vector<uint8_t> IEDocRunLength(const uint8_t* Data, int64_t Length);
// A JPEG datastream of the bitmap, written with the record's JPEG_ parameters.
std::vector<uint8_t> IEDocJpeg(TIEBitmap& Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress);
// ASCII85 text with line breaks and the "~>" end; Counter grows by the encoded characters.
std::string IEDocASCII85(const std::vector<uint8_t>& Data, int64_t& Counter);

} // namespace imaging
