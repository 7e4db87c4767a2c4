#pragma once
// Black and white by Floyd-Steinberg error diffusion in serpentine order.
#include <cstdint>

#include "imaging/container/iebase.h"

namespace imaging {

class TIEBitmap;

// Writes the black-and-white version of the ie24RGB Source into Target, which becomes an ie1g image
// of Source's size. Grey levels use the library's grey weights; a pixel turns white when its grey
// level plus the error it received rounds (Floor(v + 0.5)) to 128 or more. Rows alternate direction,
// starting left to right. Progress Trunc(row x 100 / height) per row.
void IEFloydSteinbergToBW(TIEBitmap* Source, TIEBitmap* Target, const TIEProgressEvent& OnProgress, void* Sender);

} // namespace imaging
