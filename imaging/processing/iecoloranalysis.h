#pragma once
// Colour analysis and colour-driven changes: the most frequent colour, transparency for a range of
// colours, red-eye reduction and histogram matching against a reference image.
#include <cstdint>

#include "imaging/container/iebase.h"

namespace imaging {

class TIEBitmap;

// The percentage of pixels holding the most frequent colour, which goes into Color: for ie1g black
// or white (white on a tie), for ie24RGB the colour with the highest count (among equal counts the
// first met in the count table's order). -1, Color untouched, without pixels or for other formats.
double IEDominantColor(TIEBitmap* Bitmap, TRGB& Color);

// Columns x1..x2-1 and rows y1..y2-1 of an ie24RGB or ie1g image: the alpha value Alpha (low byte)
// for every ie24RGB pixel whose channels each lie within MinColor..MaxColor, or, for ie1g, every
// black pixel when MinColor's red is 0 and every white one otherwise. The alpha channel is created
// when missing and its Full flag recomputed. Progress Trunc(100 / (rows - 0.5) x (row + 1)).
void IESetTransparentColors(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TRGB MinColor,
                            TRGB MaxColor, int32_t Alpha, const TIEProgressEvent& OnProgress, void* Sender);

// Reduces strong red in columns x1..x2-1 and rows y1..y2-1 of an ie24RGB image; greys and weak
// reds stay. Progress as IESetTransparentColors.
void IERemoveRedEyes(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                     const TIEProgressEvent& OnProgress, void* Sender);
// The red-eye change of one pixel.
TRGB IERemoveRedEyePixel(TRGB p);

// Maps each channel of an ie24RGB or ie48RGB Target (48-bit: by the high byte of each word) so that
// its histogram follows Reference's. Nothing unless Reference is ie24RGB and both have pixels.
void IEMatchHistogram(TIEBaseBitmap* Reference, TIEBitmap* Target);

} // namespace imaging
