// The Fourier transform on the processing component: transforms of the attached image and the
// spectrum or the picture transformed back written into it.
#include <memory>

#include "imaging/container/iebitmap.h"
#include "imaging/processing/iefft.h"
#include "imaging/processing/ieproc.h"
#include "imaging/processing/ieresample_nokernel.h"

namespace imaging {

std::unique_ptr<TIEFtImage> TRovodErProc::FTCreateImage(TIEFtImageType ImageType, int32_t NewWidth,
                                                        int32_t NewHeight) {
    if (!CheckBitmapFormat(TIEPixelFormatSet{TIEPixelFormat::ie24RGB})) return nullptr;
    TIEBitmap* source = fIEBitmap;
    std::unique_ptr<TIEBitmap> copy;
    if (NewWidth >= 0 || NewHeight >= 0) {
        const int32_t w = source->GetWidth(), h = source->GetHeight();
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
    copy.reset();
    NotifyFinishWork();
    return ft;
}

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

} // namespace imaging
