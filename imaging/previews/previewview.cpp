// The preview pictures.
#include "imaging/previews/previewview.h"

#include <QPainter>

#include "imaging/container/iebitmap.h"
#include "imaging/processing/iepixmath.h"

namespace imaging::previews {

TPreviewView::TPreviewView(platform::TColor Background, bool ShowAlpha) : fShowAlpha(ShowAlpha) {
    const TRGB c = IETColorToRGB(Background);
    fBackground = QColor(c.r, c.g, c.b);
    setMinimumSize(80, 60);
}

// The pixels are copied into an image of the view's own, so the bitmap may be moved or freed
// afterwards, as the dialog does with its result.
void TPreviewView::SetPicture(TIEBitmap& Picture) {
    TIEBitmap* alpha = fShowAlpha ? Picture.AlphaChannelOpt() : nullptr;
    // The format also carries the choice to paintEvent, which draws the chequerboard only for an
    // image with an alpha channel.
    QImage image(Picture.GetWidth(), Picture.GetHeight(), alpha != nullptr ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int32_t y = 0; y < Picture.GetHeight(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int32_t x = 0; x < Picture.GetWidth(); ++x) {
            const TRGB p = Picture.GetPixels(x, y);
            row[x] = qRgba(p.r, p.g, p.b, alpha != nullptr ? alpha->GetPixels_ie8(x, y) : 255);
        }
    }
    fPicture = std::move(image);
    update();
}

void TPreviewView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), fBackground);
    if (fPicture.isNull()) return;
    QSize size = fPicture.size();
    // Only a picture larger than the view is scaled. One of 400 x 300 in a 200 x 200 view becomes
    // 200 x 150 and starts 25 pixels down.
    if (size.width() > width() || size.height() > height()) size.scale(this->size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    if (fPicture.hasAlphaChannel()) {
        constexpr int kSquare = 8;
        // Squares are counted from the picture's corner, so the pattern moves with it, and those
        // at the right and bottom edges are cut to the picture.
        for (int y = target.top(); y <= target.bottom(); y += kSquare)
            for (int x = target.left(); x <= target.right(); x += kSquare)
                p.fillRect(QRect(x, y, kSquare, kSquare) & target,
                           ((x - target.left()) / kSquare + (y - target.top()) / kSquare) % 2 ? Qt::lightGray : Qt::white);
    }
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, fPicture);
}

} // namespace imaging::previews
