#pragma once
// Enhanced metafiles (EMF) played with QPainter: the header's frame and the drawing records of
// pictures (lines, curves, arcs, polygons, rectangles, ellipses, paths, pens, brushes, fonts and
// text, bitmaps with raster operations, regions, clipping, mapping modes and world transforms).
// Other records are skipped. The records come from files: every size, count and offset is checked
// against the record before it is used, the bitmap headers inside them included.
#include <cstdint>
#include <vector>

class QImage;

namespace imaging {

// The picture frame of an EMF header in pixels at Dpi; false when the data does not start with an
// EMF header or the frame is empty.
bool IEEMFSize(const std::vector<uint8_t>& Data, int32_t Dpi, int32_t& Width, int32_t& Height);
// Draws the picture with its frame stretched over the whole Canvas; what nothing covers keeps its
// pixels. False when the data is not an EMF (records played before a damaged one stay drawn).
bool IEDrawEMF(const std::vector<uint8_t>& Data, QImage& Canvas);

} // namespace imaging
