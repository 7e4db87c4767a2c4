// Automatic enhancement and automatic sharpening of the processing component.
#include <cstdio>
#include <string>

#include "imaging/container/iebitmap.h"
#include "imaging/processing/ieautoenhance.h"
#include "imaging/processing/ieblur.h"
#include "imaging/processing/ieshencastan.h"
#include "imaging/processing/ieproc.h"
#include "imaging/processing/ieprocframe.h"
#include "platform/rtl/numformat.h"

namespace imaging {

namespace {

// Every one of these works on all of the working image.
const TIEPixelFormatSet k24Bit{TIEPixelFormat::ie24RGB};

} // namespace

void TRovodErProc::AutoRovodErhance1(int32_t SubsampledSize, int32_t Slope, int32_t Cut, int32_t Neightbour) {
    // The longest caption is 18 characters of name and space, four numbers of up to 11 characters
    // and three separators of two, 68 in all, so 96 bytes hold it with its terminator.
    char caption[96];
    std::snprintf(caption, sizeof caption, "AutoRovodErhance1 %d, %d, %d, %d", SubsampledSize, Slope, Cut, Neightbour);
    IERunWholeFrame(*this, k24Bit, caption, [&](TIEBitmap* b) {
        IEAutoEnhanceACE(b, SubsampledSize, Slope, Cut, Neightbour, OnProgress, this);
    });
}

void TRovodErProc::AutoRovodErhance2(int32_t ScaleCount, int32_t ScaleCurve, double Variance, int32_t ScaleHigh,
                                     bool Luminance) {
    // The caption is the bare name here, so calls with different settings cannot be told apart by
    // it.
    IERunWholeFrame(*this, k24Bit, "AutoRovodErhance2", [&](TIEBitmap* b) {
        IEAutoEnhanceRetinex(b, ScaleCount, ScaleCurve, Variance, ScaleHigh, Luminance, OnProgress, this);
    });
}

// Gamma is shortened to two decimals for the caption only; the routine receives the full value.
void TRovodErProc::AutoRovodErhance3(double Gamma, int32_t Saturation) {
    IERunWholeFrame(*this, k24Bit,
                    "AutoRovodErhance3 " + platform::FormatFixed(Gamma, 2) + ", " + std::to_string(Saturation),
                    [&](TIEBitmap* b) { IEAutoEnhanceAdaptation(b, Gamma, Saturation, OnProgress, this); });
}

void TRovodErProc::AutoSharp(int32_t Intensity, double rate) {
    IERunWholeFrame(*this, k24Bit, "AutoSharp " + std::to_string(Intensity) + ", " + platform::FormatFixed(rate, 2),
                    [&](TIEBitmap* b) {
                        // The edge map: edges found on the picture, as grey, softened so that
                        // sharpening fades out around them.
                        TIEBitmap edges;
                        // The edges go to a separate bitmap, so b still holds its original pixels
                        // when it is sharpened at the end. The fixed arguments are a window of 7,
                        // smoothing 0.9, thin factor 0 and hysteresis on, with rate as the ratio.
                        IEShenCastan(b, &edges, 7, rate, 0.9, 0, true, TProgressRec{});
                        // Converting before the blur lets the softening work on one 8-bit channel,
                        // which can hold levels between edge and background.
                        edges.ConvertToPixelFormat(TIEPixelFormat::ie8g);
                        IEGaussianBlur(&edges, this, 4, nullptr);
                        // OnProgress is given to this step alone, so the passes that prepare the
                        // edge map do not report through it.
                        IEAutoSharpByEdges(b, &edges, Intensity, OnProgress, this);
                    });
}

} // namespace imaging
