// The canvases over QPainter. Each operation opens a painter on the bitmap's image for its own
// duration, so that the bitmap may change size or depth between two operations, and writes with the
// source composition (no blending). The world transform is applied to pixel centres: the painter
// gets translate(-0.5) * transform * translate(+0.5), which turns pixel areas into pixel areas.
#include "platform/graphics/canvas.h"

#include "platform/graphics/bitmap.h"
#include "platform/rtl/arith.h"

#include <QImage>
#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace platform {

namespace {

QColor QtColor(TColor c) {
    c = ColorToRGB(c);
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

QTransform PixelTransform(const TXForm& t) {
    const QTransform m(t.eM11, t.eM12, t.eM21, t.eM22, t.eDx, t.eDy);
    return QTransform::fromTranslate(-0.5, -0.5) * m * QTransform::fromTranslate(0.5, 0.5);
}

QRectF Area(const TRect& r) { return QRectF(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top); }

bool Paintable(const QImage& image) {
    const QImage::Format f = image.format();
    return f != QImage::Format_Mono && f != QImage::Format_MonoLSB && f != QImage::Format_Indexed8;
}

void CopyBack(const QImage& Work, QImage& Image);

// A painter on the image, through a 32-bit copy for the indexed depths; the copy goes back into the
// same rows at the end (the rows' addresses must not change under the callers' row tables).
class TPaintSession {
public:
    TPaintSession(QImage& image, const TXForm& transform, bool antiAlias) : fImage(image) {
        if (!Paintable(image)) fWork = image.convertToFormat(QImage::Format_RGB32);
        fPainter.begin(Paintable(image) ? &image : &fWork);
        fPainter.setCompositionMode(QPainter::CompositionMode_Source);
        fPainter.setRenderHint(QPainter::Antialiasing, antiAlias);
        fPainter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        fPainter.setTransform(PixelTransform(transform));
    }
    ~TPaintSession() {
        fPainter.end();
        if (!fWork.isNull()) CopyBack(fWork, fImage);
    }
    TPaintSession(const TPaintSession&) = delete;
    TPaintSession& operator=(const TPaintSession&) = delete;

    QPainter& Painter() { return fPainter; }

private:
    QImage& fImage;
    QImage fWork;
    QPainter fPainter;
};

void Fill(QImage& image, const TXForm& transform, bool antiAlias, const TBrush& brush, const TRect& rect) {
    if (image.isNull() || brush.Style == TBrushStyle::bsClear) return;
    if (rect.Right <= rect.Left || rect.Bottom <= rect.Top) return;
    TPaintSession session(image, transform, antiAlias);
    session.Painter().fillRect(Area(rect), QtColor(brush.Color));
}

// The colour-table entry nearest to c (squared distance; the first of equals).
int NearestEntry(const QImage& image, QRgb c) {
    int best = 0;
    int64_t bestDistance = -1;
    const QList<QRgb> table = image.colorTable();
    for (int i = 0; i < table.size(); ++i) {
        const int64_t dr = qRed(table[i]) - qRed(c), dg = qGreen(table[i]) - qGreen(c), db = qBlue(table[i]) - qBlue(c);
        const int64_t d = dr * dr + dg * dg + db * db;
        if (bestDistance < 0 || d < bestDistance) best = i, bestDistance = d;
    }
    return best;
}

// One pixel of any depth (an indexed one takes the nearest table entry); nothing off the picture.
void PutPixel(QImage& image, int64_t x, int64_t y, const QColor& c) {
    if (x < 0 || y < 0 || x >= image.width() || y >= image.height()) return;
    if (Paintable(image))
        image.setPixelColor(int(x), int(y), c);
    else
        image.setPixel(int(x), int(y), static_cast<uint>(NearestEntry(image, c.rgb())));
}

// The end points go through the transform here and the line is drawn on the bitmap's own pixels:
// the painter's aliased lines do not land on the same pixels under a flipping transform. Smoothed
// lines see pixels as areas, so their points go to the pixel centres.
QPointF DevicePoint(const TXForm& t, TPoint p, bool antiAlias) {
    const double x = RoundHalfEven32(t.eM11 * p.X + t.eM21 * p.Y + t.eDx);
    const double y = RoundHalfEven32(t.eM12 * p.X + t.eM22 * p.Y + t.eDy);
    return antiAlias ? QPointF(x + 0.5, y + 0.5) : QPointF(x, y);
}

void Line(QImage& image, const TXForm& transform, bool antiAlias, const TPen& pen, TPoint from, TPoint to) {
    if (image.isNull() || pen.Style == TPenStyle::psClear || from == to) return;
    if (!antiAlias && pen.Width <= 1) {
        // Thin lines are stepped here as the desktop steps them: the first point drawn and the end
        // point not, in every direction (the painter covers the same pixels both ways).
        const QPointF a = DevicePoint(transform, from, false), b = DevicePoint(transform, to, false);
        int64_t x = int64_t(a.x()), y = int64_t(a.y());
        const int64_t x1 = int64_t(b.x()), y1 = int64_t(b.y());
        const int64_t dx = std::abs(x1 - x), dy = -std::abs(y1 - y), sx = x < x1 ? 1 : -1, sy = y < y1 ? 1 : -1;
        int64_t err = dx + dy;
        const QColor c = QtColor(pen.Color);
        while (x != x1 || y != y1) {
            PutPixel(image, x, y, c);
            const int64_t e2 = 2 * err;
            if (e2 >= dy) err += dy, x += sx;
            if (e2 <= dx) err += dx, y += sy;
        }
        return;
    }
    TPaintSession session(image, TXForm{}, antiAlias);
    QPen qpen(QtColor(pen.Color), std::max(pen.Width, 1));
    qpen.setCapStyle(Qt::FlatCap);  // the end point is not drawn
    session.Painter().setPen(qpen);
    session.Painter().drawLine(DevicePoint(transform, from, antiAlias), DevicePoint(transform, to, antiAlias));
}

// The rows of Work (32-bit) back into Image's own rows and depth; the rows' addresses must not
// change under the callers' row tables.
void CopyBack(const QImage& Work, QImage& Image) {
    const QImage back = Work.convertToFormat(Image.format(), Image.colorTable(), Qt::ThresholdDither);
    const qsizetype bytes = std::min(back.bytesPerLine(), Image.bytesPerLine());
    for (int y = 0; y < std::min(back.height(), Image.height()); ++y)
        std::memcpy(Image.scanLine(y), back.constScanLine(y), static_cast<size_t>(bytes));
}

// SourceRect of Source into Dest of Image, written as it is or combined by exclusive or. The
// inverting road draws the source on black (which the exclusive or leaves alone) and combines the
// two pictures pixel by pixel.
void DrawPicture(QImage& Image, const TXForm& Transform, TCopyMode Mode, const QRectF& Dest, const QImage& Source,
                 const QRectF& SourceRect) {
    if (Mode == TCopyMode::cmSrcCopy) {
        TPaintSession session(Image, Transform, false);
        session.Painter().drawImage(Dest, Source, SourceRect);
        return;
    }
    QImage layer(Image.size(), QImage::Format_RGB32);
    layer.fill(Qt::black);
    {
        QPainter p(&layer);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        p.setTransform(PixelTransform(Transform));
        p.drawImage(Dest, Source, SourceRect);
    }
    const bool direct = Image.format() == QImage::Format_RGB32;
    QImage work = direct ? QImage() : Image.convertToFormat(QImage::Format_RGB32);
    QImage& target = direct ? Image : work;
    for (int y = 0; y < target.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(target.scanLine(y));
        const auto* over = reinterpret_cast<const QRgb*>(layer.constScanLine(y));
        for (int x = 0; x < target.width(); ++x) row[x] ^= over[x] & 0x00FFFFFFu;
    }
    if (!direct) CopyBack(work, Image);
}

} // namespace

// ---- TCanvas --------------------------------------------------------------------------------------

TCanvas::TCanvas(TBitmap* Bitmap) : fBitmap(Bitmap) {}

bool TCanvas::SetTransform(const TXForm& Value) {
    if (!std::isfinite(Value.eDx) || !std::isfinite(Value.eDy)) return false;
    const double det = Value.eM11 * Value.eM22 - Value.eM12 * Value.eM21;
    if (!std::isfinite(det) || det == 0) return false;
    fTransform = Value;
    return true;
}

void TCanvas::FillRect(const TRect& Rect) {
    if (fBitmap != nullptr) Fill(fBitmap->Image(), fTransform, false, fBrush, Rect);
}

void TCanvas::LineTo(int32_t X, int32_t Y) {
    if (fBitmap != nullptr) Line(fBitmap->Image(), fTransform, false, fPen, fPenPos, {X, Y});
    fPenPos = {X, Y};
}

void TCanvas::Draw(int32_t X, int32_t Y, TBitmap& Source) {
    StretchDraw({X, Y, X + Source.Width(), Y + Source.Height()}, Source);
}

void TCanvas::StretchDraw(const TRect& Dest, TBitmap& Source) {
    StretchDraw(Dest, Source, {0, 0, Source.Width(), Source.Height()});
}

void TCanvas::StretchDraw(const TRect& Dest, TBitmap& Source, const TRect& SourceRect) {
    if (fBitmap == nullptr || fBitmap->Image().isNull() || Source.Image().isNull()) return;
    if (Dest.Right == Dest.Left || Dest.Bottom == Dest.Top) return;
    if (SourceRect.Right == SourceRect.Left || SourceRect.Bottom == SourceRect.Top) return;
    // A bitmap drawn onto itself is read from a copy.
    const QImage source = &Source == fBitmap ? Source.Image().copy() : Source.Image();
    DrawPicture(fBitmap->Image(), fTransform, fCopyMode, Area(Dest), source, Area(SourceRect));
}

void TCanvas::CopyRect(const TRect& Dest, TCanvas& Source, const TRect& SourceRect) {
    if (fBitmap == nullptr || Source.fBitmap == nullptr || fBitmap->Image().isNull()) return;
    const int w = SourceRect.Right - SourceRect.Left, h = SourceRect.Bottom - SourceRect.Top;
    if (w <= 0 || h <= 0 || Dest.Right == Dest.Left || Dest.Bottom == Dest.Top) return;
    const QImage& device = Source.fBitmap->Image();
    if (device.isNull()) return;
    // What Source shows in SourceRect, in its own coordinates (pixels off the bitmap are black).
    QImage area;
    if (Source.fTransform == TXForm{}) {
        area = device.copy(SourceRect.Left, SourceRect.Top, w, h);
    } else {
        area = QImage(w, h, QImage::Format_RGB32);
        area.fill(Qt::black);
        QPainter p(&area);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.setTransform(PixelTransform(Source.fTransform).inverted() *
                       QTransform::fromTranslate(-SourceRect.Left, -SourceRect.Top));
        p.drawImage(0, 0, device);
    }
    DrawPicture(fBitmap->Image(), fTransform, fCopyMode, Area(Dest), area, QRectF(0, 0, w, h));
}

void TCanvas::SetPixel(int32_t X, int32_t Y, TColor Color) {
    if (fBitmap == nullptr) return;
    QImage& image = fBitmap->Image();
    const int64_t x = RoundHalfEven32(fTransform.eM11 * X + fTransform.eM21 * Y + fTransform.eDx);
    const int64_t y = RoundHalfEven32(fTransform.eM12 * X + fTransform.eM22 * Y + fTransform.eDy);
    PutPixel(image, x, y, QtColor(Color));
}

// ---- TIECanvas ------------------------------------------------------------------------------------

TIECanvas::TIECanvas(TCanvas* Canvas, bool AntiAlias, bool /*UseGDIPlus*/) : fCanvas(Canvas), fAntiAlias(AntiAlias) {}

TIECanvas::~TIECanvas() {
    if (OnDestroy) OnDestroy();
}

void TIECanvas::FillRect(const TRect& Rect) {
    if (fCanvas != nullptr && fCanvas->fBitmap != nullptr)
        Fill(fCanvas->fBitmap->Image(), fCanvas->fTransform, fAntiAlias, fBrush, Rect);
}

void TIECanvas::LineTo(int32_t X, int32_t Y) {
    if (fCanvas != nullptr && fCanvas->fBitmap != nullptr)
        Line(fCanvas->fBitmap->Image(), fCanvas->fTransform, fAntiAlias, fPen, fPenPos, {X, Y});
    fPenPos = {X, Y};
}

} // namespace platform
