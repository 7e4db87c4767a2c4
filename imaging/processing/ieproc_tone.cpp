// Tone operations of the processing component: each runs the operation frame around one of the
// whole-image routines of ietone.h.
#include <cstdio>
#include <string>

#include "imaging/container/iebitmap.h"
#include "imaging/processing/ieproc.h"
#include "imaging/processing/ieprocframe.h"
#include "imaging/processing/ietone.h"
#include "platform/rtl/numformat.h"

namespace imaging {

namespace {

// Changes brightness, contrast, saturation, tint and temperature of a 24 bit image. Each method
// builds a caption and passes a small function to the operation frame, which calls it with the
// working bitmap. Most go through a helper that drops the frame's rectangle, because their
// routines treat the whole working image; the temperature method needs the rectangle and calls the
// frame directly. Progress is reported through the component's own event.
const TIEPixelFormatSet k24Bit{TIEPixelFormat::ie24RGB};

// Every tone operation works on all of the working image, so the frame's rectangle is not needed.
template <typename Work>
void ToneFrame(TRovodErProc& proc, const std::string& caption, Work work) {
    IERunProcFrame(proc, k24Bit, caption, [&](TIEBitmap* b, int32_t, int32_t, int32_t, int32_t) { work(b); });
}

// Shared by the three AdjustTint overloads, so that their captions are alike whichever colours are
// kept.
std::string TintCaption(int32_t Amount) { return "AdjustTint " + std::to_string(Amount); }

} // namespace

void TRovodErProc::AdjustBrightnessContrastSaturation(int32_t Brightness, int32_t Contrast, int32_t Saturation) {
    // The longest caption fits: 35 characters of text and space, three numbers of up to 11
    // characters and two separators of 2 make 72, plus the closing zero.
    char caption[96];
    std::snprintf(caption, sizeof caption, "AdjustBrightnessContrastSaturation %d, %d, %d", Brightness, Contrast,
                  Saturation);
    ToneFrame(*this, caption, [&](TIEBitmap* b) {
        IEAdjustBrightnessContrastSaturation(b, Brightness, Contrast, Saturation, OnProgress, this);
    });
}

void TRovodErProc::Contrast2(double Amount) {
    ToneFrame(*this, "Contrast2 " + platform::FormatFixed(Amount, 2),
              [&](TIEBitmap* b) { IEContrast2(b, Amount, OnProgress, this); });
}

// The caption names the operation without its parameters, so two calls with different values can't
// be told apart by it.
void TRovodErProc::Contrast3(int32_t Change, int32_t Midpoint, bool DoRed, bool DoGreen, bool DoBlue) {
    ToneFrame(*this, "Contrast3",
              [&](TIEBitmap* b) { IEContrast3(b, Change, Midpoint, DoRed, DoGreen, DoBlue, OnProgress, this); });
}

void TRovodErProc::Intensity(int32_t LoLimit, int32_t HiLimit, int32_t Change, bool UseAverageRGB, bool DoRed,
                             bool DoGreen, bool DoBlue) {
    ToneFrame(*this, "Intensity", [&](TIEBitmap* b) {
        IEIntensity(b, LoLimit, HiLimit, Change, UseAverageRGB, DoRed, DoGreen, DoBlue, OnProgress, this);
    });
}

void TRovodErProc::AdjustSaturation(int32_t Amount) {
    ToneFrame(*this, "AdjustSaturation " + std::to_string(Amount),
              [&](TIEBitmap* b) { IEAdjustSaturationPass(b, Amount, 1.0, 0, OnProgress, this); });
}

// The empty exclusion stands for no protected colours; the other two overloads fill it in.
void TRovodErProc::AdjustTint(int32_t Amount) {
    ToneFrame(*this, TintCaption(Amount), [&](TIEBitmap* b) { IEAdjustTint(b, Amount, {}, OnProgress, this); });
}

void TRovodErProc::AdjustTint(int32_t Amount, TRGB FixedColorStart, TRGB FixedColorEnd) {
    // The two colours are handed on as given, with no check of their order here.
    const TIETintExclusion range{TIETintExclusion::Kind::Range, FixedColorStart, FixedColorEnd};
    ToneFrame(*this, TintCaption(Amount), [&](TIEBitmap* b) { IEAdjustTint(b, Amount, range, OnProgress, this); });
}

void TRovodErProc::AdjustTint(int32_t Amount, TIEPoint FixedColorPos) {
    ToneFrame(*this, TintCaption(Amount), [&](TIEBitmap* b) {
        // A position outside the image names no colour: nothing is kept.
        TIETintExclusion keep;
        // Tested inside the frame, where the working bitmap and its size are known. In an image
        // 100 pixels wide, X = 99 is the last column accepted. The colour is read before the tint
        // is applied, so it is the original one that is kept.
        if (FixedColorPos.X >= 0 && FixedColorPos.Y >= 0 && FixedColorPos.X < b->GetWidth() &&
            FixedColorPos.Y < b->GetHeight())
            keep = {TIETintExclusion::Kind::Exact, b->GetPixels_ie24RGB(FixedColorPos.X, FixedColorPos.Y), {}};
        IEAdjustTint(b, Amount, keep, OnProgress, this);
    });
}

// Both amounts appear in the caption with two decimals, while the routine receives them unrounded.
void TRovodErProc::AdjustLumSatHistogram(double Saturation, double Luminance) {
    ToneFrame(*this, "AdjustLumSatHistogram " + platform::FormatFixed(Saturation, 2) + ", " +
                         platform::FormatFixed(Luminance, 2),
              [&](TIEBitmap* b) { IEAdjustLumSatHistogram(b, Saturation, Luminance, OnProgress, this); });
}

// The rectangle is passed on here, so the change can be limited to the selection; moving this
// method to ToneFrame would lose that.
void TRovodErProc::AdjustTemperature(int32_t temperature) {
    IERunProcFrame(*this, k24Bit, "AdjustTemperature", [&](TIEBitmap* b, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        IEAdjustTemperature(b, x1, y1, x2, y2, temperature, OnProgress, this);
    });
}

} // namespace imaging
