/*
 * Computes where and how large a picture appears when fitted into, or spread over, a box, along
 * with some related geometry. IEFitRect picks the side that governs the scale, gets the factor
 * from FitScale, rounds both sides and then places the result; IEFitSize reuses it at the origin.
 * The other functions stand alone: covering rectangles, box relations, curve points, Exif turns
 * and floor. Nothing is shared or stored between calls, and results depend on the arguments alone.
 */
#include "imaging/container/iefit.h"

#include "platform/rtl/arith.h"

#include <algorithm>
#include <cmath>

namespace imaging {

using platform::RoundHalfEven32;
using platform::Trunc32;

namespace {

// Edges are 32-bit: sums beyond that range wrap instead of being undefined.
TRect Wrapped(int64_t left, int64_t top, int64_t right, int64_t bottom) {
    // Callers add edges in 64 bits, and the narrowing happens here in one place.
    return TRect{static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right),
                 static_cast<int32_t>(bottom)};
}

// The scale that fits `side` into `box` (Percent <= 0), or the Percent form that lets the side
// exceed the box while `other` still fits into `otherBox`.
double FitScale(int32_t side, int32_t box, int32_t other, int32_t otherBox, int32_t Percent) {
    if (Percent <= 0) return static_cast<double>(box) / side;
    double s;
    // At 100 the divisor below would be zero, so a large fixed scale is used and the limit on the
    // other side normally decides.
    if (Percent == 100) {
        s = 1000;
    } else {
        const double t = static_cast<double>(static_cast<int64_t>(100 - Percent) * side) / 100;
        s = box / t;
    }
    // Fitting 1000 x 400 into 100 x 60 with Percent 20 gives t = 800 and s = 0.125, hence 125 x
    // 50. The height 50 is within 60, so the scale stands; otherwise it would drop to what the
    // other side allows.
    if (RoundHalfEven32(static_cast<long double>(other) * s) > otherBox) s = static_cast<double>(otherBox) / other;
    return s;
}

} // namespace

TRect IEFitRect(int32_t SrcWidth, int32_t SrcHeight, int32_t BoxWidth, int32_t BoxHeight, int32_t X, int32_t Y,
                bool CanEnlarge, bool CanShrink, bool CenterHorizontally, bool CenterVertically, int32_t Percent,
                bool Fill) {
    if (SrcWidth == 0 || SrcHeight == 0 || BoxWidth == 0 || BoxHeight == 0) return TRect{X, Y, 0, 0};

    // The side with the larger source-to-box ratio governs when the picture must stay inside, the
    // other one when it must cover. For 400 x 200 in 100 x 100 the width governs and gives 100 x
    // 50; with Fill the height does and gives 200 x 100.
    bool wide = static_cast<long double>(SrcWidth) / BoxWidth > static_cast<long double>(SrcHeight) / BoxHeight;
    if (Fill) wide = !wide;

    const int32_t side = wide ? SrcWidth : SrcHeight;
    const int32_t box = wide ? BoxWidth : BoxHeight;
    // Only the governing side decides whether this is shrinking or enlarging. Without the matching
    // permission the source size is kept, even if it overhangs the box.
    const bool fit = side > box ? CanShrink : CanEnlarge;

    int32_t W = SrcWidth, H = SrcHeight;
    if (fit) {
        const double s = wide ? FitScale(SrcWidth, BoxWidth, SrcHeight, BoxHeight, Percent)
                              : FitScale(SrcHeight, BoxHeight, SrcWidth, BoxWidth, Percent);
        W = RoundHalfEven32(static_cast<long double>(SrcWidth) * s);
        H = RoundHalfEven32(static_cast<long double>(SrcHeight) * s);
    }

    int64_t left = X, top = Y;
    // A picture larger than the box gets a negative offset, so it overhangs on both sides: width
    // 125 in a box of 100 gives -12.5, truncated to -12.
    if (CenterHorizontally) left += Trunc32(static_cast<long double>(BoxWidth) / 2 - static_cast<long double>(W) / 2);
    if (CenterVertically) top += Trunc32(static_cast<long double>(BoxHeight) / 2 - static_cast<long double>(H) / 2);
    return Wrapped(left, top, left + W, top + H);
}

TSize IEFitSize(int32_t SrcWidth, int32_t SrcHeight, int32_t BoxWidth, int32_t BoxHeight, bool CanEnlarge, bool Fill) {
    const TRect r = IEFitRect(SrcWidth, SrcHeight, BoxWidth, BoxHeight, 0, 0, CanEnlarge, true, false, false, 0, Fill);
    // With the origin at 0 and no centring, the right and bottom edges are the width and height
    // themselves.
    return TSize{r.Right, r.Bottom};
}

