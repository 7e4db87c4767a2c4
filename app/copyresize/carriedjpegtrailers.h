#pragma once
// The metadata that programs append to a JPEG file after its end-of-image marker, which a scaled
// JPEG copy takes over: an AFCP trailer (IPTC data and the like), FotoStation records of IPTC data
// and of the editor's crop and rotation, and a PhotoMechanic trailer (its IPTC-style record of
// marks, crop and rotation). Each is found from the file's end: it ends in a signature with its
// own length or start, and the one before it ends where it begins. The walk stops at the first
// bytes that are no such trailer (a video or pictures that phones and cameras append, a trailer
// of another program): those, and whatever lies before them, stay behind, and so do FotoStation
// records that hold a picture (thumbnail, preview) or a kind not known.
#include "platform/rtl/streams.h"

#include <cstdint>
#include <string>
#include <vector>

namespace app {

struct TJpegTrailer {
    enum class TKind { AFCP, FotoStation, PhotoMechanic } Kind;
    int64_t SourceStart = 0;  // where it began in the source
    std::string Bytes;
};

// The trailers of Source (a whole JPEG file) that a scaled copy keeps, in file order; nothing for a
// file that is not JPEG or has no end-of-image marker. Reads only within the file: a length or
// offset that points outside the bytes after the picture ends the walk. Raises platform::Exception
// when the trailers carried pass the bounds of carriedbudget.h.
std::vector<TJpegTrailer> JpegTrailersForScaledCopy(platform::TStream& Source);

// The same trailers at the end of any file, none of which begins before Floor (where the picture's
// data ends, or begins for a format that does not store its length).
std::vector<TJpegTrailer> MetadataTrailersAfter(platform::TStream& Source, int64_t Floor);

// Appends the trailers to Copy (a whole JPEG file), in order. An AFCP trailer gives its own start
// and the places of its entries as file positions: they are moved to where it now lies.
void AppendJpegTrailers(platform::TMemoryStream& Copy, const std::vector<TJpegTrailer>& Trailers);

} // namespace app
