// Regions and clipping. Regions come as lists of rectangles: filled, framed, inverted and painted
// in logical units; selected as the clip in the reference device's pixels. The clip is kept as a
// region of canvas pixels, saved and restored with the rest of the state.
#include "imaging/codecs/metafile/emfplayerimpl.h"

#include "platform/rtl/arith.h"

#include <algorithm>
#include <cmath>

namespace imaging::emf {

namespace {

// Far more than the regions of real pictures; a region's cost grows with its rectangles.
constexpr uint32_t kMaxRegionRects = 65536;
enum : uint32_t { RGN_AND = 1, RGN_OR = 2, RGN_XOR = 3, RGN_DIFF = 4, RGN_COPY = 5 };

// The rectangles of a RegionData object of Size bytes at Pos: a 32-byte header (its size, type,
// the rectangle count, the data size, the bounds), then the rectangles (left, top, right, bottom;
// right and bottom excluded). nullopt when it does not fit the record.
std::optional<std::vector<QRectF>> RegionRects(const TRecord& R, size_t Pos, uint32_t Size) {
    if (Size < 32 || !R.Has(Pos, Size)) return std::nullopt;
    const uint32_t count = R.U(Pos + 8);
    if (count > kMaxRegionRects || size_t(count) * 16 > Size - 32) return std::nullopt;
    std::vector<QRectF> rects;
    rects.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t p = Pos + 32 + size_t(i) * 16;
        const QRectF r(QPointF(R.I(p), R.I(p + 4)), QPointF(R.I(p + 8), R.I(p + 12)));
        if (r.width() > 0 && r.height() > 0) rects.push_back(r);
    }
    return rects;
}

// Combines regions pairwise, so that many small ones cost n log n rather than n squared.
QRegion Reduce(std::vector<QRegion> Parts, bool Xor) {
    if (Parts.empty()) return {};
    while (Parts.size() > 1) {
        std::vector<QRegion> next;
        next.reserve(Parts.size() / 2 + 1);
        for (size_t i = 0; i + 1 < Parts.size(); i += 2) next.push_back(Xor ? Parts[i] ^ Parts[i + 1] : Parts[i] | Parts[i + 1]);
        if (Parts.size() % 2 != 0) next.push_back(std::move(Parts.back()));
        Parts = std::move(next);
    }
    return Parts.front();
}

// Polygon P cut to the convex Box (Sutherland-Hodgman): what lies outside the canvas does not
// matter to a clip, and the region's integer coordinates must not overflow.
QPolygonF CutTo(const QPolygonF& P, const QRectF& Box) {
    QPolygonF out = P;
    const auto edge = [&](auto Inside, auto Cross) {
        const QPolygonF in = out;
        out.clear();
        for (qsizetype i = 0; i < in.size(); ++i) {
            const QPointF a = in[i], b = in[(i + 1) % in.size()];
            if (Inside(a)) out << a;
            if (Inside(a) != Inside(b)) out << Cross(a, b);
        }
    };
    const auto atX = [](QPointF a, QPointF b, double x) {
        return QPointF(x, a.y() + (b.y() - a.y()) * (x - a.x()) / (b.x() - a.x()));
    };
    const auto atY = [](QPointF a, QPointF b, double y) {
        return QPointF(a.x() + (b.x() - a.x()) * (y - a.y()) / (b.y() - a.y()), y);
    };
    edge([&](QPointF p) { return p.x() >= Box.left(); }, [&](QPointF a, QPointF b) { return atX(a, b, Box.left()); });
    edge([&](QPointF p) { return p.x() <= Box.right(); }, [&](QPointF a, QPointF b) { return atX(a, b, Box.right()); });
    edge([&](QPointF p) { return p.y() >= Box.top(); }, [&](QPointF a, QPointF b) { return atY(a, b, Box.top()); });
    edge([&](QPointF p) { return p.y() <= Box.bottom(); }, [&](QPointF a, QPointF b) { return atY(a, b, Box.bottom()); });
    return out;
}

bool Finite(const QPolygonF& P) {
    return std::all_of(P.begin(), P.end(), [](QPointF p) { return std::isfinite(p.x()) && std::isfinite(p.y()); });
}

} // namespace

QRegion TPlayer::CanvasRegion(const QPainterPath& Path, const QTransform& T) const {
    const QRectF box = QRectF(fCanvas.rect()).adjusted(-2, -2, 2, 2);
    std::vector<QRegion> parts;
    for (const QPolygonF& poly : Path.toSubpathPolygons(T)) {
        if (!Finite(poly)) continue;
        const QPolygonF cut = CutTo(poly, box);
        if (cut.size() >= 3) parts.emplace_back(cut.toPolygon(), Path.fillRule());
    }
    return Reduce(std::move(parts), Path.fillRule() == Qt::OddEvenFill);
}

QRegion TPlayer::CanvasRegion(const std::vector<QRectF>& Rects, const QTransform& T) const {
    const QRectF box = QRectF(fCanvas.rect()).adjusted(-2, -2, 2, 2);
    std::vector<QRegion> parts;
    parts.reserve(Rects.size());
    const bool square = T.type() <= QTransform::TxScale;
    for (const QRectF& r : Rects) {
        if (!square) {
            QPainterPath p;
            p.addRect(r);
            parts.push_back(CanvasRegion(p, T));
            continue;
        }
        const QRectF m = T.mapRect(r);
        if (!std::isfinite(m.left()) || !std::isfinite(m.right()) || !std::isfinite(m.top()) ||
            !std::isfinite(m.bottom()))
            continue;
        const auto edge = [](double v, double lo, double hi) { return platform::RoundHalfEven32(std::clamp(v, lo, hi)); };
        const int l = edge(m.left(), box.left(), box.right()), rr = edge(m.right(), box.left(), box.right());
        const int t = edge(m.top(), box.top(), box.bottom()), b = edge(m.bottom(), box.top(), box.bottom());
        if (rr > l && b > t) parts.emplace_back(l, t, rr - l, b - t);
    }
    return Reduce(std::move(parts), false);
}

