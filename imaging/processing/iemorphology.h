#pragma once
// Rank filters (maximum, minimum, opening, closing) on ie24RGB and ie1g pictures, and the removal
// of isolated specks from 1-bit pictures.
#include <cstdint>

#include "imaging/container/iebase.h"

namespace imaging {

class TIEBitmap;

enum class TIEMorphOp : int32_t { Maximum = 0, Minimum = 1, Opening = 2, Closing = 3 };

// Over columns x1 .. min(x2, W) - 1 and rows y1 .. min(y2, H) - 1 (nothing outside is read or
// written). Each pixel takes the whole colour of the brightest (Maximum) or darkest (Minimum)
// pixel of the (2 WindowSize + 1)^2 window around it, neighbours clamped into the rectangle; the
// first extreme in row-by-row scan order wins ties. Grey level for ie24RGB, 0/255 for ie1g. Opening
// is a minimum then a maximum pass, Closing the other way round. Other formats: nothing.
void IEMorphology(TIEBitmap* Bitmap, int32_t WindowSize, TIEMorphOp Operation, int32_t x1, int32_t y1, int32_t x2,
                  int32_t y2, const TIEProgressEvent& OnProgress, void* Sender);

// ie1g only: every pixel of NoiseColor's value (non-zero: white) with at most PixelsCount - 1
// neighbours of that value in its 3 x 3 neighbourhood (the rectangle's outside counting as not
// noise) takes the other value. Nothing for PixelsCount below 1.
void IERemoveIsolatedPixels(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t PixelsCount,
                            int32_t NoiseColor);

} // namespace imaging
