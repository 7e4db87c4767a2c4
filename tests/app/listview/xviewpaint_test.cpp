// The drawing of list items, the "New" ribbon and group bands, checked by the colours they leave.
#include "app/listview/xviewpaint.h"
#include "tests/app/listview/pixelcount.h"

#include <QImage>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

using namespace app;

constexpr QRgb Background = 0xFF616160;  // the list's own, RGB (97, 97, 96)

// The format keeps each pixel as 0xAARRGGBB, so pixel values can be compared directly with the
// constants in the tests.
QImage Canvas(QSize size = {300, 260}) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Background);
    return image;
}

// The default tolerance also takes in pixels slightly changed by smoothing. A tolerance of 0 asks
// for the exact colour.
int Count(const QImage& image, QRgb colour, int tolerance = 12, QRect area = {}) {
    return apptest::CountNear(image, colour, tolerance, area);
}

// Paints one frame with a margin of at least 10 pixels of canvas around it and no owner to fill
// it, so the area behind the picture stays visible and can be counted.
QImage Framed(const TxItemPaintState& state, bool showFrame = true, QRect* inner = nullptr) {
    QImage image = Canvas();
    QPainter painter(&image);
    TViewColors colors;
    const QRect r = PaintItemFrame(painter, colors, state, showFrame, QRect(10, 10, 280, 200), {});
    if (inner) *inner = r;
    return image;
}

// Focus decides the frame colour before the marks do, and checked and selected look the same. A
// folder gets a frame only when focused, and with frames switched off even focus draws nothing.
TEST(ItemFrame, FrameAndBackgroundByFolderFocusAndMarks) {
    const QRgb plainFrame = 0xFF939598, focusFrame = 0xFF6CCFF6, yellow = 0xFFFFFF00, pictureBack = 0xFF322B29;
    struct Case {
        const char* what;
        TxItemPaintState state;
        bool showFrame;
        QRgb frame;  // 0: no frame at all
    };
    const Case cases[] = {
        {"file", {}, true, plainFrame},
        {"folder", {.IsFolder = true}, true, 0},
        {"focused folder", {.Focused = true, .IsFolder = true}, true, focusFrame},
        {"checked", {.Checked = true}, true, yellow},
        {"selected", {.Selected = true}, true, yellow},
        {"focused and checked", {.Focused = true, .Selected = true, .Checked = true}, true, focusFrame},
        {"frames off", {.Focused = true}, false, 0},
    };
    for (const Case& c : cases) {
        const QImage image = Framed(c.state, c.showFrame);
        if (c.frame) {
            EXPECT_GT(Count(image, c.frame, 10), 400) << c.what;
            // The framed area is about 270 x 190 = 51300 pixels, so 30000 leaves room for the
            // frame and its smoothed edges.
            EXPECT_GT(Count(image, pictureBack, 2), 30000) << c.what;
        } else {
            // With tolerance 0 this demands that all 300 x 260 pixels are untouched, so a stray
            // background fill would fail as well as a frame.
            EXPECT_EQ(Count(image, Background, 0), image.width() * image.height()) << c.what;
        }
        // The other frame colours must be missing too. For a case without a frame, that means all
        // three of them.
        for (QRgb other : {plainFrame, focusFrame, yellow})
            if (other != c.frame) {
                EXPECT_LT(Count(image, other, 10), 20) << c.what;
            }
    }
}

TEST(ItemFrame, OwnerPaintsIntoTheInnerRectangleAndHotImageIsCentred) {
    QImage image = Canvas();
    QPainter painter(&image);
    TViewColors colors;
    // The hot image is green and the owner paints blue, so a single pixel tells which of the two
    // was drawn last.
    QImage hot(20, 20, QImage::Format_ARGB32);
    hot.fill(0xFF00FF00);
    colors.SetHotImage(hot);
    QRect given;
    const QRect inner = PaintItemFrame(painter, colors, {.Hot = true}, true, QRect(10, 10, 280, 200),
                                       [&](QPainter& p, const QRect& r) {
                                           given = r;
                                           p.fillRect(r, Qt::blue);
                                       });
    // The painter has to finish before the pixels are read.
    painter.end();
    // 1 px in for an unfocused item, 8 down, 4 in at the sides, then 6 inside the frame.
    EXPECT_EQ(given, QRect(10 + 1 + 4 + 6, 10 + 1 + 8 + 6, 280 - 2 - 8 - 12, 200 - 2 - 8 - 12));
    EXPECT_EQ(inner, given);
    // Green in the middle shows that the hot image goes over the owner's picture. Two pixels in
    // from the corner the blue is still there, so the image is centred and not stretched.
    EXPECT_EQ(image.pixel(inner.center()), 0xFF00FF00u);
    EXPECT_EQ(image.pixel(inner.left() + 2, inner.top() + 2), 0xFF0000FFu);
}

