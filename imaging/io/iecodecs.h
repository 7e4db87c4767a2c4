#pragma once
// The entry points of the format codecs, one row per file type. The input/output component
// reaches every built-in reader, writer and content test through this table, so a codec joins the
// library by registering its row at start-up. A file type without a row, or a row without the
// needed entry, is a format whose codec is not part of the library: loads and saves of it fail with
// the abort flag set, exactly as an unknown format does.
//
// Rows are changed only while no load or save runs (start-up, or a test's set-up); afterwards they
// are only read, from any thread.
#include "imaging/container/iebase.h"
#include "imaging/container/iemask.h"
#include "platform/graphics/color.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace platform {
class TStream;
}

namespace imaging {

class TIEBitmap;
class TIOParamsVals;

// What a load passes to a reader besides the stream, target, parameters, progress and Preview, and
// what the reader hands back.
struct TIECodecReadContext {
    int64_t DataSize = 0;             // bytes that belong to the image (PCX, BMP); 0 or less: unknown
    bool RelativeBase = true;         // TIFF: offsets count from the stream position at the start
    bool IgnoreAlpha = false;         // BMP, ICO, CUR, GIF: deliver no alpha
    bool NativePixelFormat = false;   // JPEG: keep the file's own pixel format
    platform::TColor Background = 0;  // metafiles: the colour under the drawing
    std::unique_ptr<TIEMask> AlphaMask;  // out: the transparency the reader found (8-bit), or none
    int32_t ImageCount = 0;           // out: pages (TIFF) or frames (GIF) of the file
};

// A reader fills Bitmap (or only IOParams when Preview) from the stream's position; a writer writes
// Bitmap at the stream's position. Both report bad data or a short write by setting the progress
// record's abort flag, never by raising. Bitmap may be nil for a Preview read.
using TIECodecRead = std::function<void(platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams,
                                        TProgressRec& Progress, bool Preview, TIECodecReadContext& Context)>;
// AlphaMask: the image's transparency for the writers that take it (PNG, TGA), else nil.
using TIECodecWrite = std::function<void(platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams,
                                         TProgressRec& Progress, const TIEMask* AlphaMask)>;
// The content test: whether the stream holds the format; the position is left where it was.
using TIECodecTest = std::function<bool(platform::TStream& Stream)>;

struct TIECodecEntry {
    TIECodecRead Read;
    TIECodecWrite Write;
    TIECodecTest Test;
};

// Sets (or replaces) the row of FileType.
void IERegisterCodec(int32_t FileType, TIECodecEntry Entry);
void IEUnregisterCodec(int32_t FileType);
// The row of FileType, or nil when no codec registered it.
const TIECodecEntry* IEFindCodec(int32_t FileType);

} // namespace imaging
