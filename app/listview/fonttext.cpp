/*
 * Breaks text into lines, shortens lines that are too wide, and draws or measures the result
 * according to a set of flags and a font record. DrawFontText strips the prefix marks, splits the
 * text with LayoutTextLines, shortens each line with ElideText and draws the lines one by one.
 * MeasureFontText shares the first two steps but does not shorten. DrawWrappedCentred works with
 * the font and pen already set in the painter.
 */
#include "app/listview/fonttext.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QRegularExpression>

#include <algorithm>

namespace app {

namespace {

const QString Ellipsis = QString(QChar(0x2026));

// "&" marks the next character; "&&" is a plain "&".
QString StripPrefixes(const QString& Text) {
    QString out;
    out.reserve(Text.size());
    for (qsizetype i = 0; i < Text.size(); ++i) {
        // Stepping over the mark copies the next character whatever it is, so "&&" gives one "&".
        // A lone "&" at the end is dropped: "Save&" becomes "Save".
        if (Text[i] == u'&' && i + 1 < Text.size()) ++i;
        else if (Text[i] == u'&') continue;
        out += Text[i];
    }
    return out;
}

QString Prepared(const QString& Text, TTextFlags Flags) {
    return (Flags & tfPrefix) ? StripPrefixes(Text) : Text;
}

Qt::Alignment HorizontalAlignment(TTextFlags Flags) {
    // tfRight wins when both flags are set.
    if (Flags & tfRight) return Qt::AlignRight;
    if (Flags & tfCenter) return Qt::AlignHCenter;
    return Qt::AlignLeft;
}

const QRegularExpression& HardBreak() {
    // "\r\n" stands first so that the pair counts as one break, not as two with an empty line
    // between.
    static const QRegularExpression re(QStringLiteral("\r\n|\r|\n"));
    return re;
}

// Text cut after the last whole word that leaves room for the ellipsis; cut by characters when not
// even the first word fits.
QString ElideAtWord(const QFontMetrics& Metrics, const QString& Text, int Width) {
    // Expects a text already known to be too wide, as the last word goes before the first test.
    // "one two three" tries "one two…", then "one…", then is cut by characters.
    QString head = Text;
    for (;;) {
        const qsizetype space = head.lastIndexOf(u' ');
        if (space <= 0) return Metrics.elidedText(Text, Qt::ElideRight, Width);
        head = head.left(space).trimmed();
        if (Metrics.horizontalAdvance(head + Ellipsis) <= Width) return head + Ellipsis;
    }
}

// Keeps the last path component whole and cuts the folders before it.
QString ElidePath(const QFontMetrics& Metrics, const QString& Text, int Width) {
    const qsizetype sep = std::max(Text.lastIndexOf(u'/'), Text.lastIndexOf(u'\\'));
    if (sep <= 0) return Metrics.elidedText(Text, Qt::ElideRight, Width);
    const QString tail = Text.mid(sep);
    QString head = Text.left(sep);
    // "/home/user/file.txt" first tries "/home/use…/file.txt" and at last "…/file.txt"; if even
    // that is too wide, the file name is cut as well.
    while (!head.isEmpty()) {
        head.chop(1);
        if (Metrics.horizontalAdvance(head + Ellipsis + tail) <= Width) return head + Ellipsis + tail;
    }
    return Metrics.elidedText(Ellipsis + tail, Qt::ElideRight, Width);
}

} // namespace

TgpFontRec MakeFontRec(const QString& Name, int Height, TGPColor Color, TFontStyles Style) {
    // The record's fields stand in another order than the parameters: style comes before colour.
    return TgpFontRec{Name, Height, Style, Color};
}

QFont FontOf(const TgpFontRec& Font) {
    QFont f(Font.Name);
    // Height is in pixels. Qt does not accept a pixel size of 0 or less, so 1 is the lowest.
    f.setPixelSize(std::max(1, Font.Height));
    f.setBold(Font.Style.Contains(TFontStyle::fsBold));
    f.setItalic(Font.Style.Contains(TFontStyle::fsItalic));
    f.setUnderline(Font.Style.Contains(TFontStyle::fsUnderline));
    f.setStrikeOut(Font.Style.Contains(TFontStyle::fsStrikeOut));
    return f;
}

// Without Wrap only hard breaks divide the text, and spaces stay as they are. With Wrap each line
// takes as many words as fit, and runs of spaces shrink to one. An empty paragraph still gives an
// empty line, so it keeps its height.
QStringList LayoutTextLines(const QFontMetrics& Metrics, const QString& Text, bool Wrap, int Width) {
    QStringList lines;
    for (const QString& paragraph : Text.split(HardBreak())) {
        if (!Wrap) {
            lines += paragraph;
            continue;
        }
        const QStringList words = paragraph.split(u' ', Qt::SkipEmptyParts);
        if (words.isEmpty()) {
            lines += QString();
            continue;
        }
        QString current;
        for (const QString& word : words) {
            const QString candidate = current.isEmpty() ? word : current + u' ' + word;
            // The first word is taken even when wider than Width, which avoids an empty line
            // before it. Such a line stays too wide, so callers have to elide it.
            if (current.isEmpty() || Metrics.horizontalAdvance(candidate) <= Width) {
                current = candidate;
            } else {
                lines += current;
                current = word;
            }
        }
        lines += current;
    }
    return lines;
}

// Path wins over word, and word over end. With none of these flags the text comes back too wide,
// and the clip in DrawFontText cuts it.
QString ElideText(const QFontMetrics& Metrics, const QString& Text, TTextFlags Flags, int Width) {
    if (Metrics.horizontalAdvance(Text) <= Width) return Text;
    if (Flags & tfPathEllipsis) return ElidePath(Metrics, Text, Width);
    if (Flags & tfWordEllipsis) return ElideAtWord(Metrics, Text, Width);
    if (Flags & tfEndEllipsis) return Metrics.elidedText(Text, Qt::ElideRight, Width);
    return Text;
}

int DrawFontText(QPainter& Painter, const QString& Text, const QRect& Rect, TTextFlags Flags, const TgpFontRec& Font) {
    const bool wrap = Flags & tfWordWrap;
    const QFont font = FontOf(Font);
    const QFontMetrics metrics(font);
    QString text = Prepared(Text, Flags);
    // A single line shows hard breaks as nothing more than a space.
    if (!wrap) text.replace(HardBreak(), QStringLiteral(" "));
    QStringList lines = LayoutTextLines(metrics, text, wrap, Rect.width());
    for (QString& line : lines)
        line = ElideText(metrics, line, Flags, Rect.width());

    const int lineHeight = metrics.height();
    const int total = static_cast<int>(lines.size()) * lineHeight;
    const int bottom = Rect.y() + Rect.height();
    int top = Rect.y();
    if (wrap) {
        if (Flags & tfCenterBlock) top = (Rect.y() + bottom - total) / 2;
    } else if (Flags & tfBottom) {
        top = bottom - total;
    } else if (!(Flags & tfTop)) {
        top = Rect.y() + (Rect.height() - total) / 2;
    }

    Painter.save();
    Painter.setClipRect(Rect, Qt::IntersectClip);
    Painter.setFont(font);
    // fromRgba keeps the alpha part of the colour, so translucent text is possible.
    Painter.setPen(QColor::fromRgba(Font.Color));
    Painter.setBrush(Qt::NoBrush);
    const Qt::Alignment align = HorizontalAlignment(Flags) | Qt::AlignTop;
    for (qsizetype i = 0; i < lines.size(); ++i)
        Painter.drawText(QRect(Rect.x(), top + static_cast<int>(i) * lineHeight, Rect.width(), lineHeight),
                         static_cast<int>(align | Qt::TextSingleLine), lines[i]);
    Painter.restore();
    // The height of all lines, which can exceed that of Rect.
    return total;
}

QSize MeasureFontText(const QString& Text, const TgpFontRec& Font, TTextFlags Flags) {
    // The null bounds have width 0, so with tfWordWrap each word gets a line of its own; pass real
    // bounds to measure wrapped text.
    return MeasureFontText(Text, Font, Flags, QRect());
}

QSize MeasureFontText(const QString& Text, const TgpFontRec& Font, TTextFlags Flags, const QRect& Bounds) {
    const QFontMetrics metrics(FontOf(Font));
    const QStringList lines = LayoutTextLines(metrics, Prepared(Text, Flags), Flags & tfWordWrap, Bounds.width());
    int width = 0;
    for (const QString& line : lines)
        width = std::max(width, metrics.horizontalAdvance(line));
    return {width, static_cast<int>(lines.size()) * metrics.height()};
}

// A MaxLines of 0 or less sets no limit. Nothing is clipped, so lines may run below Rect.
int DrawWrappedCentred(QPainter& Painter, const QString& Text, const QRect& Rect, int MaxLines) {
    const QFontMetrics metrics = Painter.fontMetrics();
    QStringList lines = LayoutTextLines(metrics, Text, true, Rect.width());
    if (MaxLines > 0 && lines.size() > MaxLines) {
        // The last line shown carries the ellipsis for everything cut away.
        const QString rest = lines.mid(MaxLines - 1).join(u' ');
        lines.resize(MaxLines);
        // For "a", "b", "c" on separate lines and MaxLines 2, rest is "b c" and the second line
        // becomes "b c…". Adding the ellipsis beforehand marks the cut even when rest fits the
        // width.
        lines.back() = metrics.elidedText(rest + Ellipsis, Qt::ElideRight, Rect.width());
        if (!lines.back().endsWith(Ellipsis)) lines.back() += Ellipsis;
    }
    const int lineHeight = metrics.height();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Shortens single words that are wider than Rect, which wrapping leaves whole.
        const QString line = metrics.elidedText(lines[i], Qt::ElideRight, Rect.width());
        Painter.drawText(QRect(Rect.x(), Rect.y() + static_cast<int>(i) * lineHeight, Rect.width(), lineHeight),
                         Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, line);
    }
    return static_cast<int>(lines.size());
}

} // namespace app
