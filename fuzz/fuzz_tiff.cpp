// TIFF files come from browsed folders, cameras and other programs: whatever their bytes, the reader
// loads a page or sets the abort flag (for parameters only, in the file's own pixel format or as RGB,
// as an Exif block and as an embedded preview), the content tests answer, and a page deletion or an
// Exif replacement rebuilds the stream into something the reader again loads or refuses, never
// crashing or hanging.
#include "imaging/codecs/tiff/tiffpages.h"
#include "imaging/codecs/tiff/tiffreader.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iemask.h"
#include "imaging/container/ielibrary.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/streams.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace {

// Reads page Index; false when the reader set the abort flag.
bool Read(const std::vector<uint8_t>& bytes, int32_t Index, imaging::TIEBitmap* bitmap, imaging::TIOParamsVals& params,
          const imaging::TTIFFReadOptions& options) {
    platform::TMemoryStream stream(bytes);
    bool aborted = false;
    imaging::TProgressRec progress;
    progress.Aborting = &aborted;
    std::unique_ptr<imaging::TIEMask> alpha;
    int32_t count = 0;
    params.SetTIFF_ImageIndex(Index);
    imaging::ReadTIFFStream(bitmap, stream, count, params, progress, alpha, options);
    return !aborted;
}

// The harness, not the reader, keeps pictures small enough for the fuzzer's memory limit.
bool SmallEnough(const std::vector<uint8_t>& bytes, int32_t Index, int32_t Tile = -1) {
    imaging::TIOParamsVals header;
    header.TIFF_GetTile = Tile;
    imaging::TTIFFReadOptions o;
    o.Preview = true;
    Read(bytes, Index, nullptr, header, o);
    return static_cast<int64_t>(header.Width) * header.Height <= 4'000'000;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool initialized = (imaging::IELibraryStartup(), true);
    (void)initialized;
    const std::vector<uint8_t> bytes(data, data + size);
    // The first byte picks the page and the road, so the seeds reach all of them.
    const uint8_t road = size > 0 ? data[0] % 16 : 0;
    const int32_t page = road / 8;

    {
        platform::TMemoryStream s(bytes);
        imaging::IsTIFF(s);
        imaging::IsTIFFRAW(s);
        imaging::IsHDP(s);
        imaging::GetTIFFImageCount(s);
    }

    const int32_t tile = (road & 4) != 0 ? 1 : -1;
    if (SmallEnough(bytes, page, tile) && SmallEnough(bytes, page)) {
        imaging::TTIFFReadOptions o;
        o.IgnoreAlpha = (road & 1) != 0;
        o.ExifData = (road & 2) != 0;
        imaging::TIOParamsVals params;
        params.IsNativePixelFormat = (road & 1) == 0;
        // The last byte's low bit turns the page upright too: a file whose first byte is a TIFF
        // header's has that bit clear, and its pages are then read turned as well as stored.
        params.TIFF_EnableAdjustOrientation = (road & 2) != 0 || (size > 0 && (data[size - 1] & 1) != 0);
        params.TIFF_GetTile = tile;
        imaging::TIEBitmap bitmap;
        Read(bytes, page, &bitmap, params, o);
        imaging::TTIFFReadOptions thumb;
        thumb.ExifThumbnail = true;
        thumb.ExifData = true;
        imaging::TIOParamsVals thumbParams;
        imaging::TIEBitmap thumbBitmap;
        Read(bytes, page, &thumbBitmap, thumbParams, thumb);
    }

    // So does a page whose Exif tags were replaced.
    {
        platform::TMemoryStream in(bytes), out;
        imaging::TIOParamsVals exif;
        exif.EXIF_Make = "maker";
        exif.SetEXIF_ExposureTime(0.5);
        if (imaging::InjectTIFFEXIFBlock(&in, &out, "", exif, page, "") && SmallEnough(out.Data(), page)) {
            imaging::TIOParamsVals params;
            imaging::TIEBitmap bitmap;
            Read(out.Data(), page, &bitmap, params, {});
        }
    }

    // Deleting a page gives a stream the reader copes with as well.
    platform::TMemoryStream s(bytes);
    if (imaging::DeleteTIFFImages(s, {page}) > 0 && SmallEnough(s.Data(), 0)) {
        imaging::TIOParamsVals params;
        imaging::TIEBitmap bitmap;
        Read(s.Data(), 0, &bitmap, params, {});
    }
    return 0;
}
