#pragma once
// The frame of operations that always work on all of the attached image (a selection plays no
// part), for the member files: format check, undo entry, the work, refresh, finish notification.
#include <string>

#include "imaging/processing/ieproc.h"
#include "imaging/processing/ieundo.h"

namespace imaging {

// Work(Image) on the attached image when it has one in (or converted to) an allowed format; an
// empty set allows every format. False when nothing ran.
template <typename Work>
bool IERunOnAttachedImage(TRovodErProc& proc, TIEPixelFormatSet formats, const std::string& caption, Work work) {
    if (!proc.CheckBitmapFormat(formats)) return false;
    if (proc.GetAutoUndo()) proc.SaveUndoCaptioned(caption, TIEUndoSource::ieuImage);
    work(proc.GetAttachedIEBitmap());
    proc.Update();
    proc.NotifyFinishWork();
    return true;
}

} // namespace imaging
