#pragma once
// Where a pixel of an upright picture lies in the picture as stored with an Exif/TIFF orientation: the
// tag's own table, written out rather than run through the turning routines it checks.
#include <cstdint>
#include <utility>

// Where pixel (x, y) of the upright picture lies in a page of Width x Height stored with orientation
// Orientation (1 and unknown values: where it is).
inline std::pair<int32_t, int32_t> StoredPlace(int32_t Orientation, int32_t x, int32_t y, int32_t Width,
                                               int32_t Height) {
    switch (Orientation) {
        case 2: return {Width - 1 - x, y};
        case 3: return {Width - 1 - x, Height - 1 - y};
        case 4: return {x, Height - 1 - y};
        case 5: return {y, x};
        case 6: return {y, Height - 1 - x};
        case 7: return {Width - 1 - y, Height - 1 - x};
        case 8: return {Width - 1 - y, x};
        default: return {x, y};
    }
}
