#pragma once
// A part of an animation's screen: its pixels over Area. A frame that changes a few places of a
// screen is given as one part for each, not as the rectangle around them.
#include "imaging/container/iebitmap.h"
#include "platform/rtl/geometry.h"

#include <memory>

namespace app {

struct TScreenPart {
    platform::TRect Area;
    std::unique_ptr<imaging::TIEBitmap> Pixels = std::make_unique<imaging::TIEBitmap>();
};

} // namespace app
