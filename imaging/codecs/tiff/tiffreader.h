#pragma once
// The TIFF reader: one page (image file directory) of a classic or BigTIFF stream into a bitmap, and
// the page's tags into the parameter record. It is also the parser behind every TIFF-structured
// metadata block of the library (the Exif block of JPEG files, raw and HD Photo metadata).
#include "imaging/codecs/tiff/tiffcontext.h"

#include <memory>

namespace imaging {

struct TTIFFReadOptions {
    // Read every tag into the parameters, decode no pixel and make no mask (Bitmap may be nil).
    bool Preview = false;
    // Offsets count from the stream position at the call (a TIFF inside another stream); else from 0.
    bool RelativeBase = true;
    // Leave alpha samples out of the result.
    bool IgnoreAlpha = false;
    // The page is an embedded preview: larger than 400 pixels either way is refused, the bitmap starts
    // black, and a JPEG datastream of it is decoded only within kMaxEmbeddedThumbnailPixels.
    bool ExifThumbnail = false;
    // The stream is an Exif block: the Exif directory counts from the same base as the main one, and a
    // page without an Exif pointer serves as its own Exif directory.
    bool ExifData = false;
    // Replaces reading the 8-byte header from the stream (classic TIFF then).
    const TTIFFProvidedHeader* Header = nullptr;
};

// Reads page IOParams.TIFF_ImageIndex (or its sub-image TIFF_SubIndex) from Stream. ImageCount
// receives the number of pages. AlphaChannel: a mask given is filled as it is; when empty and the page
// has alpha, a new 8-bit mask (255 opaque) is made there. Failure sets the progress record's abort
// flag and never raises for bad data; a page index beyond the last page is a failure too.
void ReadTIFFStream(TIEBitmap* Bitmap, platform::TStream& Stream, int32_t& ImageCount, TIOParamsVals& IOParams,
                    TProgressRec& Progress, std::unique_ptr<TIEMask>& AlphaChannel,
                    const TTIFFReadOptions& Options = {});

// What the header of a TIFF stream says.
struct TTIFFHeaderInfo {
    bool LittleEndian = true;
    bool BigTIFF = false;
    int64_t FirstIFD = 0;  // relative to the header
};
// Reads the header at the stream position (the TIFF's base is Base): "II" or "MM", classic or BigTIFF
// (version 43, whose offset size must be 8), and a first-directory offset inside the stream. Any
// other version word is read as classic TIFF. False when the header is refused.
bool ReadTIFFHeader(platform::TStream& Stream, int64_t Base, TTIFFHeaderInfo& Info);

// Puts the TIFF row (reader, writer and content test) into the codec table.
void IERegisterTiffCodec();

} // namespace imaging
