/*
 * Draws and measures the parts of the list from the rectangles, colours and flags passed in,
 * without asking the list for its items. Layout and paint functions share fonts and pixel offsets:
 * LayoutPictureItem prepares the rectangles for PaintPictureCaption and LayoutTileItem those for
 * PaintTileDetails, so each pair has to change together. Functions that set the painter's pen,
 * brush or transform save it first and restore it afterwards. The one lasting state is the cache
 * of character widths in TReportTextWidths.
 */
#include "app/listview/xviewpaint.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QWidget>

#include <algorithm>

namespace app {

namespace {

// fromRgba keeps the alpha byte, which the QColor constructor taking a QRgb ignores.
QColor Gp(TGPColor c) { return QColor::fromRgba(c); }

TgpFontRec ItemFont(int Height, TGPColor Color, TFontStyles Style) {
    return MakeFontRec(ItemFontName, Height, Color, Style);
}

const TFontStyles Bold{TFontStyle::fsBold};

int TextHeightAq(const QFont& Font) { return QFontMetrics(Font).boundingRect(QStringLiteral("Aq")).height(); }

QColor StyleColor(const QWidget* Style, QPalette::ColorRole Role) {
    return Style ? Style->palette().color(Role) : QColor(Qt::black);
}

} // namespace

QRect PaintItemFrame(QPainter& Painter, const TViewColors& Colors, const TxItemPaintState& State, bool ShowFrame,
                     const QRect& IconRect, const TxDrawImage& DrawImage) {
    const TThumbColors& set = Colors.GetThumb(State.Focused);
    QRect r = IconRect;
    // An icon rectangle of 100x100 at (0,0) becomes 90x90 at (5,9) without the focus and 92x92 at
    // (4,8) with it. setTop moves only the top edge, so the height shrinks too.
    if (!State.Focused) r.adjust(1, 1, -1, -1);
    r.setTop(r.top() + 8);
    r.adjust(4, 0, -4, 0);

    const bool framed = ShowFrame && (!State.IsFolder || State.Focused);
    Painter.save();
    Painter.setRenderHint(QPainter::Antialiasing, true);
    if (framed) {
        const bool marked = (State.Selected || State.Checked) && !State.Focused;
        QPen pen(Gp(marked ? Colors.SelectedFrame() : set.Frame().cStart));
        pen.setWidthF(State.Focused ? 3.5 : 2.5);
        Painter.setPen(pen);
        Painter.setBrush(Qt::NoBrush);
        Painter.drawRoundedRect(QRectF(r), 4, 4);
        // Leaves room for the pen and a margin: the 90x90 frame at (5,9) gives the picture 78x78
        // at (11,15).
        r.adjust(6, 6, -6, -6);
        Painter.fillRect(r, Gp(set.ImageBkgnd()));
    } else {
        r.translate(4, 0);
    }
    // Restored before the callback, so the owner's picture is drawn with the caller's pen, brush
    // and hints.
    Painter.restore();

    if (DrawImage) DrawImage(Painter, r);
    const QImage& hot = Colors.HotImage();
    // With frames on, the image shows on the hot item; with frames off, it marks the focused one
    // instead. It is centred and lies over the picture.
    if (((State.Hot && ShowFrame) || (State.Focused && !ShowFrame)) && !hot.isNull())
        Painter.drawImage(QPoint((r.x() + RightOf(r) - hot.width()) / 2, (r.y() + BottomOf(r) - hot.height()) / 2), hot);
    return r;
}

TxItemRects LayoutPictureItem(const TxItemRects& ListLayout, const QString& Caption) {
    TxItemRects out = ListLayout;
    const QRect& b = out.Bounds;
    out.Icon.setBottom(out.Icon.bottom() - 16);
    out.Text.setTop(out.Text.top() - 16);

    const QSize size =
        MeasureFontText(Caption, ItemFont(CaptionFontHeight, 0xFF000000, Bold), tfLeft | tfTop | tfWordWrap, b);
    // Centres the measured width and leaves 4 pixels to its left: in a text area from 10 to 110, a
    // width of 60 gives 26 to 90.
    int left = (out.Text.x() + RightOf(out.Text) - size.width()) / 2 - 4;
    int right = left + size.width() + 4;
    left = std::clamp(left, b.x(), RightOf(b));
    right = std::clamp(right, b.x(), RightOf(b));
    out.Text = RectLTRB(left, out.Text.y(), right, BottomOf(out.Text));

    out.FullText = out.Text;
    if (out.FullText.height() < size.height()) out.FullText.setHeight(size.height());
    // These offsets repeat the ones PaintPictureCaption draws the image at, so that a click lands
    // where the check is seen.
    out.Check = QRect(b.x() + 8, out.Text.y() + 5, CheckImageSize, CheckImageSize);
    return out;
}

void PaintPictureCaption(QPainter& Painter, const TViewColors& Colors, const TxItemPaintState& State,
                         const TxItemRects& Rects, const QString& Caption) {
    const TThumbColors& set = Colors.GetThumb(State.Focused);
    QRect r = State.Focused ? Rects.FullText : Rects.Text;
    const QImage& check = Colors.GetCheck(State.Checked);
    if (!check.isNull()) {
        Painter.drawImage(QPoint(Rects.Bounds.x() + 8, r.y() + 5), check);
        // The image begins 8 pixels in and the text at least 2 pixels after its end. The right
        // edge stays, so the text area narrows rather than moves.
        r.setLeft(std::max(r.x(), Rects.Bounds.x() + check.width() + 10));
    }
    const int limit = State.Focused ? -1 : 2;

    Painter.save();
    Painter.setPen(Gp(State.Hot ? set.HotTrack().cEnd : set.Font()));
    QFont font = FontOf(ItemFont(CaptionFontHeight, 0xFF000000, Bold));
    Painter.setFont(font);
    // Without a carriage return cr is -1, and left(-1) returns the whole string.
    const qsizetype cr = Caption.indexOf(u'\r');
    const int lines = DrawWrappedCentred(Painter, Caption.left(cr), r, limit);
    const QString info = cr < 0 ? QString() : Caption.mid(cr + 1);
    if (!info.isEmpty()) {
        // The line height comes from the caption font, so this must precede the switch to the
        // smaller one.
        r.setTop(r.y() + lines * (TextHeightAq(font) + 1));
        font.setPixelSize(InfoFontHeight);
        Painter.setFont(font);
        // The next row's pictures begin 4 px below this item's cell (the list's inset above a
        // picture): after a name of two lines the information of an item that is not focused takes
        // only the lines still free above them.
        constexpr int nextRowInset = 4;
        int infoLimit = limit;
        if (!State.Focused)
            infoLimit = std::min(limit, std::max(0, BottomOf(Rects.Bounds) + nextRowInset - r.y()) /
                                            Painter.fontMetrics().height());
        if (infoLimit != 0) DrawWrappedCentred(Painter, info, r, infoLimit);
    }
    Painter.restore();
}

std::array<QPointF, 4> NewMarkBand(const QRect& D) {
    // For a D of 100x100 at (0,0) the corners are (56,8), (80,8), (96,24) and (96,48). The insets
    // of 8 at the top and 4 at the right are those of the focused frame in PaintItemFrame, so the
    // ribbon ends on its edges.
    const double right = RightOf(D), top = D.y();
    return {QPointF(right - 44, top + 8), QPointF(right - 20, top + 8), QPointF(right - 4, top + 24),
            QPointF(right - 4, top + 48)};
}

void PaintNewMark(QPainter& Painter, const QRect& D, const TNewMarkColors& NewMark) {
    const std::array<QPointF, 4> band = NewMarkBand(D);
    Painter.save();
    Painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    Painter.setPen(QPen(Gp(0xFF8B0000), 1));
    Painter.setBrush(Gp(0xFFFF0000));
    Painter.drawPolygon(band.data(), static_cast<int>(band.size()));

    // The origin moves to the middle line of the band, (84,24) for a 100x100 square at (0,0), and
    // the axes turn by 45 degrees, so that text centred on the origin runs down along the ribbon.
    Painter.translate(RightOf(D) - 16, D.y() + 24);
    Painter.rotate(45);
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(10);
    Painter.setFont(font);
    Painter.setPen(Qt::white);
    const QFontMetrics metrics(font);
    const int w = metrics.horizontalAdvance(NewMark.Caption()), h = metrics.height();
    Painter.drawText(QRectF(-w / 2.0, -h / 2.0, w, h), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                     NewMark.Caption());
    Painter.restore();
}

TxTileRects LayoutTileItem(const TxItemRects& ListLayout, int ClientWidth, int CellHeight, int DetailCount) {
    TxTileRects out{ListLayout, {}};
    TxItemRects& item = out.Item;
    // Must precede the lines below, which end at the right edge of these bounds.
    item.Bounds = QRect(0, item.Bounds.y(), ClientWidth, CellHeight);
    const int h = TextHeightAq(FontOf(ItemFont(CaptionFontHeight, 0xFF000000, Bold)));
    // Centres the block on the icon: 3 lines of 16 pixels beside an icon from 0 to 100 start at
    // 26. They then cover 27 to 42, 43 to 58 and 59 to 74, each one pixel short of the pitch.
    const int top = (item.Icon.y() + BottomOf(item.Icon) - DetailCount * h) / 2;
    QRect all;
    for (int i = 0; i < DetailCount; ++i) {
        out.Lines.push_back(RectLTRB(item.Text.x(), top + i * h + 1, RightOf(item.Bounds), top + (i + 1) * h));
        all = all.united(out.Lines.back());
    }
    item.Text = item.FullText = all;
    return out;
}

void PaintTileDetails(QPainter& Painter, const TViewColors& Colors, const TxItemPaintState& State,
                      std::span<const QRect> Lines, const QStringList& ColumnCaptions, const QStringList& Values) {
    const TThumbColors& set = Colors.GetThumb(State.Focused);
    const TFontStyles hotStyle = State.Hot ? TFontStyles{TFontStyle::fsUnderline} : TFontStyles{};
    const TGPColor color = State.Hot ? set.HotTrack().cEnd : set.Font();
    for (size_t i = 0; i < Lines.size(); ++i) {
        const QRect& line = Lines[i];
        const int n = static_cast<int>(i);
        const QString column = n < ColumnCaptions.size() ? ColumnCaptions[n] : QString();
        const QString value = n < Values.size() ? Values[n] : QString();
        // The title ends at 100 and the value starts at 110, leaving a gap of 10. On a hot item
        // only the first title is underlined, but every value is.
        DrawFontText(Painter, column + u':', QRect(line.x(), line.y(), 100, line.height()), tfRight,
                     ItemFont(CaptionFontHeight, color, i == 0 ? hotStyle : TFontStyles{}));
        DrawFontText(Painter, value, RectLTRB(line.x() + 110, line.y(), RightOf(line), BottomOf(line)),
                     tfLeft | tfEndEllipsis,
                     ItemFont(CaptionFontHeight, color, i == 0 ? hotStyle + Bold : hotStyle));
    }
}

void PaintReportCell(QPainter& Painter, const QWidget* Style, const QRect& Bounds, const QRect& Row,
                     const QString& Text, bool Bold, const TxItemPaintState& State) {
    TGPColor color;
    // Focus takes precedence: a focused row is neither tinted nor given the checked colour.
    if (State.Focused) {
        Painter.fillRect(Row, StyleColor(Style, QPalette::Highlight));
        color = 0xFFFFFFFF;
    } else {
        // A selected row is tinted with the selection colour, as the thumbnails' selection is;
        // red text would read as an error. Checked rows keep their yellow text.
        if (State.Selected) {
            QColor tint = StyleColor(Style, QPalette::Highlight);
            tint.setAlpha(SelectedRowAlpha);
            Painter.fillRect(Row, tint);
        }
        color = State.Checked ? GPRGB(255, 255, 0) : StyleColor(Style, QPalette::Text).rgba();
    }
    DrawFontText(Painter, Text, Bounds.adjusted(4, 0, -4, 0), tfLeft | tfEndEllipsis,
                 ItemFont(CaptionFontHeight, color, Bold ? app::Bold : TFontStyles{}));
}

namespace {

// Cells and titles are drawn 4 px in from each side; two more keep the end ellipsis away.
constexpr int ReportTextMargins = 8 + 2;

QFont TitleFont(const QWidget* Style) {
    return FontOf(MakeFontRec((Style ? Style->font() : QFont()).family(), CaptionFontHeight, 0xFF000000, {}));
}

} // namespace

TReportTextWidths::TReportTextWidths(const QWidget* Style)
    : FCells(FontOf(ItemFont(CaptionFontHeight, 0xFF000000, Bold))), FTitles(TitleFont(Style)) {}

int TReportTextWidths::Cell(const QString& Text) const {
    // The characters' advances summed, each measured once: a folder of thousands of names is
    // measured in a few milliseconds, where shaping each name takes a second. Kerning, left out,
    // narrows rather than widens; text that needs shaping (marks, surrogate pairs) is measured whole.
    int width = 0;
    // The cache fills as characters first appear, even though the method is const, so one object
    // must not be used from several threads at once. An empty text gives just the margins, 10.
    for (const QChar c : Text) {
        if (c.isSurrogate() || c.isMark()) return FCells.horizontalAdvance(Text) + ReportTextMargins;
        auto advance = FAdvances.constFind(c.unicode());
        if (advance == FAdvances.constEnd()) advance = FAdvances.insert(c.unicode(), FCells.horizontalAdvance(c));
        width += *advance;
    }
    return width + ReportTextMargins;
}

int TReportTextWidths::Title(const QString& Caption) const {
    return FTitles.horizontalAdvance(Caption) + ReportTextMargins;
}

void PaintColumnHeader(QPainter& Painter, const QWidget* Style, const QRect& Rect, const QString& Caption, bool First,
                       bool Last, bool Pressed, bool Hot) {
    QStyleOptionHeader option;
    if (Style) option.initFrom(Style);
    option.rect = Rect;
    option.state |= QStyle::State_Enabled | QStyle::State_Raised;
    if (Pressed) option.state |= QStyle::State_Sunken;
    else if (Hot) option.state |= QStyle::State_MouseOver;
    QStyle* style = Style ? Style->style() : nullptr;
    if (style) style->drawControl(QStyle::CE_HeaderSection, &option, &Painter, Style);

    Painter.save();
    Painter.setPen(QPen(Gp(GridLineColor), 1));
    // Each column but the first draws the divider at its left, and the last one also draws its
    // right, so a shared border is drawn once.
    if (!First) Painter.drawLine(Rect.x(), Rect.y() + 1, Rect.x(), BottomOf(Rect) + 1);
    if (Last) Painter.drawLine(RightOf(Rect) - 1, Rect.y() + 1, RightOf(Rect) - 1, BottomOf(Rect) + 1);
    Painter.restore();

    QRect text = Rect.adjusted(4, 0, -4, 0);
    if (Pressed) text.translate(1, 1);
    DrawFontText(Painter, Caption, text, tfLeft | tfEndEllipsis,
                 MakeFontRec(Painter.font().family(), CaptionFontHeight, StyleColor(Style, QPalette::ButtonText).rgba(), {}));
}

void PaintHeaderBackground(QPainter& Painter, const QWidget* Style, const QRect& Rect) {
    QStyleOptionHeader option;
    if (Style) option.initFrom(Style);
    option.rect = Rect;
    if (QStyle* style = Style ? Style->style() : nullptr)
        style->drawControl(QStyle::CE_HeaderEmptyArea, &option, &Painter, Style);
}

void PaintGridLines(QPainter& Painter, std::span<const int> ColumnRights, std::span<const QRect> Groups) {
    Painter.save();
    Painter.setPen(QPen(Gp(GridLineColor), 1));
    // A group at 64 with a height of 200 gets lines from 64 to 263, its last row of pixels.
    for (const QRect& group : Groups)
        for (int x : ColumnRights)
            Painter.drawLine(x, group.y(), x, BottomOf(group) - 1);
    Painter.restore();
}

void PaintGroupBand(QPainter& Painter, const QRect& Band, int GroupRight, TGPColor Line) {
    Painter.save();
    Painter.setRenderHint(QPainter::Antialiasing, true);
    QPen pen(Gp(Line));
    pen.setWidthF(1.3);
    Painter.setPen(pen);
    // One pixel up from the lower edge: a band at 0 with a height of 64 gets its line at 63.
    const double y = BottomOf(Band) - 1;
    Painter.drawLine(QPointF(Band.x() + 16, y), QPointF(GroupRight - 16, y));
    Painter.restore();
}

void PaintExpandButton(QPainter& Painter, const QRect& Button, bool Expanded, TGPColor Bkgnd) {
    // The triangle hangs from mid-height of the button: at 24 for a height of 48. Expanded, its
    // right angle is at the lower right; collapsed, it points to the right.
    const QPointF at(Button.x(), Button.y() + Button.height() / 2);
    QPolygonF triangle;
    if (Expanded) triangle << at + QPointF(7, 0) << at + QPointF(7, 7) << at + QPointF(0, 7);
    else triangle << at << at + QPointF(7, 4) << at + QPointF(0, 9);
    Painter.save();
    Painter.setRenderHint(QPainter::Antialiasing, true);
    Painter.setPen(QPen(Qt::white, 1));
    Painter.setBrush(Expanded ? QColor(Qt::white) : Gp(Bkgnd));
    Painter.drawPolygon(triangle);
    Painter.restore();
}

} // namespace app
