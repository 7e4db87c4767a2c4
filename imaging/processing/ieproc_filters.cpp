// Neighbourhood filters of the processing component: median, Wallis, box sharpening and the
// unsharp mask, each the operation frame around its engine.
#include <string>

#include "imaging/container/iebitmap.h"
#include "imaging/processing/iemedian.h"
#include "imaging/processing/ieproc.h"
#include "imaging/processing/ieprocframe.h"
#include "imaging/processing/iesharpen.h"
#include "imaging/processing/iewallis.h"
#include "platform/rtl/numformat.h"

namespace imaging {

namespace {

// Every one of these works on all of the working image.
const TIEPixelFormatSet k24Bit{TIEPixelFormat::ie24RGB};

} // namespace

// The lambda holds the arguments by reference, so it is valid only until this method returns, and
// the frame has to call it before then. The same goes for the other filters here.
void TRovodErProc::MedianFilter(int32_t WindowX, int32_t WindowY, int32_t Brightness, int32_t Contrast,
                                int32_t Multiplier, int32_t Threshold, TIEMedFilType MedianOp) {
    IERunWholeFrame(*this, k24Bit, "MedianFilter", [&](TIEBitmap* b) {
        IEMedianFilter(b, WindowX, WindowY, Brightness, Contrast, Multiplier, Threshold, MedianOp, OnProgress, this);
    });
}

// Seven neighbouring arguments share the type int32_t, so a swapped pair would still compile. Keep
// their order in step with the call of IEWallisFilter.
void TRovodErProc::WallisFilter(int32_t WinWidth, int32_t WinHeight, int32_t Mean, int32_t StDev, int32_t InGain,
                                int32_t Edge, int32_t Limit, bool Thresholding) {
    IERunWholeFrame(*this, k24Bit, "WallisFilter", [&](TIEBitmap* b) {
        IEWallisFilter(b, WinWidth, WinHeight, Mean, StDev, InGain, Edge, Limit, Thresholding, OnProgress, this);
    });
}

void TRovodErProc::Sharpen(int32_t Intensity, int32_t Neighbourhood) {
    // Both settings go into the caption, so Intensity 10 and Neighbourhood 3 give "Sharpen 10, 3".
    IERunWholeFrame(*this, k24Bit, "Sharpen " + std::to_string(Intensity) + ", " + std::to_string(Neighbourhood),
                    [&](TIEBitmap* b) { IESharpen(b, Intensity, Neighbourhood, OnProgress, this); });
}

void TRovodErProc::UnsharpMask(double Radius, double Amount, double Threshold) {
    // The caption keeps two decimals of each setting, so nearby values can share one, but
    // IEUnsharpMask gets them unrounded. It is given neither OnProgress nor the component, unlike
    // the other three engines, so it has no callback to report through.
    IERunWholeFrame(*this, k24Bit,
                    "UnsharpMask " + platform::FormatFixed(Radius, 2) + ", " + platform::FormatFixed(Amount, 2) +
                        ", " + platform::FormatFixed(Threshold, 2),
                    [&](TIEBitmap* b) { IEUnsharpMask(b, Radius, Amount, Threshold); });
}

} // namespace imaging
