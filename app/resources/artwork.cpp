/*
 * Paints small pictures with QPainter and hands them out by name. Painters maps a name to the
 * function that paints it; Artwork runs that function on the first request and keeps the result in
 * a cache guarded by CacheLock, and ArtworkPng encodes what Artwork returns. The painting
 * functions start from Blank, and the round buttons lay down PaintButtonFace before their own
 * glyph. LanguageFlag stands outside the table and the cache: it draws anew on each call.
 */
#include "app/resources/artwork.h"

#include <QBuffer>
#include <QFont>
#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>

#include <cmath>
#include <functional>
#include <mutex>

namespace app {

namespace {

QImage Blank(int W, int H) {
    QImage image(W, H, QImage::Format_ARGB32);
    // A new QImage has undefined pixels, so without this fill leftovers would show wherever
    // nothing is painted.
    image.fill(Qt::transparent);
    return image;
}

// The outline of a folder with its tab at the top left, filling W x H.
QPainterPath FolderOutline(qreal W, qreal H) {
    const qreal tabW = W * 0.36, tabH = H * 0.07, r = W * 0.02;
    QPainterPath tab;
    // Twice the tab's visible height, so that its lower rounded corners lie inside the body and
    // the union has no notch. For the 877 x 709 frame the body starts at y = 49.63, just above the
    // window at y = 50.
    tab.addRoundedRect(QRectF(0, 0, tabW, tabH * 2), r, r);
    QPainterPath body;
    body.addRoundedRect(QRectF(0, tabH, W, H - tabH), r, r);
    return body.united(tab);
}

void PaintFolder(QPainter& p, qreal W, qreal H) {
    QLinearGradient paper(0, 0, 0, H);
    paper.setColorAt(0, QColor(0xE8, 0xC1, 0x6A));
    paper.setColorAt(1, QColor(0xC9, 0x97, 0x3A));
    // The outline grows with the folder but is never under one pixel: 877 wide gives about 4.4,
    // 303 wide about 1.5.
    p.setPen(QPen(QColor(0x8A, 0x62, 0x1E), qMax<qreal>(1, W / 200)));
    p.setBrush(paper);
    p.drawPath(FolderOutline(W, H));
}

QImage FolderMask() {
    QImage image = Blank(FolderMaskWidth, FolderMaskHeight);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    PaintFolder(p, FolderMaskWidth, FolderMaskHeight);
    // The window: the collage beneath shows through, with a thin dark rim.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    // Clear erases whatever the brush is; with the usual SourceOver a transparent fill would leave
    // the paper as it was.
    p.fillRect(FolderMaskWindow, Qt::transparent);
    // Has to come back before the rim, which would otherwise be erased instead of drawn.
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setPen(QPen(QColor(0x5A, 0x3E, 0x10, 160), 2));
    p.setBrush(Qt::NoBrush);
    // One pixel outwards, because the 2 pixel pen is centred on the line: at the left it covers x
    // = 14 to 16 and the window begins at 16, so the rim takes nothing from the collage.
    p.drawRect(QRectF(FolderMaskWindow).adjusted(-1, -1, 1, 1));
    return image;
}

QImage FolderEmpty() {
    QImage image = Blank(FolderEmptyWidth, FolderEmptyHeight);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    PaintFolder(p, FolderEmptyWidth, FolderEmptyHeight);
    // The inside of the folder, where its photos would be.
    const qreal sx = qreal(FolderEmptyWidth) / FolderMaskWidth, sy = qreal(FolderEmptyHeight) / FolderMaskHeight;
    // The frame's window scaled on each axis by itself, as the two folders differ in proportion:
    // 16, 50, 843, 643 becomes about 5.5, 15.8, 291.3, 203.1.
    const QRectF window(FolderMaskWindow.x() * sx, FolderMaskWindow.y() * sy, FolderMaskWindow.width() * sx,
                        FolderMaskWindow.height() * sy);
    QLinearGradient inside(0, window.top(), 0, window.bottom());
    inside.setColorAt(0, QColor(0xF6, 0xE3, 0xB4));
    inside.setColorAt(1, QColor(0xE2, 0xC2, 0x7C));
    p.setPen(QPen(QColor(0x8A, 0x62, 0x1E), 1));
    p.setBrush(inside);
    p.drawRect(window);
    return image;
}

// A round button face of Side pixels; Strong draws it filled (a state that is on).
void PaintButtonFace(QPainter& p, int Side, bool Strong) {
    p.setRenderHint(QPainter::Antialiasing);
    // For a side of 48 the circle runs from 2 to 46 and its 2 pixel ring from 1 to 47, so the edge
    // of the image does not cut it. The pen and the glow brush stay set on the painter; callers
    // choose their own before the glyph.
    const QRectF face(2, 2, Side - 4, Side - 4);
    QRadialGradient glow(face.center(), Side / 2.0);
    glow.setColorAt(0, Strong ? QColor(0x3F, 0xB5, 0x4A, 240) : QColor(0x30, 0x30, 0x30, 170));
    glow.setColorAt(1, Strong ? QColor(0x1E, 0x7D, 0x2A, 240) : QColor(0x10, 0x10, 0x10, 170));
    p.setPen(QPen(QColor(255, 255, 255, 220), 2));
    p.setBrush(glow);
    p.drawEllipse(face);
}

QPen GlyphPen(int Side) {
    return QPen(Qt::white, Side / 10.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

QImage CheckButton(bool Checked) {
    const int side = 48;
    QImage image = Blank(side, side);
    QPainter p(&image);
    PaintButtonFace(p, side, Checked);
    QPainterPath tick;
    tick.moveTo(side * 0.28, side * 0.52);
    tick.lineTo(side * 0.44, side * 0.68);
    tick.lineTo(side * 0.73, side * 0.34);
    QPen pen = GlyphPen(side);
    // The tick is there in both states, only fainter when off.
    if (!Checked) pen.setColor(QColor(255, 255, 255, 150));
    p.setPen(pen);
    // drawPath also fills, and the glow brush left by PaintButtonFace would fill the open tick as
    // a triangle.
    p.setBrush(Qt::NoBrush);
    p.drawPath(tick);
    return image;
}

QImage ArrowButton(bool Next) {
    const int side = 48;
    QImage image = Blank(side, side);
    QPainter p(&image);
    PaintButtonFace(p, side, false);
    p.setPen(GlyphPen(side));
    // dir mirrors the arrow, and cx moves it slightly towards its point. With side 48, Next runs
    // from x = 21.12 to 30.72 and the other from 26.88 to 17.28.
    const qreal dir = Next ? 1 : -1, cx = side / 2.0 + dir * side * 0.04;
    p.drawPolyline(QPolygonF{QPointF(cx - dir * side * 0.1, side * 0.3), QPointF(cx + dir * side * 0.1, side * 0.5),
                             QPointF(cx - dir * side * 0.1, side * 0.7)});
    return image;
}

QImage RotateButton(bool Clockwise) {
    const int side = 48;
    QImage image = Blank(side, side);
    QPainter p(&image);
    PaintButtonFace(p, side, false);
    p.setPen(GlyphPen(side));
    p.setBrush(Qt::NoBrush);
    const QRectF arc(side * 0.28, side * 0.28, side * 0.44, side * 0.44);
    // A three-quarter circle whose open end carries the arrow head.
    const qreal start = 90, span = Clockwise ? -270 : 270;
    // Qt counts arcs in sixteenths of a degree, from three o'clock, positive counter-clockwise; 90
    // is therefore the top, and a clockwise span of -270 is passed as -4320.
    p.drawArc(arc, qRound(start * 16), qRound(span * 16));
    const qreal end = qDegreesToRadians(start + span), rx = arc.width() / 2, ry = arc.height() / 2;
    // The minus on y turns the mathematical angle into screen coordinates. Clockwise ends at -180
    // degrees, the left side (13.44, 24); counter-clockwise ends at 360, the right side (34.56,
    // 24).
    const QPointF tip = arc.center() + QPointF(rx * std::cos(end), -ry * std::sin(end));
    // Direction of travel at the end of the arc (screen y points down).
    const qreal sign = Clockwise ? -1 : 1;
    // The unit tangent at the tip; in both directions it comes out as (0, -1), straight up, since
    // the arc ends at the left going clockwise and at the right going the other way.
    const QPointF along(sign * -std::sin(end), sign * -std::cos(end));
    const QPointF across(-along.y(), along.x());
    const qreal d = side * 0.09;
    p.setBrush(Qt::white);
    p.setPen(Qt::NoPen);
    // The head reaches d (4.32 pixels) beyond the end of the arc and starts 0.6 d before it, so it
    // covers the round cap of the line.
    p.drawPolygon(QPolygonF{tip + along * d, tip - along * d * 0.6 + across * d, tip - along * d * 0.6 - across * d});
    return image;
}

QImage PlayButton() {
    const int side = 48;
    QImage image = Blank(side, side);
    QPainter p(&image);
    PaintButtonFace(p, side, false);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPolygon(QPolygonF{QPointF(side * 0.38, side * 0.3), QPointF(side * 0.72, side * 0.5),
                            QPointF(side * 0.38, side * 0.7)});
    return image;
}

// Two links of a chain, one above the other: the proportions of width and height are tied.
QImage Constrain() {
    QImage image = Blank(14, 36);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x55, 0x55, 0x55), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(3, 2, 8, 16), 4, 4);
    p.drawRoundedRect(QRectF(3, 18, 8, 16), 4, 4);
    // The links meet at y = 18; this bar from 13 to 23 crosses the joint and ties them together.
    p.drawLine(QPointF(7, 13), QPointF(7, 23));
    return image;
}

// An arrow pointer with a small "+" badge: dragging copies.
QImage DragCopy() {
    QImage image = Blank(32, 32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF h = DragCopyHotSpot;
    // All corners are offsets from the hot spot, so the arrow's tip stays on the mouse position if
    // that constant changes.
    QPolygonF arrow{h, h + QPointF(0, 17), h + QPointF(4, 13), h + QPointF(7, 20), h + QPointF(10, 19),
                    h + QPointF(7, 12),   h + QPointF(12, 12)};
    p.setPen(QPen(Qt::white, 1.2));
    p.setBrush(Qt::black);
    p.drawPolygon(arrow);
    const QRectF badge(17, 17, 13, 13);
    p.setPen(QPen(Qt::white, 1));
    p.setBrush(QColor(0x2E, 0x7D, 0x32));
    p.drawRect(badge);
    p.setPen(QPen(Qt::white, 2));
    p.drawLine(QPointF(badge.center().x(), badge.top() + 3), QPointF(badge.center().x(), badge.bottom() - 3));
    p.drawLine(QPointF(badge.left() + 3, badge.center().y()), QPointF(badge.right() - 3, badge.center().y()));
    return image;
}

using TPainter = std::function<QImage()>;

// Built once and not changed afterwards, which is why ArtworkNames may read it without CacheLock.
// Names are matched with their case.
const QHash<QString, TPainter>& Painters() {
    static const QHash<QString, TPainter> painters{
        {QStringLiteral("FOLDERMASK"), &FolderMask},
        {QStringLiteral("FOLDEREMPTY"), &FolderEmpty},
        {QStringLiteral("IMAGECHECK"), [] { return CheckButton(true); }},
        {QStringLiteral("IMAGEBUTTONCHECK"), [] { return CheckButton(false); }},
        {QStringLiteral("IMAGEBUTTONNEXT"), [] { return ArrowButton(true); }},
        {QStringLiteral("IMAGEBUTTONPREV"), [] { return ArrowButton(false); }},
        {QStringLiteral("IMAGEBUTTONCW"), [] { return RotateButton(true); }},
        {QStringLiteral("IMAGEBUTTONCCW"), [] { return RotateButton(false); }},
        {QStringLiteral("IMAGEPLAY"), &PlayButton},
        {QStringLiteral("IMAGECONSTRAIN"), &Constrain},
        {QStringLiteral("CAT_DRAG_COPY"), &DragCopy},
    };
    return painters;
}

// Not recursive: a painting function must not call Artwork, which holds this lock while it paints.
std::mutex CacheLock;

} // namespace

QImage Artwork(const QString& Name) {
    static QHash<QString, QImage> cache;
    // Held during painting too, so a second thread asking for the same picture waits and then
    // finds it in the cache.
    std::lock_guard guard(CacheLock);
    auto it = cache.constFind(Name);
    // The returned QImage shares its pixels with the cached one until somebody writes to it, so a
    // caller's drawing does not reach the cache.
    if (it != cache.constEnd()) return *it;
    const auto painter = Painters().constFind(Name);
    // Unknown names are not stored, so repeated wrong requests do not grow the cache.
    if (painter == Painters().constEnd()) return {};
    return *cache.insert(Name, (*painter)());
}

QByteArray ArtworkPng(const QString& Name) {
    const QImage image = Artwork(Name);
    if (image.isNull()) return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Only the picture is cached, not its PNG form; each call encodes again.
    image.save(&buffer, "PNG");
    return bytes;
}

QStringList ArtworkNames() {
    QStringList names = Painters().keys();
    // QHash returns its keys in no fixed order.
    names.sort();
    return names;
}

QImage LanguageFlag(const QString& Code) {
    QImage image = Blank(16, 11);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // A colour of its own for each code, so that neighbouring items look different.
    const int hue = static_cast<int>(qHash(Code.toLower()) % 360);
    p.setPen(QPen(QColor(0, 0, 0, 120), 1));
    // The remainder keeps the hue within 0 to 359, the range fromHsv takes. Lower-casing gives
    // "DE" and "de" the same colour.
    p.setBrush(QColor::fromHsv(hue, 120, 200));
    // The half-pixel offset puts the 1 pixel border exactly on the outermost pixels.
    p.drawRect(QRectF(0.5, 0.5, 15, 10));
    QFont font;
    font.setPixelSize(8);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    // Two letters are all that is drawn: "pt_BR" and "pt_PT" both read "PT", while the hue comes
    // from the whole code.
    p.drawText(QRect(0, 0, 16, 11), Qt::AlignCenter, Code.left(2).toUpper());
    return image;
}

} // namespace app
