// Rotation, mirroring and canvas size of the processing component: always on the whole attached
// image with its alpha channel (a selection does not apply).
#include <string>

#include "imaging/container/iebitmap.h"
#include "imaging/processing/ieproc.h"
#include "imaging/processing/ieundo.h"
#include "platform/rtl/numformat.h"

namespace imaging {

// Turns, mirrors or resizes the canvas of the attached image. Each operation checks the format,
// saves a captioned undo entry if auto undo is on, changes the bitmap, and then refreshes before
// it announces the end of the work. The undo entry has to come before the change, as it must hold
// the old picture. Calls that would change nothing, such as an angle of 0 or an equal canvas size,
// return before that entry.
void TRovodErProc::Rotate(double Angle, TIEAntialiasMode AntiAliasMode, platform::TColor BackgroundColor) {
    if (Angle == 0 || !CheckBitmapFormat({})) return;
    if (GetAutoUndo()) SaveUndoCaptioned("Rotate " + platform::FormatFixed(Angle, 2), TIEUndoSource::ieuImage);
    // kUseBackground is a marker, not a colour to paint with, so it is replaced before the
    // rotation sees it.
    if (BackgroundColor == kUseBackground) BackgroundColor = GetBackground();
    GetAttachedIEBitmap()->RotateEx(Angle, AntiAliasMode, BackgroundColor, OnProgress, this);
    Update();
    NotifyFinishWork();
}

// With AntiAlias false the given mode is ignored and ierNone is used.
void TRovodErProc::Rotate(double Angle, bool AntiAlias, TIEAntialiasMode AntiAliasMode,
                          platform::TColor BackgroundColor) {
    Rotate(Angle, AntiAlias ? AntiAliasMode : TIEAntialiasMode::ierNone, BackgroundColor);
}

void TRovodErProc::Flip(TFlipDir dir) {
    if (!CheckBitmapFormat({})) return;
    if (GetAutoUndo())
        SaveUndoCaptioned(dir == TFlipDir::fdHorizontal ? "Flip H" : "Flip V", TIEUndoSource::ieuImage);
    GetAttachedIEBitmap()->Flip(dir);
    Update();
    NotifyFinishWork();
}

void TRovodErProc::ImageResize(int32_t newWidth, int32_t newHeight, TIEHAlign HorizAlign, TIEVAlign VertAlign,
                               int32_t FillAlpha) {
    if (!CheckBitmapFormat({})) return;
    TIEBitmap* image = GetAttachedIEBitmap();
    const int32_t width = image->GetWidth(), height = image->GetHeight();
    // A zero side is refused, and so is the present size; changing just one side goes ahead.
    if (newWidth == 0 || newHeight == 0 || (newWidth == width && newHeight == height)) return;
    if (GetAutoUndo())
        SaveUndoCaptioned("ImageResize " + std::to_string(newWidth) + "," + std::to_string(newHeight),
                          TIEUndoSource::ieuImage);
    const auto background = static_cast<double>(GetBackground());
    // A picture of a single pixel (or none) keeps nothing worth placing: it becomes background.
    if (width < 2 && height < 2) image->Fill(background);
    // The returned channel is not used: the call is made for its effect on the image, before
    // Resize receives FillAlpha. At 255 it is left out.
    if (FillAlpha < 255) image->GetAlphaChannel();
    image->Resize(newWidth, newHeight, background, FillAlpha, HorizAlign, VertAlign);
    Update();
    NotifyFinishWork();
}

} // namespace imaging
