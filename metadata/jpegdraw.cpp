#include "metadata/jpegdraw.h"

#include "imaging/codecs/jpeg/jpegcodec.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/ieblend.h"
#include "imaging/io/params/ioparams.h"
#include "metadata/exceptions.h"
#include "metadata/exif_data.h"
#include "metadata/exif_helpers.h"
#include "platform/rtl/streams.h"

namespace metadata {

using imaging::TIEBitmap;
using imaging::TIEPixelFormat;

void DrawGraphicToJPEG(TIEBitmap* source, TExifThumbnail& dest, int32_t maxWidth, int32_t maxHeight) {
    if (!source || source->IsEmpty()) return;
    const TExifSize size = ScaleToFit(source->GetWidth(), source->GetHeight(), maxWidth, maxHeight);
    if (size.Width <= 0 || size.Height <= 0) return;
    TIEBitmap picture(size.Width, size.Height, TIEPixelFormat::ie24RGB);
    if (picture.IsEmpty()) throw EVeskExifException("There is no memory for the thumbnail");
    // The colour channels only: a JPEG has no alpha channel to carry transparency into.
    source->RenderToTIEBitmap(&picture, nullptr, nullptr, nullptr, nullptr, 0, 0, size.Width, size.Height, 0, 0,
                              source->GetWidth(), source->GetHeight(), /*EnableAlpha=*/false,
                              /*SolidBackground=*/false, 255, imaging::TResampleFilter::rfTriangle, true,
                              imaging::TIERenderOperation::ielNormal, 1);
    imaging::TIOParamsVals params;
    params.JPEG_Quality = kThumbnailJPEGQuality;
    bool aborting = false;
    imaging::TProgressRec progress;
    progress.Aborting = &aborting;
    platform::TMemoryStream jpeg;
    imaging::WriteJpegStream(jpeg, picture, params, progress);
    if (aborting || jpeg.GetSize() == 0) throw EVeskExifException("The thumbnail could not be encoded as JPEG");
    jpeg.SetPosition(0);
    dest.LoadFromStream(jpeg);
}

bool DecodeJPEGImage(const std::vector<uint8_t>& bytes, TIEBitmap& picture, int32_t wantedWidth,
                     int32_t wantedHeight) {
    platform::TMemoryStream stream(bytes);
    imaging::TIOParamsVals params;
    // libjpeg's scaled decode is the cheap first step of a large reduction.
    params.JPEG_Scale = imaging::TIOJPEGScale::ioJPEG_AUTOCALC;
    params.Width = wantedWidth;
    params.Height = wantedHeight;
    bool aborting = false;
    imaging::TProgressRec progress;
    progress.Aborting = &aborting;
    imaging::TJpegReadOptions options;
    options.ReadMetaTags = false;
    // Bounded by the frame the data declare, not by the scaled output: a progressive decode keeps
    // the coefficients of the whole frame at any scale.
    options.MaxFramePixels = imaging::kMaxEmbeddedThumbnailPixels;
    imaging::ReadJpegStream(stream, nullptr, &picture, params, progress, options);
    if (aborting || picture.IsEmpty()) {
        picture.FreeImage(true);
        return false;
    }
    if (picture.GetPixelFormat() != TIEPixelFormat::ie24RGB) picture.ConvertToPixelFormat(TIEPixelFormat::ie24RGB);
    return true;
}

} // namespace metadata