void TPlayer::ApplyClip() {
    if (!fState.Clip) {
        fPainter.setClipping(false);
        return;
    }
    // The clip is in canvas pixels: set it without the logical transform.
    const QTransform t = fPainter.transform();
    fPainter.resetTransform();
    fPainter.setClipRegion(*fState.Clip);
    fPainter.setTransform(t);
}

void TPlayer::CombineClip(const QRegion& Region, uint32_t Mode) {
    const QRegion current = fState.Clip.value_or(QRegion(fCanvas.rect()));
    switch (Mode) {
        case RGN_AND: fState.Clip = current & Region; break;
        case RGN_OR: fState.Clip = current | Region; break;
        case RGN_XOR: fState.Clip = current ^ Region; break;
        case RGN_DIFF: fState.Clip = current - Region; break;
        case RGN_COPY: fState.Clip = Region; break;
        default: return;
    }
    ApplyClip();
}

void TPlayer::PlayClip(uint32_t Type, const TRecord& R) {
    const QTransform toCanvas = fPainter.transform();
    switch (Type) {
        case EMR_INTERSECTCLIPRECT:
        case EMR_EXCLUDECLIPRECT:
            if (!R.Has(0, 16)) return;
            return CombineClip(CanvasRegion({Box(R)}, toCanvas), Type == EMR_INTERSECTCLIPRECT ? RGN_AND : RGN_DIFF);
        case EMR_OFFSETCLIPRGN: {
            if (!fState.Clip || !R.Has(0, 8)) return;
            const QPointF d = toCanvas.map(QPointF(R.I(0), R.I(4))) - toCanvas.map(QPointF(0, 0));
            if (!std::isfinite(d.x()) || !std::isfinite(d.y())) return;
            // Beyond the canvas's size either way, a clip only keeps nothing.
            const double far = 2.0 * (fCanvas.width() + fCanvas.height()) + 4;
            fState.Clip->translate(platform::RoundHalfEven32(std::clamp(d.x(), -far, far)),
                                   platform::RoundHalfEven32(std::clamp(d.y(), -far, far)));
            return ApplyClip();
        }
        case EMR_SELECTCLIPPATH: {
            if (fPath.isEmpty()) return;
            QPainterPath path = fPath;
            path.setFillRule(fState.FillRule);
            fPath = QPainterPath();
            fInPath = false;
            return CombineClip(CanvasRegion(path, toCanvas), R.U(0));
        }
        case EMR_EXTSELECTCLIPRGN: {
            // Data size, mode, region; a copy of no region returns to the whole picture.
            const uint32_t size = R.U(0), mode = R.U(4);
            if (size == 0) {
                if (mode == RGN_COPY) {
                    fState.Clip.reset();
                    ApplyClip();
                }
                return;
            }
            const auto rects = RegionRects(R, 8, size);
            if (rects) CombineClip(CanvasRegion(*rects, fDevice), mode);
            return;
        }
        default: return;
    }
}

void TPlayer::PlayRegion(uint32_t Type, const TRecord& R) {
    // Bounds, data size, then: fill (brush, region), frame (brush, width, height, region), invert
    // and paint (region).
    const size_t at = Type == EMR_FILLRGN ? 24 : Type == EMR_FRAMERGN ? 32 : 20;
    const auto rects = RegionRects(R, at, R.U(16));
    if (!rects || rects->empty()) return;
    std::optional<QBrush> brush = fState.Brush;
    if (Type == EMR_FILLRGN || Type == EMR_FRAMERGN) brush = BrushOf(R.U(20));
    if (!brush) return;
    QPainterPath area;
    area.setFillRule(Qt::WindingFill);
    for (const QRectF& r : *rects) area.addRect(r);
    switch (Type) {
        case EMR_FILLRGN:
        case EMR_PAINTRGN: fPainter.fillPath(area, *brush); return;
        case EMR_INVERTRGN:
            fPainter.save();
            fPainter.setCompositionMode(QPainter::RasterOp_NotDestination);
            fPainter.fillPath(area, Qt::black);
            fPainter.restore();
            return;
        case EMR_FRAMERGN: {
            // The frame: what of the region lies within the width (height) of its edge.
            const QTransform t = fPainter.transform();
            const QRegion region = CanvasRegion(*rects, t);
            const auto length = [&](double x, double y) {
                const QPointF d = t.map(QPointF(x, y)) - t.map(QPointF(0, 0));
                const double v = std::hypot(d.x(), d.y());
                return std::isfinite(v) ? std::clamp(platform::RoundHalfEven32(v), 1, fCanvas.width() + fCanvas.height()) : 1;
            };
            const int w = length(R.I(24), 0), h = length(0, R.I(28));
            const QRegion inner = region & region.translated(w, 0) & region.translated(-w, 0) &
                                  region.translated(0, h) & region.translated(0, -h);
            fPainter.save();
            fPainter.resetTransform();
            QPainterPath frame;
            frame.addRegion(region - inner);
            fPainter.fillPath(frame, *brush);
            fPainter.restore();
            return;
        }
        default: return;
    }
}

} // namespace imaging::emf
