#include "platform/graphics/transitions.h"

#include "platform/rtl/arith.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QTransform>

#include <algorithm>
#include <array>
#include <cmath>

namespace platform {

namespace {

// Kinds of each family, in the order the effect numbers cycle through them.
//   Fade:  0 cross-fade, 1 through black
//   Wipe:  0 left to right, 1 right to left, 2 top to bottom, 3 bottom to top,
//          4 from the top-left corner, 5 top-right, 6 bottom-left, 7 bottom-right
//   Push:  0-3 the new picture pushes the old one out, entering from the left, right, top, bottom;
//          4-7 the new picture slides over the old one from those sides;
//          8-11 the old picture slides away towards those sides, uncovering the new one
//   Zoom:  0 the new picture grows from the centre, 1 the old one shrinks into the centre,
//          2-5 the new picture grows from the top-left, top-right, bottom-left, bottom-right corner
//   Shape: 0 circle opening, 1 circle closing, 2 diamond opening, 3 box opening, 4 box closing,
//          5 horizontal blinds, 6 vertical blinds, 7 doors opening sideways, 8 doors opening
//          up and down, 9 checkerboard
struct TFamilySize {
    TTransitionFamily Family;
    int Kinds;
};
constexpr std::array<TFamilySize, 5> Families{{{TTransitionFamily::Fade, 2},
                                               {TTransitionFamily::Wipe, 8},
                                               {TTransitionFamily::Push, 12},
                                               {TTransitionFamily::Zoom, 6},
                                               {TTransitionFamily::Shape, 10}}};

constexpr int KindCount() {
    int n = 0;
    for (const TFamilySize& f : Families) n += f.Kinds;
    return n;
}

// Directions as unit steps: left, right, top, bottom (where the moving edge comes from).
constexpr std::array<QPoint, 4> Sides{{{-1, 0}, {1, 0}, {0, -1}, {0, 1}}};

int Scaled(int Length, double Fraction) { return platform::RoundHalfEven32(Length * Fraction); }

// The part of the unit square with u + v < 2 P, mirrored to start from the given corner
// (0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right), in pixels of a W x H area.
QPainterPath DiagonalReveal(int Corner, double P, int W, int H) {
    const double s = 2 * P;
    // Inside u >= -2, v >= -2 the half plane u + v < s is exactly this triangle.
    QPolygonF triangle{QPointF(-2, s + 2), QPointF(s + 2, -2), QPointF(-2, -2)};
    QTransform t;
    t.scale(W, H);
    if (Corner == 1 || Corner == 3) t = QTransform(-1, 0, 0, 1, 1, 0) * t;
    if (Corner == 2 || Corner == 3) t = QTransform(1, 0, 0, -1, 0, 1) * t;
    QPainterPath path;
    path.addPolygon(t.map(triangle));
    return path;
}

QRect CentredRect(int W, int H, double Fraction) {
    const int w = Scaled(W, Fraction), h = Scaled(H, Fraction);
    return QRect((W - w) / 2, (H - h) / 2, w, h);
}

// Draws Picture inside Clip only.
void DrawClipped(QPainter& P, const QImage& Picture, const QRegion& Clip) {
    if (Clip.isEmpty()) return;
    P.save();
    P.setClipRegion(Clip, Qt::IntersectClip);
    P.drawImage(QPoint(0, 0), Picture);
    P.restore();
}

void DrawClipped(QPainter& P, const QImage& Picture, const QPainterPath& Clip) {
    P.save();
    P.setClipPath(Clip, Qt::IntersectClip);
    P.drawImage(QPoint(0, 0), Picture);
    P.restore();
}

void DrawScaled(QPainter& P, const QImage& Picture, const QRect& Target) {
    if (Target.isEmpty()) return;
    P.drawImage(Target, Picture);
}

void DrawFade(QPainter& P, const QImage& From, const QImage& To, int Kind, double Progress, const QColor& Background) {
    if (Kind == 0) {
        P.drawImage(QPoint(0, 0), From);
        P.setOpacity(Progress);
        P.drawImage(QPoint(0, 0), To);
        return;
    }
    // Through the background (black unless the caller has another): the old picture fades into it
    // during the first half, the new one out of it after.
    const QRect all(0, 0, From.width(), From.height());
    P.fillRect(all, Background);
    if (Progress < 0.5) {
        P.setOpacity(1 - 2 * Progress);
        P.drawImage(QPoint(0, 0), From);
    } else {
        P.setOpacity(2 * Progress - 1);
        P.drawImage(QPoint(0, 0), To);
    }
}

void DrawWipe(QPainter& P, const QImage& From, const QImage& To, int Kind, double Progress) {
    const int W = From.width(), H = From.height();
    P.drawImage(QPoint(0, 0), From);
    if (Kind >= 4) {
        DrawClipped(P, To, DiagonalReveal(Kind - 4, Progress, W, H));
        return;
    }
    const int w = Scaled(W, Progress), h = Scaled(H, Progress);
    const QRect reveal[] = {{0, 0, w, H}, {W - w, 0, w, H}, {0, 0, W, h}, {0, H - h, W, h}};
    DrawClipped(P, To, QRegion(reveal[Kind]));
}

void DrawPush(QPainter& P, const QImage& From, const QImage& To, int Kind, double Progress) {
    const int W = From.width(), H = From.height();
    // The new picture comes in from Side: it starts one picture away on that side.
    const QPoint side = Sides[Kind % 4];
    const QPoint moved(Scaled(W, Progress) * -side.x(), Scaled(H, Progress) * -side.y());
    const QPoint start(side.x() * W, side.y() * H);
    switch (Kind / 4) {
    case 0:  // push
        P.drawImage(moved, From);
        P.drawImage(start + moved, To);
        break;
    case 1:  // cover
        P.drawImage(QPoint(0, 0), From);
        P.drawImage(start + moved, To);
        break;
    default:  // uncover: the old picture leaves towards Side
        P.drawImage(QPoint(0, 0), To);
        P.drawImage(-moved, From);
        break;
    }
}

void DrawZoom(QPainter& P, const QImage& From, const QImage& To, int Kind, double Progress) {
    const int W = From.width(), H = From.height();
    if (Kind == 1) {
        P.drawImage(QPoint(0, 0), To);
        DrawScaled(P, From, CentredRect(W, H, 1 - Progress));
        return;
    }
    P.drawImage(QPoint(0, 0), From);
    if (Kind == 0) {
        DrawScaled(P, To, CentredRect(W, H, Progress));
        return;
    }
    const int w = Scaled(W, Progress), h = Scaled(H, Progress);
    const int corner = Kind - 2;
    const int x = (corner == 1 || corner == 3) ? W - w : 0, y = corner >= 2 ? H - h : 0;
    DrawScaled(P, To, QRect(x, y, w, h));
}

// Bands of the area (horizontal ones when Rows) each uncovering Fraction of itself.
QRegion Blinds(int W, int H, bool Rows, double Fraction) {
    constexpr int bands = 8;
    QRegion region;
    const int length = Rows ? H : W;
    for (int i = 0; i < bands; ++i) {
        const int from = length * i / bands, to = length * (i + 1) / bands;
        const int open = Scaled(to - from, Fraction);
        region += Rows ? QRect(0, from, W, open) : QRect(from, 0, open, H);
    }
    return region;
}

// A grid of cells; every other cell opens from its left during the first half, the rest after.
QRegion Checkerboard(int W, int H, double Progress) {
    constexpr int cells = 8;
    QRegion region;
    for (int row = 0; row < cells; ++row) {
        const int y0 = H * row / cells, y1 = H * (row + 1) / cells;
        for (int col = 0; col < cells; ++col) {
            const int x0 = W * col / cells, x1 = W * (col + 1) / cells;
            const double phase = ((row + col) % 2 == 0) ? 2 * Progress : 2 * Progress - 1;
            const int open = Scaled(x1 - x0, std::clamp(phase, 0.0, 1.0));
            region += QRect(x0, y0, open, y1 - y0);
        }
    }
    return region;
}

void DrawShape(QPainter& P, const QImage& From, const QImage& To, int Kind, double Progress) {
    const int W = From.width(), H = From.height();
    const QPointF centre(W / 2.0, H / 2.0);
    const bool closing = Kind == 1 || Kind == 4;
    // Closing shapes keep the old picture inside a shrinking shape over the new one.
    P.drawImage(QPoint(0, 0), closing ? To : From);
    const QImage& inside = closing ? From : To;
    const double size = closing ? 1 - Progress : Progress;
    switch (Kind) {
    case 0:
    case 1: {
        // At full size the circle reaches the corners.
        const double r = size * std::hypot(W / 2.0, H / 2.0);
        QPainterPath circle;
        circle.addEllipse(centre, r, r);
        DrawClipped(P, inside, circle);
        break;
    }
    case 2: {
        QPainterPath diamond;
        diamond.addPolygon(QPolygonF{centre + QPointF(-size * W, 0), centre + QPointF(0, -size * H),
                                     centre + QPointF(size * W, 0), centre + QPointF(0, size * H)});
        diamond.closeSubpath();
        DrawClipped(P, inside, diamond);
        break;
    }
    case 3:
    case 4: DrawClipped(P, inside, QRegion(CentredRect(W, H, size))); break;
    case 5:
    case 6: DrawClipped(P, inside, Blinds(W, H, Kind == 5, size)); break;
    case 7: DrawClipped(P, inside, QRegion(QRect((W - Scaled(W, size)) / 2, 0, Scaled(W, size), H))); break;
    case 8: DrawClipped(P, inside, QRegion(QRect(0, (H - Scaled(H, size)) / 2, W, Scaled(H, size)))); break;
    default: DrawClipped(P, inside, Checkerboard(W, H, size)); break;
    }
}

} // namespace

int TransitionEffectKinds() { return KindCount(); }

TTransitionEffect TransitionEffectKind(int Index) {
    Index = ((Index % KindCount()) + KindCount()) % KindCount();
    for (const TFamilySize& f : Families) {
        if (Index < f.Kinds) return {f.Family, Index};
        Index -= f.Kinds;
    }
    return {};
}

TTransitionEffect TransitionEffectFor(TIETransitionType Number) {
    if (Number < 1 || Number > TransitionEffectCount) return {};
    return TransitionEffectKind(Number - 1);
}

QString TransitionEffectName(TTransitionEffect Effect) {
    static const char* const fade[] = {"cross-fade", "fade through black"};
    static const char* const wipe[] = {"wipe left to right", "wipe right to left", "wipe top to bottom",
                                       "wipe bottom to top", "wipe from top-left", "wipe from top-right",
                                       "wipe from bottom-left", "wipe from bottom-right"};
    static const char* const sides[] = {"left", "right", "top", "bottom"};
    static const char* const push[] = {"push from ", "cover from ", "uncover towards "};
    static const char* const zoom[] = {"zoom in from centre", "zoom out to centre", "zoom in from top-left",
                                       "zoom in from top-right", "zoom in from bottom-left",
                                       "zoom in from bottom-right"};
    static const char* const shape[] = {"circle opening", "circle closing", "diamond opening", "box opening",
                                        "box closing", "horizontal blinds", "vertical blinds",
                                        "doors opening sideways", "doors opening up and down", "checkerboard"};
    const int v = Effect.Variant;
    switch (Effect.Family) {
    case TTransitionFamily::Fade: return QString::fromLatin1(fade[v]);
    case TTransitionFamily::Wipe: return QString::fromLatin1(wipe[v]);
    case TTransitionFamily::Push: return QString::fromLatin1(push[v / 4]) + QString::fromLatin1(sides[v % 4]);
    case TTransitionFamily::Zoom: return QString::fromLatin1(zoom[v]);
    case TTransitionFamily::Shape: return QString::fromLatin1(shape[v]);
    }
    return {};
}

double TransitionTimingProgress(TIETransitionTiming Timing, double Time) {
    const double t = std::isnan(Time) ? 0.0 : std::clamp(Time, 0.0, 1.0);
    if (t == 0.0 || t == 1.0) return t;
    constexpr double k = 4.0;
    switch (Timing) {
    case TIETransitionTiming::iettLinear: return t;
    case TIETransitionTiming::iettExponential: return std::expm1(k * t) / std::expm1(k);
    case TIETransitionTiming::iettLogarithmic: return std::log1p(std::expm1(k) * t) / k;
    }
    return t;
}

void DrawTransitionFrame(QPainter& Painter, const QRect& Area, const QImage& From, const QImage& To,
                         TTransitionEffect Effect, double Progress, const QColor& Background) {
    Progress = std::isnan(Progress) ? 0.0 : std::clamp(Progress, 0.0, 1.0);
    Painter.save();
    Painter.setClipRect(Area, Qt::IntersectClip);
    Painter.translate(Area.topLeft());
    // Exact pixels at either end: no smoothing of edges or scaled pictures.
    Painter.setRenderHint(QPainter::Antialiasing, false);
    Painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    const int v = Effect.Variant;
    switch (Effect.Family) {
    case TTransitionFamily::Fade: DrawFade(Painter, From, To, v, Progress, Background); break;
    case TTransitionFamily::Wipe: DrawWipe(Painter, From, To, v, Progress); break;
    case TTransitionFamily::Push: DrawPush(Painter, From, To, v, Progress); break;
    case TTransitionFamily::Zoom: DrawZoom(Painter, From, To, v, Progress); break;
    case TTransitionFamily::Shape: DrawShape(Painter, From, To, v, Progress); break;
    }
    Painter.restore();
}

QImage TransitionFrame(const QImage& From, const QImage& To, TTransitionEffect Effect, double Progress,
                       const QColor& Background) {
    QImage frame(From.size(), QImage::Format_RGB32);
    frame.fill(Background);
    QPainter painter(&frame);
    DrawTransitionFrame(painter, frame.rect(), From, To, Effect, Progress, Background);
    return frame;
}

} // namespace platform
