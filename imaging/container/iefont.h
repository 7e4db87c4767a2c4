#pragma once
// A font as the library's drawing operations and dialogs take it.
#include "imaging/container/iebase.h"
#include "platform/graphics/color.h"

#include <cstdint>
#include <string>

namespace imaging {

enum class TFontStyle : uint8_t { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = TIEEnumSet<TFontStyle, uint8_t>;

// Size is in points at 96 pixels per inch, so the characters are Size x 96 / 72 pixels high
// (rounded); Color is a colour number.
struct TFont {
    std::string Name = "Sans Serif";
    int32_t Size = 8;
    platform::TColor Color = 0;
    TFontStyles Style;
};

} // namespace imaging
