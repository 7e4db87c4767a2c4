// The processing component's resampling operations.
#include <string>

#include "imaging/container/iebitmap.h"
#include "imaging/processing/ieproc.h"
#include "imaging/processing/ieresample.h"

namespace imaging {

// Scales the attached image into another bitmap or in place. The in-place method saves the undo
// entry, lets the other one fill a temporary bitmap and then assigns that back. The target takes
// the source's pixel format, and a failed allocation throws.
void TRovodErProc::ResampleTo(TIEBitmap* Target, int32_t TargetWidth, int32_t TargetHeight,
                              TResampleFilter FilterType, bool bMaintainAspectRatio) {
    if (Target == nullptr || !CheckBitmapFormat({})) return;
    const int32_t w = fIEBitmap->GetWidth(), h = fIEBitmap->GetHeight();
    if (w == 0 || h == 0) return;
    // Adjusts the two target sizes in place, so it has to run before Allocate uses them.
    IECalcResampleSize(TargetWidth, TargetHeight, w, h, bMaintainAspectRatio);
    if (!Target->Allocate(TargetWidth, TargetHeight, fIEBitmap->GetPixelFormat()))
        throw EIEException("Not enough memory to resample the image");
    IEResampleTo(fIEBitmap, Target, FilterType, OnProgress, this);
    NotifyFinishWork();
}

void TRovodErProc::Resample(int32_t NewWidth, int32_t NewHeight, TResampleFilter FilterType,
                            bool bMaintainAspectRatio) {
    if (!CheckBitmapFormat({}) || fIEBitmap->IsEmpty()) return;
    // An unchanged size returns before the undo entry is saved.
    if (fIEBitmap->GetWidth() == NewWidth && fIEBitmap->GetHeight() == NewHeight) return;
    if (fAutoUndo)
        SaveUndoCaptioned("Resample " + std::to_string(NewWidth) + ", " + std::to_string(NewHeight),
                          TIEUndoSource::ieuImage);
    {
        // The source is read while the target is written, so the result needs a bitmap of its own;
        // the block frees it before the refresh.
        TIEBitmap resampled;
        ResampleTo(&resampled, NewWidth, NewHeight, FilterType, bMaintainAspectRatio);
        fIEBitmap->Assign(&resampled);
    }
    Update();
    NotifyFinishWork();
}

} // namespace imaging
