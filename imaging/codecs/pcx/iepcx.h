#pragma once
// PCX images and DCX containers of PCX pages: readers, writers and content tests.
#include "imaging/container/iebase.h"

#include <cstdint>

namespace platform {
class TStream;
}

namespace imaging {

class TIEBitmap;
class TIOParamsVals;

// Reads one PCX image from the stream's position; DataSize is its length in bytes (header
// included), which locates the 256-colour palette at its end. Bad headers, layouts the reader does
// not know and data that ends early set the abort flag.
void ReadPCXStream(platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, int64_t DataSize,
                   TProgressRec& Progress, bool Preview);
// Writes the bitmap as a PCX image of 1, 4, 8 or 24 bits (BitsPerSample x SamplesPerPixel),
// run-length coded unless PCX_Compression says otherwise.
void WritePCXStream(platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress);
// Whether the 128 bytes at the position are a PCX header; the position is kept.
bool IsPCX(platform::TStream& Stream);

// The pages a DCX table holds: readers see no more.
inline constexpr int32_t kMaxDCXPages = 1024;

// Whether the stream holds a DCX page table whose offsets all lie in it; the position is kept.
bool IsDCX(platform::TStream& Stream);
// The number of pages in the table (at most 1024); the position is kept.
int32_t GetDCXImageCount(platform::TStream& Stream);
// Whether every page of the table has an offset of its own after the table: entries that repeat an
// offset would read one page's data as several pages. The position is kept.
bool DCXPagesLieApart(platform::TStream& Stream);
// Reads page DCX_ImageIndex (brought into the range of pages); ImageCount is the number of pages.
void ReadDCXStream(platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                   bool Preview);
// Puts the bitmap in as page DCX_ImageIndex (after the last page when the index is at or past the
// count) of the container the stream holds (an empty stream gets a new one). The new container is
// built completely before the stream is overwritten, so a failure leaves the stream as it was. A
// damaged container (two pages at one offset, or a page inside the table) is refused: abort flag set,
// stream unchanged.
void WriteDCXStream(platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress);
// Puts the bitmap in after the last page of the container the stream holds (an empty stream gets a
// new one) without moving the pages before it, for a container that is to hold Pages pages in all:
// the first page that finds no room in the table makes room for all of them, once. Appending
// Pages pages one by one costs what they hold, and ends in the container WriteDCXStream makes of
// them. Refuses (abort flag set, stream unchanged) what WriteDCXStream refuses; a failing write of the
// stream sets the abort flag too.
void AppendDCXPage(platform::TStream& Stream, int32_t Pages, TIEBitmap* Bitmap, TIOParamsVals& IOParams,
                   TProgressRec& Progress);

// Put the PCX and DCX rows into the codec table.
void IERegisterPcxCodecs();

} // namespace imaging