TRect IEAspectCoverRect(const TRect& Box, int32_t AspectWidth, int32_t AspectHeight, int32_t MaxWidth,
                        int32_t MaxHeight) {
    const int32_t x0 = std::max(0, Box.Left), y0 = std::max(0, Box.Top);
    // The extent comes from the original edges, so a box reaching below zero is shifted, not cut:
    // -10 to 90 becomes 0 to 100 if MaxWidth allows. The subtraction is done in 64 bits so that
    // distant edges cannot overflow.
    const int32_t w = std::min<int64_t>(MaxWidth, static_cast<int64_t>(Box.Right) - Box.Left);
    const int32_t h = std::min<int64_t>(MaxHeight, static_cast<int64_t>(Box.Bottom) - Box.Top);
    int64_t left, top, width, height;
    // The box is narrower than the aspect asks for, so its height is kept and the width grows. A
    // 100 x 100 box at (0, 0) with aspect 3:2 becomes 150 wide, from -25 to 125; the result may
    // thus leave the positive quadrant.
    if (static_cast<long double>(w) / AspectWidth < static_cast<long double>(h) / AspectHeight) {
        height = h;
        width = RoundHalfEven32(static_cast<long double>(h) * AspectWidth / AspectHeight);
        left = x0 - (width - w) / 2;  // div truncates toward zero
        top = y0;
    } else {
        width = w;
        height = RoundHalfEven32(static_cast<long double>(w) * AspectHeight / AspectWidth);
        top = y0 - (height - h) / 2;
        left = x0;
    }
    return Wrapped(left, top, left + width, top + height);
}

bool IERectsOverlap(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t Left, int32_t Top, int32_t Right,
                    int32_t Bottom) {
    // The two corners may come in any order and are sorted here; the rectangle's own edges must
    // already be in order.
    const auto [minX, maxX] = std::minmax(X1, X2);
    const auto [minY, maxY] = std::minmax(Y1, Y2);
    return std::max(minX, Left) <= std::min(maxX, Right) && std::max(minY, Top) <= std::min(maxY, Bottom);
}

int IERectContainment(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom, int32_t X1, int32_t Y1, int32_t X2,
                      int32_t Y2) {
    const bool a = X1 >= Left && X1 <= Right;
    const bool b = X2 >= Left && X2 <= Right;
    const bool c = Y1 >= Top && Y1 <= Bottom;
    const bool d = Y2 >= Top && Y2 <= Bottom;
    if ((a != b && (c || d)) || ((a || b) && c != d)) return 1;
    if (a && b && c && d) return 2;
    return 0;
}

std::vector<TIEPoint> IEBezierCurvePoints(TIEPoint P0, TIEPoint P1, TIEPoint P2,
                                                TIEPoint P3, int32_t N) {
    std::vector<TIEPoint> points;
    if (N <= 0) return points;
    points.reserve(static_cast<size_t>(N));
    const long double step = 1.0L / N;
    long double t = step;
    for (int32_t i = 0; i < N; ++i, t += step) {
        const long double u = 1 - t;
        // The four weights add up to 1. With N = 4 the second point has t = 0.5 and weights 0.125,
        // 0.375, 0.375 and 0.125.
        const long double k0 = u * u * u, k1 = 3 * t * u * u, k2 = 3 * t * t * u, k3 = t * t * t;
        points.push_back({RoundHalfEven32(k0 * P0.X + k1 * P1.X + k2 * P2.X + k3 * P3.X),
                          RoundHalfEven32(k0 * P0.Y + k1 * P1.Y + k2 * P2.Y + k3 * P3.Y)});
    }
    return points;
}

TIEExifOrientationSteps IEExifOrientationSteps(int32_t Orientation) {
    switch (Orientation) {
        case 2: return {false, 0, true};
        // Both mirrors together make a half turn, so no rotation is needed.
        case 3: return {true, 0, true};
        case 4: return {true, 0, false};
        // 5 and 7 hold the picture transposed: with the left-right mirror after the turn, the turn
        // must go clockwise for 5 and counter-clockwise for 7 (the other way round shows them upside down).
        case 5: return {false, -90, true};
        case 6: return {false, -90, false};
        case 7: return {false, 90, true};
        case 8: return {false, 90, false};
        default: return {};
    }
}

int32_t IEFloor(long double Value) {
    const int32_t t = Trunc32(Value);
    // Truncation already rounds positive values down; only a negative fraction needs the extra
    // step. -2.3 truncates to -2 and becomes -3, while -2.0 has no fraction and stays -2.
    return Value - std::truncl(Value) < 0 ? t - 1 : t;
}

} // namespace imaging
