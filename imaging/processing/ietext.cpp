// Text drawing: the glyphs are painted as coverage into a small picture of the text's turned box
// only (never a copy of the whole image), then mixed into the image's pixels in its own format.
#include "imaging/processing/ietext.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTransform>

#include <algorithm>

#include "imaging/container/iebitmap.h"
#include "imaging/processing/iepixmath.h"

namespace imaging {

// The size is computed in pixels: 10 points give (960 + 36) / 72 = 13, and sizes below 1 count as
// 1 point.
QFont IEFontToQFont(const TFont& Font, bool AntiAlias) {
    QFont f(QString::fromStdString(Font.Name));
    // Points at 96 pixels per inch, rounded as the desktop's MulDiv rounds.
    f.setPixelSize(std::max(1, (std::max(Font.Size, 1) * 96 + 36) / 72));
    f.setBold(Font.Style.Contains(TFontStyle::fsBold));
    f.setItalic(Font.Style.Contains(TFontStyle::fsItalic));
    f.setUnderline(Font.Style.Contains(TFontStyle::fsUnderline));
    f.setStrikeOut(Font.Style.Contains(TFontStyle::fsStrikeOut));
    f.setStyleStrategy(AntiAlias ? QFont::PreferAntialias : QFont::NoAntialias);
    f.setHintingPreference(QFont::PreferFullHinting);
    return f;
}

namespace {

// 16-bit channels mixed as 16 bits, so that the pixels next to the text keep their precision.
uint16_t Mix16(uint16_t Old, uint16_t New, int32_t Cover) {
    return uint16_t((int64_t{Old} * (255 - Cover) + int64_t{New} * Cover + 127) / 255);
}

// Adding 127 rounds to nearest: 200 mixed with 0 at cover 64 gives 38327 / 255 = 150. Cover 0
// returns Old and 255 returns New exactly.
uint8_t Mix8(uint8_t Old, uint8_t New, int32_t Cover) { return uint8_t((Old * (255 - Cover) + New * Cover + 127) / 255); }

void PutPixel(TIEBitmap& b, int32_t x, int32_t y, TRGB Color, int32_t Cover) {
    switch (b.GetPixelFormat()) {
        case TIEPixelFormat::ie1g:
            // One bit cannot hold a mixture, so the pixel is set from about half coverage on and
            // otherwise left as it was.
            if (Cover >= 128) b.SetPixels(x, y, Color);
            return;
        case TIEPixelFormat::ie16g:
            // The factor 257 stretches 0..255 onto the full 0..65535, as 255 x 257 = 65535.
            b.SetPixels_ie16g(x, y, Mix16(b.GetPixels_ie16g(x, y), uint16_t(IERGBToGray(Color) * 257), Cover));
            return;
        case TIEPixelFormat::ie48RGB: {
            const TRGB48 o = b.GetPixels_ie48RGB(x, y);
            b.SetPixels_ie48RGB(x, y, TRGB48{Mix16(o.r, uint16_t(Color.r * 257), Cover), Mix16(o.g, uint16_t(Color.g * 257), Cover),
                                             Mix16(o.b, uint16_t(Color.b * 257), Cover)});
            return;
        }
        default: {
            if (Cover == 255) {
                b.SetPixels(x, y, Color);
                return;
            }
            const TRGB o = b.GetPixels(x, y);
            TRGB m = o;
            m.r = Mix8(o.r, Color.r, Cover), m.g = Mix8(o.g, Color.g, Cover), m.b = Mix8(o.b, Color.b, Cover);
            b.SetPixels(x, y, m);
        }
    }
}

} // namespace

// Qt needs a QGuiApplication for fonts; a plain QCoreApplication, or no application object at all,
// gives false.
bool IEFontsAvailable() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

TSize IETextExtent(const TFont& Font, const std::string& Text, bool AntiAlias) {
    const QFontMetrics m(IEFontToQFont(Font, AntiAlias));
    return TSize{m.horizontalAdvance(QString::fromStdString(Text)), m.height()};
}

// For Size 1000 and Extent 200 the margin is 50 and the codes give 50, 400, 750 and 800 in the
// order of the cases. Text larger than Size can give a negative position; any other Code passes
// through as a coordinate.
int32_t IEResolveTextPosition(int32_t Code, int32_t Extent, int32_t Size) {
    const int32_t margin = Size / 20;
    switch (Code) {
        case kTextMargin: return margin;
        case kTextCentered: return (Size - Extent) / 2;
        case kTextFarMargin: return Size - Extent - margin;
        case kTextFar: return Size - Extent;
        default: return Code;
    }
}

void IEDrawText(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t X, int32_t Y,
                const std::string& Text, const TFont& Font, int32_t Angle, bool AntiAlias) {
    if (Bitmap == nullptr || Text.empty()) return;
    // The clip rectangle is half-open: x2 and y2 lie just outside it, so the image's width and
    // height are valid limits.
    x2 = std::min(x2, Bitmap->GetWidth()), y2 = std::min(y2, Bitmap->GetHeight());
    x1 = std::max(x1, 0), y1 = std::max(y1, 0);
    if (x2 <= x1 || y2 <= y1) return;
    const QFont font = IEFontToQFont(Font, AntiAlias);
    const QFontMetrics metrics(font);
    const QString text = QString::fromStdString(Text);
    // The line's box and the ink (italics and some glyphs reach out of it), turned into place.
    QTransform place;
    place.translate(X, Y);
    // With y pointing down Qt turns clockwise for positive angles, so the negation makes Angle
    // counter-clockwise. Translating first makes (X, Y), the top left corner of the unturned line,
    // the pivot.
    place.rotate(-Angle);
    const QRectF line(0, 0, metrics.horizontalAdvance(text), metrics.height());
    // Qt gives the ink box relative to the baseline; the ascent moves it to the line's top, where
    // the other box starts.
    const QRectF ink = QRectF(metrics.boundingRect(text)).translated(0, metrics.ascent());
    // The two extra pixels leave room for smoothed edges, and the intersection keeps the later
    // writes inside the clip rectangle and the image.
    const QRect box = place.mapRect(line.united(ink)).toAlignedRect().adjusted(-2, -2, 2, 2) &
                      QRect(x1, y1, x2 - x1, y2 - y1);
    if (box.isEmpty()) return;

    QImage cover(box.size(), QImage::Format_ARGB32_Premultiplied);
    cover.fill(Qt::transparent);
    {
        QPainter p(&cover);
        p.setRenderHint(QPainter::TextAntialiasing, AntiAlias);
        p.setRenderHint(QPainter::Antialiasing, AntiAlias);
        p.translate(-box.left(), -box.top());
        // Combining puts place before the shift already set: a point is first turned into image
        // coordinates, then moved by the box's corner into the small picture.
        p.setTransform(place, true);
        p.setFont(font);
        // The pen colour does not reach the image, as only the alpha is read back as coverage; the
        // font's colour comes in through PutPixel.
        p.setPen(Qt::white);
        p.drawText(QPointF(0, metrics.ascent()), text);
    }
    const TRGB color = IETColorToRGB(Font.Color);
    for (int32_t y = 0; y < box.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(cover.constScanLine(y));
        for (int32_t x = 0; x < box.width(); ++x)
            if (const int32_t c = qAlpha(row[x]); c != 0) PutPixel(*Bitmap, box.left() + x, box.top() + y, color, c);
    }
}

} // namespace imaging
