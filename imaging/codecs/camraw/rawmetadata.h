#pragma once
// The metadata of a camera-raw file as the image library reads it itself, before (and independent
// of) any decoder: the Exif and XMP data of a TIFF-structured file (most raw formats), or the
// records of a CRW file's heap, then the IPTC data and, when still missing, the Exif data of the
// file read as TIFF.
namespace platform {
class TStream;
}

namespace imaging {

class TIOParamsVals;

// Reads from position 0 of Stream (a stream over the raw file alone) and leaves it at 0. Damaged
// data leave whatever could be read; nothing is raised.
void IEReadRawMetadata(platform::TStream& Stream, TIOParamsVals& IOParams);

} // namespace imaging
