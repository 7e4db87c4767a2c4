#pragma once
// Operations on whole TIFF streams: counting and removing pages, telling TIFF, TIFF-structured camera
// raw and HD Photo streams apart for the content sniffer, and replacing a page's Exif metadata without
// recoding its pixels.
#include <cstdint>
#include <string>
#include <vector>

namespace platform {
class TStream;
}

namespace imaging {

class TIOParamsVals;

// The number of pages of the TIFF at the stream's position (0 when it is not TIFF).
int32_t GetTIFFImageCount(platform::TStream& Stream);

// Removes the pages listed in Indexes (ascending; an index out of order is skipped) from the classic
// TIFF at the stream's position and returns the number of pages kept; 0, with nothing changed, when
// the stream is not TIFF (or is BigTIFF, or its page chain cannot be read whole, or its blocks overlap
// so that the copy would grow far beyond the file). The kept pages' strips, tiles, out-of-line values and sub-directories
// (Exif, GPS, interoperability, SubIFDs) and their JPEG interchange data are copied into the rebuilt
// stream. The new contents are built in full before the stream is cut back and rewritten.
int32_t DeleteTIFFImages(platform::TStream& Stream, const std::vector<int32_t>& Indexes);
int32_t DeleteTIFFImage(platform::TStream& Stream, int32_t Index);
// The same on a file: the rebuilt file replaces the old one atomically, so a failing write leaves it
// as it was. Raises the stream classes' errors when the file cannot be read or written.
int32_t DeleteTIFFImages(const std::string& FileName, const std::vector<int32_t>& Indexes);

// Content tests; each leaves the stream position where it found it and answers false on any stream it
// cannot parse.
bool IsTIFF(platform::TStream& Stream);     // a first page with ImageWidth and ImageLength
bool IsTIFFRAW(platform::TStream& Stream);  // a TIFF-structured camera-raw file
bool IsHDP(platform::TStream& Stream);      // an HD Photo file

// Replaces the Exif metadata of page PageIndex without recoding the image: the page takes the IFD0 tags
// of the Exif block of IOParams (make, model, dates, orientation, resolution, software, artist, colour
// tags, copyright, rating, the XP texts) and its Exif and GPS directories; a tag the block lacks keeps
// the page's own. A big-endian file keeps its tags. The whole file is written to OutputStream (at the
// input's position when it is the input stream) or, without one, to OutputFileName, which is replaced
// only once complete. The input is InputStream from its position, or else InputFileName. False, with
// nothing written, when the input is not a classic TIFF or its page chain cannot be read whole. Stream and file errors raise.
bool InjectTIFFEXIFBlock(platform::TStream* InputStream, platform::TStream* OutputStream,
                         const std::string& InputFileName, TIOParamsVals& IOParams, int32_t PageIndex,
                         const std::string& OutputFileName);

} // namespace imaging
