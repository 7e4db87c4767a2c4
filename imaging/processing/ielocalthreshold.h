#pragma once
// Black and white by a threshold taken from each pixel's own neighbourhood, for pages and pictures
// whose lighting changes across the frame.
#include <cstdint>

#include "imaging/container/iebase.h"

namespace imaging {

class TIEBitmap;

// ietMean: the integer mean of the window's grey levels; ietMedian: the level at index count div 2
// of the sorted window; ietMeanMinMax: (smallest + largest) shr 1.
enum class TIEThreshMode : uint8_t { ietMean, ietMedian, ietMeanMinMax };

// An ie24RGB Bitmap becomes ie1g: a pixel is black when its grey level is below its window's
// threshold less Offset. The window of h = WinSize div 2 covers rows y - h + 1 .. y + h and the
// same columns around x, clipped to the picture. WinSize below 2 has no window: the bitmap is left
// as it is and the result is false. Progress Trunc(100 x y / height), when it changes.
bool IEConvertToBWLocalThreshold(TIEBitmap* Bitmap, int32_t WinSize, TIEThreshMode Mode, int32_t Offset,
                                 const TIEProgressEvent& OnProgress, void* Sender);

} // namespace imaging
