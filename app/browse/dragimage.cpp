/*
 * Builds the picture shown under the mouse during a file drag, from one thumbnail or from several
 * scattered cards. The work is done on 24-bit bitmaps with a separate alpha channel, then moved
 * into a fully transparent ARGB image: colours first, alpha second, the count badge last.
 * CopyAlphaToBitmap fills only pixels whose alpha is still below 2, so the target must start
 * transparent. DragPixmap finally turns those low marks and the transparent colour into real
 * transparency.
 */
#include "app/browse/dragimage.h"

#include "app/browse/frbrowsepicture.h"
#include "imaging/container/iebitmap.h"
#include "imaging/processing/ieproc.h"

#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QRandomGenerator>

#include <algorithm>

namespace app {

namespace {

using imaging::TIEBitmap;
using imaging::TIEPixelFormat;

constexpr imaging::TRGB kBlack{0, 0, 0}, kAlmostBlack{1, 1, 1};

void MakeRGB(TIEBitmap& Picture) {
    if (Picture.GetPixelFormat() != TIEPixelFormat::ie24RGB) Picture.ConvertToPixelFormat(TIEPixelFormat::ie24RGB);
}

// The picture's colours into B at (0, 0); B's alpha stays as it is.
void DrawColours(TIEBitmap& Picture, QImage& B) {
    const QImage colours = PictureToImage(Picture);
    const int w = std::min(colours.width(), B.width()), h = std::min(colours.height(), B.height());
    for (int y = 0; y < h; ++y) {
        const auto* src = reinterpret_cast<const QRgb*>(colours.constScanLine(y));
        auto* dst = reinterpret_cast<QRgb*>(B.scanLine(y));
        // Only the colour bits are taken: 0xFF102030 over an empty pixel gives 0x00102030, whose
        // alpha of 0 still lets CopyAlphaToBitmap fill it.
        for (int x = 0; x < w; ++x) dst[x] = (src[x] & 0x00FFFFFF) | (dst[x] & 0xFF000000);
    }
}

QImage TransparentBitmap(int Width, int Height) {
    QImage b(Width, Height, QImage::Format_ARGB32);
    // A new QImage holds uninitialised memory; stray alpha values of 2 or more would be taken for
    // pixels already drawn.
    b.fill(0);
    return b;
}

} // namespace

TDragImage MakeSingleDragImage(TIEBitmap& Picture, int Side, QPoint DragPoint) {
    TIEBitmap copy;
    // All further steps change the bitmap in place, so they run on a copy and the caller's
    // thumbnail stays as it is.
    copy.Assign(&Picture);
    MakeRGB(copy);
    auto proc = imaging::TRovodErProc::CreateFromBitmap(&copy);
    proc->Resample(Side, Side, imaging::TResampleFilter::rfBicubic, true);
    // As on the cards: a black photo is not cut out by the transparent colour.
    proc->CastColorRange(kBlack, kBlack, kAlmostBlack);
    TDragImage out;
    // Sized after the resampling, since a picture that is not square ends up shorter than Side in
    // one direction.
    out.Bitmap = TransparentBitmap(copy.GetWidth(), copy.GetHeight());
    DrawColours(copy, out.Bitmap);
    CopyAlphaToBitmap(copy, out.Bitmap, 0, 0);
    out.HotSpot = DragHotSpot(out.Bitmap.size(), DragPoint);
    return out;
}

TDragImage MakeCardsDragImage(std::span<TIEBitmap* const> Pictures, int Count, QPoint DragPoint,
                              QRandomGenerator& Random) {
    TIEBitmap work(DragImageSide, DragImageSide, TIEPixelFormat::ie24RGB);
    work.Fill(0xFFFFFF);
    // The gaps between the cards stay transparent; only merged cards raise the alpha.
    work.GetAlphaChannel()->Fill(0);
    int cards = 0;
    for (TIEBitmap* picture : Pictures) {
        // Empty entries count too: with twelve pictures of which the third is null, ten cards are
        // drawn and the twelfth is not reached.
        if (cards == MaxDragCards) break;
        ++cards;
        if (!picture) continue;  // no picture yet: no card, but it still takes its turn
        TIEBitmap card;
        card.Assign(picture);
        MakeDragCard(card, Random);
        // The upper bound is exclusive: a card 70 wide lands at 0 to 57. A card as wide as the
        // square would give a bound of 0, so at least 1 is passed and it lands at 0.
        const int x = static_cast<int>(Random.bounded(std::max(1, DragImageSide - card.GetWidth())));
        const int y = static_cast<int>(Random.bounded(std::max(1, DragImageSide - card.GetHeight())));
        work.MergeWithAlpha(&card, x, y);
    }
    TDragImage out;
    out.Bitmap = TransparentBitmap(DragImageSide, DragImageSide);
    DrawColours(work, out.Bitmap);
    CopyAlphaToBitmap(work, out.Bitmap, 0, 0);
    // Drawn after colours and alpha are in place, as DrawColours would paint over the badge's
    // colours.
    DrawCountBadge(out.Bitmap, Count);
    out.HotSpot = DragHotSpot(out.Bitmap.size(), DragPoint);
    return out;
}

void MakeDragCard(TIEBitmap& Picture, QRandomGenerator& Random) {
    MakeRGB(Picture);
    Picture.GetAlphaChannel();  // an opaque one when the picture has none
    auto proc = imaging::TRovodErProc::CreateFromBitmap(&Picture);
    // White serves both the border added by ImageResize and the corners that Rotate uncovers.
    proc->SetBackground(0xFFFFFF);
    proc->Resample(DragCardSide, DragCardSide, imaging::TResampleFilter::rfBicubic, true);
    // Centred, the 8 extra pixels make 4 on each side: 64 x 48 becomes 72 x 56. The border must
    // come before the rotation to tilt with the picture.
    proc->ImageResize(Picture.GetWidth() + 8, Picture.GetHeight() + 8, imaging::TIEHAlign::iehCenter,
                      imaging::TIEVAlign::ievCenter, 128);
    proc->Rotate(static_cast<double>(Random.bounded(90)) - 45, true, imaging::TIEAntialiasMode::ierBicubic,
                 imaging::TRovodErProc::kUseBackground);
    // Comes last so that black pixels produced by the resampling or the rotation are lifted as
    // well.
    proc->CastColorRange(kBlack, kBlack, kAlmostBlack);
}

void CopyAlphaToBitmap(TIEBitmap& Picture, QImage& B, int Ox, int Oy) {
    TIEBitmap* alpha = Picture.AlphaChannelOpt();
    // Clips the columns to both images: Ox = -5 starts at picture column 5, and Ox = 100 with B
    // 128 wide stops before column 28.
    const int x0 = std::max(0, -Ox), x1 = std::min(Picture.GetWidth(), B.width() - Ox);
    for (int y = std::max(0, -Oy); y < Picture.GetHeight() && y + Oy < B.height(); ++y) {
        const uint8_t* a = alpha ? alpha->GetScanLine(y) : nullptr;
        auto* dst = reinterpret_cast<QRgb*>(B.scanLine(y + Oy)) + Ox;
        for (int x = x0; x < x1; ++x) {
            // Pixels already drawn with a visible alpha are kept.
            if (qAlpha(dst[x]) >= 2) continue;
            // A picture without alpha channel counts as opaque. An alpha of 0 is stored as 1,
            // which is still below 2, so a later call may replace it and DragPixmap clears it.
            const int value = std::max(1, a ? int(a[x]) : 255);
            dst[x] = (dst[x] & 0x00FFFFFF) | (QRgb(value) << 24);
        }
    }
}

void DrawCountBadge(QImage& B, int Count) {
    QPainter p(&B);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(13);  // 10 pt on a 96 dpi screen
    font.setBold(true);
    p.setFont(font);
    const QString text = QString::number(Count);
    const QFontMetricsF metrics(font);
    // The larger extent sets the diameter, so a narrow number still gets a circle as high as its
    // text and a long one widens it.
    const double d = std::max(metrics.horizontalAdvance(text), metrics.height()) + 4.5;
    const QRectF circle(B.width() - d - 2, B.height() - d - 2, d, d);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0x19, 0x19, 0x70), 1.8));  // midnight blue
    p.drawEllipse(circle);
    // The inner ring's pen reaches 1.05 outwards from an inset of 1.5, overlapping the outer ring,
    // which reaches 0.9 inwards; no gap shows between them.
    const QRectF inner = circle.adjusted(1.5, 1.5, -1.5, -1.5);
    QLinearGradient fill(inner.topLeft(), inner.bottomLeft());
    fill.setColorAt(0, QColor(0xAD, 0xD8, 0xE6));  // light blue
    fill.setColorAt(1, QColor(0x00, 0x00, 0xFF));
    p.setBrush(fill);
    p.setPen(QPen(QColor(0xF0, 0xFF, 0xFF), 2.1));  // azure
    p.drawEllipse(inner);
    p.setPen(Qt::white);
    p.drawText(inner, Qt::AlignCenter | Qt::TextSingleLine, text);
}

