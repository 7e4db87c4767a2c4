#pragma once
// The Exif block: the little TIFF structure in which Exif metadata travel (the payload of a JPEG
// APP1 marker after "Exif" and two zero bytes, the metadata of camera-raw and HD Photo files). These
// routines move a whole block between bytes or a stream and a parameter record, thumbnail included.
// The date conversions (IEEXIFDateTimeToDateTime, IEDateTimeToEXIFDateTime) live with the fields
// (imaging/io/params/ioexif.h); IEHasEXIFHeader with the marker list (iemarkerlist.h).
#include <cstdint>
#include <vector>

namespace platform {
class TStream;
}

namespace imaging {

class TIOParamsVals;

// Parses an APP1 payload (untrusted). False, with Params untouched, unless the payload starts with
// "Exif" and a zero byte. Otherwise every Exif field of Params is replaced by the block's (fields the
// block lacks get their absent values), EXIF_HasEXIFData is set and EXIF_Bitmap holds the block's
// thumbnail (IFD1) turned upright, or is empty when there is none or it cannot be decoded; true,
// also for a damaged structure (with whatever could be read).
bool IELoadEXIFFromBuffer(const void* Buffer, int64_t BufferLength, TIOParamsVals& Params);

// The Exif block of Params: a little-endian TIFF structure with IFD0, the Exif IFD, the GPS IFD when
// EXIF_GPSVersionID is set, the interoperability IFD when EXIF_InteropIndex is set, and IFD1 holding
// EXIF_Bitmap as a JPEG when there is one (left out when it cannot be encoded); preceded by "Exif",
// 0, 0 when WriteHeader. A JPEG APP1 segment holds at most TIEMarkerList::MaxPayload bytes: the
// caller checks the size.
std::vector<uint8_t> IESaveEXIFToBuffer(TIOParamsVals& Params, bool WriteHeader);

// Copies every Exif and GPS field (the maker note included) and EXIF_HasEXIFData from Source to Dest;
// with WithThumbnail also EXIF_Bitmap. EXIF_ImageDescription takes Source's TIFF_ImageDescription.
void IECopyEXIF(const TIOParamsVals& Source, TIOParamsVals& Dest, bool WithThumbnail);

// Offset from the stream's position of the first TIFF header ("II" or "MM", magic 42, 0x4F52 or
// 0x5352, a first-IFD offset below the stream size) within the next 131072 bytes, or -1. The stream
// position is restored.
int64_t IEFindTIFFHeader(platform::TStream& Stream);

// Reads the Exif fields (and with WithXMP the XMP packet) of a TIFF-structured camera-raw stream
// positioned at its TIFF header, and takes the smaller of its first two images as EXIF_Bitmap (not an
// all-black one, none when both are equally wide). True; the stream position is restored, also when
// the reader raises.
bool IELoadEXIFFromRAWStream(platform::TStream& Stream, TIOParamsVals& Params, bool WithXMP);

// Reads the Exif fields of a TIFF-structured metadata stream (HD Photo) straight into Params. True;
// the stream position is restored.
bool IELoadEXIFFromTIFFStream(platform::TStream& Stream, TIOParamsVals& Params);

} // namespace imaging
