#pragma once
// Edge magnitude by the Sobel operator on the grey levels of a picture.
#include "imaging/container/iebase.h"

namespace imaging {

class TIEBitmap;

// Bitmap (any format) becomes an ie8g picture of its size holding min(255, Trunc(sqrt(Gx^2 +
// Gy^2) / 4)) of its grey copy; the first and last rows and columns are 0. Progress Trunc(100 x y
// / height) after each inner row.
void IEEdgeDetectSobel(TIEBitmap* Bitmap, const TIEProgressEvent& OnProgress, void* Sender);

} // namespace imaging
