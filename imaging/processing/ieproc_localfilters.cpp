// Field removal, edge and motion filters, local thresholds, noise and histogram comparison of the
// processing component. Deinterlace, the edge detector and the local threshold work on all of the
// attached image; motion blur and noise on the selection through the operation frame.
#include <string>

#include "imaging/container/iebitmap.h"
#include "imaging/processing/iebeep.h"
#include "imaging/processing/iedeinterlace.h"
#include "imaging/processing/iehistcompare.h"
#include "imaging/processing/ielocalthreshold.h"
#include "imaging/processing/iemotionblur.h"
#include "imaging/processing/ienoise.h"
#include "imaging/processing/ieproc.h"
#include "imaging/processing/ieprocattached.h"
#include "imaging/processing/ieprocframe.h"
#include "imaging/processing/iesobel.h"
#include "imaging/processing/ieundo.h"
#include "platform/rtl/numformat.h"

namespace imaging {

namespace {

const TIEPixelFormatSet k24Bit{TIEPixelFormat::ie24RGB};
const TIEPixelFormatSet kGreyOr24Bit{TIEPixelFormat::ie8g, TIEPixelFormat::ie24RGB};

} // namespace

void TRovodErProc::Deinterlace(TIEDeinterlaceMode mode) {
    if (!CheckBitmapFormat(k24Bit)) return;
    if (mode == TIEDeinterlaceMode::iedIntelliMerge) {
        // Only a picture that looks interlaced is changed (with the discard's own undo entry).
        if (IEInterlaceDifference(GetAttachedIEBitmap()) > IEInterlacedDifference) {
            Deinterlace(TIEDeinterlaceMode::iedDiscard);
        } else {
            IEBeep();
            NotifyFinishWork();  // the caller learns that the operation is over all the same
        }
        return;
    }
    if (GetAutoUndo()) SaveUndoCaptioned("Deinterlace", TIEUndoSource::ieuImage);
    IEDeinterlaceDiscard(GetAttachedIEBitmap());
    NotifyFinishWork();
    Update();
}

void TRovodErProc::EdgeDetect_Sobel() {
    IERunOnAttachedImage(*this, TIEPixelFormatSet{}, "EdgeDetect_Sobel",
                         [&](TIEBitmap* b) { IEEdgeDetectSobel(b, OnProgress, this); });
}

void TRovodErProc::MotionBlur(double angle, int32_t radius, int32_t sigma) {
    IERunWholeFrame(*this, kGreyOr24Bit,
                    "MotionBlur " + platform::FormatFixed(angle, 2) + ", " + std::to_string(radius) + ", " +
                        std::to_string(sigma),
                    [&](TIEBitmap* b) { IEMotionBlur(b, angle, radius, sigma, OnProgress, this); });
}

void TRovodErProc::ConvertToBWLocalThreshold(int32_t WinSize, TIEThreshMode Mode, int32_t Offset) {
    if (WinSize < 2) return;  // no window: nothing to threshold by
    IERunOnAttachedImage(*this, k24Bit, "ConvertToBWLocalThreshold", [&](TIEBitmap* b) {
        IEConvertToBWLocalThreshold(b, WinSize, Mode, Offset, OnProgress, this);
    });
}

void TRovodErProc::Random(double mean, double stdDev) {
    IERunProcFrame(*this, kGreyOr24Bit, "Random " + platform::FormatFixed(mean, 2) + ", " + platform::FormatFixed(stdDev, 2),
                   [&](TIEBitmap* b, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
                       IEGaussianNoise(b, x1, y1, x2, y2, mean, stdDev, IERuntimeUniformSource());
                   });
}

double TRovodErProc::CompareHistogramWith(TIEBitmap* SecondImage, TIECmpMode Mode, bool GrayScale) {
    if (SecondImage == nullptr || !CheckBitmapFormat(k24Bit)) return 0;
    TIEBitmap* image = GetAttachedIEBitmap();
    // Both over the attached image's width and the second image's height, each within itself.
    const int32_t right = image->GetWidth(), bottom = SecondImage->GetHeight();
    TIEHistogram first, second;
    IECalcHistogram(image, 0, 0, right, bottom, nullptr, first);
    IECalcHistogram(SecondImage, 0, 0, right, bottom, nullptr, second);
    const double result = IECompareHistograms(first, second, Mode, GrayScale);
    NotifyFinishWork();
    return result;
}

} // namespace imaging
