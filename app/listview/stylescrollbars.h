#pragma once
// The scroll bars of the thumbnail list in the program's active style: the track in the panel's
// shade, the thumb and arrows in the button colour, lighter while the mouse is over them and in the
// highlight colour while pressed; a bar that cannot scroll shows greyed arrows and no thumb. The
// bars start below the list's column header while one is shown, so neither the bar nor its clicks
// reach over the header.
//
// Qt's own scroll bar does the scrolling: dragging the thumb stops at the last full page (the
// range already leaves out the page) and the list learns the end of a drag from sliderReleased.
#include <QPointer>
#include <QProxyStyle>

class QAbstractScrollArea;
class QWidget;

namespace app {

class TStyleScrollBars : public QProxyStyle {
public:
    TStyleScrollBars();

    void drawComplexControl(ComplexControl Control, const QStyleOptionComplex* Option, QPainter* Painter,
                            const QWidget* Widget = nullptr) const override;

    // The colours a bar is painted in (also what tests look for).
    static QColor TrackColor(const QPalette& Palette);
    static QColor ThumbColor(const QPalette& Palette, bool Hot, bool Pressed);
};

// Gives both bars of Area the style (owned by Area) and keeps a spacer of the header's height above
// the vertical bar. Call SetHeaderHeight with 0 when the header is hidden.
class TListScrollBars {
public:
    explicit TListScrollBars(QAbstractScrollArea* Area);
    void SetHeaderHeight(int Height);
    int HeaderHeight() const;

private:
    QPointer<QAbstractScrollArea> FArea;
    QPointer<QWidget> FSpacer;
};

} // namespace app
