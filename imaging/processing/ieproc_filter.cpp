// Convolution, the 3 x 3 filter and its presets, and the mean colour and deviation of the
// selection, through the processing component's frames.
#include "imaging/container/iebitmap.h"
#include "imaging/processing/ieconvolve.h"
#include "imaging/processing/ieproc.h"
#include "imaging/processing/ieprocframe.h"

namespace imaging {

// Applies convolution kernels and 3 x 3 filters to 24-bit images and reads colour statistics from
// them. The filters work on the rectangle that IERunProcFrame supplies, and a preset number is
// first turned into a TGraphFilter and then takes the same path as a custom one. The statistics go
// through Analyse, which brackets a reading function with BeginImageAnalysis and EndImageAnalysis.
void TRovodErProc::Convolve(std::span<const double> Kernel, int32_t KernelWidth, int32_t KernelHeight, double Factor) {
    // Leaves before the frame is entered, so a zero Factor changes no pixel.
    if (Factor == 0) return;
    IERunProcFrame(*this, {TIEPixelFormat::ie24RGB}, "Convolve",
                   [&](TIEBitmap* b, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
                       IEConvolve(b, x1, y1, x2, y2, Kernel, KernelWidth, KernelHeight, Factor, OnProgress, this);
                   });
}

void TRovodErProc::ApplyFilter(const TGraphFilter& filter) {
    // filter refers to the caller's object, and progress callbacks can run while it is applied.
    // The copy keeps the values fixed even if a callback changes the original.
    const TGraphFilter copy = filter;
    IERunProcFrame(*this, {TIEPixelFormat::ie24RGB}, "ApplyFilter",
                   [&](TIEBitmap* b, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
                       IEApplyGraphFilter(b, x1, y1, x2, y2, copy, OnProgress, this);
                   });
}

void TRovodErProc::ApplyFilterPreset(int32_t filter) { ApplyFilter(IEFilterPreset(filter)); }

namespace {

// The type of none is whatever read returns. The call inside decltype is never executed, so its
// null pointers are harmless.
template <typename Read>
auto Analyse(TRovodErProc& proc, Read read, decltype(read(nullptr, 0, 0, 0, 0, nullptr)) none) {
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    TIEBitmap* bitmap = nullptr;
    TIEMask* mask = nullptr;
    if (!proc.BeginImageAnalysis({TIEPixelFormat::ie24RGB}, x1, y1, x2, y2, bitmap, mask)) return none;
    const auto result = read(bitmap, x1, y1, x2, y2, mask);
    proc.EndImageAnalysis(bitmap);
    return result;
}

} // namespace

TRGB TRovodErProc::CalcAverageRGB() { return Analyse(*this, IECalcAverageRGB, TRGB{}); }

double TRovodErProc::CalcStdDev() { return Analyse(*this, IECalcStdDev, 0.0); }

} // namespace imaging
