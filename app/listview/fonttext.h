#pragma once
// Text drawing of the thumbnail list: a font described by a small record (face, pixel height,
// style, ARGB colour), and one set of text flags for drawing and measuring, so that the item
// views, the new-file mark and the headers all place text the same way.
//
// Lines break at a carriage return, a line feed or both together; with word wrap, words go to the
// next line when they do not fit (a single word wider than the rectangle keeps its line and, with
// an ellipsis flag, is cut).
#include "imaging/container/iesettings.h"

#include <QRect>
#include <QRgb>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdint>

class QFont;
class QFontMetrics;
class QPainter;

namespace app {

// A 32-bit ARGB colour, alpha in the top byte.
using TGPColor = QRgb;

using imaging::TFontStyle;
using imaging::TFontStyles;

struct TgpFontRec {
    QString Name = QStringLiteral("Arial");
    int Height = 11;  // character height in pixels
    TFontStyles Style;
    TGPColor Color = 0xFF000000;
};

TgpFontRec MakeFontRec(const QString& Name, int Height, TGPColor Color, TFontStyles Style);
// The Qt font of a record (pixel size = Height).
QFont FontOf(const TgpFontRec& Font);

// Text flags. Right wins over centre, bottom over top; neither top nor bottom centres a single
// line vertically. Of the ellipses, path wins over word, word over end.
using TTextFlags = uint16_t;
inline constexpr TTextFlags tfLeft = 1, tfRight = 2, tfCenter = 4, tfTop = 8, tfBottom = 16,
                            tfCenterBlock = 32,  // with tfWordWrap: the wrapped block centred vertically
                            tfPathEllipsis = 64, tfEndEllipsis = 128, tfWordEllipsis = 256,
                            tfWordWrap = 512,  // without it the text is one line per hard break
                            tfPrefix = 1024;   // "&" marks the next character (otherwise shown as is)

// Draws Text in Rect with the record's face and colour on a clear background; returns the height
// of the text drawn.
int DrawFontText(QPainter& Painter, const QString& Text, const QRect& Rect, TTextFlags Flags, const TgpFontRec& Font);

// The size the text takes: with word wrap it wraps within Bounds' width (widening to the widest
// word); without Bounds the width to wrap in is 0.
QSize MeasureFontText(const QString& Text, const TgpFontRec& Font, TTextFlags Flags);
QSize MeasureFontText(const QString& Text, const TgpFontRec& Font, TTextFlags Flags, const QRect& Bounds);

// The lines of Text as drawing lays them out: hard breaks always, words wrapped within Width when
// Wrap (a Width of 0 or less puts each word on its own line).
QStringList LayoutTextLines(const QFontMetrics& Metrics, const QString& Text, bool Wrap, int Width);

// Text cut to Width with "..." as the flags ask (path, word or end ellipsis); unchanged when it
// fits or no ellipsis flag is set.
QString ElideText(const QFontMetrics& Metrics, const QString& Text, TTextFlags Flags, int Width);

// The captions' multi-line routine: the words of Text wrapped into Rect's width, each line centred,
// from Rect's top, at most MaxLines lines (-1: no limit); a last line that leaves text over or
// does not fit ends with an ellipsis. Uses the painter's font and pen. Returns the lines drawn.
int DrawWrappedCentred(QPainter& Painter, const QString& Text, const QRect& Rect, int MaxLines);

} // namespace app
