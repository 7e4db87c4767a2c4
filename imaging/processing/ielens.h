#pragma once
// The lens refraction engine: a glass lens shaped as the upper half of an ellipsoid lies on the
// picture; inside its elliptical outline each pixel shows what the refracted ray meets.
#include <cstdint>

#include "imaging/container/iebase.h"

namespace imaging {

class TIEBitmap;

// The lens centred at (x, y) with an outline of Width x Height pixels, clipped to the image.
// Nothing unless Bitmap is ie24RGB and |Refraction| >= 1; a negative Refraction makes the lens
// concave. Reports (column + 1) x 100 / columns after each column of the lens area.
void IELens(TIEBitmap* Bitmap, int32_t x, int32_t y, int32_t Width, int32_t Height, double Refraction,
            TProgressRec& Progress);

// The refracted offsets (px, py) of the point at (dx, dy) from the lens centre (y upwards). On the
// rim, where the surface height reaches 0, a point is not bent.
void IELensRefract(double& px, double& py, double Refraction, double halfWidth, double halfHeight, double dx,
                   double dy);

} // namespace imaging