TEST(NewMark, BandCornersAndRedPixels) {
    const auto band = NewMarkBand(QRect(300, 100, 100, 100));
    EXPECT_EQ(band[0], QPointF(356, 108));
    EXPECT_EQ(band[1], QPointF(380, 108));
    EXPECT_EQ(band[2], QPointF(396, 124));
    EXPECT_EQ(band[3], QPointF(396, 148));

    QImage image = Canvas({420, 220});
    QPainter painter(&image);
    TNewMarkColors mark;
    PaintNewMark(painter, QRect(300, 100, 100, 100), mark);
    painter.end();
    // The band covers 40 * 40 / 2 less 16 * 16 / 2, which is 672 pixels. The caption takes some of
    // them, so 300 is asked for.
    EXPECT_GT(Count(image, 0xFFFF0000, 30, QRect(350, 100, 50, 50)), 300);
    // Nothing red may appear left of x = 340, well outside the band, which starts at 356.
    EXPECT_EQ(Count(image, 0xFFFF0000, 30, QRect(0, 0, 340, 220)), 0);
    // The white caption runs along the band.
    EXPECT_GT(Count(image, 0xFFFFFFFF, 60, QRect(370, 100, 30, 40)), 5);
    EXPECT_EQ(mark.Caption(), QStringLiteral("New"));
    EXPECT_GT(mark.CaptionSize().width(), 0);
}

TEST(PictureItem, CaptionLinesAndCheckImage) {
    // Item, picture and text as the list supplies them: 256 pixels of picture above 74 of text.
    // The layout moves 16 pixels from the picture to the text, so the text starts at 240.
    const TxItemRects list{QRect(0, 0, 300, 330), QRect(0, 0, 300, 256), QRect(0, 256, 300, 74), {}, {}};
    struct Case {
        QString caption;
        bool focused;
        bool twoBands;  // name and information
    };
    const Case cases[] = {
        {QStringLiteral("beach.jpg"), false, false},
        {QStringLiteral("beach.jpg\r4000 x 3000"), false, true},
        {QStringLiteral("beach.jpg\r4000 x 3000"), true, true},
    };
    for (const Case& c : cases) {
        const TxItemRects rects = LayoutPictureItem(list, c.caption);
        EXPECT_EQ(rects.Icon.height(), 240);
        EXPECT_EQ(rects.Text.top(), 240);
        // The check image sits 8 pixels in from the left and 5 below the top of the text: 240 + 5
        // = 245.
        EXPECT_EQ(rects.Check, QRect(8, 245, 16, 16));
        EXPECT_NEAR(rects.Text.center().x(), 150, 3);

        QImage image = Canvas({300, 330});
        QPainter painter(&image);
        TViewColors colors;
        QImage check(16, 16, QImage::Format_ARGB32);
        check.fill(0xFF00FF00);
        colors.SetCheck(true, check);
        PaintPictureCaption(painter, colors, {.Focused = c.focused, .Checked = true}, rects, c.caption);
        painter.end();
        // The point lies inside the check image, which covers x 8 to 23 and y 245 to 260.
        EXPECT_EQ(image.pixel(12, 250), 0xFF00FF00u);
        // Rows of text ink below the picture: one band or two with a gap between.
        const QRgb ink = c.focused ? 0xFFFFFFFF : 0xFFC2C2C2;
        int bands = 0;
        bool inBand = false;
        for (int y = 240; y < 330; ++y) {
            // Starts at x = 30, to the right of the check image, so that only text counts as ink.
            const bool row = Count(image, ink, 40, QRect(30, y, 270, 1)) > 0;
            // Adds one when a row with ink follows a row without, so it counts blocks of text and
            // not rows. Name and information with a gap between them give 2.
            bands += row && !inBand;
            inBand = row;
        }
        EXPECT_EQ(bands, c.twoBands ? 2 : 1) << c.caption.toStdString() << " " << c.focused;
    }
}

