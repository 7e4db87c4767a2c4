#pragma once
// Rectangles, points and sizes as the settings, the layout code and the image library keep them:
// four edges where Right and Bottom are exclusive (width = Right - Left), unlike QRect.
#include <cstdint>

namespace platform {

struct TRect {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    friend bool operator==(const TRect&, const TRect&) = default;
};

struct TPoint {
    int32_t X = 0, Y = 0;
    friend bool operator==(const TPoint&, const TPoint&) = default;
};

struct TSize {
    int32_t cx = 0, cy = 0;
    friend bool operator==(const TSize&, const TSize&) = default;
};

} // namespace platform
