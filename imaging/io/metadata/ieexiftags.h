#pragma once
// The tag table of the Exif block: which tag of the main, Exif, GPS and interoperability directories
// fills which EXIF_ field of a parameter record, and how each field is written back.
//
// Reading runs over IFD readers that the TIFF reader has loaded (the page's IFD and the three
// sub-IFDs it reached through tags 34665, 34853 and 40965); writing emits the same tags through IFD
// writers, laying out the sub-IFDs in the stream as it goes.
#include <cstdint>
#include <string>

namespace platform {
class TStream;
}

namespace imaging {

class TIETIFFIFDReader;
class TIETIFFIFDWriter;
class TIOParamsVals;

// The most bytes the value of a text tag (ASCII, or the UTF-16 bytes of an XP tag) may hold to be
// read: 4 MiB. Captions, names, dates and the like are short (the whole Exif block of a JPEG file
// fits in 64 KB), and the longest real texts, XML descriptions of microscope pages, stay below a few
// megabytes; XMP (tag 700) and ICC profiles are byte blocks, not text, and are not bound by it. Many
// text tags may point at one block, so the bound, not the file, limits what reading them costs.
inline constexpr int64_t kMaxTIFFTextBytes = int64_t{4} * 1024 * 1024;

// The text of a tag cut before its first zero (TIETIFFIFDReader::ReadString); empty when the tag is
// missing or holds more than kMaxTIFFTextBytes values.
std::string IEReadTIFFText(TIETIFFIFDReader& IFD, uint16_t Tag);

// Fills every Exif, GPS and interoperability field of Params from the four directories. Main is the
// page's IFD; Exif, Gps and Interop are the sub-IFDs (a reader with nothing loaded stands for a
// missing one). A field whose tag is missing gets its absent value (the "default" of the table).
// EXIF_HasEXIFData is set when Main holds tag 34665. The GPS fields are read only when Gps holds
// entries; their positions are then normalised (AdjustGPSCoordinates). The maker note is read only
// when its data lie wholly inside the stream. Never raises for a malformed directory.
void IEReadEXIFFields(TIETIFFIFDReader& Main, TIETIFFIFDReader& Exif, TIETIFFIFDReader& Gps,
                      TIETIFFIFDReader& Interop, TIOParamsVals& Params);

// Writing counterpart, in two steps for a writer that is laying out IFD0 in IFD0Tags while it writes
// out-of-line values to Stream. Stream positions are the offsets of the TIFF structure (its header is
// at position 0). A short write sets Aborting.
//
// The IFD0 fields of the table (description, make, model, orientation, resolution, software, date,
// artist, white point and the other colour tags, copyright, rating and the XP texts); their
// out-of-line values go to Stream at its position.
void IEWriteEXIFMainTags(platform::TStream& Stream, TIETIFFIFDWriter& IFD0Tags, const TIOParamsVals& Params,
                         bool& Aborting);
// The Exif IFD (with the interoperability IFD when EXIF_InteropIndex is not empty) and, when
// EXIF_GPSVersionID is not empty, the GPS IFD, each written whole at the stream's position; adds
// the pointers (tags 34665 and 34853) to IFD0Tags. (Params is not changed; the maker note's writer
// needs it mutable.)
void IEWriteEXIFSubIFDs(platform::TStream& Stream, TIETIFFIFDWriter& IFD0Tags, TIOParamsVals& Params,
                        bool& Aborting);

// One of the two alone: the Exif IFD (with its interoperability IFD) or, with Gps, the GPS IFD, written
// whole at the stream's position made even; returns its offset, -1 for a GPS IFD when
// EXIF_GPSVersionID is empty. Offsets are stream positions, so one written at position 0 of a stream
// of its own is a self-contained directory.
int64_t IEWriteEXIFSubIFD(platform::TStream& Stream, bool Gps, TIOParamsVals& Params, bool& Aborting);

// Writes the directory of Entries at the stream's position made even: the entry count, the entries
// sorted by tag (little-endian) and NextIFD. Returns the directory's offset.
int64_t IEWriteIFDDirectory(platform::TStream& Stream, TIETIFFIFDWriter& Entries, uint32_t NextIFD, bool& Aborting);

} // namespace imaging
