// TRovodErIO::LoadThumbnailFromExplorer: the thumbnail the desktop's file managers keep for a file
// (platform/graphics/desktopthumbnail.h).
#include "imaging/io/ieio.h"

#include "imaging/container/iebitmap.h"
#include "imaging/io/iedetect.h"
#include "imaging/io/ieformats.h"
#include "platform/graphics/desktopthumbnail.h"

namespace imaging {

namespace {

// A cached picture this narrow is a placeholder, not a thumbnail.
constexpr int32_t kMinThumbnailWidth = 10;

} // namespace

// Success shows in both the return value and fAborting, and DoFinishWork runs on either outcome;
// only a missing fIEBitmap returns early, leaving the flag untouched.
bool TRovodErIO::LoadThumbnailFromExplorer(const std::string& FileName, int32_t iDesiredWidth, int32_t iDesiredHeight) {
    if (fIEBitmap == nullptr) return false;
    platform::TDesktopThumbnail thumbnail;
    bool found = false;
    try {
        // The order matters: the bitmap is reallocated only once a thumbnail has been found and is
        // wide enough, so a file without one does not cost the current picture its pixels.
        found = !FileName.empty() && platform::LoadDesktopThumbnail(FileName, iDesiredWidth, iDesiredHeight, thumbnail) &&
                thumbnail.Width >= kMinThumbnailWidth && MakeConsistentBitmap({}) &&
                fIEBitmap->Allocate(thumbnail.Width, thumbnail.Height, TIEPixelFormat::ie24RGB);
    } catch (const std::exception&) {
        found = false;  // only a cache: a thumbnail that cannot be had (memory) is no thumbnail
    }
    if (!found) {
        fAborting = true;
        DoFinishWork();
        return false;
    }
    fAborting = false;
    bool opaque = true;
    for (int32_t y = 0; y < thumbnail.Height; ++y) {
        // Source rows are packed at four bytes a pixel without padding: at width 96, row 2 starts
        // at byte 768.
        const uint8_t* src = thumbnail.Bgra.data() + size_t(y) * size_t(thumbnail.Width) * 4;
        uint8_t* dst = fIEBitmap->GetScanLine(y);
        for (int32_t x = 0; x < thumbnail.Width; ++x, src += 4, dst += 3) {
            dst[0] = src[0], dst[1] = src[1], dst[2] = src[2];
            opaque = opaque && src[3] == 255;
        }
    }
    fIEBitmap->RemoveAlphaChannel(false);
    // The alpha channel is filled only if some pixel had alpha below 255.
    if (!opaque) {
        TIEBitmap* alpha = fIEBitmap->GetAlphaChannel();
        for (int32_t y = 0; y < thumbnail.Height; ++y) {
            // The extra 3 starts at the first pixel's alpha byte, so x = 2 reads byte 11 of the
            // row.
            const uint8_t* src = thumbnail.Bgra.data() + size_t(y) * size_t(thumbnail.Width) * 4 + 3;
            uint8_t* dst = alpha->GetScanLine(y);
            for (int32_t x = 0; x < thumbnail.Width; ++x) dst[x] = src[size_t(x) * 4];
        }
        alpha->SetFull(false);
    }
    TIOParamsVals& params = Params();
    params.ResetInfo();
    // These sizes are the thumbnail's, even the original ones, while FileName and FileType below
    // describe the file itself.
    params.Width = params.OriginalWidth = thumbnail.Width;
    params.Height = params.OriginalHeight = thumbnail.Height;
    params.BitsPerSample = 8;
    params.SamplesPerPixel = 3;
    params.FileName = FileName;
    params.FileType = IEDetectFileFormat(FileName, false);
    if (params.FileType == ieftUnknown) params.FileType = IEMediaFileType(FileName);
    Update();
    DoFinishWork();
    return true;
}

} // namespace imaging
