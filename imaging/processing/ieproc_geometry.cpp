// Rotate and crop, tiles, transparent margins, reflection and perspective drawing of the processing
// component. The canvas operations work on the whole attached image; the drawing ones run in the
// operation frame.
#include <cstdio>
#include <string>

#include "imaging/container/iebitmap.h"
#include "imaging/container/iehelpers.h"
#include "imaging/processing/iequaddraw.h"
#include "imaging/processing/ieproc.h"
#include "imaging/processing/ieprocframe.h"
#include "imaging/processing/iereflection.h"
#include "imaging/processing/ierotatecrop.h"
#include "imaging/processing/ietile.h"
#include "imaging/processing/ieundo.h"
#include "platform/rtl/arith.h"

namespace imaging {

// Turns, tiles and trims the attached image and draws pictures into it in perspective.
// RotateAndCrop and CropTransparentBorder are put together from other component methods such as
// Rotate, ImageResize and Crop, while MakeTile does its own check, undo and update. Reflection and
// the perspective methods draw inside IERunWholeFrame. Both ProjectDraw overloads work out a size,
// project it to four corners, draw through DrawProjected and return those corners.
void TRovodErProc::RotateAndCrop(double Angle, TIEAntialiasMode AntiAliasMode) {
    if (!CheckBitmapFormat({})) return;
    // A turn by nothing keeps the whole picture (the size search would cut a row and a column).
    if (Angle == 0) return;
    TIEBitmap* image = GetAttachedIEBitmap();
    // Read before Rotate, which can change the sides of the image, because the crop size is worked
    // out from the picture as it was before the turn.
    const int32_t width = image->GetWidth(), height = image->GetHeight();
    if (GetAutoUndo()) SaveUndoCaptioned("RotateAndCrop", TIEUndoSource::ieuImage);
    Rotate(Angle, AntiAliasMode, kUseBackground);
    const TSize size = IERotateCropSize(width, height, Angle);
    // Centre alignment cuts the margins evenly around the middle of the turned picture. If no
    // positive size is found, the picture stays turned but uncropped.
    if (size.cx > 0 && size.cy > 0) ImageResize(size.cx, size.cy, TIEHAlign::iehCenter, TIEVAlign::ievCenter, 255);
}

void TRovodErProc::RotateAndCrop(double Angle, bool AntiAlias, TIEAntialiasMode AntiAliasMode) {
    // With AntiAlias off the given mode is ignored and ierNone takes its place.
    RotateAndCrop(Angle, AntiAlias ? AntiAliasMode : TIEAntialiasMode::ierNone);
}

void TRovodErProc::MakeTile(int32_t columns, int32_t rows) {
    // Counts below 1 are refused here, before an undo entry is saved. MakeTile 1, 1 still passes
    // and takes the full path.
    if (!CheckBitmapFormat({}) || columns < 1 || rows < 1) return;
    if (GetAutoUndo()) {
        char caption[48];
        std::snprintf(caption, sizeof caption, "MakeTile %d, %d", columns, rows);
        SaveUndoCaptioned(caption, TIEUndoSource::ieuImage);
    }
    IEMakeTile(GetAttachedIEBitmap(), columns, rows);
    Update();
    NotifyFinishWork();
}

void TRovodErProc::CropTransparentBorder() {
    if (!CheckBitmapFormat({})) return;
    TRect box;
    if (!IEOpaqueBox(GetAttachedIEBitmap(), box)) return;  // nothing opaque to keep
    const bool autoUndo = GetAutoUndo();
    // Crop saves an undo entry of its own when automatic undo is on, so it is switched off around
    // the call. The saved setting is put back afterwards, which leaves it off for a caller who had
    // it off.
    SetAutoUndo(false);
    Crop(box);
    SetAutoUndo(autoUndo);
}

void TRovodErProc::Reflection(int32_t minAlpha, int32_t maxAlpha, int32_t percentage) {
    char caption[64];
    std::snprintf(caption, sizeof caption, "Reflection %d, %d, %d", minAlpha, maxAlpha, percentage);
    IERunWholeFrame(*this, {TIEPixelFormat::ie24RGB}, caption, [&](TIEBitmap* b) {
        IEReflection(b, minAlpha, maxAlpha, percentage, OnProgress, this);
    });
}

void TRovodErProc::PerspectiveDraw(TIEBitmap* Source, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                                   int32_t y2, int32_t x3, int32_t y3, int32_t alphaMin, int32_t alphaMax,
                                   bool mergeAlpha) {
    // The four corners are packed in the order of the parameters, so the caller's corner order
    // decides how Source is turned or mirrored in the quad.
    IERunWholeFrame(*this, {TIEPixelFormat::ie24RGB}, "PerspectiveDraw", [&](TIEBitmap* b) {
        IEPerspectiveDraw(b, Source, TIEQuadCoords{x0, y0, x1, y1, x2, y2, x3, y3}, alphaMin, alphaMax, mergeAlpha);
    });
}

namespace {

void DrawProjected(TRovodErProc& proc, TIEBitmap* Source, const TIEQuadCoords& quad, int32_t specularAlphaMin,
                   int32_t specularAlphaMax, bool mergeAlpha) {
    // Picture and reflection are drawn in a single frame, so they share one caption and count as
    // one operation.
    IERunWholeFrame(proc, {TIEPixelFormat::ie24RGB}, "ProjectDraw", [&](TIEBitmap* b) {
        IEPerspectiveDraw(b, Source, quad, -1, -1, mergeAlpha);
        // The reflection needs both limits at 0 or above, so a negative value for either one turns
        // it off. It uses the same source on a second quad derived from the first.
        if (specularAlphaMin >= 0 && specularAlphaMax >= 0)
            IEPerspectiveDraw(b, Source, IEReflectionQuad(quad), specularAlphaMin, specularAlphaMax, mergeAlpha);
    });
}

} // namespace

TIEQuadCoords TRovodErProc::ProjectDraw(TIEBitmap* Source, int32_t centerDestX, int32_t centerDestY,
                                        int32_t destWidth, int32_t destHeight, double depth, int32_t translateX,
                                        int32_t translateY, double rotateX, double rotateY, int32_t specularAlphaMin,
                                        int32_t specularAlphaMax, bool mergeAlpha) {
    // Leaves before Source is read for its size. The returned quad is value-initialised and
    // nothing is drawn.
    if (Source == nullptr) return {};
    int32_t w = 0, h = 0;
    // The projection uses the size returned in w and h, not destWidth and destHeight themselves.
    IEFitIntoBox(Source->GetWidth(), Source->GetHeight(), destWidth, destHeight, w, h);
    const TIEQuadCoords quad =
        IEProjectQuad(centerDestX, centerDestY, w, h, depth, translateX, translateY, rotateX, rotateY);
    DrawProjected(*this, Source, quad, specularAlphaMin, specularAlphaMax, mergeAlpha);
    // DrawProjected returns nothing, so the quad tells where the picture was aimed, not that it
    // was drawn.
    return quad;
}

TIEQuadCoords TRovodErProc::ProjectDraw(TIEBitmap* Source, int32_t centerDestX, int32_t centerDestY, double scale,
                                        double depth, int32_t translateX, int32_t translateY, double rotateX,
                                        double rotateY, int32_t specularAlphaMin, int32_t specularAlphaMax,
                                        bool mergeAlpha) {
    if (Source == nullptr) return {};
    // Both sides take the same scale and drop their fraction: 101 x 60 at 0.5 gives 50.5 and 30,
    // used as 50 x 30.
    const int32_t w = platform::Trunc32(Source->GetWidth() * scale), h = platform::Trunc32(Source->GetHeight() * scale);
    const TIEQuadCoords quad =
        IEProjectQuad(centerDestX, centerDestY, w, h, depth, translateX, translateY, rotateX, rotateY);
    DrawProjected(*this, Source, quad, specularAlphaMin, specularAlphaMax, mergeAlpha);
    return quad;
}

} // namespace imaging
