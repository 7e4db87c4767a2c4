// What TRovodErIO does with a picture an acquisition (scanner, camera) delivers; the acquisition
// itself belongs to the platform, which calls these.
#include "imaging/io/ieio.h"

#include "imaging/container/iebitmap.h"

namespace imaging {

void TRovodErIO::DoAcquireBitmapEvent(TIEBitmap* ABitmap, bool& Handled) {
    if (OnAcquireBitmap) OnAcquireBitmap(this, ABitmap, Handled);
}

void TRovodErIO::DoAcquireBitmap(TIEBitmap* ABitmap, TIOParamsVals*& IOParams) {
    if (!MakeConsistentBitmap({})) return;
    bool handled = false;
    DoAcquireBitmapEvent(ABitmap, handled);
    if (handled) return;
    IOParams = fParams.get();
    if (ABitmap != nullptr) fIEBitmap->Assign(ABitmap);
    if (fAutoAdjustDPI) AdjustDPI();
    Update();
}

void TRovodErIO::DoAcquireClose() {
    if (OnAcquireClose) OnAcquireClose(this);
}

} // namespace imaging
