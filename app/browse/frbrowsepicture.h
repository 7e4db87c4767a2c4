#pragma once
// How a thumbnail list paints the picture area of an entry: the thumbnail's picture at its own size
// with its alpha channel, centred, or one line of text while there is none ("Loading...") or the
// file could not be decoded ("Error", translated).
#include "app/thumbnails/thumbnailstate.h"

#include <QImage>
#include <QRect>
#include <QString>

class QPainter;

namespace imaging {
class TIEBitmap;
}

namespace app {

// The picture as a QImage: ARGB32 with its alpha channel, RGB32 without. Pictures of another pixel
// format are converted on a copy.
QImage PictureToImage(imaging::TIEBitmap& Picture);
// The picture at its own size, centred in R (halves rounded towards the left and the top).
void DrawPictureCentred(QPainter& Painter, const QRect& R, imaging::TIEBitmap& Picture);
// The text of a picture that is still to come ("Loading...") or whose file could not be decoded (in
// the user's language); empty for a state that has a picture.
QString PictureStateText(TThumbnailState State);
// That text, centred in R on one line.
void DrawPictureStateText(QPainter& Painter, const QRect& R, TThumbnailState State);

} // namespace app
