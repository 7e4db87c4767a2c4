// Text placement of the thumbnail list: alignment, ellipses, wrapping and measuring.
#include "app/listview/fonttext.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

using namespace app;

// The box around every pixel the text left on a transparent image.
QRect Ink(const QImage& image) {
    // Starts as a null rectangle, and uniting that with another gives the other, so the first
    // inked pixel sets the box. Fainter edge pixels are ignored, and a blank image returns a null
    // box.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 64) box |= QRect(x, y, 1, 1);
    return box;
}

// Draws on a transparent canvas so that alpha alone tells text from background. The canvas can be
// larger than the text rectangle, which lets a test see ink that spills outside it.
QRect DrawnInk(const QString& text, const QRect& rect, TTextFlags flags, QSize canvas = {300, 200}) {
    QImage image(canvas, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    DrawFontText(painter, text, rect, flags, MakeFontRec(QStringLiteral("Arial"), 14, 0xFFFFFFFF, {}));
    // Painting has to be finished before the pixels are read.
    painter.end();
    return Ink(image);
}

TEST(FontText, AlignmentFlagsPlaceTheText) {
    const QRect rect(0, 0, 300, 200);
    struct Case {
        TTextFlags flags;
        const char* where;  // l, c, r and t, m, b
    };
    // The combinations fix which flag wins: right beats centre, and bottom beats top. With no
    // vertical flag the text sits in the middle, but word wrap moves it to the top unless
    // tfCenterBlock is given as well.
    const Case cases[] = {
        {tfLeft, "lm"},           {tfRight | tfCenter, "rm"}, {tfCenter | tfTop, "ct"},
        {tfBottom | tfTop, "lb"}, {tfRight | tfBottom, "rb"}, {tfLeft | tfWordWrap, "lt"},
        {tfWordWrap | tfCenterBlock | tfCenter, "cm"},
    };
    for (const Case& c : cases) {
        const QRect ink = DrawnInk(QStringLiteral("Hello"), rect, c.flags);
        // A null box has left and top at 0, which would pass the checks for left and top, so
        // missing text has to stop the test here.
        ASSERT_FALSE(ink.isEmpty()) << c.flags;
        const int cx = ink.center().x(), cy = ink.center().y();
        switch (c.where[0]) {
        case 'l': EXPECT_LT(ink.left(), 5) << c.flags; break;
        case 'c': EXPECT_NEAR(cx, 150, 6) << c.flags; break;
        case 'r': EXPECT_GT(ink.right(), 290) << c.flags; break;
        }
        switch (c.where[1]) {
        case 't': EXPECT_LT(ink.top(), 20) << c.flags; break;
        // The canvas centre is at 100. The margin is needed because "Hello" has no descenders, so
        // its ink is not centred within the full line height.
        case 'm': EXPECT_NEAR(cy, 100, 8) << c.flags; break;
        case 'b': EXPECT_GT(ink.bottom(), 180) << c.flags; break;
        }
    }
}

TEST(FontText, DrawingStaysInsideItsRectangle) {
    const QRect rect(20, 20, 40, 30);
    const QRect ink = DrawnInk(QStringLiteral("A rather long caption that cannot fit"), rect, tfLeft | tfWordWrap);
    // QRect::contains is false for a null rectangle, so this also fails when nothing was drawn at
    // all.
    EXPECT_TRUE(rect.contains(ink)) << ink.x() << "," << ink.y() << " " << ink.width() << "x" << ink.height();
}

TEST(FontText, EllipsesCutWhereTheFlagSays) {
    const QFontMetrics metrics(FontOf(MakeFontRec(QStringLiteral("Arial"), 14, 0, {})));
    const QString ellipsis(QChar(0x2026));
    const QString path = QStringLiteral("/home/someone/Pictures/Holidays/beach.jpg");
    // The limit is measured from a sample string and not given in pixels, so it follows whichever
    // font the machine supplies. It leaves room for some of the folders, the ellipsis and the file
    // name.
    const int width = metrics.horizontalAdvance(QStringLiteral("/home/some/beach.jpg"));

    // With both flags set the path rule wins: the cut falls before the last slash, and the file
    // name survives whole.
    const QString byPath = ElideText(metrics, path, tfPathEllipsis | tfEndEllipsis, width);
    EXPECT_TRUE(byPath.endsWith(QStringLiteral("/beach.jpg"))) << byPath.toStdString();
    EXPECT_TRUE(byPath.contains(ellipsis));
    EXPECT_LE(metrics.horizontalAdvance(byPath), width);

    const QString words = QStringLiteral("alpha beta gamma delta");
    // This width ends inside "gamma". The word rule therefore drops that word entirely, while the
    // end rule keeps at least its "g".
    const int three = metrics.horizontalAdvance(QStringLiteral("alpha beta gam"));
    EXPECT_EQ(ElideText(metrics, words, tfWordEllipsis | tfEndEllipsis, three), QStringLiteral("alpha beta") + ellipsis);
    const QString atEnd = ElideText(metrics, words, tfEndEllipsis, three);
    EXPECT_TRUE(atEnd.startsWith(QStringLiteral("alpha beta g"))) << atEnd.toStdString();
    // Without an ellipsis flag the text comes back whole even though it is too wide; with the
    // flag, text that fits is left alone.
    EXPECT_EQ(ElideText(metrics, words, 0, three), words);
    EXPECT_EQ(ElideText(metrics, words, tfEndEllipsis, 1000), words);
}

TEST(FontText, MeasureWrapsAndBreaksLines) {
    const TgpFontRec font = MakeFontRec(QStringLiteral("Arial"), 14, 0, {});
    const QFontMetrics metrics(FontOf(font));
    // Expected heights are multiples of this line height, taken from the same font record that is
    // measured, so they hold for any substituted font.
    const int line = metrics.height();
    const QString caption = QStringLiteral("IMG_0001.jpg\r4000 x 3000");

    EXPECT_EQ(MeasureFontText(QStringLiteral("one line"), font, 0).height(), line);
    // A carriage return breaks the line when measuring, with or without wrapping.
    EXPECT_EQ(MeasureFontText(caption, font, 0).height(), 2 * line);
    EXPECT_EQ(MeasureFontText(caption, font, tfWordWrap, QRect(0, 0, 400, 10)).height(), 2 * line);
    // Wrapping in a narrow box puts words on lines of their own; the width grows to the widest word.
    const QSize narrow = MeasureFontText(QStringLiteral("aa bbbbbbbb cc"), font, tfWordWrap, QRect(0, 0, 5, 5));
    EXPECT_EQ(narrow.height(), 3 * line);
    EXPECT_EQ(narrow.width(), metrics.horizontalAdvance(QStringLiteral("bbbbbbbb")));
    // Without the prefix flag "&" is a character; with it, it marks the next one.
    EXPECT_GT(MeasureFontText(QStringLiteral("&File"), font, 0).width(),
              MeasureFontText(QStringLiteral("&File"), font, tfPrefix).width());
    // Drawing without wrapping keeps one line even across a carriage return.
    const QRect ink = DrawnInk(caption, QRect(0, 0, 300, 200), tfLeft | tfTop);
    // Two lines of ink would be taller than one line height, so this bound shows that the carriage
    // return did not break the drawn text.
    EXPECT_LE(ink.height(), line);
}

TEST(FontText, WrappedCentredRoutineHonoursTheLineLimit) {
    QImage image(120, 200, QImage::Format_ARGB32);
    const QString text = QStringLiteral("one two three four five six seven eight nine ten");
    struct Case {
        int limit;
        int lines;
    };
    // A limit of -1 means no limit. The 0 beside it does not mean zero lines: it tells the check
    // below to expect as many as LayoutTextLines returns.
    for (const Case c : {Case{2, 2}, Case{1, 1}, Case{-1, 0}}) {
        // The image is shared by all three passes, so ink from the previous one would distort the
        // box if it were not wiped.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        QFont font(QStringLiteral("Arial"));
        font.setPixelSize(14);
        painter.setFont(font);
        painter.setPen(Qt::white);
        const int drawn = DrawWrappedCentred(painter, text, QRect(0, 0, 120, 200), c.limit);
        // Uses the painter's own metrics and the same width of 120 as the drawing, and must run
        // while the painter is still active.
        const QStringList all = LayoutTextLines(painter.fontMetrics(), text, true, 120);
        painter.end();
        // With two lines or fewer, a limit of 2 would cut nothing and prove nothing.
        ASSERT_GT(all.size(), 2);
        EXPECT_EQ(drawn, c.lines ? c.lines : all.size()) << c.limit;
        const QRect ink = Ink(image);
        EXPECT_LE(ink.bottom(), drawn * QFontMetrics(font).height()) << c.limit;
        // Together with the check above, this places the lowest ink within the last counted line.
        // For two lines of height h, it must lie below h and no lower than 2h.
        EXPECT_GT(ink.bottom(), (drawn - 1) * QFontMetrics(font).height()) << c.limit;
        // Lines are centred: the ink stays clear of both edges by about the same.
        EXPECT_NEAR(ink.left(), 119 - ink.right(), 12) << c.limit;
    }
}

} // namespace
