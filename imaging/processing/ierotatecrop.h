#pragma once
// The size that rotate-and-crop cuts out of a rotated picture: the upright rectangle whose own
// rotated bounding box matches the picture's size before the rotation.
#include <cstdint>

#include "imaging/container/ierect.h"

namespace imaging {

// The first i x d (i, d = 1 .. Trunc(sqrt(W^2 + H^2)), i outermost) whose box turned by |Angle|
// degrees, Trunc(cos x i + sin x d) by Trunc(cos x d + sin x i), lies within one pixel of Width x
// Height. {0, 0} when no pair matches (half turns, for example).
TSize IERotateCropSize(int32_t Width, int32_t Height, double Angle);

} // namespace imaging
