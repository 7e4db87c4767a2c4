// The Fourier transform on the processing component: transforms of the attached image, the
// spectrum or the picture transformed back written into it, and a zone of the spectrum cleared.
#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>

#include "imaging/container/iebitmap.h"
#include "imaging/processing/iefft.h"
#include "imaging/processing/iefftdisplay.h"
#include "imaging/processing/ieproc.h"
#include "imaging/processing/ieprocframe.h"
#include "imaging/processing/ieresample_nokernel.h"

namespace imaging {

// Turns pictures into Fourier transforms and back. This method builds a transform that the caller
// owns, from the attached image or from a resized copy; FTConvertFrom and FTDisplayFrom write a
// transform into the attached image as a picture or as its spectrum. FTClearZone makes the whole
// round trip on the working bitmap, with zone corners given in the displayed spectrum and scaled
// to the transform by the helper functions.
std::unique_ptr<TIEFtImage> TRovodErProc::FTCreateImage(TIEFtImageType ImageType, int32_t NewWidth,
                                                        int32_t NewHeight) {
    if (!CheckBitmapFormat(TIEPixelFormatSet{TIEPixelFormat::ie24RGB})) return nullptr;
    TIEBitmap* source = fIEBitmap;
    std::unique_ptr<TIEBitmap> copy;
    if (NewWidth >= 0 || NewHeight >= 0) {
        const int32_t w = source->GetWidth(), h = source->GetHeight();
        // A negative side is derived from the other one to keep the proportions: a 400 x 200
        // source with NewWidth -1 and NewHeight 100 gives 100 * 400 / 200 = 200. The product is
        // taken in 64 bits so that large sides do not overflow.
        if (NewWidth < 0 && h > 0) NewWidth = static_cast<int32_t>(int64_t{NewHeight} * w / h);
        if (NewHeight < 0 && w > 0) NewHeight = static_cast<int32_t>(int64_t{NewWidth} * h / w);
        copy = std::make_unique<TIEBitmap>();
        if (NewWidth > 0 && NewHeight > 0 && copy->Allocate(NewWidth, NewHeight, TIEPixelFormat::ie24RGB))
            IEResampleNoFilter(source, copy.get(), this, OnProgress);
        source = copy.get();
    }
    auto ft = std::make_unique<TIEFtImage>();
    ft->OnProgress = OnProgress;
    ft->BuildFT(source, ImageType);
    // source may point at this copy, so it can be released only after BuildFT has read it.
    copy.reset();
    NotifyFinishWork();
    return ft;
}

// The transform stays with the caller and is not freed here. A null ft changes nothing and sends
// no notification.
void TRovodErProc::FTConvertFrom(TIEFtImage* ft) {
    if (ft == nullptr || !CheckBitmapFormat(TIEPixelFormatSet{})) return;
    ft->BuildBitmap(fIEBitmap);
    Update();
    NotifyFinishWork();
}

void TRovodErProc::FTDisplayFrom(TIEFtImage* ft) {
    if (ft == nullptr || !CheckBitmapFormat(TIEPixelFormatSet{})) return;
    ft->GetFTImage(fIEBitmap);
    Update();
    NotifyFinishWork();
}

int32_t IEFTDisplaySide(int32_t Width, int32_t Height) {
    int32_t shownWidth = 0, shownHeight = 0, shownSide = 0;
    // The suitable source size has to come first, because the side of the transform is worked out
    // from it and not from the raw size.
    TIEFtImage::CalcSuitableSourceSize(Width, Height, shownWidth, shownHeight);
    TIEFtImage::CalcFFTImageSize(shownWidth, shownHeight, shownSide);
    return shownSide;
}

// With a transform side of 512 and a displayed side of 256 the scale is 2, so position 10 on the
// display is position 20 in the transform.
double IEFTDisplayScale(int32_t Width, int32_t Height, int32_t FFTN) {
    return double(FFTN) / double(IEFTDisplaySide(Width, Height));
}

int32_t IEFTScaleToTransform(int32_t Value, double Scale) {
    const double v = std::trunc(Value * Scale);
    // Converting a double outside the int32_t range is undefined in C++, so the value is clamped
    // before the cast.
    return static_cast<int32_t>(std::clamp<double>(v, INT32_MIN, INT32_MAX));
}

void TRovodErProc::FTClearZone(int32_t tx1, int32_t ty1, int32_t tx2, int32_t ty2, bool GrayScale) {
    IERunWholeFrame(*this, TIEPixelFormatSet{TIEPixelFormat::ie24RGB}, "FTClearZone", [&](TIEBitmap* b) {
        TIEFtImage ft;
        ft.OnProgress = OnProgress;
        ft.BuildFT(b, GrayScale ? TIEFtImageType::ieitGrayscale : TIEFtImageType::ieitRGB);
        // A picture too small for a transform keeps its pixels (transformed back it would be black).
        if (ft.Imagetype() == TIEFtImageType::ieitUnknown) return;
        // One scale, taken from the width of the transform, serves both axes.
        const double s = IEFTDisplayScale(b->GetWidth(), b->GetHeight(), ft.ComplexWidth());
        ft.ClearZone(IEFTScaleToTransform(tx1, s), IEFTScaleToTransform(ty1, s), IEFTScaleToTransform(tx2, s),
                     IEFTScaleToTransform(ty2, s), 0, 0);
        ft.BuildBitmap(b);
    });
}

} // namespace imaging
