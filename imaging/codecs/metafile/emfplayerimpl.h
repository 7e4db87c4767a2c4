#pragma once
// The EMF record player, shared by the files that play its record groups: drawing, objects and
// state in emfplayer.cpp, bitmaps in emfblit.cpp, regions and clipping in emfclip.cpp, arcs in
// emfarcs.cpp. Private to the metafile codec.
#include "imaging/codecs/metafile/emfrecord.h"

#include <QBrush>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRegion>
#include <QTransform>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace imaging::emf {

enum : uint32_t {
    EMR_HEADER = 1, EMR_POLYBEZIER = 2, EMR_POLYGON = 3, EMR_POLYLINE = 4, EMR_POLYBEZIERTO = 5,
    EMR_POLYLINETO = 6, EMR_POLYPOLYLINE = 7, EMR_POLYPOLYGON = 8, EMR_SETWINDOWEXTEX = 9,
    EMR_SETWINDOWORGEX = 10, EMR_SETVIEWPORTEXTEX = 11, EMR_SETVIEWPORTORGEX = 12, EMR_EOF = 14,
    EMR_SETMAPMODE = 17, EMR_SETBKMODE = 18, EMR_SETPOLYFILLMODE = 19, EMR_SETTEXTALIGN = 22,
    EMR_SETTEXTCOLOR = 24, EMR_SETBKCOLOR = 25, EMR_OFFSETCLIPRGN = 26, EMR_MOVETOEX = 27,
    EMR_EXCLUDECLIPRECT = 29, EMR_INTERSECTCLIPRECT = 30, EMR_SAVEDC = 33, EMR_RESTOREDC = 34,
    EMR_SETWORLDTRANSFORM = 35, EMR_MODIFYWORLDTRANSFORM = 36, EMR_SELECTOBJECT = 37, EMR_CREATEPEN = 38,
    EMR_CREATEBRUSHINDIRECT = 39, EMR_DELETEOBJECT = 40, EMR_ANGLEARC = 41, EMR_ELLIPSE = 42,
    EMR_RECTANGLE = 43, EMR_ROUNDRECT = 44, EMR_ARC = 45, EMR_CHORD = 46, EMR_PIE = 47, EMR_LINETO = 54,
    EMR_ARCTO = 55, EMR_SETARCDIRECTION = 57, EMR_BEGINPATH = 59, EMR_ENDPATH = 60, EMR_CLOSEFIGURE = 61,
    EMR_FILLPATH = 62, EMR_STROKEANDFILLPATH = 63, EMR_STROKEPATH = 64, EMR_SELECTCLIPPATH = 67,
    EMR_ABORTPATH = 68, EMR_FILLRGN = 71, EMR_FRAMERGN = 72, EMR_INVERTRGN = 73, EMR_PAINTRGN = 74,
    EMR_EXTSELECTCLIPRGN = 75, EMR_BITBLT = 76, EMR_STRETCHBLT = 77, EMR_MASKBLT = 78, EMR_PLGBLT = 79,
    EMR_SETDIBITSTODEVICE = 80, EMR_STRETCHDIBITS = 81, EMR_EXTCREATEFONTINDIRECTW = 82,
    EMR_EXTTEXTOUTW = 84, EMR_POLYBEZIER16 = 85, EMR_POLYGON16 = 86, EMR_POLYLINE16 = 87,
    EMR_POLYBEZIERTO16 = 88, EMR_POLYLINETO16 = 89, EMR_POLYPOLYLINE16 = 90, EMR_POLYPOLYGON16 = 91,
    EMR_EXTCREATEPEN = 95,
};

struct TState {
    uint32_t MapMode = 1;
    QPointF WindowOrg{0, 0}, ViewportOrg{0, 0};
    QSizeF WindowExt{1, 1}, ViewportExt{1, 1};
    QTransform World;
    QPen Pen{Qt::black, 0};
    QBrush Brush{Qt::white};
    QFont Font;
    double FontHeight = 12;  // logical units, for the painter's transform
    bool HasFont = false;
    Qt::FillRule FillRule = Qt::OddEvenFill;
    QColor TextColor{Qt::black};
    uint32_t TextAlign = 0;
    QPointF Current{0, 0};
    bool Clockwise = false;        // arcs; as they appear in the picture
    std::optional<QRegion> Clip;   // canvas pixels; none: the whole canvas
};

struct TObject {
    enum { Pen, Brush, Font } Kind;
    QPen P;
    QBrush B;
    QFont F;
    double FontHeight = 0;
};

class TPlayer {
public:
    TPlayer(const TRecord& Header, QImage& Canvas);

    // False at the end-of-file record.
    bool Play(uint32_t Type, const TRecord& R);

private:
    // ---- emfplayer.cpp
    QTransform Page() const;
    void Apply() { fPainter.setTransform(fState.World * Page() * fDevice); }
    bool Points(const TRecord& R, size_t Pos, uint32_t Count, bool Short, QPolygonF& Out) const;
    void Stroke(const QPainterPath& P) { fPainter.strokePath(P, fState.Pen); }
    void Fill(const QPainterPath& P) { fPainter.fillPath(P, fState.Brush); }
    void Shape(QPainterPath P, bool Filled);
    // The path a figure continues: the open path, or P when no path is open.
    QPainterPath& Continued(QPainterPath& P);
    void Poly(uint32_t Type, const QPolygonF& Pts);
    void PolyPoly(const TRecord& R, bool Short, bool Closed);
    void Text(const TRecord& R);
    void Select(uint32_t Handle);
    // A brush by handle (stock or created); nullopt for a handle that is no brush.
    std::optional<QBrush> BrushOf(uint32_t Handle) const;
    QRectF Box(const TRecord& R, size_t Pos = 0) const {
        return QRectF(QPointF(R.I(Pos), R.I(Pos + 4)), QPointF(R.I(Pos + 8), R.I(Pos + 12))).normalized();
    }

    // ---- emfblit.cpp
    void PlayBitmap(uint32_t Type, const TRecord& R);
    // Draws the From part of Source (its pixels) through SourceToCanvas with raster operation Rop3
    // (its index byte); Mask, when not null, says which pixels are drawn.
    void Blit(const QImage& Source, const QRectF& From, const QTransform& SourceToCanvas, uint8_t Rop3,
              const QImage* Mask = nullptr, QPointF MaskAt = {});
    // Raster operations without a source over a logical rectangle.
    void PatternBlit(const QRectF& Dest, uint8_t Rop3);

    // ---- emfclip.cpp
    void PlayRegion(uint32_t Type, const TRecord& R);
    void PlayClip(uint32_t Type, const TRecord& R);
    // Combines Region with the clip by the system's region mode (and, or, xor, difference, copy).
    void CombineClip(const QRegion& Region, uint32_t Mode);
    void ApplyClip();
    // Canvas pixels covered by logical rectangles or a logical path under transform T.
    QRegion CanvasRegion(const std::vector<QRectF>& Rects, const QTransform& T) const;
    QRegion CanvasRegion(const QPainterPath& Path, const QTransform& T) const;

    // ---- emfarcs.cpp
    void PlayArc(uint32_t Type, const TRecord& R);

    QImage& fCanvas;
    QPainter fPainter;
    QTransform fDevice;
    double fPxPerHmmX, fPxPerHmmY;
    TState fState;
    std::vector<TState> fSaved;
    std::map<uint32_t, TObject> fObjects;
    bool fInPath = false;
    QPainterPath fPath;
};

} // namespace imaging::emf
