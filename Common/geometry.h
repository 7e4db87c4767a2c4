#pragma once
// Rectangles and points as the settings and the layout code keep them: four edges, where
// right and bottom are exclusive (width = Right - Left), unlike QRect.
#include <cstdint>

namespace common {

struct TRect {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    friend bool operator==(const TRect&, const TRect&) = default;
};

struct TPoint {
    int32_t X = 0, Y = 0;
    friend bool operator==(const TPoint&, const TPoint&) = default;
};

} // namespace common
