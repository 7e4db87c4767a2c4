#pragma once
// The picture that follows the mouse while files are dragged out of the thumbnail list. One file:
// its thumbnail at most 128 px. Several: up to eleven of their thumbnails as small tilted cards with
// a half-transparent white border, scattered over a 128 x 128 square, and a round badge with the
// number of files in the bottom right corner.
//
// The picture carries its alpha channel; pure black is its transparent colour, so pictures are
// lifted to almost black (1, 1, 1) first and their dark areas stay visible.
#include <QImage>
#include <QPoint>
#include <QSize>

#include <span>

class QPixmap;
class QRandomGenerator;

namespace imaging {
class TIEBitmap;
}

namespace app {

struct TDragImage {
    QImage Bitmap;  // ARGB32 (not premultiplied); null when there is nothing to show
    QPoint HotSpot;  // where the mouse holds the picture, from its top left
    QRgb TransparentColor = 0;  // pixels of this colour are not shown
};

inline constexpr int DragImageSide = 128;
inline constexpr int DragCardSide = 64;
inline constexpr int MaxDragCards = 11;

// One file: a copy of Picture resampled into a square of side Side (its shape kept); the drag
// started at DragPoint.
TDragImage MakeSingleDragImage(imaging::TIEBitmap& Picture, int Side, QPoint DragPoint);
// Several files: cards of the first MaxDragCards Pictures at random places, and the badge with Count.
TDragImage MakeCardsDragImage(std::span<imaging::TIEBitmap* const> Pictures, int Count, QPoint DragPoint,
                              QRandomGenerator& Random);

// Picture (a copy the caller gives away) becomes a card: 64 px at most, a 4 px white border at half
// opacity, turned by -45 to 44 degrees, pure black lifted to (1, 1, 1). An ie24RGB picture with
// its alpha channel afterwards.
void MakeDragCard(imaging::TIEBitmap& Picture, QRandomGenerator& Random);
// Where B (32 bits) has an alpha below 2 under Picture placed at (Ox, Oy), it takes the picture's
// alpha, at least 1.
void CopyAlphaToBitmap(imaging::TIEBitmap& Picture, QImage& B, int Ox, int Oy);
// The round count badge in the bottom right corner of B.
void DrawCountBadge(QImage& B, int Count);
// The hot spot of a picture of Size centred on the drag point P, kept so that the picture does not
// stand left of or above the list.
QPoint DragHotSpot(QSize Size, QPoint P);

// The picture as the drag shows it: the transparent colour and the alpha marks below 2 become fully
// transparent.
QPixmap DragPixmap(const TDragImage& Image);

} // namespace app
