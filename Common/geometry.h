#pragma once
// The foundation library's rectangles and points are the runtime layer's.
#include "platform/rtl/geometry.h"

namespace common {
using platform::TPoint;
using platform::TRect;
} // namespace common
