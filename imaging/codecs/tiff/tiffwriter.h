#pragma once
// The TIFF writer: one page of a classic little-endian TIFF, as a new file or inserted into an
// existing little-endian TIFF stream. The sample layout, photometric interpretation and compression
// come from the TIFF_ fields of the parameter record; the record's metadata (Exif with its GPS and
// interoperability directories, IPTC, XMP, ICC, Photoshop blocks) go with the page.
#include "imaging/container/iebase.h"

#include <cstdint>

namespace platform {
class TStream;
class TMemoryStream;
}

namespace imaging {

class TIEBitmap;
class TIOParamsVals;

// Writes Bitmap as a TIFF page at Stream's position (the TIFF's base). New file (Insert false): the
// result is 1. Insert: the stream from its position on must hold a little-endian TIFF; the page goes
// before page IOParams.TIFF_ImageIndex (appended when the index lies beyond the last page) and the
// result is the new page count; anything else (a big-endian or non-TIFF stream, or one whose page
// chain cannot be read whole) is refused with the abort flag set, the result 0 and the stream untouched.
// IOParams' BitsPerSample, SamplesPerPixel, TIFF_PhotometInterpret and TIFF_Compression are brought in
// line with what was written. The caller's bitmap is not changed (conversions work on copies).
// A short write sets the abort flag.
int32_t WriteTIFFStream(platform::TStream& Stream, bool Insert, TIEBitmap* Bitmap, TIOParamsVals& IOParams,
                        TProgressRec& Progress);

// Appends Bitmap as a page after the last page of the little-endian TIFF that File holds from its
// start, without reading or copying the file again: LastLink is where the last page's next-page link
// lies (-1: found from the page chain once) and becomes the new page's. A file of many pages is so
// written in time that grows with it, where an insertion copies the whole file for each page. False,
// with the abort flag set and File as it was, when the page cannot be written or File is not such a
// TIFF.
bool AppendTIFFPage(platform::TMemoryStream& File, int64_t& LastLink, TIEBitmap* Bitmap, TIOParamsVals& IOParams,
                    TProgressRec& Progress);

} // namespace imaging