TEST(PictureItem, LongCaptionCutToTwoLinesUnlessFocused) {
    const QString caption = QStringLiteral("a very long file name that surely needs three or more lines here.jpg");
    const TxItemRects list{QRect(0, 0, 120, 330), QRect(0, 0, 120, 256), QRect(0, 256, 120, 74), {}, {}};
    const TxItemRects rects = LayoutPictureItem(list, caption);
    // The full text rectangle keeps the height of all lines, while the text rectangle is the
    // shortened one. The caption has to be long enough for the two to differ.
    EXPECT_GT(rects.FullText.height(), rects.Text.height());
    // Indexed by the focused flag: entry 0 is for the plain caption, entry 1 for the focused one.
    int lowest[2] = {};
    for (bool focused : {false, true}) {
        // The canvas is taller than the item's 330 pixels, so text that runs past the item is
        // still seen.
        QImage image = Canvas({120, 400});
        QPainter painter(&image);
        TViewColors colors;
        PaintPictureCaption(painter, colors, {.Focused = focused}, rects, caption);
        painter.end();
        for (int y = 0; y < image.height(); ++y)
            if (Count(image, focused ? 0xFFFFFFFF : 0xFFC2C2C2, 40, QRect(0, y, 120, 1))) lowest[focused] = y;
    }
    // The line height comes from the bold caption font itself, so the limit of two lines holds
    // whichever font the machine provides.
    const int line = QFontMetrics(FontOf(MakeFontRec(ItemFontName, CaptionFontHeight, 0, {TFontStyle::fsBold}))).height();
    EXPECT_LT(lowest[0], rects.Text.top() + 2 * line + 1);
    EXPECT_GT(lowest[1], rects.Text.top() + 2 * line);
}

// A name that needs two lines leaves room for fewer lines of information: a caption that is not
// focused stays within its cell (below it the next row begins), the information cut with an
// ellipsis; the focused item shows every line.
TEST(PictureItem, TwoLineNameAndInformationStayWithinTheCaption) {
    const QString caption = QStringLiteral("IMG_0001 - 2014-08-26-10-30 (1) - Sommerurlaub.JPG\r"
                                           "2,50 MB, 4000x3000\rf/2.8, 1/250 Sek., ISO 200");
    // The cell and caption rectangle the list gives a 256 px picture (38 px, 16 of the picture's
    // added by the layout).
    const TxItemRects list{QRect(0, 0, 240, 334), QRect(0, 0, 240, 292), QRect(0, 292, 240, 38), {}, {}};
    // By the same 16 pixel shift the text starts at 292 - 16 = 276, and the item's last row is
    // 333.
    const TxItemRects rects = LayoutPictureItem(list, caption);
    for (bool focused : {false, true}) {
        // The canvas goes on for 86 pixels below the item, where lines that leave the cell become
        // visible.
        QImage image = Canvas({240, 420});
        QPainter painter(&image);
        TViewColors colors;
        PaintPictureCaption(painter, colors, {.Focused = focused}, rects, caption);
        painter.end();
        const QRgb ink = focused ? 0xFFFFFFFF : 0xFFC2C2C2;
        int lowest = 0, rows = 0;
        bool inRow = false;
        for (int y = 0; y < image.height(); ++y) {
            const bool row = Count(image, ink, 40, QRect(0, y, 240, 1)) > 0;
            if (row) lowest = y;
            // Counts separate lines of ink, and the line above keeps the last row that has any.
            // The second guards the lower edge, the first makes sure the name was not cut to one
            // line.
            rows += row && !inRow;
            inRow = row;
        }
        if (focused) {
            EXPECT_GT(lowest, rects.Bounds.bottom());
        } else {
            EXPECT_LE(lowest, rects.Bounds.bottom());
            EXPECT_GE(rows, 2) << "the name's two lines";
        }
    }
}

TEST(TileItem, DetailLinesCentredOnThePicture) {
    const TxItemRects list{QRect(20, 40, 200, 100), QRect(20, 40, 100, 100), QRect(130, 40, 90, 100), {}, {}};
    // The tile takes the full width of 640 from x = 0 and the height of 120, but keeps the top at
    // 40 that the list gave it.
    const TxTileRects tile = LayoutTileItem(list, 640, 120, 3);
    EXPECT_EQ(tile.Item.Bounds, QRect(0, 40, 640, 120));
    ASSERT_EQ(tile.Lines.size(), 3u);
    // The line height is measured from the result, so the test does not depend on the font.
    const int h = tile.Lines[1].top() - tile.Lines[0].top();
    // The picture runs from 40 to 140. With lines of 20 pixels, for example, the first would start
    // at (180 - 60) / 2 + 1 = 61, which puts the block of three around the picture's middle.
    EXPECT_EQ(tile.Lines[0].top(), (40 + 140 - 3 * h) / 2 + 1);
    EXPECT_EQ(tile.Lines[2].right(), 639);
    EXPECT_EQ(tile.Lines[0].left(), 130);
    // The item's text rectangle is the union of the lines, so the first and the last are enough to
    // describe it.
    EXPECT_EQ(tile.Item.Text, tile.Lines[0] | tile.Lines[2]);
}

