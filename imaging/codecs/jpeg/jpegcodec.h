#pragma once
// The JPEG reader and writer over the system libjpeg (6b interface). The codec's own rows are blue,
// green, red, the layout of the container's ie24RGB rows.
#include "imaging/container/iebase.h"
#include "imaging/container/iedecodestop.h"
#include "platform/rtl/exception.h"

#include <cstdint>

namespace platform {
class TStream;
}

namespace imaging {

class TIEBitmap;
class TIOParamsVals;

// The most pixels the frame of an embedded thumbnail may declare (1024 x 1024): the Exif picture of
// IFD1, a Photoshop thumbnail resource, the small JPEG of a CRW file. Such a thumbnail shares one
// 64 KB marker segment with the rest of the metadata, so real ones stay at or below 640 x 480
// (160 x 120 is the rule); a larger frame is refused before the decoder allocates anything. The
// frame, not the scaled output, counts: a progressive decode keeps every coefficient of the full
// frame whatever the scale, so a few hundred bytes declaring 32,000 x 32,000 would cost gigabytes.
inline constexpr int64_t kMaxEmbeddedThumbnailPixels = int64_t{1024} * 1024;

// The COM and APP0..APP15 markers a read keeps (into JPEG_MarkerList): at most kMaxJpegMarkersPerCode
// segments of each code, and kMaxJpegMarkerBytes payload bytes over all codes together. The metadata
// that matters comes in few segments (one Exif APP1, an XMP APP1 and its extension chunks, at most 255
// ICC_PROFILE APP2 chunks of 65,519 profile bytes, a few APP13 and COM), so a real file stays well
// inside; the count per code means a flood of small segments of one kind (100,000 comments) cannot
// push out the Exif block after it, and the one byte budget bounds what a file filling every code
// can make the reader keep. A segment beyond its code's count is skipped unread; once a segment
// would pass the byte budget, it and every later one are skipped unread, so reading the header stays
// linear in the file. Skipped segments are noted in the list (TIEMarkerList::LeftOut): a save never
// writes such a list back as the file's markers. The JFIF and Adobe headers (APP0, APP14) are always
// examined.
inline constexpr int32_t kMaxJpegMarkersPerCode = 1024;
inline constexpr int64_t kMaxJpegMarkerBytes = int64_t{32} * 1024 * 1024;

// The most scans a decode reads. A progressive photo has about ten (a few dozen with tuned scan
// scripts). A datastream beginning a scan beyond this many fails the decode (abort flag), on every
// road that decodes through ReadJpegStream (files, streams, scaled decodes, embedded thumbnails,
// JPEG strips and tiles of TIFF pages).
inline constexpr int32_t kMaxJpegScans = 500;

// The most work the scans of one decode may cost, in passes over the frame: a scan costs the blocks
// of the components it codes (all of the frame's blocks for a scan of every component), and a
// sequential frame is one pass. The count of scans alone is no bound: a scan of nothing but
// end-of-band runs (arithmetic coded, a few bytes) still visits every block of its components, so
// 500 of them over a large frame cost 500 passes. Real progressive photos cost 5 to 11 passes (the
// usual scripts: 5 to 6 for colour, 6 for grey; a tuned script of 19 scans 11); a decode whose
// scans pass this bound fails (abort flag) like one with too many scans.
inline constexpr int64_t kMaxJpegScanPasses = 24;

// The stop request of JPEG reads is the one of every decode on the thread (iedecodestop.h): a JPEG
// read under it stops at its next marker segment or at the next row of a scan or of the output.
using TJpegReadStopScope = TIEDecodeStopScope;

// What a caller of the reader asks for besides the streams, bitmap and parameters.
struct TJpegReadOptions {
    bool Preview = false;            // headers and markers only; the bitmap is not touched
    bool Raw = false;                // keep YCbCr samples as they are
    bool ReadMetaTags = true;        // parse IPTC, Exif, XMP and annotation markers
    bool InvertCMYK = false;         // invert CMYK samples before turning them into RGB
    bool ApplyICC = true;            // decode through the input profile, then drop its chunks
    bool ReadICC = true;             // collect the ICC_PROFILE chunks into the input profile
    int32_t Lines = -1;              // rows to deliver; negative: the whole image
    bool NativePixelFormat = false;  // grey and CMYK data keep their own pixel format
    // A frame declaring more pixels is refused (abort flag) before anything is decoded; 0: any size.
    int64_t MaxFramePixels = 0;
};

// Decodes the JPEG data found at, or within 150 bytes after, Stream's position into Bitmap (nil is
// allowed for a Preview read); TablesStream, when not nil, holds an abbreviated datastream of tables
// read first. The number of rows delivered; failures set Progress's abort flag.
int32_t ReadJpegStream(platform::TStream& Stream, platform::TStream* TablesStream, TIEBitmap* Bitmap,
                       TIOParamsVals& IOParams, TProgressRec& Progress, const TJpegReadOptions& Options);

// An error of the JPEG library, with its message ("Not a JPEG file: starts with ?").
class EIEJpegException : public platform::Exception {
public:
    using platform::Exception::Exception;
};

// Encodes Bitmap as one JPEG datastream at Stream's position. Bad input, a marker list with segments
// its reader left out (TIEMarkerList::LeftOut; nothing is written then) and short writes set
// Progress's abort flag; an error of the JPEG library sets it too and raises EIEJpegException.
void WriteJpegStream(platform::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress);

// True when FF D8 FF occurs within the first 150 bytes from Stream's position; the position is kept.
bool IsJpegStream(platform::TStream& Stream);

// Puts the JPEG row into the codec table.
void IERegisterJpegCodec();

} // namespace imaging
