#pragma once
// The sizes of thumbnails, previews, resized copies and pasted images: fitting a picture into a box
// (shrinking, enlarging or covering it), aspect-ratio rectangles, box/rectangle relations, points
// of a cubic Bezier curve, the turns and flips that put an Exif-oriented picture upright, and floor.
//
// Floating-point work is in extended precision; every scale factor of IEFitRect, and each quotient
// forming it, is held as a double first, so that results match to the pixel on every build.
// "Round" is halves to even, "Trunc" toward zero.
#include "imaging/container/iebase.h"
#include "imaging/container/ierect.h"

#include <cstdint>
#include <vector>

namespace imaging {

// The rectangle an image of SrcWidth x SrcHeight takes when fitted into the box of BoxWidth x
// BoxHeight whose top-left corner is (X, Y). Fill covers the box instead of fitting inside it.
// Percent > 0 lets the fitted side exceed the box by 100 / (100 - Percent) while the other side
// still fits (for callers that crop while fitting). Any size of 0 gives (X, Y, 0, 0).
TRect IEFitRect(int32_t SrcWidth, int32_t SrcHeight, int32_t BoxWidth, int32_t BoxHeight, int32_t X, int32_t Y,
                bool CanEnlarge, bool CanShrink, bool CenterHorizontally, bool CenterVertically, int32_t Percent,
                bool Fill);

// IEFitRect at (0, 0), always shrinking, not centred, Percent 0: the fitted width and height.
TSize IEFitSize(int32_t SrcWidth, int32_t SrcHeight, int32_t BoxWidth, int32_t BoxHeight, bool CanEnlarge, bool Fill);

// The rectangle of aspect AspectWidth : AspectHeight that covers Box (limited to MaxWidth x MaxHeight
// and to the positive quadrant), centred on it.
TRect IEAspectCoverRect(const TRect& Box, int32_t AspectWidth, int32_t AspectHeight, int32_t MaxWidth,
                        int32_t MaxHeight);

// Whether the box spanned by the corners (X1, Y1) and (X2, Y2) overlaps the rectangle, edges included.
bool IERectsOverlap(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t Left, int32_t Top, int32_t Right,
                    int32_t Bottom);

// 2: the box (X1, Y1)-(X2, Y2) lies wholly inside the rectangle (edges included); 1: it crosses the
// rectangle's border; 0: it is outside, or encloses the rectangle.
int IERectContainment(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom, int32_t X1, int32_t Y1, int32_t X2,
                      int32_t Y2);

// N points of the cubic curve P0..P3 at t = 1/N, 2/N ... 1 (t accumulated by repeated addition);
// P0 itself is not among them. N <= 0 gives none.
std::vector<TIEPoint> IEBezierCurvePoints(TIEPoint P0, TIEPoint P1, TIEPoint P2,
                                                TIEPoint P3, int32_t N);

// What turns a picture stored with an Exif orientation upright, applied in this order: a top-bottom
// mirror, a rotation by RotateDegrees (+90 counter-clockwise, -90 clockwise, or 0), a left-right
// mirror. Orientation 1, 0 and values above 8 (and below 0) need nothing.
struct TIEExifOrientationSteps {
    bool FlipVertical = false;
    int RotateDegrees = 0;
    bool FlipHorizontal = false;
    friend bool operator==(const TIEExifOrientationSteps&, const TIEExifOrientationSteps&) = default;
};
TIEExifOrientationSteps IEExifOrientationSteps(int32_t Orientation);

// Trunc(Value), minus 1 when the fraction is negative: the largest integer not above Value.
int32_t IEFloor(long double Value);

} // namespace imaging
