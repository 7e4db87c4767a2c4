#pragma once
// Whether a JPEG read delivered the whole picture. The decoder takes data that ends early or is
// damaged for what it can read: it warns, goes on, and the rows it could not reach come out grey;
// the read does not fail. The reader notes the warnings that came while the picture's data was
// decoded (a cut file, a damaged scan), apart from those of the segments around it (bytes between
// two segments, an unknown JFIF revision), which leave the pixels whole. Data that end before the
// end-of-image marker count too, unless the scans read hold the whole picture (one Huffman scan read
// to its end; progressive scans that refined every coefficient to its last bit): a file cut between
// two scans, or inside an arithmetic-coded one, decodes without a warning. Bytes after the marker
// are never read.
#include <cstdint>

namespace imaging {

class TIOParamsVals;

// False when the last JPEG read into Params met data that ended early or was damaged while it
// decoded the picture. True for a read that met none, and for every read of another format.
bool JpegReadWhole(const TIOParamsVals& Params);

// The reader's note: Warnings came while the picture's data was decoded (0: none).
void SetJpegDataWarnings(TIOParamsVals& Params, int32_t Warnings);

} // namespace imaging
