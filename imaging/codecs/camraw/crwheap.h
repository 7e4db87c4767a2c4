#pragma once
// The CIFF heap of CRW camera-raw files: the header check, the walk over heaps and their
// sub-heaps, and the two readers built on it (the metadata and the largest embedded JPEG).
//
// The input is untrusted: a file must carry the byte order "II" or "MM" and the signature
// "HEAPCCDR"; records pointing beyond the stream end their directory; sub-heaps nest at most
// IECIFFMaxDepth deep and a heap is walked once, so a heap pointing at itself ends the walk.
#include <cstdint>
#include <functional>

namespace platform {
class TStream;
}

namespace imaging {

class TIEBitmap;
class TIOParamsVals;

inline constexpr int32_t IECIFFMaxDepth = 16;

// One record of a directory. Data of a record stored in the entry itself (tag bit 14) lies at
// Offset in the stream too (the entry's own 8 bytes).
struct TIECIFFRecord {
    uint16_t Tag = 0;      // the low 14 bits
    int64_t Offset = 0;    // of the data, from the start of the stream
    uint32_t Size = 0;
};

// True when the stream (from its position 0) starts a CIFF file; BigEndian receives its byte order.
bool IEIsCIFF(platform::TStream& Stream, bool* BigEndian = nullptr);

// Walks every heap of a CIFF file and calls Visit for every record that is not a sub-heap.
// MaxEntries bounds each directory (0: the 16-bit count alone). False when the stream is no CIFF file.
bool IEWalkCIFF(platform::TStream& Stream, int32_t MaxEntries, const std::function<void(const TIECIFFRecord&)>& Visit);

// Fills the Exif fields a CRW file holds (description, make and model, firmware, image size), the
// smallest embedded JPEG as EXIF_Bitmap and the maker note. Nothing happens for other files.
void ReadCRWEXIF(platform::TStream& Stream, TIOParamsVals& IOParams);

// Decodes the largest JPEG stored in a CRW file into Bitmap; false when there is none.
bool ReadCRWEmbeddedJpeg(TIEBitmap& Bitmap, platform::TStream& Stream);

} // namespace imaging
