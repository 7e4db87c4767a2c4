#pragma once
// The information the viewer writes over the picture: the file's path and its place in the folder
// at the top left, the date, size and pixel size (and the exposure) of the photo at the top right,
// and the note under a movie's picture. Every text has a small shadow so it reads on any picture.
#include "platform/rtl/datetime.h"

#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>

class QPainter;

namespace app {

struct TViewerInfo {
    QString FileName;        // full path
    int Position = 0;        // 1-based place in the folder
    int Count = 0;
    QString PhotoLine;       // date, size, pixel size; empty when the photo is not decoded yet
    QString ExposureLine;    // may be empty
    bool VideoNote = false;  // "This is video file" under the picture
    QRect ImageRect;         // where the picture lies on screen
    QRect TopButtons;        // the rotate buttons at the top centre; the path's line ends left of them
};

// Margin of the texts from the edges, and width of the photo column at the right.
constexpr int ViewerInfoMargin = 11;
constexpr int ViewerInfoColumn = 300;

// "date, size, width x height": Date as the user's short date and long time, the file size in the
// short form; without the pixel size when it is 0 (a file that could not be read).
QString ViewerPhotoLine(platform::TDateTime Date, int64_t FileSize, int Width, int Height);

// A picture's full size as the viewer shows it: Stored, the size the file gives, across when the
// decoder turned the picture a quarter to stand upright by its orientation tag. Decoded: the size the
// decoder read it at, before turning (its parameters' Width x Height); Given: the picture it gave.
QSize ShownFullSize(QSize Stored, QSize Decoded, QSize Given);

// Draws black text at Rect, grey one pixel up and left, white another pixel up and left.
void DrawShadowText(QPainter& Painter, const QRect& Rect, int Flags, const QString& Text);

// Draws the information on a view of Size.
void DrawViewerInfo(QPainter& Painter, const QSize& Size, const TViewerInfo& Info);

} // namespace app
