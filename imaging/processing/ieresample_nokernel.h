#pragma once
// Resampling without kernels: nearest pixel, 17-bit fixed-point linear interpolation, 1-bit
// projections that keep thin lines, and the area-coverage resampler (bilinear or bicubic) that the
// thumbnails use.
//
// Every routine takes an already allocated target whose size is the requested size, ignores any
// selection and reports progress, when OnProgress is set, on the calling thread. A few of them
// reproduce long-standing behaviour that stored thumbnails and callers rely on: the fast linear
// shrink averages one sample more than its share, the area resampler samples at the right edge of a
// target pixel when enlarging, and the projections never look at the last source rows and columns.
#include <cstdint>

#include "imaging/container/iebase.h"

namespace imaging {

class TIEBitmap;

// Nearest pixel, every pixel format: target pixel (x, y) copies source pixel
// (Trunc(x * SrcW / DstW), Trunc(y * SrcH / DstH)). A palette image keeps its palette; the bits of a
// 1-bit target row outside the copied pixels are kept. Nothing happens for an empty target or an
// empty source.
void IEResampleNoFilter(TIEBaseBitmap* Source, TIEBaseBitmap* Target, void* Sender, const TIEProgressEvent& OnProgress);

// 17-bit fixed-point linear interpolation when enlarging an axis, box mean when shrinking it. Source
// and Target share the format: ie24RGB, ie8g or ie16g respectively.
void IEResampleFastLinear24(TIEBitmap* Source, TIEBitmap* Target, void* Sender, const TIEProgressEvent& OnProgress);
void IEResampleFastLinearGray8(TIEBitmap* Source, TIEBitmap* Target, void* Sender, const TIEProgressEvent& OnProgress);
void IEResampleFastLinearGray16(TIEBitmap* Source, TIEBitmap* Target, void* Sender, const TIEProgressEvent& OnProgress);
// A 1-bit source into a 24-bit grey target.
void IEResampleFastLinearBW(TIEBitmap* Source, TIEBitmap* Target, void* Sender, const TIEProgressEvent& OnProgress);

// Projections to 1 bit (Target is reallocated as ie1g at its size when it has another format).
// WhiteOverBlack false keeps black lines, true keeps white ones.
void IEResampleProject1(TIEBitmap* Source, TIEBitmap* Target, bool WhiteOverBlack, void* Sender,
                        const TIEProgressEvent& OnProgress);
void IEResampleProject24(TIEBitmap* Source, TIEBitmap* Target, bool WhiteOverBlack, void* Sender,
                         const TIEProgressEvent& OnProgress);

// The inclusive rectangle x1..x2, y1..y2 of a 1-bit source, averaged into the whole 24-bit target.
void IEShrinkBWRect(TIEBaseBitmap* Source, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TIEBitmap* Target);

// Area coverage: interpolates along an enlarged axis, averages with exact fractional coverage along
// a shrunk one. ie24RGB or ie8g, Target of the same format; SourceAlpha (nullptr or the source's
// alpha channel) keeps bilinear enlargement from blending colours across an alpha edge. The
// target's alpha channel is not touched. Other formats are left alone.
void IEResampleBilinearBicubic(TIEBitmap* Source, TIEBitmap* Target, TIEBitmap* SourceAlpha, bool Bicubic,
                               const TIEProgressEvent& OnProgress, void* Sender);
// The same for ie48RGB and ie16g, without alpha.
void IEResampleBilinearBicubic16(TIEBitmap* Source, TIEBitmap* Target, bool Bicubic,
                                 const TIEProgressEvent& OnProgress, void* Sender);

// Cubic convolution (a = -1) of pm1, p0, p1, p2 at fraction t, limited to Min..Max.
double IECubicInterpolate(double pm1, double p0, double p1, double p2, double t, double Min, double Max);

} // namespace imaging
