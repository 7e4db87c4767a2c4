// The EMF record player: state, objects and the drawing records. Coordinates go logical -> world
// transform -> page (window/viewport of the mapping mode) -> reference device -> canvas, all in one
// QTransform on the painter, so pens keep their logical widths. Drawing is not antialiased, as the
// system's own metafile drawing is not: the transparency key of an import must stay an exact colour.
#include "imaging/codecs/metafile/emfplayer.h"

#include "imaging/codecs/metafile/emfplayerimpl.h"
#include "platform/rtl/arith.h"

#include <QGuiApplication>

#include <cmath>
#include <optional>
#include <vector>

namespace imaging::emf {

namespace {

// Once the table holds this many objects, every creation record is ignored, even one that reuses a
// handle, until a delete record makes room. This bounds the memory a file can claim.
constexpr size_t kMaxObjects = 65536;
// A save record beyond this depth is dropped, so the stack of full TState copies stays bounded.
constexpr int kMaxSavedStates = 1024;

// Red is in the lowest byte and the top byte is ignored: 0x00FF8000 gives red 0, green 128, blue
// 255.
QColor FromColorRef(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// Index 5 is a real brush that paints nothing, while nullopt means the index names no brush.
// Callers depend on that difference.
std::optional<QBrush> StockBrush(uint32_t Index) {
    switch (Index) {
        case 0: return QBrush(Qt::white);
        case 1: return QBrush(QColor(192, 192, 192));
        case 2: return QBrush(QColor(128, 128, 128));
        case 3: return QBrush(QColor(64, 64, 64));
        case 4: return QBrush(Qt::black);
        case 5: return QBrush(Qt::NoBrush);
        default: return std::nullopt;
    }
}

} // namespace

// Header must start at the record's first byte, so these positions include the type and size
// fields. The records given to Play start 8 bytes later.
TPlayer::TPlayer(const TRecord& Header, QImage& Canvas) : fCanvas(Canvas), fPainter(&Canvas) {
    // Reference device pixels per 0.01 mm, and the frame in device pixels.
    const double devX = Header.I(72), devY = Header.I(76), mmX = Header.I(80), mmY = Header.I(84);
    // A missing device or millimetre size falls back to 96 pixels per inch (2540 units of 0.01
    // mm). A device of 1920 pixels over 508 mm gives the same scale: 1920 / 50800 = 0.0378.
    fPxPerHmmX = devX > 0 && mmX > 0 ? devX / (mmX * 100) : 96.0 / 2540;
    fPxPerHmmY = devY > 0 && mmY > 0 ? devY / (mmY * 100) : 96.0 / 2540;
    const double l = Header.I(24) * fPxPerHmmX, t = Header.I(28) * fPxPerHmmY;
    const double r = Header.I(32) * fPxPerHmmX, b = Header.I(36) * fPxPerHmmY;
    // An empty or inverted frame would otherwise divide by zero or mirror the picture in the scale
    // below.
    const double w = std::max(r - l, 1e-6), h = std::max(b - t, 1e-6);
    // In a QTransform product the left factor acts first, so the frame's corner moves to the
    // origin before scaling. With a frame from 100 to 300 on a canvas 400 wide, x = 150 becomes 50
    // and then 100.
    fDevice = QTransform::fromTranslate(-l, -t) * QTransform::fromScale(Canvas.width() / w, Canvas.height() / h);
    fPainter.setRenderHint(QPainter::Antialiasing, false);
    Apply();
}

// Maps a logical point to (point - WindowOrg) * scale + ViewportOrg, in reference device pixels.
// Apply puts the world transform before this and fDevice after it.
QTransform TPlayer::Page() const {
    const TState& s = fState;
    double sx = 1, sy = 1;
    switch (s.MapMode) {
        // In the fixed-unit modes the scale is the unit's length in 0.01 mm times the pixels per
        // 0.01 mm; a twip is 2540 / 1440, about 1.76 of them. The negative y scale makes logical y
        // grow upwards.
        case 2: sx = 10 * fPxPerHmmX, sy = -10 * fPxPerHmmY; break;          // 0.1 mm
        case 3: sx = fPxPerHmmX, sy = -fPxPerHmmY; break;                    // 0.01 mm
        case 4: sx = 25.4 * fPxPerHmmX, sy = -25.4 * fPxPerHmmY; break;      // 0.01 inch
        case 5: sx = 2.54 * fPxPerHmmX, sy = -2.54 * fPxPerHmmY; break;      // 0.001 inch
        case 6: sx = 2540.0 / 1440 * fPxPerHmmX, sy = -2540.0 / 1440 * fPxPerHmmY; break;  // twips
        case 7:
        case 8: {
            // A zero window extent counts as 1, which keeps the divisions below defined.
            const double wx = s.WindowExt.width() != 0 ? s.WindowExt.width() : 1;
            const double wy = s.WindowExt.height() != 0 ? s.WindowExt.height() : 1;
            sx = s.ViewportExt.width() / wx, sy = s.ViewportExt.height() / wy;
            if (s.MapMode == 7) {
                // Isotropic: one scale for both axes, the smaller, keeping each sign.
                const double m = std::min(std::fabs(sx), std::fabs(sy));
                // Scales of 2 and -3 become 2 and -2, so a flipped axis stays flipped.
                sx = std::copysign(m, sx), sy = std::copysign(m, sy);
            }
            break;
        }
        default: break;  // text mode: logical units are device pixels
    }
    // Text mode only shifts the origin. Unknown modes reach the general formula with both scales
    // at 1 and give the same mapping.
    if (s.MapMode == 1) return QTransform::fromTranslate(-s.WindowOrg.x(), -s.WindowOrg.y()) *
                               QTransform::fromTranslate(s.ViewportOrg.x(), s.ViewportOrg.y());
    return QTransform::fromTranslate(-s.WindowOrg.x(), -s.WindowOrg.y()) * QTransform::fromScale(sx, sy) *
           QTransform::fromTranslate(s.ViewportOrg.x(), s.ViewportOrg.y());
}

// Points of a poly record: 32-bit (POINTL) or 16-bit (POINTS) pairs from Pos.
bool TPlayer::Points(const TRecord& R, size_t Pos, uint32_t Count, bool Short, QPolygonF& Out) const {
    const size_t unit = Short ? 4 : 8;
    // The count is checked against the record before reserve, so a false count is refused without
    // allocating. Out is then left as it was, and callers skip the figure.
    if (!R.Has(Pos, size_t(Count) * unit)) return false;
    Out.clear();
    Out.reserve(static_cast<int>(Count));
    for (uint32_t i = 0; i < Count; ++i) {
        const size_t p = Pos + i * unit;
        Out << (Short ? QPointF(R.S(p), R.S(p + 2)) : QPointF(R.I(p), R.I(p + 4)));
    }
    return true;
}

// P is taken by value because its fill rule is changed here. While a path is open the figure is
// only collected, and Filled has no effect: the later fill or stroke record decides how it is
// painted.
void TPlayer::Shape(QPainterPath P, bool Filled) {
    P.setFillRule(fState.FillRule);
    if (fInPath) {
        fPath.addPath(P);
        return;
    }
    // The fill goes first so that the outline stays visible on top of it.
    if (Filled) Fill(P);
    Stroke(P);
}

QPainterPath& TPlayer::Continued(QPainterPath& P) {
    QPainterPath& target = fInPath ? fPath : P;
    // A path that already has elements gets no moveTo, because that would start a new figure
    // instead of continuing the open one. An empty path has no position yet and starts at the
    // current one.
    if (!fInPath || target.elementCount() == 0) target.moveTo(fState.Current);
    return target;
}

void TPlayer::Poly(uint32_t Type, const QPolygonF& Pts) {
    if (Pts.isEmpty()) return;
    QPainterPath p;
    switch (Type) {
        case EMR_POLYGON:
        case EMR_POLYGON16:
            p.addPolygon(Pts);
            // The closing edge has to be part of the path, or the outline would lack its last
            // side.
            p.closeSubpath();
            return Shape(p, true);
        case EMR_POLYLINE:
        case EMR_POLYLINE16:
            p.addPolygon(Pts);
            return Shape(p, false);
        case EMR_POLYBEZIER:
        case EMR_POLYBEZIER16:
            p.moveTo(Pts[0]);
            // The first point is the start and each further three make one curve. An incomplete
            // group is ignored: of 8 points, 1 to 3 and 4 to 6 give curves and point 7 is left
            // out.
            for (int i = 1; i + 2 < Pts.size(); i += 3) p.cubicTo(Pts[i], Pts[i + 1], Pts[i + 2]);
            return Shape(p, false);
        case EMR_POLYLINETO:
        case EMR_POLYLINETO16:
        case EMR_POLYBEZIERTO:
        case EMR_POLYBEZIERTO16: {
            // Continue from the current position, and in a path the current figure.
            const bool bezier = Type == EMR_POLYBEZIERTO || Type == EMR_POLYBEZIERTO16;
            QPainterPath& target = Continued(p);
            if (bezier) {
                // The curve starts at the current position, so groups of three begin at index 0
                // here, not 1 as above.
                for (int i = 0; i + 2 < Pts.size(); i += 3) target.cubicTo(Pts[i], Pts[i + 1], Pts[i + 2]);
            } else {
                for (const QPointF& pt : Pts) target.lineTo(pt);
            }
            // Read back from the path rather than from the last point, since a leftover point of
            // an incomplete curve was never reached.
            fState.Current = target.currentPosition();
            // With an open path the segments went into fPath and p is empty; they are painted when
            // the path is.
            if (!fInPath) Stroke(p);
            return;
        }
        default: return;
    }
}

// One count per figure starts at 24 and the points of all figures follow directly. With two
// figures the counts are at 24 and 28 and the points begin at 32.
void TPlayer::PolyPoly(const TRecord& R, bool Short, bool Closed) {
    const uint32_t polys = R.U(16), total = R.U(20);
    if (polys == 0 || !R.Has(24, size_t(polys) * 4)) return;
    QPolygonF all;
    if (!Points(R, 24 + size_t(polys) * 4, total, Short, all)) return;
    QPainterPath p;
    // 64 bits wide, so that adding a 32-bit count cannot wrap around and slip past the check
    // against total.
    uint64_t at = 0;
    for (uint32_t i = 0; i < polys; ++i) {
        const uint32_t n = R.U(24 + size_t(i) * 4);
        // Counts that add up to more than total drop the whole record; nothing has been drawn at
        // this point.
        if (at + n > total) return;
        p.addPolygon(all.mid(static_cast<int>(at), static_cast<int>(n)));
        if (Closed) p.closeSubpath();
        at += n;
    }
    // All figures are painted as one path, so the fill rule works across them and an inner polygon
    // can cut a hole in an outer one.
    Shape(p, Closed);
}

void TPlayer::Text(const TRecord& R) {
    // Fonts need the application's font database; without one, text is left out.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return;
    const size_t t = 28;  // the EMRTEXT after bounds, graphics mode and scales
    const QPointF ref(R.I(t), R.I(t + 4));
    const uint32_t chars = R.U(t + 8);
    // The limit on chars keeps the 32-bit product chars * 2 from overflowing. Block is used
    // because the text's offset counts from the start of the record, not from its parameters.
    const uint8_t* chars16 = chars <= 65536 ? R.Block(R.U(t + 12), chars * 2) : nullptr;
    if (chars16 == nullptr) return;
    std::u16string text(chars, u'\0');
    for (uint32_t i = 0; i < chars; ++i) text[i] = static_cast<char16_t>(IEGetWord(chars16 + 2 * size_t(i), true));
    const QString s = QString::fromStdU16String(text);
    QFont font = fState.Font;
    // The painter's transform scales; the font is set in logical units.
    font.setPixelSize(std::max(1, platform::RoundHalfEven32(std::fabs(fState.FontHeight))));
    fPainter.save();
    fPainter.setFont(font);
    fPainter.setPen(fState.TextColor);
    const QFontMetricsF m(font, &fCanvas);
    // With bit 1 set, text starts at the current position and the record's own reference point is
    // ignored.
    QPointF at = (fState.TextAlign & 1) ? fState.Current : ref;
    const double width = m.horizontalAdvance(s);
    // Centre (6) includes the bit for right (2), so it must be tested first or centred text would
    // be placed as right-aligned.
    if ((fState.TextAlign & 6) == 6) at.rx() -= width / 2;      // centre
    else if (fState.TextAlign & 2) at.rx() -= width;            // right
    // Baseline (24) likewise includes the bit for bottom (8). It needs no shift because drawText
    // takes y as the baseline; the other two cases move y from the text's edge to the baseline.
    if ((fState.TextAlign & 24) == 24) {}                       // baseline
    else if (fState.TextAlign & 8) at.ry() -= m.descent();      // bottom
    else at.ry() += m.ascent();                                 // top
    fPainter.drawText(at, s);
    fPainter.restore();
    // Only x advances, to the end of the drawn text, so the next text can follow on. The vertical
    // shift made for drawing must not leak into the current position.
    if (fState.TextAlign & 1) fState.Current = QPointF(at.x() + width, fState.Current.y());
}

void TPlayer::Select(uint32_t Handle) {
    // The top bit marks a stock object and the rest is its index: 0x80000007 is the black pen.
    // Brush and pen indexes do not overlap, so at most one of the two lookups changes the state.
    if (Handle & 0x80000000u) {
        if (const auto brush = StockBrush(Handle & 0x7FFFFFFFu)) fState.Brush = *brush;
        switch (Handle & 0x7FFFFFFFu) {
            case 6: fState.Pen = QPen(Qt::white, 0); break;
            case 7: fState.Pen = QPen(Qt::black, 0); break;
            case 8: fState.Pen = Qt::NoPen; break;
            default: break;
        }
        return;
    }
    const auto it = fObjects.find(Handle);
    // An unknown handle keeps the current selection.
    if (it == fObjects.end()) return;
    const TObject& o = it->second;
    // The state receives a copy, so deleting or replacing the object later does not change what is
    // selected.
    if (o.Kind == TObject::Pen) fState.Pen = o.P;
    else if (o.Kind == TObject::Brush) fState.Brush = o.B;
    else {
        fState.Font = o.F;
        // The height travels beside the font because the QFont gets its pixel size only when Text
        // draws.
        fState.FontHeight = o.FontHeight;
        fState.HasFont = true;
    }
}

// Unlike Select, this looks the brush up without changing the state.
std::optional<QBrush> TPlayer::BrushOf(uint32_t Handle) const {
    if (Handle & 0x80000000u) return StockBrush(Handle & 0x7FFFFFFFu);
    const auto it = fObjects.find(Handle);
    if (it == fObjects.end() || it->second.Kind != TObject::Brush) return std::nullopt;
    return it->second.B;
}

namespace {

// Style packs three choices: the line pattern in the low four bits, the cap in 0xF00 and the join
// in 0xF000. 0x2201 is a dashed pen with flat caps and mitred joins.
QPen MakePen(uint32_t Style, int32_t Width, uint32_t Color) {
    QPen pen(FromColorRef(Color));
    pen.setWidthF(std::clamp(Width, 0, 32767));  // 0: one device pixel; wider means nothing here
    switch (Style & 0x0F) {
        case 1: pen.setStyle(Qt::DashLine); break;
        case 2: pen.setStyle(Qt::DotLine); break;
        case 3: pen.setStyle(Qt::DashDotLine); break;
        case 4: pen.setStyle(Qt::DashDotDotLine); break;
        case 5: pen.setStyle(Qt::NoPen); break;
        default: pen.setStyle(Qt::SolidLine); break;
    }
    const uint32_t cap = Style & 0xF00, join = Style & 0xF000;
    // Values not named here, zero included, give round caps and round joins.
    pen.setCapStyle(cap == 0x100 ? Qt::SquareCap : cap == 0x200 ? Qt::FlatCap : Qt::RoundCap);
    pen.setJoinStyle(join == 0x1000 ? Qt::BevelJoin : join == 0x2000 ? Qt::MiterJoin : Qt::RoundJoin);
    return pen;
}

// Style 1 is hollow and style 2 hatched. Every other style becomes a solid brush of the given
// colour, as does a hatch index of 6 or more.
QBrush MakeBrush(uint32_t Style, uint32_t Color, uint32_t Hatch) {
    if (Style == 1) return Qt::NoBrush;
    if (Style == 2) {
        static const Qt::BrushStyle hatches[] = {Qt::HorPattern, Qt::VerPattern, Qt::FDiagPattern,
                                                 Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
        return QBrush(FromColorRef(Color), Hatch < 6 ? hatches[Hatch] : Qt::SolidPattern);
    }
    return QBrush(FromColorRef(Color));
}

} // namespace

// Unusable records are skipped and playing goes on, since only the end record returns false.
// Positions count from after the type and size.
bool TPlayer::Play(uint32_t Type, const TRecord& R) {
    TState& s = fState;
    QPolygonF pts;
    switch (Type) {
        case EMR_EOF: return false;
        case EMR_POLYBEZIER: case EMR_POLYGON: case EMR_POLYLINE: case EMR_POLYBEZIERTO: case EMR_POLYLINETO:
            // A bounds rectangle fills the first 16 bytes; the point count follows at 16 and the
            // points at 20.
            if (Points(R, 20, R.U(16), false, pts)) Poly(Type, pts);
            break;
        case EMR_POLYBEZIER16: case EMR_POLYGON16: case EMR_POLYLINE16: case EMR_POLYBEZIERTO16:
        case EMR_POLYLINETO16:
            if (Points(R, 20, R.U(16), true, pts)) Poly(Type, pts);
            break;
        case EMR_POLYPOLYLINE: PolyPoly(R, false, false); break;
        case EMR_POLYPOLYGON: PolyPoly(R, false, true); break;
        case EMR_POLYPOLYLINE16: PolyPoly(R, true, false); break;
        case EMR_POLYPOLYGON16: PolyPoly(R, true, true); break;
        // The painter holds the combined transform, so each change to the window, viewport or
        // mapping mode needs Apply before the next drawing.
        case EMR_SETWINDOWEXTEX: s.WindowExt = QSizeF(R.I(0), R.I(4)); Apply(); break;
        case EMR_SETWINDOWORGEX: s.WindowOrg = QPointF(R.I(0), R.I(4)); Apply(); break;
        case EMR_SETVIEWPORTEXTEX: s.ViewportExt = QSizeF(R.I(0), R.I(4)); Apply(); break;
        case EMR_SETVIEWPORTORGEX: s.ViewportOrg = QPointF(R.I(0), R.I(4)); Apply(); break;
        case EMR_SETMAPMODE: s.MapMode = R.U(0); Apply(); break;
        case EMR_SETPOLYFILLMODE: s.FillRule = R.U(0) == 2 ? Qt::WindingFill : Qt::OddEvenFill; break;
        case EMR_SETTEXTALIGN: s.TextAlign = R.U(0); break;
        case EMR_SETTEXTCOLOR: s.TextColor = FromColorRef(R.U(0)); break;
        case EMR_MOVETOEX:
            s.Current = QPointF(R.I(0), R.I(4));
            // In an open path a move also starts a new figure.
            if (fInPath) fPath.moveTo(s.Current);
            break;
        case EMR_LINETO: {
            const QPointF to(R.I(0), R.I(4));
            if (fInPath) {
                // The same rule as in Continued: only an empty path needs the current position as
                // its start.
                if (fPath.elementCount() == 0) fPath.moveTo(s.Current);
                fPath.lineTo(to);
            } else {
                QPainterPath p(s.Current);
                p.lineTo(to);
                Stroke(p);
            }
            s.Current = to;
            break;
        }
        case EMR_SAVEDC:
            if (fSaved.size() < kMaxSavedStates) fSaved.push_back(s);
            break;
        case EMR_RESTOREDC: {
            // Negative: that many states back; positive: the state of that number.
            const int32_t n = R.I(0);
            // With three saved states, -1 gives index 2 (the latest) and 1 gives index 0 (the
            // oldest). 0 gives -1 and is ignored. The sum is 64-bit, so extreme values cannot
            // overflow.
            const int64_t index = n < 0 ? int64_t(fSaved.size()) + n : int64_t(n) - 1;
            if (index >= 0 && index < int64_t(fSaved.size())) {
                // The copy must come before the resize, which removes this state along with those
                // saved after it.
                s = fSaved[size_t(index)];
                fSaved.resize(size_t(index));
                // The painter keeps its own transform and clip, so both must be set again from the
                // restored state.
                Apply();
                ApplyClip();
            }
            break;
        }
        case EMR_SETWORLDTRANSFORM:
        case EMR_MODIFYWORLDTRANSFORM: {
            const QTransform x(R.F(0), R.F(4), R.F(8), R.F(12), R.F(16), R.F(20));
            // A set record carries no mode field, so it is treated as mode 4, which replaces the
            // transform.
            const uint32_t mode = Type == EMR_SETWORLDTRANSFORM ? 4 : R.U(24);
            // Mode 2 applies x before the existing transform and mode 3 after it. With a world
            // scale of 2 and x a shift by 10, the coordinate 1 becomes (1 + 10) * 2 = 22 in mode 2
            // and 1 * 2 + 10 = 12 in mode 3.
            if (mode == 1) s.World = QTransform();
            else if (mode == 2) s.World = x * s.World;
            else if (mode == 3) s.World = s.World * x;
            else if (mode == 4) s.World = x;
            Apply();
            break;
        }
        case EMR_SELECTOBJECT: Select(R.U(0)); break;
        // A handle that is not in the table is ignored, and a selected object stays in use through
        // its copy in the state.
        case EMR_DELETEOBJECT: fObjects.erase(R.U(0)); break;
        case EMR_CREATEPEN:
            // The length check matters because reads past the end give 0, which would turn a short
            // record into an object made of zeros.
            if (fObjects.size() < kMaxObjects && R.Has(0, 20))
                fObjects[R.U(0)] = TObject{TObject::Pen, MakePen(R.U(4), R.I(8), R.U(16)), {}, {}, 0};
            break;
        case EMR_EXTCREATEPEN:
            // ihPen, bitmap offsets and sizes (16 bytes), then the pen: style, width, brush style, colour.
            if (fObjects.size() < kMaxObjects && R.Has(0, 36)) {
                QPen pen = MakePen(R.U(20), R.I(24), R.U(32));
                if (R.U(28) == 1) pen.setStyle(Qt::NoPen);  // a hollow brush draws nothing
                fObjects[R.U(0)] = TObject{TObject::Pen, pen, {}, {}, 0};
            }
            break;
        case EMR_CREATEBRUSHINDIRECT:
            if (fObjects.size() < kMaxObjects && R.Has(0, 16))
                fObjects[R.U(0)] = TObject{TObject::Brush, {}, MakeBrush(R.U(4), R.U(8), R.U(12)), {}, 0};
            break;
        case EMR_EXTCREATEFONTINDIRECTW:
            // The handle and 92 bytes of font description. This check also covers the direct At
            // reads below, which have no bounds check of their own.
            if (fObjects.size() < kMaxObjects && R.Has(0, 4 + 92)) {
                const size_t lf = 4;
                QFont font;
                std::u16string face;
                // The name ends at the first zero or after 32 characters. An empty name leaves
                // Qt's default family.
                for (size_t i = 0; i < 32; ++i) {
                    const auto c = static_cast<char16_t>(R.S(lf + 28 + i * 2));
                    if (c == 0) break;
                    face.push_back(c);
                }
                if (!face.empty()) font.setFamily(QString::fromStdU16String(face));
                // Weights are reduced to two steps, so 600 is drawn as normal and 700 as bold.
                font.setWeight(R.I(lf + 16) >= 700 ? QFont::Bold : QFont::Normal);
                font.setItalic(R.At(lf + 20)[0] != 0);
                font.setUnderline(R.At(lf + 21)[0] != 0);
                font.setStrikeOut(R.At(lf + 22)[0] != 0);
                // A height of 0 asks for a default, here 12 logical units.
                const double height = R.I(lf) == 0 ? 12 : R.I(lf);
                fObjects[R.U(0)] = TObject{TObject::Font, {}, {}, font, height};
            }
            break;
        case EMR_RECTANGLE: {
            QPainterPath p;
            p.addRect(Box(R));
            Shape(p, true);
            break;
        }
        case EMR_ELLIPSE: {
            QPainterPath p;
            p.addEllipse(Box(R));
            Shape(p, true);
            break;
        }
        case EMR_ROUNDRECT: {
            QPainterPath p;
            // The record gives the full width and height of the corner ellipse, while
            // addRoundedRect takes radii: a width of 20 becomes a radius of 10.
            p.addRoundedRect(Box(R), R.I(16) / 2.0, R.I(20) / 2.0);
            Shape(p, true);
            break;
        }
        case EMR_BEGINPATH: fInPath = true; fPath = QPainterPath(); break;
        // Only the collecting stops. fPath is kept for the record that later paints or uses it.
        case EMR_ENDPATH: fInPath = false; break;
        case EMR_ABORTPATH: fInPath = false; fPath = QPainterPath(); break;
        case EMR_CLOSEFIGURE: if (fInPath) fPath.closeSubpath(); break;
        case EMR_FILLPATH:
        case EMR_STROKEANDFILLPATH:
        case EMR_STROKEPATH:
            // The rule in force at painting time counts, not the one set while the path was built.
            fPath.setFillRule(s.FillRule);
            if (Type != EMR_STROKEPATH) Fill(fPath);
            if (Type != EMR_FILLPATH) Stroke(fPath);
            // Painting uses the path up, so a second paint record draws nothing until new figures
            // are collected.
            fPath = QPainterPath();
            break;
        case EMR_EXTTEXTOUTW: Text(R); break;
        case EMR_SETARCDIRECTION: s.Clockwise = R.U(0) == 2; break;
        case EMR_ARC: case EMR_ARCTO: case EMR_CHORD: case EMR_PIE: case EMR_ANGLEARC: PlayArc(Type, R); break;
        case EMR_FILLRGN: case EMR_FRAMERGN: case EMR_INVERTRGN: case EMR_PAINTRGN: PlayRegion(Type, R); break;
        case EMR_INTERSECTCLIPRECT: case EMR_EXCLUDECLIPRECT: case EMR_OFFSETCLIPRGN: case EMR_SELECTCLIPPATH:
        case EMR_EXTSELECTCLIPRGN:
            PlayClip(Type, R);
            break;
        case EMR_BITBLT: case EMR_STRETCHBLT: case EMR_MASKBLT: case EMR_PLGBLT: case EMR_SETDIBITSTODEVICE:
        case EMR_STRETCHDIBITS:
            PlayBitmap(Type, R);
            break;
        default: break;  // records that do not draw, or are not played
    }
    return true;
}

} // namespace imaging::emf

namespace imaging {

namespace {

using emf::TRecord;

constexpr uint32_t kEmfSignature = 0x464D4520;
// Enough for the last field the player reads from the header, the 4 bytes at 84.
constexpr size_t kHeaderMin = 88;

// The header record, when Data starts with one.
std::optional<TRecord> Header(const std::vector<uint8_t>& Data) {
    // Must come first, as the fields read below, up to byte 44, rely on it.
    if (Data.size() < kHeaderMin) return std::nullopt;
    const uint32_t type = IEGetDWord(Data.data(), true), size = IEGetDWord(Data.data() + 4, true);
    if (type != emf::EMR_HEADER || size < kHeaderMin || size > Data.size() ||
        IEGetDWord(Data.data() + 40, true) != kEmfSignature)
        return std::nullopt;
    // The record starts at byte 0 of the data, which is why header positions here and in TPlayer's
    // constructor include the type and size.
    return TRecord(Data.data(), size);
}

} // namespace

bool IEEMFSize(const std::vector<uint8_t>& Data, int32_t Dpi, int32_t& Width, int32_t& Height) {
    const auto h = Header(Data);
    if (!h) return false;
    // The frame is in 0.01 mm, both edges included.
    const long double w = (int64_t(h->I(32)) - h->I(24)) * Dpi / 2540.0L;
    // The subtraction is done in 64 bits because the edges can be any 32-bit values. A frame 2540
    // units high at 96 dpi gives 96 pixels.
    const long double ht = (int64_t(h->I(36)) - h->I(28)) * Dpi / 2540.0L;
    Width = platform::RoundHalfEven32(w);
    Height = platform::RoundHalfEven32(ht);
    // Width and Height have already been written when an empty frame makes this false.
    return Width > 0 && Height > 0;
}

bool IEDrawEMF(const std::vector<uint8_t>& Data, QImage& Canvas) {
    const auto h = Header(Data);
    if (!h || Canvas.isNull()) return false;
    emf::TPlayer player(*h, Canvas);
    // The header was used by the constructor, so playing starts with the record after it.
    size_t pos = h->Size();
    while (pos + 8 <= Data.size()) {
        const uint32_t type = IEGetDWord(Data.data() + pos, true), size = IEGetDWord(Data.data() + pos + 4, true);
        // A size of at least 8 makes pos advance each time and keeps size - 8 from wrapping.
        // Comparing with the bytes left avoids an overflow in pos + size.
        if (size < 8 || size % 4 != 0 || size > Data.size() - pos) break;  // damaged: keep what was drawn
        if (!player.Play(type, TRecord(Data.data() + pos + 8, size - 8))) break;
        pos += size;
    }
    return true;
}

} // namespace imaging