TEST(GroupView, BandLineAndExpandTriangles) {
    QImage image = Canvas({300, 100});
    QPainter painter(&image);
    // A band 64 high puts its line on the last row, 63, with 16 pixels left free at each end.
    PaintGroupBand(painter, QRect(0, 0, 300, 64), 300, 0xFFD3D3D3);
    PaintExpandButton(painter, QRect(10, 70, 24, 20), true, 0xFF616160);
    PaintExpandButton(painter, QRect(40, 70, 24, 20), false, 0xFF616160);
    painter.end();
    // The line runs at y = 63 from 16 to 284.
    EXPECT_GT(Count(image, 0xFFD3D3D3, 60, QRect(16, 62, 268, 3)), 250);
    // Both ends are checked outside the line, so a line drawn across the full width would fail.
    EXPECT_EQ(Count(image, 0xFFD3D3D3, 60, QRect(0, 60, 12, 5)), 0);
    EXPECT_EQ(Count(image, 0xFFD3D3D3, 60, QRect(288, 60, 12, 5)), 0);
    // Expanded: filled white; collapsed: white outline around the background.
    EXPECT_EQ(image.pixel(15, 84), 0xFFFFFFFFu);
    EXPECT_GT(Count(image, 0xFFFFFFFF, 40, QRect(40, 80, 8, 10)), 6);
    // Inside the collapsed triangle the exact background must remain; the outline alone is white.
    EXPECT_EQ(image.pixel(42, 84), Background);
}

TEST(ReportCell, TextColourFollowsTheRowState) {
    QWidget style;  // its palette gives the highlight and the plain text colour
    // Giving the widget a palette built from one dark colour keeps the text colour independent of
    // the desktop's own theme.
    style.setPalette(QPalette(QColor(60, 60, 60)));
    const QRgb highlight = style.palette().color(QPalette::Highlight).rgb();
    const QRgb plain = style.palette().color(QPalette::Text).rgb();
    QColor tint(highlight);
    tint.setAlpha(SelectedRowAlpha);
    // The expected tint is found by painting the same half-clear colour over one background pixel,
    // so it is rounded just as in the cell. The painter below is a temporary and ends with its
    // statement, which lets the pixel be read afterwards.
    QImage tinted = Canvas({1, 1});
    QPainter(&tinted).fillRect(0, 0, 1, 1, tint);
    enum class Row { Plain, Tinted, Highlighted };
    // Text and row colour follow separate rules. Checked turns the text yellow, selected tints the
    // row, and both together do both. Focus overrides them: white text on the full highlight, even
    // for a checked row.
    struct Case {
        const char* what;
        TxItemPaintState state;
        QRgb text;
        Row row;
    };
    // Selection is never told by red text, which reads as an error.
    const Case cases[] = {
        {"plain", {}, plain, Row::Plain},
        {"selected", {.Selected = true}, plain, Row::Tinted},
        {"checked", {.Checked = true}, 0xFFFFFF00, Row::Plain},
        {"selected and checked", {.Selected = true, .Checked = true}, 0xFFFFFF00, Row::Tinted},
        {"focused", {.Focused = true, .Checked = true}, 0xFFFFFFFF, Row::Highlighted},
    };
    for (const Case& c : cases) {
        QImage image = Canvas({200, 24});
        QPainter painter(&image);
        PaintReportCell(painter, &style, QRect(0, 0, 200, 24), QRect(0, 0, 200, 24), QStringLiteral("IMG_0001.jpg"), false,
                        c.state);
        painter.end();
        EXPECT_GT(Count(image, c.text, 40), 10) << c.what;
        EXPECT_EQ(Count(image, 0xFFFF6347, 60), 0) << c.what;
        // Taken near the right edge, where the short file name does not reach, so the pixel shows
        // the row's own colour.
        const QRgb corner = image.pixel(198, 1);  // no text there
        const QRgb expected = c.row == Row::Plain ? Background : c.row == Row::Tinted ? tinted.pixel(0, 0) : highlight;
        EXPECT_EQ(corner, expected) << c.what;
        // Works in both directions: yellow has to be there for checked rows without focus and
        // missing for all the others.
        EXPECT_EQ(Count(image, 0xFFFFFF00, 40) > 10, c.text == 0xFFFFFF00) << c.what;
    }
}

} // namespace
