#pragma once
// The image library's rectangle and size records are the runtime layer's.
#include "platform/rtl/geometry.h"

namespace imaging {
using platform::TRect;
using platform::TSize;
} // namespace imaging
