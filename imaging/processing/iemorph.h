#pragma once
// Field morphing by pairs of control lines: the frames that warp an image step by step so that its
// control lines move to where the paired lines lie in another image. Frames are sampled from the
// one image given; blending two such sequences is the caller's part.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace imaging {

class TIEBitmap;

// A control line from (x1, y1) to (x2, y2).
struct TIEMorphLine {
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// Appends Steps - 1 new ie24RGB frames of Bitmap's size to Frames: frame k of Steps warps Bitmap
// with the lines moved k / Steps of the way from SourceLines (where they lie in Bitmap) to
// TargetLines (line i pairs with line i; LineCount pairs, limited to the lines given). Lines of no
// length at a step add nothing to that step's warp; without lines every frame is a copy. Nothing
// for Steps below 2 or a Bitmap that is not ie24RGB or is empty.
void IEMorphSequence(TIEBitmap* Bitmap, std::span<const TIEMorphLine> SourceLines,
                     std::span<const TIEMorphLine> TargetLines, int32_t LineCount, int32_t Steps,
                     std::vector<std::unique_ptr<TIEBitmap>>& Frames);

} // namespace imaging
