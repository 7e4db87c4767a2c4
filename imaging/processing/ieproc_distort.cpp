// Distortion effects on the processing component: the lens and the radial wave.
#include "imaging/container/iebitmap.h"
#include "imaging/processing/ielens.h"
#include "imaging/processing/ieproc.h"
#include "imaging/processing/ieprocframe.h"
#include "imaging/processing/iewave.h"

namespace imaging {

// Applies two geometric effects to 24-bit images, each as one engine call inside IERunWholeFrame.
// Both pair OnProgress with the component in a TProgressRec, through which the engine can report.
void TRovodErProc::Lens(int32_t cx, int32_t cy, int32_t Width, int32_t Height, double Refraction) {
    IERunWholeFrame(*this, TIEPixelFormatSet{TIEPixelFormat::ie24RGB}, "Lens", [&](TIEBitmap* b) {
        TProgressRec progress{OnProgress, this};
        IELens(b, cx, cy, Width, Height, Refraction, progress);
    });
}

void TRovodErProc::Wave(int32_t amplitude, int32_t wavelength, int32_t phase, bool reflective) {
    IERunWholeFrame(*this, TIEPixelFormatSet{TIEPixelFormat::ie24RGB}, "Wave", [&](TIEBitmap* b) {
        // phase goes last here although Wave takes it third. Swapping it with reflective would
        // still compile, since int32_t and bool convert to each other.
        IEWaveEngine(b, amplitude, wavelength, TProgressRec{OnProgress, this}, reflective, phase);
    });
}

} // namespace imaging
