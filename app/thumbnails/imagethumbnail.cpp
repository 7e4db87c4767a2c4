/*
 * Turns an image file into a thumbnail picture, quickly at first and in full quality later.
 * Execute finds the file type, sets up the reader, decodes, then scales by one of two routes and
 * hands the bitmap to StoreImage. FState steers this: a waiting loader becomes a loading one and
 * may use the quick settings, while the state passed to StoreImage tells whether the picture is
 * final.
 */
#include "app/thumbnails/imagethumbnail.h"

#include "Common/fileutils.h"
#include "app/thumbnails/imagehelpers.h"
#include "app/thumbnails/imageinfoloader.h"
#include "app/thumbnails/thumbnailtask.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iefit.h"
#include "imaging/io/iedetect.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ieio.h"
#include "imaging/processing/ieproc.h"
#include "platform/rtl/filenamecodec.h"

#include <QElapsedTimer>

#include <exception>

namespace app {

platform::TDateTime TImageThumbnail::GetDate() const {
    const auto* info = dynamic_cast<const TImageThumbnailInfo*>(Info());
    // The cast gives null both for no information and for information of another type; either way
    // the date is 1.0.
    return info ? info->DateTime() : 1.0;
}

std::unique_ptr<TxThumbnailLoader> TImageThumbnail::NewLoader(TxThumbnailTask* Owner) const {
    return std::make_unique<TImageThumbnailLoader>(Owner, FileName());
}

std::unique_ptr<TxThumbnailInfoLoader> TImageThumbnail::NewInfoLoader(TxThumbnailTask* Owner) const {
    return std::make_unique<TImageInfoLoader>(Owner, FileName());
}

std::unique_ptr<TxThumbnailLoader> TImageThumbnailLoader::MakeCopy() const {
    auto copy = std::make_unique<TImageThumbnailLoader>(FOwner, FFileName);
    copy->FID = FID;
    // The state goes along because Execute chooses between quick and final work by it; the
    // original size does not, since Execute sets it anew.
    copy->FState = FState;
    copy->BoxWidth = BoxWidth;
    copy->BoxHeight = BoxHeight;
    return copy;
}

void MakeFinalThumbnail(imaging::TIEBitmap& Bitmap, int W, int H) {
    // The proportions are settled here, so Resample gets exact sides: 6000 x 4000 in a 128 x 128
    // box becomes 128 wide and about 85 high.
    const platform::TSize target = imaging::IEFitSize(Bitmap.GetWidth(), Bitmap.GetHeight(), W, H, true, false);
    auto proc = imaging::TRovodErProc::CreateFromBitmap(&Bitmap);
    proc->Resample(target.cx, target.cy, imaging::TResampleFilter::rfLanczos3, false);
    if (Bitmap.GetPixelFormat() != imaging::TIEPixelFormat::ie24RGB) Bitmap.SetPixelFormat(imaging::TIEPixelFormat::ie24RGB);
}

namespace {

void SetReaderParams(imaging::TIOParamsVals& p, int W, int H, bool FirstPass) {
    p.Width = W;
    p.Height = H;
    p.JPEG_Scale = imaging::TIOJPEGScale::ioJPEG_AUTOCALC;
    p.RAW_HalfSize = true;
    p.TIFF_EnableAdjustOrientation = true;
    p.JPEG_EnableAdjustOrientation = true;
    p.BMP_HandleTransparency = true;
    p.RAW_QuickInterpolate = false;
    p.RAW_UseCameraWB = true;
    p.RAW_FourColorRGB = true;
    p.RAW_UseAutoWB = true;
    // These settings trade quality for speed; without them the reader keeps its own values for the
    // final pass.
    if (FirstPass) {
        p.SetJPEG_GetExifThumbnail(true);
        p.SetGetThumbnail(true);
        p.JPEG_DCTMethod = imaging::TIOJPEGDctMethod::ioJPEG_IFAST;
        p.RAW_GetExifThumbnail = true;
    }
}

} // namespace

bool TImageThumbnailLoader::Execute() {
    int W = BoxWidth, H = BoxHeight;
    if (FOwner) {
        W = FOwner->Options().Width;
        H = FOwner->Options().Height;
    }
    const std::string path = platform::EncodeFileNameStd(FFileName);
    auto bitmap = std::make_unique<imaging::TIEBitmap>();
    bitmap->SetLocation(imaging::TIELocation::ieMemory);
    auto io = imaging::TRovodErIO::CreateFromBitmap(bitmap.get());
    imaging::TIOParamsVals& params = io->Params();

    int32_t fileType = 0;
    bool small = false;
    if (HasJpeg2000Ext(FFileName)) {
        fileType = imaging::ieftJP2;
    } else {
        try {
            fileType = imaging::IEDetectFileFormat(path, false);
            if (fileType != 0) {
                io->ParamsFromFileFormat(path, fileType);
                // The reader's own finding replaces the detected type, and may be 0, which ends in
                // the error below.
                fileType = params.FileType;
            }
        } catch (const std::exception&) {
            fileType = 0;
        }
        if (fileType == 0) {
            FState = TThumbnailState::tsError;
            return false;
        }
        // Small means at most four times the box on both sides. For a 128 box, 512 x 384 gives 4.0
        // and 3.0 and is small; a width of 513 is not. The tests for W and H come first to prevent
        // a division by zero. JPEG 2000 files skip this and never count as small.
        small = W > 0 && H > 0 && static_cast<double>(params.OriginalWidth) / W <= 4.0 &&
                static_cast<double>(params.OriginalHeight) / H <= 4.0;
    }
    if (fileType == imaging::ieftICO) {
        // The widest image of the icon file.
        int best = 0;
        // Both limits are checked because the count and the size list are separate values. The
        // strict comparison keeps the first of equal widths: 16, 48, 48 selects index 1.
        for (int i = 0; i < params.ImageCount() && i < static_cast<int>(params.ICO_Sizes.size()); ++i)
            if (params.ICO_Sizes[static_cast<size_t>(i)].cx > params.ICO_Sizes[static_cast<size_t>(best)].cx) best = i;
        params.SetICO_ImageIndex(best);
    }

    bool firstPass = false;
    if (FState == TThumbnailState::tsWaiting) {
        FState = TThumbnailState::tsLoading;
        firstPass = !small;
    }
    SetReaderParams(params, W, H, firstPass);

    QElapsedTimer start;
    start.start();
    bool loaded = false;
    try {
        loaded = io->LoadFromFileAuto(path) && fileType != 0 && !io->GetAborting() && !bitmap->IsEmpty();
        FOriginalSize = platform::TSize{params.OriginalWidth, params.OriginalHeight};
        if (loaded && bitmap->GetPixelFormat() != imaging::TIEPixelFormat::ie24RGB)
            bitmap->SetPixelFormat(imaging::TIEPixelFormat::ie24RGB);
    } catch (const std::exception&) {
        FState = TThumbnailState::tsError;
        return false;
    }
    // The reader works on the bitmap through a plain pointer, so it goes before the bitmap is
    // changed and moved away. The params reference is dead from here on, which is why
    // FOriginalSize was copied earlier.
    io.reset();
    // A stop after a good load returns false without marking the file as an error.
    if (StopRequested() || !loaded) {
        if (!loaded) FState = TThumbnailState::tsError;
        return false;
    }

    TThumbnailState result = TThumbnailState::tsLoaded;
    // The original must fit as well as the bitmap: a 120 x 90 preview of a 4000 x 3000 photo fits
    // a 128 box but is not the final picture.
    const bool fits = bitmap->GetWidth() <= W && bitmap->GetHeight() <= H && FOriginalSize.cx <= W &&
                      FOriginalSize.cy <= H;
    if (!fits) {
        const bool slow = start.elapsed() > SlowDecodeMs;
        if (FState != TThumbnailState::tsLoading || slow || small) {
            if (bitmap->HasAlphaChannel()) {
                auto proc = imaging::TRovodErProc::CreateFromBitmap(bitmap.get());
                proc->Resample(W, H, imaging::TResampleFilter::rfBicubic, true);
            } else {
                MakeFinalThumbnail(*bitmap, W, H);
            }
        } else {
            auto proc = imaging::TRovodErProc::CreateFromBitmap(bitmap.get());
            // Cropping comes before scaling, so black borders take up no room in the box.
            proc->AutoCrop(20, imaging::TRGB{0, 0, 0}, true);
            proc->Resample(W, H, imaging::TResampleFilter::rfNone, true);
            // Marks the picture as provisional. ThumbnailRowState stores this state as 1, which is
            // read back as tsLowQuality, and a loader in that state takes the final route above.
            result = TThumbnailState::tsLoading;
        }
    }
    StoreImage(std::move(bitmap), result);
    return true;
}

} // namespace app
