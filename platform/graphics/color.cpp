/*
 * Resolves a colour value to plain red, green and blue, looking system colour numbers up in a
 * fixed table and passing other values through unchanged.
 */
#include "platform/graphics/color.h"

#include <array>

namespace platform {

namespace {

// Red sits in the lowest byte: RGB(0, 102, 204) is 0xCC6600.
constexpr TColor RGB(uint32_t r, uint32_t g, uint32_t b) { return r | (g << 8) | (b << 16); }

// Indexed by the system colour's number (scroll bar, desktop, active caption ... menu bar).
constexpr std::array<TColor, 31> kSystemColors = {
    RGB(200, 200, 200), RGB(0, 0, 0),       RGB(153, 180, 209), RGB(191, 205, 219), RGB(240, 240, 240),
    RGB(255, 255, 255), RGB(100, 100, 100), RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(0, 0, 0),
    RGB(180, 180, 180), RGB(244, 247, 252), RGB(171, 171, 171), RGB(51, 153, 255),  RGB(255, 255, 255),
    RGB(240, 240, 240), RGB(160, 160, 160), RGB(109, 109, 109), RGB(0, 0, 0),       RGB(67, 78, 84),
    RGB(255, 255, 255), RGB(105, 105, 105), RGB(227, 227, 227), RGB(0, 0, 0),       RGB(255, 255, 225),
    RGB(0, 0, 0),       RGB(0, 102, 204),   RGB(185, 209, 234), RGB(215, 228, 242), RGB(51, 153, 255),
    RGB(240, 240, 240),
};

} // namespace

TColor ColorToRGB(TColor Color) {
    // A top byte of 0xFF marks a system colour: 0xFF000005 has index 5 and gives white, 0xFFFFFF.
    if ((Color & 0xFF000000u) != 0xFF000000u) return Color;
    const uint32_t index = Color & 0xFFu;
    // Numbers past the table, 31 and up, give black.
    return index < kSystemColors.size() ? kSystemColors[index] : 0;
}

} // namespace platform
