#pragma once
// The boxes of the objects of an image: every pixel is classed as object or background, the
// outlines of the background are traced (iechaincode.h) and the boxes of the holes in it, the
// objects, are merged into rectangles.
#include <cstdint>
#include <optional>
#include <vector>

#include "imaging/container/iebase.h"
#include "imaging/container/ierect.h"

namespace imaging {

class TIEBitmap;

// How ie24RGB pixels are classed: darker than the image's average colour, or outside a background
// colour range. ie1g: black is object. Other formats: a grey level (read as colour) of 199 or less.
struct TIEObjectBackground {
    bool ByRange = false;
    TRGB Begin{}, End{};  // per channel, when ByRange
};

// Inclusive boxes (Left, Top, Right, Bottom) in image coordinates, traced at Quality times the
// image's size. With MergeCommonAreas overlapping boxes join; without, only boxes lying wholly
// inside another. An empty image or a Quality below 1 gives no list.
std::optional<std::vector<TRect>> IESeparateObjects(TIEBitmap* Bitmap, int32_t Quality, bool MergeCommonAreas,
                                                    const TIEObjectBackground& Background);

} // namespace imaging