// Starts from the centre and moves the hot spot by whatever would stick out left or above. For a
// 128 x 128 picture and P (30, 200), left is -34 and top is 136, giving (30, 64): the picture's
// left edge then lies at 0.
QPoint DragHotSpot(QSize Size, QPoint P) {
    const int left = P.x() - Size.width() / 2, top = P.y() - Size.height() / 2;
    QPoint hot(Size.width() / 2, Size.height() / 2);
    if (left < 0) hot.rx() += left;
    if (top < 0) hot.ry() += top;
    return hot;
}

QPixmap DragPixmap(const TDragImage& Image) {
    if (Image.Bitmap.isNull()) return {};
    // The loop below reads each row as 32-bit pixels, so the format is ensured first. Writing to
    // shown leaves Image.Bitmap unchanged.
    QImage shown = Image.Bitmap.convertToFormat(QImage::Format_ARGB32);
    // The alpha bits are dropped, so a pixel of the transparent colour is hidden whatever its own
    // alpha.
    const QRgb key = Image.TransparentColor & 0x00FFFFFF;
    for (int y = 0; y < shown.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(shown.scanLine(y));
        for (int x = 0; x < shown.width(); ++x)
            if ((row[x] & 0x00FFFFFF) == key || qAlpha(row[x]) < 2) row[x] = 0;
    }
    return QPixmap::fromImage(shown);
}

} // namespace app
