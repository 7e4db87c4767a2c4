#pragma once
// Projective drawing: a bitmap mapped onto any quadrilateral of another (the square-to-quad mapping,
// inverted per destination pixel), and the quadrilateral of a rectangle turned in three dimensions
// and seen in perspective, for drawn pictures, reflections and transitions.
#include <cstdint>

#include "imaging/container/iebase.h"

namespace imaging {

class TIEBitmap;

// TIEQuadCoords (iebase.h): where the source's top-left, top-right, bottom-right and bottom-left
// corners land.

// Draws Source (any format; read as 24-bit colour, its alpha 255 when it has none) into the ie24RGB
// Dest so that its corners land on Quad. Every Dest pixel of the corners' bounding box is mapped back
// into the source; pixels that fall outside it stay as they are.
// With alphaMin >= 0 and alphaMax >= 0 the picture fades along the source's height (opaque at the
// source row that lands highest when y0 < y3, else at the lowest), limited to alphaMin..alphaMax.
// With mergeAlpha the source is blended over Dest by that weight (and by its own alpha); without,
// its colour is copied and the weight goes into Dest's alpha channel (created when missing).
// Nothing is drawn for a quad that has no area to map: x0 = x1, y0 = y2, all x or all y at -1, or
// three corners on a line.
void IEPerspectiveDraw(TIEBitmap* Dest, TIEBitmap* Source, const TIEQuadCoords& Quad, int32_t alphaMin,
                       int32_t alphaMax, bool mergeAlpha);

// The quad of a DrawWidth x DrawHeight rectangle centred on (centerDestX, centerDestY), moved by
// (translateX, translateY) in its own plane, turned by rotateY degrees about the vertical axis and
// then by rotateX degrees about the horizontal one, and projected from the distance depth.
TIEQuadCoords IEProjectQuad(int32_t centerDestX, int32_t centerDestY, int32_t DrawWidth, int32_t DrawHeight,
                            double depth, int32_t translateX, int32_t translateY, double rotateX, double rotateY);

// The quad where a reflection of a picture drawn into Quad goes: mirrored below its lower edge.
TIEQuadCoords IEReflectionQuad(const TIEQuadCoords& Quad);

} // namespace imaging
