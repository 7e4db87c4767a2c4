#pragma once
// The frame of a pixel-changing operation of the processing component, for the member files.
#include <string>

#include "imaging/processing/ieproc.h"

namespace imaging {

// Work(ProcBitmap, x1, y1, x2, y2) between BeginImageProcessing and EndImageProcessing, then the
// finish notification. False when the frame did not open (no image, format refused).
template <typename Work>
bool IERunProcFrame(TRovodErProc& proc, TIEPixelFormatSet formats, const std::string& caption, Work work) {
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    TIEBitmap* bitmap = nullptr;
    TIEMask* mask = nullptr;
    if (!proc.BeginImageProcessing(formats, x1, y1, x2, y2, caption, bitmap, mask)) return false;
    work(bitmap, x1, y1, x2, y2);
    proc.EndImageProcessing(bitmap, mask);
    proc.NotifyFinishWork();
    return true;
}

// The same for operations that work on all of the working image: Work(ProcBitmap).
template <typename Work>
bool IERunWholeFrame(TRovodErProc& proc, TIEPixelFormatSet formats, const std::string& caption, Work work) {
    return IERunProcFrame(proc, formats, caption, [&](TIEBitmap* b, int32_t, int32_t, int32_t, int32_t) { work(b); });
}

} // namespace imaging
