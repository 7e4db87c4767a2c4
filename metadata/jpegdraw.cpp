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

namespace {

// A thumbnail is small; a frame header that asks for more than this (after the scaled decode) is
// damaged or hostile data, and no allocation follows it.
constexpr int64_t kMaxDecodedPixels = 16'000'000;

} // namespace

bool DecodeJPEGImage(const std::vector<uint8_t>& bytes, TIEBitmap& picture, int32_t wantedWidth,
                     int32_t wantedHeight) {
    platform::TMemoryStream stream(bytes);
    {
        imaging::TIOParamsVals header;
        bool aborting = false;
        imaging::TProgressRec progress;
        progress.Aborting = &aborting;
        imaging::TJpegReadOptions preview;
        preview.Preview = true;
        preview.ReadMetaTags = false;
        imaging::ReadJpegStream(stream, nullptr, nullptr, header, progress, preview);
        const int64_t denominator =
            imaging::IEJPEGScaleDenominator(imaging::TIOJPEGScale::ioJPEG_AUTOCALC, header.OriginalWidth,
                                            header.OriginalHeight, wantedWidth, wantedHeight);
        const int64_t pixels = (int64_t{header.OriginalWidth} / denominator + 1) *
                               (int64_t{header.OriginalHeight} / denominator + 1);
        if (aborting || pixels > kMaxDecodedPixels) {
            picture.FreeImage(true);
            return false;
        }
        stream.SetPosition(0);
    }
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
    imaging::ReadJpegStream(stream, nullptr, &picture, params, progress, options);
    if (aborting || picture.IsEmpty()) {
        picture.FreeImage(true);
        return false;
    }
    if (picture.GetPixelFormat() != TIEPixelFormat::ie24RGB) picture.ConvertToPixelFormat(TIEPixelFormat::ie24RGB);
    return true;
}

} // namespace metadata
