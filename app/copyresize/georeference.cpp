#include "app/copyresize/georeference.h"

#include <cstddef>

namespace app {

namespace {

constexpr int64_t kGTRasterTypeKey = 1025, kPixelIsPoint = 2;

} // namespace

bool GeoPixelIsPoint(const std::vector<int64_t>& GeoKeys) {
    bool point = false;
    // A header of 4 values, then 4 a key: number, where its value is (0: the value itself), count, value.
    for (std::size_t k = 4; k + 3 < GeoKeys.size(); k += 4)
        if (GeoKeys[k] == kGTRasterTypeKey && GeoKeys[k + 1] == 0) point = GeoKeys[k + 3] == kPixelIsPoint;
    return point;
}

bool ScaleGeoValues(uint16_t Tag, std::vector<double>& Values, bool PixelIsPoint, int64_t OldWidth, int64_t OldHeight,
                    int64_t NewWidth, int64_t NewHeight) {
    if (OldWidth <= 0 || OldHeight <= 0 || NewWidth <= 0 || NewHeight <= 0) return false;
    const double half = PixelIsPoint ? 0.5 : 0.0;
    const double fx = double(NewWidth) / double(OldWidth), fy = double(NewHeight) / double(OldHeight);
    std::vector<double>& v = Values;
    switch (Tag) {
    case kGeoPixelScaleTag:
        if (v.size() < 2) return false;
        v[0] /= fx;
        v[1] /= fy;
        return true;
    case kGeoTiePointTag:
        if (v.size() < 6) return false;
        for (std::size_t p = 0; p + 6 <= v.size(); p += 6) {
            v[p] = (v[p] + half) * fx - half;
            v[p + 1] = (v[p + 1] + half) * fy - half;
        }
        return true;
    case kGeoTransformationTag:
        if (v.size() < 16) return false;
        // Model = M x raster; raster of the source = (raster of the copy + half) / f - half.
        for (std::size_t r = 0; r < 16; r += 4) {
            const double a = v[r], b = v[r + 1];
            v[r] = a / fx;
            v[r + 1] = b / fy;
            v[r + 3] += a * (half / fx - half) + b * (half / fy - half);
        }
        return true;
    default:
        return false;
    }
}

} // namespace app
