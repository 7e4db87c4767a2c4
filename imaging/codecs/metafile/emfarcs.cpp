// Arcs: elliptic arcs between two radial points (arc, arc-to, chord, pie) and circular arcs by
// angle. The radial points only give directions: the arc starts and ends where the rays from the
// centre through them meet the ellipse. The arc direction is that of the picture as drawn, so a
// mapping that flips an axis turns the logical direction round.
#include "imaging/codecs/metafile/emfplayerimpl.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace imaging::emf {

namespace {

constexpr double kDegrees = 180 / std::numbers::pi;

// The painter's angle (degrees, counter-clockwise from three o'clock on a y-down plane) of the
// point where the ray from Box's centre through P meets the ellipse in Box.
double RayAngle(const QRectF& Box, QPointF P) {
    const QPointF c = Box.center();
    const double a = Box.width() / 2, b = Box.height() / 2;
    if (a <= 0 || b <= 0) return 0;
    return std::atan2(-(P.y() - c.y()) / b, (P.x() - c.x()) / a) * kDegrees;
}

// The sweep from angle From to angle To, counter-clockwise (0, 360] or clockwise [-360, 0): equal
// angles make the whole ellipse.
double Sweep(double From, double To, bool Clockwise) {
    double turn = std::fmod(Clockwise ? From - To : To - From, 360.0);
    if (turn <= 0) turn += 360;
    return Clockwise ? -turn : turn;
}

} // namespace

void TPlayer::PlayArc(uint32_t Type, const TRecord& R) {
    QPainterPath p;
    if (Type == EMR_ANGLEARC) {
        // Centre, radius, start angle and sweep (degrees, counter-clockwise): a line from the
        // current position to the arc's start, then the arc.
        if (!R.Has(0, 16)) return;
        const QPointF c(R.I(0), R.I(4));
        const double r = R.U(8);
        const double start = std::fmod(double(R.F(12)), 360.0), sweep = std::clamp(double(R.F(16)), -360.0, 360.0);
        QPainterPath& target = Continued(p);
        target.arcTo(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), start, sweep);
        fState.Current = target.currentPosition();
        if (!fInPath) Stroke(p);
        return;
    }
    // Box (right and bottom included), start and end points.
    if (!R.Has(0, 32)) return;
    const QRectF box = Box(R);
    const QTransform t = fPainter.transform();
    const bool flipped = t.m11() * t.m22() - t.m12() * t.m21() < 0;
    const double start = RayAngle(box, QPointF(R.I(16), R.I(20)));
    const double sweep = Sweep(start, RayAngle(box, QPointF(R.I(24), R.I(28))), fState.Clockwise != flipped);
    switch (Type) {
        case EMR_ARC:
            p.arcMoveTo(box, start);
            p.arcTo(box, start, sweep);
            return Shape(p, false);
        case EMR_ARCTO: {
            QPainterPath& target = Continued(p);
            target.arcTo(box, start, sweep);
            fState.Current = target.currentPosition();
            if (!fInPath) Stroke(p);
            return;
        }
        case EMR_CHORD:
            p.arcMoveTo(box, start);
            p.arcTo(box, start, sweep);
            p.closeSubpath();
            return Shape(p, true);
        case EMR_PIE:
            p.moveTo(box.center());
            p.arcTo(box, start, sweep);
            p.closeSubpath();
            return Shape(p, true);
        default: return;
    }
}

} // namespace imaging::emf
