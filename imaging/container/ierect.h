#pragma once
// The rectangle and size records of the image library's geometry: four edges with Right and Bottom
// exclusive (width = Right - Left), and a width and height pair.
#include <cstdint>

namespace imaging {

struct TRect {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    friend bool operator==(const TRect&, const TRect&) = default;
};

struct TSize {
    int32_t cx = 0, cy = 0;
    friend bool operator==(const TSize&, const TSize&) = default;
};

} // namespace imaging
