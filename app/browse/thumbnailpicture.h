#pragma once
// A thumbnail's picture on the screen: drawn at its own size (never resampled) and blended through
// its alpha channel, centred in the area its item gives it. The thumbnail lists share this.
#include <QRect>

class QImage;
class QPainter;

namespace imaging {
class TIEBitmap;
}

namespace app {

// The picture as the screen takes it: ARGB with its alpha channel, opaque RGB without one. Pictures
// in other pixel formats are converted on a copy; the bitmap itself is not changed.
QImage ThumbnailToQImage(imaging::TIEBitmap& Picture);

// Where a Width x Height picture goes when centred in Area (halves rounded toward zero, so a
// picture larger than the area overhangs it evenly).
QRect CentredPictureRect(const QRect& Area, int Width, int Height);

// Draws the picture centred in Area at its own size; answers the rectangle it covered.
QRect DrawThumbnailPicture(QPainter& Painter, imaging::TIEBitmap& Picture, const QRect& Area);

} // namespace app
