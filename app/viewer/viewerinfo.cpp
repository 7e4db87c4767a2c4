/*
 * Formats the photo line, works out the size a picture is shown at and paints the viewer's texts,
 * keeping nothing between calls. DrawViewerInfo takes its layout from the view's size and the
 * rectangles in TViewerInfo, and reads an empty PhotoLine as having no photo column. Its texts all
 * go through DrawShadowText, which changes the painter's pen, so it works between save and
 * restore.
 */
#include "app/viewer/viewerinfo.h"

#include "Common/fileutils.h"
#include "platform/ui/gettext.h"

#include <QFontMetrics>
#include <QPainter>

namespace app {

namespace {

QFont InfoFont() {
    QFont font(QStringLiteral("Calibri"));
    font.setPointSize(12);
    return font;
}

} // namespace

QString ViewerPhotoLine(platform::TDateTime Date, int64_t FileSize, int Width, int Height) {
    QString line = common::DateTimeToStr(Date) + QStringLiteral(", ") + common::FileSizeToStr(true, FileSize);
    // A file that could not be read has no pixel size to tell.
    if (Width > 0 && Height > 0) line += QStringLiteral(", ") + QString::number(Width) + u'x' + QString::number(Height);
    return line;
}

QSize ShownFullSize(QSize Stored, QSize Decoded, QSize Given) {
    // A square picture turned stays as it was.
    const bool across = Decoded.width() != Decoded.height() && Given == Decoded.transposed();
    // Stored 6000 x 4000, decoded at 1500 x 1000 and given as 1000 x 1500, becomes 4000 x 6000.
    // Only an exact swap counts: given as 1500 x 1000, it stays 6000 x 4000.
    return across ? Stored.transposed() : Stored;
}

void DrawShadowText(QPainter& Painter, const QRect& Rect, int Flags, const QString& Text) {
    // The order matters, as each pass covers part of the one before. The readable white text ends
    // up two pixels left of and above Rect, and the pen stays white for the caller.
    Painter.setPen(Qt::black);
    Painter.drawText(Rect, Flags, Text);
    Painter.setPen(QColor(128, 128, 128));
    Painter.drawText(Rect.translated(-1, -1), Flags, Text);
    Painter.setPen(Qt::white);
    Painter.drawText(Rect.translated(-2, -2), Flags, Text);
}

void DrawViewerInfo(QPainter& Painter, const QSize& Size, const TViewerInfo& Info) {
    Painter.save();
    Painter.setFont(InfoFont());
    const QFontMetrics metrics(Painter.font());
    const int line = metrics.height();
    const QRect area(ViewerInfoMargin, ViewerInfoMargin, Size.width() - 2 * ViewerInfoMargin,
                     Size.height() - 2 * ViewerInfoMargin);

    // The path's line ends where the photo column begins, and before the rotate buttons: a path
    // running under the date or the buttons would leave neither readable. Some of the path stays
    // even in the narrowest window.
    constexpr int minPathWidth = 100;
    int pathEnd = area.width();
    // pathEnd is a width counted from area.left(), not a window position: a 1920 pixel wide view
    // has an area of 1898, which leaves 1898 - 300 - 11 = 1587.
    if (!Info.PhotoLine.isEmpty()) pathEnd = area.width() - ViewerInfoColumn - ViewerInfoMargin;
    const QRect pathLine(area.left(), area.top(), area.width(), line);
    if (!Info.TopButtons.isEmpty() && Info.TopButtons.intersects(pathLine))
        pathEnd = std::min(pathEnd, Info.TopButtons.left() - ViewerInfoMargin - area.left());
    // In a view 200 wide the area is 178 and pathEnd -133, so the path gets 100; in one 60 wide it
    // gets the whole area, 38.
    const int pathWidth = std::max(std::min(area.width(), minPathWidth), pathEnd);
    const QString path = metrics.elidedText(Info.FileName, Qt::ElideMiddle, std::max(0, pathWidth));
    const int left = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine;
    DrawShadowText(Painter, QRect(area.left(), area.top(), area.width(), line), left, path);
    DrawShadowText(Painter, QRect(area.left(), area.top() + line, area.width(), line), left,
                   QStringLiteral("%1/%2").arg(Info.Position).arg(Info.Count));

    if (!Info.PhotoLine.isEmpty()) {
        QString text = Info.PhotoLine;
        if (!Info.ExposureLine.isEmpty()) text += u'\n' + Info.ExposureLine;
        // QRect::right() is the last pixel inside, hence the + 1: with a width of 1920 the column
        // covers 1609 to 1908.
        const QRect column(area.right() + 1 - ViewerInfoColumn, area.top(), ViewerInfoColumn, area.height());
        DrawShadowText(Painter, column, Qt::AlignRight | Qt::AlignTop | Qt::TextWordWrap, text);
    }

    if (Info.VideoNote) {
        const QRect note(0, Info.ImageRect.bottom() + 1 + 8, Size.width(), line);
        DrawShadowText(Painter, note, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
                       platform::GetText(QStringLiteral("This is video file")));
    }
    Painter.restore();
}

} // namespace app
