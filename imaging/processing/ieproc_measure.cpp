// Comparison, density profiles, gamma and the dot grid on the processing component.
#include <cmath>
#include <string>

#include "imaging/container/iebitmap.h"
#include "imaging/processing/iecompare.h"
#include "imaging/processing/iedensity.h"
#include "imaging/processing/iedotgrid.h"
#include "imaging/processing/iegamma.h"
#include "imaging/processing/ieproc.h"
#include "imaging/processing/ieprocframe.h"

namespace imaging {

// Compares the attached image with a second one, measures its density profiles, and applies gamma
// or a dot grid. The comparisons and the profiles are analyses: they hand back numbers, record no
// undo here and announce the end of the work once they have run. Gamma and the grid change pixels,
// so they go through the operation frame with a caption. The arithmetic itself lies in the
// routines called; the methods here check the input and pass on the progress event.
bool TRovodErProc::ComputeImageEquality(TIEBitmap* SecondImage, double& psnr_min, double& psnr_max, double& mse_min,
                                        double& mse_max, double& rmse_min, double& rmse_max, double& pae_min,
                                        double& pae_max, double& mae_min, double& mae_max) {
    if (SecondImage == nullptr || !CheckBitmapFormat(TIEPixelFormatSet{})) return false;
    // Both images must be 24 bits and of equal size. If not, the ten outputs keep the caller's
    // values, so false can mean either different pixels or images that could not be compared.
    if (fIEBitmap->GetPixelFormat() != TIEPixelFormat::ie24RGB ||
        SecondImage->GetPixelFormat() != TIEPixelFormat::ie24RGB ||
        fIEBitmap->GetWidth() != SecondImage->GetWidth() || fIEBitmap->GetHeight() != SecondImage->GetHeight())
        return false;
    TIEImageEqualityStats s;
    const bool identical = IEImageEquality(fIEBitmap, SecondImage, s);
    psnr_min = s.psnr_min;
    psnr_max = s.psnr_max;
    mse_min = s.mse_min;
    mse_max = s.mse_max;
    rmse_min = s.rmse_min;
    rmse_max = s.rmse_max;
    pae_min = s.pae_min;
    pae_max = s.pae_max;
    mae_min = s.mae_min;
    mae_max = s.mae_max;
    NotifyFinishWork();
    return identical;
}

// A result of 0 is also what a null second image or a refused format gives. DiffBitmap is handed
// on as it is, without a check.
double TRovodErProc::CompareWith(TIEBitmap* SecondImage, TIEBitmap* DiffBitmap) {
    if (SecondImage == nullptr || !CheckBitmapFormat(TIEPixelFormatSet{})) return 0;
    const double result = IECompareImages(fIEBitmap, SecondImage, DiffBitmap);
    NotifyFinishWork();
    return result;
}

void TRovodErProc::CalcDensityHistogram(std::span<int32_t> VertHist, std::span<int32_t> HorizHist, int32_t norm_vert,
                                        int32_t norm_horiz) {
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    TIEBitmap* bitmap = nullptr;
    TIEMask* mask = nullptr;
    // A successful begin must be matched by EndImageAnalysis with the same bitmap, so a new early
    // return between the two would break the pair. The mask is not passed on: the profiles cover
    // the whole box.
    if (!BeginImageAnalysis(TIEPixelFormatSet{}, x1, y1, x2, y2, bitmap, mask)) return;
    IEDensityHistogram(bitmap, x1, y1, x2, y2, VertHist, HorizHist, norm_vert, norm_horiz,
                       TProgressRec{OnProgress, this});
    EndImageAnalysis(bitmap);
    NotifyFinishWork();
}

void TRovodErProc::GammaCorrect(double Gamma, TIEChannels Channel) {
    // Written as a negation so that a NaN is refused along with zero and negative values.
    if (!(Gamma > 0)) return;  // the table would divide by zero
    IERunWholeFrame(*this, TIEPixelFormatSet{TIEPixelFormat::ie24RGB, TIEPixelFormat::ie48RGB}, "GammaCorrect",
                    [&](TIEBitmap* b) {
                        const TProgressRec progress{OnProgress, this};
                        // The frame is asked for these two formats alone, which leaves the 24 bit
                        // routine for the else branch.
                        if (b->GetPixelFormat() == TIEPixelFormat::ie48RGB) IEGammaCorrect48(b, Gamma, Channel, progress);
                        else IEGammaCorrect24(b, Gamma, Channel, progress);
                    });
}

void TRovodErProc::PaintMark(int32_t Frequency, TRGB Color) {
    // The caption carries the parameters: a frequency of 5 in pure red reads "PaintMark 5, (255,
    // 0, 0)".
    const std::string caption = "PaintMark " + std::to_string(Frequency) + ", (" + std::to_string(Color.r) + ", " +
                                std::to_string(Color.g) + ", " + std::to_string(Color.b) + ")";
    IERunProcFrame(*this, TIEPixelFormatSet{TIEPixelFormat::ie24RGB}, caption,
                   [&](TIEBitmap* b, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
                       IEPaintDotGrid(b, x1, y1, x2, y2, Frequency, Color, TProgressRec{OnProgress, this});
                   });
}

} // namespace imaging
