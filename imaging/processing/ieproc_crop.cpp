// Crop and automatic crop of the processing component: always on the whole attached image.
#include <cstdio>
#include <memory>
#include <string>

#include "imaging/container/iebitmap.h"
#include "imaging/processing/iecrop.h"
#include "imaging/processing/iepixmath.h"
#include "imaging/processing/ieproc.h"
#include "imaging/processing/ieundo.h"

namespace imaging {

namespace {

// What AutoCrop and AutoCrop2 return when they did not look at an image.
constexpr TRect kNoBox{0, 0, -1, -1};

bool HasPixels(TIEBitmap* b) { return b->GetWidth() > 0 && b->GetHeight() > 0; }

} // namespace

void TRovodErProc::Crop(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if (!CheckBitmapFormat({})) return;
    TIEBitmap* image = GetAttachedIEBitmap();
    if (x1 == 0 && y1 == 0 && x2 == image->GetWidth() - 1 && y2 == image->GetHeight() - 1) return;
    // The copy comes first so that a rectangle that cannot be cropped leaves no undo entry behind.
    std::unique_ptr<TIEBitmap> cropped = IECreateCropCopy(image, x1, y1, x2, y2);
    if (!cropped) return;
    if (GetAutoUndo()) {
        char caption[80];
        std::snprintf(caption, sizeof caption, "Crop %d, %d, %d, %d", x1, y1, x2, y2);
        SaveUndoCaptioned(caption, TIEUndoSource::ieuImage);
    }
    IEAssignCrop(image, cropped.get());
    cropped.reset();
    Update();
    NotifyFinishWork();
}

void TRovodErProc::Crop(const TRect& Rect) { Crop(Rect.Left, Rect.Top, Rect.Right, Rect.Bottom); }

TRect TRovodErProc::AutoCrop(int32_t Tolerance, TRGB Background, bool DoCrop) {
    if (!CheckBitmapFormat({}) || !HasPixels(GetAttachedIEBitmap())) return kNoBox;
    bool anyDiffers = false;
    const TRect box = IEAutoCropBox(GetAttachedIEBitmap(), Tolerance, Background, anyDiffers);
    // An image that is all background has no content to crop to: its box (the first column) is
    // not a picture of it.
    if (DoCrop && anyDiffers) Crop(box);
    return box;
}

TRect TRovodErProc::AutoCrop(int32_t Tolerance, platform::TColor Background, bool DoCrop) {
    return AutoCrop(Tolerance, IETColorToRGB(Background), DoCrop);
}

TRect TRovodErProc::AutoCrop2(double BorderRate, bool DoCrop) {
    if (!CheckBitmapFormat({}) || !HasPixels(GetAttachedIEBitmap()) || !(BorderRate > 0)) return kNoBox;
    const TRect box = IEAutoCrop2Box(GetAttachedIEBitmap(), BorderRate);
    if (DoCrop) Crop(box);
    return box;
}

} // namespace imaging
