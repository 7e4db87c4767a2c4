#include "app/browse/frbrowsepicture.h"

#include <cstring>

#include "imaging/container/iebitmap.h"
#include "platform/ui/gettext.h"

#include <QFont>
#include <QPainter>

namespace app {

QImage PictureToImage(imaging::TIEBitmap& Picture) {
    imaging::TIEBitmap* source = &Picture;
    imaging::TIEBitmap converted;
    if (Picture.GetPixelFormat() != imaging::TIEPixelFormat::ie24RGB) {
        converted.Assign(&Picture);
        converted.ConvertToPixelFormat(imaging::TIEPixelFormat::ie24RGB);
        if (converted.GetPixelFormat() != imaging::TIEPixelFormat::ie24RGB) return {};
        source = &converted;
    }
    const int w = source->GetWidth(), h = source->GetHeight();
    imaging::TIEBitmap* alpha = Picture.HasAlphaChannel() ? Picture.GetAlphaChannel() : nullptr;
    if (!alpha) {
        // Rows are blue-green-red as the image library keeps them: copied whole, then converted by
        // Qt's own vectorised routine (the viewer puts a screen-sized picture through here per photo).
        QImage bgr(w, h, QImage::Format_BGR888);
        for (int y = 0; y < h; ++y) std::memcpy(bgr.scanLine(y), source->GetScanLine(y), static_cast<size_t>(w) * 3);
        return std::move(bgr).convertToFormat(QImage::Format_RGB32);
    }
    QImage out(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y) {
        const auto* src = reinterpret_cast<const imaging::TRGB*>(source->GetScanLine(y));
        const uint8_t* a = alpha->GetScanLine(y);
        auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) dst[x] = qRgba(src[x].r, src[x].g, src[x].b, a[x]);
    }
    return out;
}

void DrawPictureCentred(QPainter& Painter, const QRect& R, imaging::TIEBitmap& Picture) {
    const QImage image = PictureToImage(Picture);
    if (image.isNull()) return;
    // Left + right in the desktop sense (x + width), halved towards the top left.
    const int x = (2 * R.x() + R.width() - image.width()) / 2;
    const int y = (2 * R.y() + R.height() - image.height()) / 2;
    Painter.drawImage(QPoint(x, y), image);
}

QString PictureStateText(TThumbnailState State) {
    switch (State) {
    case TThumbnailState::tsError: return platform::GetText(QStringLiteral("Error"));
    // The picture area's own text while a picture is to come, not translated.
    case TThumbnailState::tsWaiting:
    case TThumbnailState::tsLoading: return QStringLiteral("Loading...");
    case TThumbnailState::tsLowQuality:
    case TThumbnailState::tsLoaded: break;
    }
    return {};
}

void DrawPictureStateText(QPainter& Painter, const QRect& R, TThumbnailState State) {
    const QString text = PictureStateText(State);
    if (text.isEmpty()) return;
    const bool error = State == TThumbnailState::tsError;
    Painter.save();
    QFont font = Painter.font();
    font.setPointSize(14);
    font.setBold(false);
    Painter.setFont(font);
    Painter.setPen(error ? QColor(0xFF, 0, 0) : QColor(0xD3, 0xD3, 0xD3));
    Painter.drawText(R, Qt::AlignCenter | Qt::TextSingleLine, text);
    Painter.restore();
}

} // namespace app
