// Blur, shadows and the pen marker of the processing component.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "imaging/container/iebitmap.h"
#include "imaging/processing/ieblur.h"
#include "imaging/processing/iepixmath.h"
#include "imaging/processing/ieproc.h"
#include "imaging/processing/ieshadow.h"
#include "platform/rtl/arith.h"
#include "platform/rtl/numformat.h"

namespace imaging {

// The frame hands back the bitmap to work on and a mask; when BeginImageProcessing returns false
// there is nothing to close, so EndImageProcessing and NotifyFinishWork are skipped. After a true
// return, EndImageProcessing must get the same proc and mask.
void TRovodErProc::Blur(double radius) {
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    TIEBitmap* proc = nullptr;
    TIEMask* mask = nullptr;
    if (!BeginImageProcessing({TIEPixelFormat::ie8g, TIEPixelFormat::ie24RGB}, x1, y1, x2, y2,
                              "Blur " + platform::FormatFixed(radius, 2), proc, mask))
        return;
    // The blur takes the whole of proc, without the rectangle; the mask matters only to
    // EndImageProcessing.
    IEGaussianBlur(proc, this, radius, OnProgress);
    EndImageProcessing(proc, mask);
    NotifyFinishWork();
}

void TRovodErProc::AddSoftShadow(double radius, int32_t OffSetX, int32_t OffSetY, bool AdaptSize,
                                 platform::TColor ShadowColor, int32_t Intensity) {
    if (!CheckBitmapFormat({})) return;
    // The undo entry comes before the drawing because the shadow goes straight into the attached
    // bitmap, with no work copy.
    if (GetAutoUndo()) SaveUndoCaptioned("AddSoftShadow", TIEUndoSource::ieuImage);
    IEAddSoftShadow(GetAttachedIEBitmap(), OffSetX, OffSetY, radius, Intensity, AdaptSize, IETColorToRGB(ShadowColor),
                    OnProgress, this);
    Update();
    NotifyFinishWork();
}

void TRovodErProc::AddInnerShadow(double radius, int32_t OffSetX, int32_t OffSetY, platform::TColor ShadowColor) {
    if (!CheckBitmapFormat({})) return;
    if (GetAutoUndo()) SaveUndoCaptioned("AddInnerShadow", TIEUndoSource::ieuImage);
    IEAddInnerShadow(GetAttachedIEBitmap(), OffSetX, OffSetY, radius, IETColorToRGB(ShadowColor), OnProgress, this);
    Update();
    NotifyFinishWork();
}

// Paints concentric rings around (x, y), recolouring only pixels close enough to BackgroundColor,
// so darker strokes on a light page stay visible. It records no undo entry; a caller that wants
// one must save it first.
void TRovodErProc::PaintPenMarker(int32_t x, int32_t y, int32_t Width, platform::TColor Color,
                                  platform::TColor BackgroundColor, int32_t Tolerance) {
    if (!CheckBitmapFormat({TIEPixelFormat::ie24RGB})) return;
    TIEBitmap* bitmap = GetAttachedIEBitmap();
    const int32_t width = bitmap->GetWidth(), height = bitmap->GetHeight();
    // The centre is painted without clamping, so it has to lie inside the image. A centre outside
    // paints nothing, even if the disc would reach in.
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    const TRGB color = IETColorToRGB(Color), bg = IETColorToRGB(BackgroundColor);
    TIEBitmap* alpha = bitmap->AlphaChannelOpt();
    const auto paint = [&](int32_t px, int32_t py) {
        TRGB* p = bitmap->GetPPixels_ie24RGB(px, py);
        // The largest channel difference decides: with a background of 255, 255, 255, a pixel of
        // 250, 240, 255 gives 15, which is painted at Tolerance 15 but not at 14.
        const int32_t d = std::max({std::abs(p->r - bg.r), std::abs(p->g - bg.g), std::abs(p->b - bg.b)});
        if (d > Tolerance) return;
        *p = color;
        if (alpha != nullptr) alpha->SetPixels_ie8(px, py, 255);
    };
    paint(x, y);
    // Integer division: Width 5 gives radius 2, and Width 1 gives 0, which leaves just the centre
    // pixel.
    const int32_t radius = Width / 2;
    constexpr double twoPi = 2 * std::numbers::pi;
    for (int32_t k = 1; k <= radius; ++k) {
        // Twice the rounded circumference, so that steps are about half a pixel apart and leave no
        // holes in a ring: k = 3 gives 18.85, rounded to 19, hence 38 steps.
        const int64_t n = 2 * platform::RoundHalfEven(twoPi * k);
        for (int64_t i = 0; i < n; ++i) {
            const double angle = static_cast<double>(i) * twoPi / static_cast<double>(n);
            // Ring points beyond an edge move to the border pixel, which keeps paint inside the
            // bitmap.
            const int32_t px = IEClampInt(platform::RoundHalfEven32(std::cos(angle) * k + x), 0, width - 1);
            const int32_t py = IEClampInt(platform::RoundHalfEven32(std::sin(angle) * k + y), 0, height - 1);
            paint(px, py);
        }
    }
    if (TIEView* view = GetAttachedRovodEr()) view->UpdateAround(x, y, radius + 1);
}

} // namespace imaging
