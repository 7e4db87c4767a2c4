#pragma once
// The colour pair the folder tree takes from the active style: the panel fill and white text.
#include "platform/graphics/color.h"

namespace app {

struct TViewStyleColors {
    platform::TColor Color = 0;            // the style's panel fill; 0 without a style
    platform::TColor FontColor = 0xFFFFFF;
};

// Filled at start-up and again once the main window has chosen its style.
extern TViewStyleColors ViewStyleColors;

TViewStyleColors GetStyleFillColor();

} // namespace app
