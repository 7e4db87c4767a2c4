// Vector objects drawn straight onto a picture with QPainter, the way a vector layer renders them:
// highlighting boxes multiply (a highlighter pen: what is under them stays readable), half
// transparent lines blend, memos wrap their text in their rectangle.
#include "imaging/io/ieannotvector.h"

#include "imaging/container/iebitmap.h"
#include "platform/rtl/codepage.h"

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPen>

#include <algorithm>

namespace imaging {

namespace {

// TColor keeps red in its low byte, so 0xFF0000 comes out as blue 255, not red. ColorToRGB runs
// first because the shifts need plain colour bytes.
QColor ToQColor(platform::TColor c, int Alpha = 255) {
    c = platform::ColorToRGB(c);
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF), Alpha);
}

// Coordinates come from files: far outside any picture they only have to stay clear of overflow.
int Coord(int64_t v) { return int(std::clamp<int64_t>(v, -(1 << 24), 1 << 24)); }

// Right and Bottom are exclusive, while a QRect built from two points includes both, hence the
// minus one: Left 10 and Right 20 cover columns 10 to 19. Swapped corners are sorted first, and
// the subtraction is done in 64 bits so that the lowest coordinate cannot wrap.
QRect Rect(const TIEVectorObject& o) {
    return QRect(QPoint(Coord(std::min(o.Left, o.Right)), Coord(std::min(o.Top, o.Bottom))),
                 QPoint(Coord(int64_t(std::max(o.Left, o.Right)) - 1), Coord(int64_t(std::max(o.Top, o.Bottom)) - 1)));
}

// B must already be ie24RGB, because the loop steps three bytes per pixel and reads them as blue,
// green, red.
QImage ToQImage(TIEBitmap& B) {
    QImage image(B.GetWidth(), B.GetHeight(), QImage::Format_RGB32);
    for (int32_t y = 0; y < B.GetHeight(); ++y) {
        const uint8_t* s = B.GetScanLine(y);
        auto* d = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int32_t x = 0; x < B.GetWidth(); ++x, s += 3) d[x] = qRgb(s[2], s[1], s[0]);
    }
    return image;
}

// Image must have the size of B, which must still be ie24RGB; the loops take their limits from B
// alone.
void FromQImage(const QImage& Image, TIEBitmap& B) {
    for (int32_t y = 0; y < B.GetHeight(); ++y) {
        const auto* s = reinterpret_cast<const QRgb*>(Image.constScanLine(y));
        uint8_t* d = B.GetScanLine(y);
        for (int32_t x = 0; x < B.GetWidth(); ++x, d += 3)
            d[0] = uint8_t(qBlue(s[x])), d[1] = uint8_t(qGreen(s[x])), d[2] = uint8_t(qRed(s[x]));
    }
}

void DrawText(QPainter& P, const TIEVectorObject& o) {
    // Fonts need the application's font database.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return;
    QFont font(QString::fromStdString(platform::ForeignTextToUtf8(o.FontName)));
    // setPointSize needs a value above zero, so zero and negative heights are drawn at 1 point.
    font.setPointSize(std::clamp(o.FontHeight, 1, 1000));
    font.setBold(o.Bold), font.setItalic(o.Italic), font.setUnderline(o.Underline), font.setStrikeOut(o.StrikeOut);
    P.setFont(font);
    // This replaces the caller's pen, which may be NoPen or half transparent; text is drawn opaque
    // in PenColor.
    P.setPen(ToQColor(o.PenColor));
    QString text = QString::fromUtf8(o.Text.data(), qsizetype(o.Text.size()));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    P.drawText(Rect(o), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
}

} // namespace

// Works on a QImage copy of Target and writes it back at the end. Objects are painted in list
// order, so later ones lie over earlier ones. An empty list returns before the conversion and
// leaves the pixel format as it was.
void IEDrawVectorObjects(const std::vector<TIEVectorObject>& Objects, TIEBitmap& Target, bool Antialias) {
    if (Target.GetWidth() <= 0 || Target.GetHeight() <= 0 || Objects.empty()) return;
    if (Target.GetPixelFormat() != TIEPixelFormat::ie24RGB) Target.ConvertToPixelFormat(TIEPixelFormat::ie24RGB);
    QImage image = ToQImage(Target);
    {
        // The inner scope destroys the painter, and so finishes the drawing, before FromQImage
        // reads the image.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, Antialias);
        p.setRenderHint(QPainter::TextAntialiasing, Antialias);
        p.setRenderHint(QPainter::SmoothPixmapTransform, Antialias);
        using K = TIEVectorObject::TKind;
        for (const TIEVectorObject& o : Objects) {
            // Pen, brush, font and composition mode are restored after each object; otherwise one
            // highlighting box would make everything after it multiply too.
            p.save();
            // Widths come from files: past the largest picture they only cost time.
            QPen pen(ToQColor(o.PenColor, std::clamp(o.Transparency, 0, 255)), std::clamp(o.PenWidth, 1, 65536));
            // Flat caps end a stroke at its end points; the default square cap would lengthen a
            // line of width 10 by 5 at each end.
            pen.setCapStyle(Qt::FlatCap);
            if (o.PenClear) pen.setStyle(Qt::NoPen);
            p.setPen(pen);
            p.setBrush(o.BrushClear ? QBrush(Qt::NoBrush) : QBrush(ToQColor(o.BrushColor)));
            switch (o.Kind) {
                case K::iekLINE:
                case K::iekPOLYLINE: {
                    QPolygon line;
                    for (const auto& pt : o.Points) line << QPoint(Coord(pt.X), Coord(pt.Y));
                    p.drawPolyline(line);
                    break;
                }
                case K::iekBOX:
                    // Multiplying by yellow (255, 255, 0) turns white paper yellow but leaves
                    // black text black.
                    if (o.BoxHighlight) p.setCompositionMode(QPainter::CompositionMode_Multiply);
                    if (o.PenClear && !o.BrushClear)
                        p.fillRect(Rect(o), p.brush());
                    else
                        p.drawRect(Rect(o));
                    break;
                case K::iekBITMAP:
                    if (o.Bitmap && o.Bitmap->GetWidth() > 0) {
                        // The bitmap is shared through the object, so the conversion is done on a
                        // local copy. The picture is then stretched to the object's rectangle.
                        TIEBitmap copy(o.Bitmap.get());
                        if (copy.GetPixelFormat() != TIEPixelFormat::ie24RGB)
                            copy.ConvertToPixelFormat(TIEPixelFormat::ie24RGB);
                        p.drawImage(Rect(o), ToQImage(copy));
                    }
                    break;
                case K::iekTEXT:
                case K::iekMEMO:
                    // The background has to be filled before the text, or it would cover it.
                    if (!o.BrushClear) p.fillRect(Rect(o), p.brush());
                    DrawText(p, o);
                    break;
            }
            p.restore();
        }
    }
    FromQImage(image, Target);
}

} // namespace imaging
