#pragma once
// Resampling: the size rule, the entry points by pixel format and filter, and the engine that
// resamples with a separable kernel filter (rfTriangle .. rfLinear).
//
// The kernel engine makes integer contributor lists once per target column and row, runs the
// horizontal pass over bands of source rows on worker threads and the vertical pass on the calling
// thread. Its results do not depend on the number of workers. A worker that fails makes the whole
// call fail: the error is raised again on the calling thread once every worker has stopped.
//
// The filters without kernels are in ieresample_nokernel.h.
#include <cstdint>

#include "imaging/container/iebase.h"
#include "imaging/processing/resample.h"

namespace imaging {

class TIEBitmap;

// Turns a requested size into the final one for a SrcWidth x SrcHeight image: -1 on one side keeps
// the source's proportions from the other side, 0 keeps the source's side, a negative value its
// absolute value; a side below 1 becomes 1. Both sides negative are left alone. With
// MaintainAspectRatio (dropped when a side is below 1) the result is the largest size with the
// source's proportions inside the box, enlarging allowed.
void IECalcResampleSize(int32_t& Width, int32_t& Height, int32_t SrcWidth, int32_t SrcHeight,
                        bool MaintainAspectRatio);

// Resamples Source into Target, which is already allocated at the wanted size (its pixel format may
// change: a 1-bit source gives 24 bits, or 1 bit for the projections; other sources that the kernel
// filters cannot take as they are give 24 bits). An alpha channel is resampled too, after the
// picture; its rows are reported at the last value the picture's rows reported.
void IEResampleTo(TIEBitmap* Source, TIEBitmap* Target, TResampleFilter FilterType, const TIEProgressEvent& OnProgress,
                  void* Sender);

// Resamples Bitmap to NewWidth x NewHeight in place.
void IEResampleInPlace(TIEBitmap* Bitmap, TResampleFilter FilterType, int32_t NewWidth, int32_t NewHeight,
                       const TIEProgressEvent& OnProgress, void* Sender);

// Every filter but rfNone on a source that is not 1-bit; SourceAlpha (nullptr when there is none)
// is used by the area-coverage path only. rfBilinear and rfBicubic on formats that path does not
// take become the library's DefaultResampleFilter (the nearest pixel when that is not a filter the
// other paths serve).
void IEResampleFiltered(TIEBaseBitmap* Source, TIEBaseBitmap* Target, TIEBitmap* SourceAlpha,
                        TResampleFilter FilterType, const TIEProgressEvent& OnProgress, void* Sender);

// One channel of 8 or 16 bits (grey images and alpha channels), Source and Target in the same
// format. The projections fall back to fast linear here. Progress, when OnProgress is set, on the
// calling thread: a handler that raises ends the call at the next row it reports, the target's
// rows left as they are.
void IEResampleGray8(TIEBitmap* Source, TIEBitmap* Target, TResampleFilter FilterType,
                     const TIEProgressEvent& OnProgress = nullptr, void* Sender = nullptr);
void IEResampleGray16(TIEBitmap* Source, TIEBitmap* Target, TResampleFilter FilterType,
                      const TIEProgressEvent& OnProgress = nullptr, void* Sender = nullptr);

// A 1-bit source into a 24-bit grey target (1-bit for the projection filters); progress as
// IEResampleGray8 reports it.
void IEResampleBW(TIEBitmap* Source, TIEBitmap* Target, TResampleFilter FilterType,
                  const TIEProgressEvent& OnProgress = nullptr, void* Sender = nullptr);

// A 1 x 1 source: every target pixel takes its colour.
void IEResampleSinglePixel(TIEBaseBitmap* Source, TIEBaseBitmap* Target);

} // namespace imaging
