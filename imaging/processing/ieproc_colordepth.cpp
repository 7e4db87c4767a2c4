// Colour-depth operations of the processing component: each checks the format, records the undo
// entry and works on the whole attached image (a selection does not apply).
#include <cstdio>
#include <string>

#include "imaging/container/iebitmap.h"
#include "imaging/processing/iecolordepth.h"
#include "imaging/processing/ieproc.h"
#include "imaging/processing/ieundo.h"

namespace imaging {

namespace {

const TIEPixelFormatSet k24Bit{TIEPixelFormat::ie24RGB};

// The format must hold exactly one %d; the longest caption, ConvertToBWThreshold with an
// 11-character number, takes 32 of the 64 characters.
std::string CaptionInt(const char* format, int32_t value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The undo entry has to precede work, which rewrites the attached bitmap in place. When the format
// check fails, nothing is saved, updated or notified.
template <typename Work>
void RunDepthOperation(TRovodErProc& proc, TIEPixelFormatSet formats, const std::string& caption, Work work) {
    if (!proc.CheckBitmapFormat(formats)) return;
    if (proc.GetAutoUndo()) proc.SaveUndoCaptioned(caption, TIEUndoSource::ieuImage);
    work(proc.GetAttachedIEBitmap());
    proc.Update();
    proc.NotifyFinishWork();
}

// Sender points at proc, so the record must not outlive it; callers build a new one for each
// operation.
TProgressRec ProgressOf(TRovodErProc& proc) {
    TProgressRec progress;
    progress.fOnProgress = proc.OnProgress;
    progress.Sender = &proc;
    return progress;
}

// Below 3 colours the result is black and white, and DitherMethod picks the routine; from 3 to
// 1024 the colours are reduced and DitherMethod plays no part. Above 1024, say 1025, the pixels
// stay as they are, though RunDepthOperation has already saved an undo entry.
void ToColours(TRovodErProc& proc, TIEBitmap* b, int32_t NumColors, TRGB* Palette, TIEDitherMethod DitherMethod) {
    TProgressRec progress = ProgressOf(proc);
    if (NumColors < 3) {
        if (DitherMethod == TIEDitherMethod::ieOrdered) {
            IEConvertToBWOrdered(b, progress);
        } else {
            IEConvertToBWThreshold(b, -1, progress);
        }
        if (Palette != nullptr) {
            Palette[0] = TRGB{0, 0, 0};
            // Written only from two colours up, so a caller asking for one colour may pass a
            // one-entry array.
            if (NumColors > 1) Palette[1] = TRGB{255, 255, 255};
        }
    } else if (NumColors <= 1024) {
        IEReduceColors(b, NumColors, Palette, progress);
    }
}

} // namespace

void TRovodErProc::ConvertTo(int32_t NumColors, TIEDitherMethod DitherMethod) {
    RunDepthOperation(*this, k24Bit, CaptionInt("ConvertTo %d", NumColors),
                      [&](TIEBitmap* b) { ToColours(*this, b, NumColors, nullptr, DitherMethod); });
}

void TRovodErProc::ConvertToPalette(int32_t NumColors, TRGB* Palette, TIEDitherMethod DitherMethod) {
    // Zero leaves before any undo entry is made, whereas ConvertTo with 0 goes on to black and
    // white.
    if (NumColors == 0) return;
    RunDepthOperation(*this, k24Bit, "ConvertToPalette",
                      [&](TIEBitmap* b) { ToColours(*this, b, NumColors, Palette, DitherMethod); });
}

void TRovodErProc::ConvertToBWOrdered() {
    RunDepthOperation(*this, k24Bit, "ConvertToBWOrdered", [&](TIEBitmap* b) {
        TProgressRec progress = ProgressOf(*this);
        IEConvertToBWOrdered(b, progress);
    });
}

void TRovodErProc::ConvertToBWThreshold(int32_t Threshold) {
    RunDepthOperation(*this, k24Bit, CaptionInt("ConvertToBWThreshold %d", Threshold), [&](TIEBitmap* b) {
        TProgressRec progress = ProgressOf(*this);
        IEConvertToBWThreshold(b, Threshold, progress);
    });
}

void TRovodErProc::ConvertTo24Bit() {
    TIEBitmap* attached = GetAttachedIEBitmap();
    // Tested ahead of the frame, so an image that is not ie1g, or none at all, ends the call
    // without a format check or a finish notification.
    if (attached == nullptr || attached->GetPixelFormat() != TIEPixelFormat::ie1g) return;
    RunDepthOperation(*this, TIEPixelFormatSet{TIEPixelFormat::ie1g}, "ConvertTo24Bit", [&](TIEBitmap* b) {
        TIEBitmap copy;
        // The expansion reads the 1-bit pixels from this copy while b receives the 24-bit ones.
        copy.Assign(b);
        TProgressRec progress = ProgressOf(*this);
        IEExpandBitmap1To24(&copy, b, progress);
        // The alpha channel is put back from the copy; an image that had none does not gain one
        // here.
        if (TIEBitmap* alpha = copy.AlphaChannelOpt()) b->GetAlphaChannel()->Assign(alpha);
    });
}

} // namespace imaging
