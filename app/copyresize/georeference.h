#pragma once
// The georeferencing of a picture (GeoTIFF tags, in a TIFF page or a JPEG 2000 file's GeoTIFF box)
// made that of its scaled copy, so that every pixel keeps its place on the ground: the pixel scale
// grows by the factors, the tie points' raster positions and the transformation matrix (which maps
// raster column and row to model coordinates) follow the new pixels. Raster positions of pixel
// centres (pixel is point) sit half a pixel in from the corners that scale with the picture.
#include <cstdint>
#include <vector>

namespace app {

inline constexpr uint16_t kGeoPixelScaleTag = 33550, kGeoTiePointTag = 33922, kGeoTransformationTag = 34264,
                          kGeoKeyDirectoryTag = 34735;

// Whether the GeoKey directory (the values of its tag) says the raster's pixels are points.
bool GeoPixelIsPoint(const std::vector<int64_t>& GeoKeys);

// The values of one georeferencing tag (Tag: one of the three above) of a picture scaled from
// OldWidth x OldHeight to NewWidth x NewHeight. False, Values unchanged, when a size is not
// positive or the values are too few for the tag (a pixel scale of 2, a tie point of 6, a matrix of 16).
bool ScaleGeoValues(uint16_t Tag, std::vector<double>& Values, bool PixelIsPoint, int64_t OldWidth, int64_t OldHeight,
                    int64_t NewWidth, int64_t NewHeight);

} // namespace app
