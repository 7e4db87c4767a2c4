// Colour analysis, transparency by colour, red-eye removal, black and white by error diffusion and
// white balance of the processing component.
#include <string>

#include "imaging/container/iebitmap.h"
#include "imaging/processing/iebwdiffusion.h"
#include "imaging/processing/iecoloranalysis.h"
#include "imaging/processing/ieproc.h"
#include "imaging/processing/ieprocframe.h"
#include "imaging/processing/iewhitebalance.h"
#include "platform/rtl/numformat.h"

namespace imaging {

namespace {

// Puts the colour routines behind the component's format check, undo step and finish notification.
// The white balance methods all go through BalanceFrame, which takes a callable that works out
// three channel factors and applies them to the same working bitmap. Transparency and red-eye
// removal receive a rectangle from IERunProcFrame, while white balance and gain work on the whole
// bitmap from IERunWholeFrame. ConvertToBW_FloydSteinberg builds its result in a second bitmap and
// does its own check, undo and update.
const TIEPixelFormatSet k24Bit{TIEPixelFormat::ie24RGB};

// White balance: the factors from the working image, then the factor pass over it.
template <typename Factors>
void BalanceFrame(TRovodErProc& proc, const std::string& caption, Factors factors) {
    // factors(b) is an argument of the call, so it has finished before IEApplyChannelFactors
    // starts, and the factors come from pixels that have not been scaled yet.
    IERunWholeFrame(proc, k24Bit, caption,
                    [&](TIEBitmap* b) { IEApplyChannelFactors(b, factors(b), proc.OnProgress, &proc); });
}

} // namespace

double TRovodErProc::GetDominantColor(TRGB& Color) {
    if (!CheckBitmapFormat({})) return -1;
    const double result = IEDominantColor(GetAttachedIEBitmap(), Color);
    // A negative result goes back to the caller without a finish notification, just like the
    // refused format above, so callers test for a value below 0.
    if (result >= 0) NotifyFinishWork();
    return result;
}

void TRovodErProc::SetTransparentColors(TRGB MinColor, TRGB MaxColor, int32_t Alpha) {
    IERunProcFrame(*this, {TIEPixelFormat::ie1g, TIEPixelFormat::ie24RGB}, "SetTransparentColors",
                   [&](TIEBitmap* b, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
                       IESetTransparentColors(b, x1, y1, x2, y2, MinColor, MaxColor, Alpha, OnProgress, this);
                   });
}

void TRovodErProc::RemoveRedEyes() {
    IERunProcFrame(*this, k24Bit, "RemoveRedEyes", [&](TIEBitmap* b, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        IERemoveRedEyes(b, x1, y1, x2, y2, OnProgress, this);
    });
}

void TRovodErProc::ConvertToBW_FloydSteinberg() {
    if (!CheckBitmapFormat(k24Bit)) return;
    if (GetAutoUndo()) SaveUndoCaptioned("ConvertToBW_FloydSteinberg", TIEUndoSource::ieuImage);
    TIEBitmap* image = GetAttachedIEBitmap();
    TIEBitmap result;
    result.SetLocation(TIELocation::ieMemory);
    IEFloydSteinbergToBW(image, &result, OnProgress, this);
    // Until here the diffusion has only written to result, so it could read the source pixels
    // unchanged. The undo entry has to be saved before this call replaces them.
    image->Assign(&result);
    Update();
    NotifyFinishWork();
}

void TRovodErProc::WhiteBalance_coef(double Red, double Green, double Blue) {
    // The caption lists red first, but TIEChannelFactors is filled blue first: a call with 1.2,
    // 1.0, 0.9 passes {0.9, 1.0, 1.2}. The caption is cut to two decimals, while the factors go on
    // unrounded.
    BalanceFrame(*this,
                 "WhiteBalance_coef " + platform::FormatFixed(Red, 2) + ", " + platform::FormatFixed(Green, 2) + ", " +
                     platform::FormatFixed(Blue, 2),
                 [&](TIEBitmap*) { return TIEChannelFactors{Blue, Green, Red}; });
}

void TRovodErProc::WhiteBalance_GrayWorld() {
    BalanceFrame(*this, "WhiteBalance_GrayWorld", [](TIEBitmap* b) { return IEGrayWorldFactors(b); });
}

void TRovodErProc::WhiteBalance_WhiteAt(int32_t WhiteX, int32_t WhiteY) {
    BalanceFrame(*this, "WhiteBalance_WhiteAt " + std::to_string(WhiteX) + ", " + std::to_string(WhiteY),
                 [&](TIEBitmap* b) { return IEWhiteAtFactors(b, WhiteX, WhiteY); });
}

void TRovodErProc::WhiteBalance_AutoWhite() {
    BalanceFrame(*this, "WhiteBalance_AutoWhite", [](TIEBitmap* b) { return IEAutoWhiteFactors(b); });
}

void TRovodErProc::AdjustGainOffset() {
    IERunWholeFrame(*this, {TIEPixelFormat::ie24RGB, TIEPixelFormat::ie48RGB}, "AdjustGainOffset",
                    [&](TIEBitmap* b) { IEAdjustGainOffset(b, OnProgress, this); });
}

} // namespace imaging
