/*
 * Turns a bitmap of the imaging library into a QImage and draws it unscaled in the middle of an
 * area. A bitmap in another pixel format is converted in a copy, so the caller's keeps its format.
 * Failure shows as a null image, and from the drawing function as an empty rectangle.
 */
#include "app/browse/thumbnailpicture.h"

#include "imaging/container/iebitmap.h"

#include <QImage>
#include <QPainter>

namespace app {

QImage ThumbnailToQImage(imaging::TIEBitmap& Picture) {
    imaging::TIEBitmap* source = &Picture;
    imaging::TIEBitmap converted;
    if (Picture.GetPixelFormat() != imaging::TIEPixelFormat::ie24RGB) {
        converted.Assign(&Picture);
        converted.ConvertToPixelFormat(imaging::TIEPixelFormat::ie24RGB);
        // The format is read again to learn whether the conversion took place; the loop below
        // reads the rows as TRGB.
        if (converted.GetPixelFormat() != imaging::TIEPixelFormat::ie24RGB) return {};
        source = &converted;
    }
    const int w = source->GetWidth(), h = source->GetHeight();
    if (w <= 0 || h <= 0) return {};
    imaging::TIEBitmap* alphaChannel = source->AlphaChannelOpt();
    QImage out(w, h, alphaChannel ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (out.isNull()) return {};
    for (int y = 0; y < h; ++y) {
        const auto* src = reinterpret_cast<const imaging::TRGB*>(source->GetScanLine(y));
        auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) dst[x] = qRgb(src[x].r, src[x].g, src[x].b);
        if (alphaChannel) {
            const uint8_t* alpha = alphaChannel->GetScanLine(y);
            // Replaces the opaque alpha that qRgb set: 0xFF102030 with an alpha of 0x80 becomes
            // 0x80102030.
            for (int x = 0; x < w; ++x) dst[x] = (dst[x] & 0x00FFFFFFu) | (QRgb(alpha[x]) << 24);
        }
    }
    return out;
}

QRect CentredPictureRect(const QRect& Area, int Width, int Height) {
    // These edges are exclusive, unlike QRect::right(). For x 10, width 100 and a picture 31 wide,
    // the left edge is (10 + 110 - 31) / 2 = 44, with the odd pixel left over on the right.
    const int right = Area.x() + Area.width(), bottom = Area.y() + Area.height();
    return QRect((Area.x() + right - Width) / 2, (Area.y() + bottom - Height) / 2, Width, Height);
}

QRect DrawThumbnailPicture(QPainter& Painter, imaging::TIEBitmap& Picture, const QRect& Area) {
    const QImage image = ThumbnailToQImage(Picture);
    if (image.isNull()) return {};
    const QRect r = CentredPictureRect(Area, image.width(), image.height());
    Painter.drawImage(r.topLeft(), image);
    return r;
}

} // namespace app
