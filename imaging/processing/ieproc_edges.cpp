// Edge detection and skew detection on the processing component.
#include "imaging/container/iebitmap.h"
#include "imaging/processing/ieproc.h"
#include "imaging/processing/ieshencastan.h"
#include "imaging/processing/ieskew.h"

namespace imaging {

// Marks edges in the attached image and measures how far a picture is skewed. Edge detection
// overwrites the image, while the skew measurement runs between BeginImageAnalysis and
// EndImageAnalysis and just returns an angle. Both finish with NotifyFinishWork.
void TRovodErProc::EdgeDetect_ShenCastan(double Ratio, double Smooth, int32_t WindowSize, int32_t ThinFactor,
                                         bool DoHysteresis) {
    if (!CheckBitmapFormat(TIEPixelFormatSet{TIEPixelFormat::ie24RGB})) return;
    // The image is both source and target of the call below, so the undo entry has to be saved
    // first.
    if (fAutoUndo) SaveUndoCaptioned("EdgeDetect", TIEUndoSource::ieuImage);
    // The whole image: a selection does not apply.
    IEShenCastan(fIEBitmap, fIEBitmap, WindowSize, Ratio, Smooth, ThinFactor, DoHysteresis,
                 TProgressRec{OnProgress, this});
    Update();
    NotifyFinishWork();
}

double TRovodErProc::SkewDetection(int32_t ResampleWidth, int32_t AngleRange, double Precision, bool EdgeDetect) {
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    TIEBitmap* bitmap = nullptr;
    TIEMask* mask = nullptr;
    // A refused analysis also returns 0, so a result of 0 does not prove that the picture was
    // measured as straight.
    if (!BeginImageAnalysis(TIEPixelFormatSet{TIEPixelFormat::ie1g, TIEPixelFormat::ie24RGB}, x1, y1, x2, y2, bitmap,
                            mask))
        return 0;
    const double angle = IESkewDetect(bitmap, ResampleWidth, AngleRange, this, OnProgress, EdgeDetect, Precision);
    EndImageAnalysis(bitmap);
    NotifyFinishWork();
    return angle;
}

} // namespace imaging
