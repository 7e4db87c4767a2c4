// Text orientation and fine skew detection of the processing component: analyses, the image is
// not changed.
#include "imaging/processing/ieproc.h"
#include "imaging/processing/ieskewfine.h"

namespace imaging {

int32_t TRovodErProc::CalcOrientation() {
    if (!CheckBitmapFormat({})) return 0;
    const int32_t orientation = IECalcOrientation(GetAttachedIEBitmap(), this, OnProgress);
    NotifyFinishWork();
    return orientation;
}

double TRovodErProc::SkewDetectionFine(double StartingAngle, double resolution, int32_t range, bool maxQuality) {
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    TIEBitmap* bitmap = nullptr;
    TIEMask* mask = nullptr;
    if (!BeginImageAnalysis({TIEPixelFormat::ie1g, TIEPixelFormat::ie24RGB}, x1, y1, x2, y2, bitmap, mask))
        return StartingAngle;
    const double angle = IESkewDetectionFine(bitmap, StartingAngle, resolution, range, maxQuality, this, OnProgress);
    EndImageAnalysis(bitmap);
    NotifyFinishWork();
    return angle;
}

} // namespace imaging
