// Morphology and noise removal on the processing component.
#include <string>

#include "imaging/container/iebitmap.h"
#include "imaging/processing/iemorphology.h"
#include "imaging/processing/ienoisefill.h"
#include "imaging/processing/ieproc.h"
#include "imaging/processing/ieprocframe.h"

namespace imaging {

namespace {

// Runs rank filters, the removal of small specks and a noise filter on the attached image through
// the operation frame. The four rank filters share one helper and differ in the operation and in
// the caption, which is the name followed by the window size, such as "Maximum 3". They accept 1
// bit and 24 bit images and work within the frame's rectangle, while the two removal methods ask
// for 1 bit.
void RunRankFilter(TRovodErProc& proc, const char* name, int32_t WindowSize, TIEMorphOp op) {
    IERunProcFrame(proc, TIEPixelFormatSet{TIEPixelFormat::ie1g, TIEPixelFormat::ie24RGB},
                   std::string(name) + " " + std::to_string(WindowSize),
                   [&](TIEBitmap* b, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
                       IEMorphology(b, WindowSize, op, x1, y1, x2, y2, proc.OnProgress, &proc);
                   });
}

} // namespace

void TRovodErProc::Maximum(int32_t WindowSize) { RunRankFilter(*this, "Maximum", WindowSize, TIEMorphOp::Maximum); }
void TRovodErProc::Minimum(int32_t WindowSize) { RunRankFilter(*this, "Minimum", WindowSize, TIEMorphOp::Minimum); }
void TRovodErProc::Opening(int32_t WindowSize) { RunRankFilter(*this, "Opening", WindowSize, TIEMorphOp::Opening); }
void TRovodErProc::Closing(int32_t WindowSize) { RunRankFilter(*this, "Closing", WindowSize, TIEMorphOp::Closing); }

// A count of 0 returns before the frame opens, so neither a format conversion nor an undo entry
// results from a call that has nothing to remove.
void TRovodErProc::RemoveIsolatedPixels(int32_t NoiseColor, int32_t PixelsCount) {
    if (PixelsCount == 0) return;
    IERunProcFrame(*this, TIEPixelFormatSet{TIEPixelFormat::ie1g},
                   "RemoveIsolatedPixels " + std::to_string(NoiseColor) + ", " + std::to_string(PixelsCount),
                   [&](TIEBitmap* b, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
                       IERemoveIsolatedPixels(b, x1, y1, x2, y2, PixelsCount, NoiseColor);
                   });
}

void TRovodErProc::RemoveNoise(int32_t Iterations, bool InvertImage) {
    // The format check (which may convert the image) comes before the undo entry here.
    if (!CheckBitmapFormat(TIEPixelFormatSet{TIEPixelFormat::ie1g}) || Iterations == 0) return;
    // This frame covers the whole image, not the selection's rectangle, and the caption leaves out
    // the parameters.
    IERunWholeFrame(*this, TIEPixelFormatSet{TIEPixelFormat::ie1g}, "RemoveNoise",
                    [&](TIEBitmap* b) { IENoiseFillFilter(b, true, true, Iterations, 3, InvertImage); });
}

} // namespace imaging
