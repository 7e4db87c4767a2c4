#pragma once
// A line of text, such as a file name, that never widens its window: what does not fit is left out
// in the middle (a name's start and its end tell most) and the whole text becomes the tooltip. A
// drop-in for a QLabel of one plain line.
#include <QFrame>
#include <QString>

namespace app {

class TElidedLabel : public QFrame {
public:
    explicit TElidedLabel(QWidget* Parent = nullptr);

    const QString& text() const { return FText; }
    void setText(const QString& Text);
    // What is drawn: the whole text when it fits.
    QString shownText() const;

    // Asks for the text's width up to a few dozen characters, and for no more than an ellipsis.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void changeEvent(QEvent* Event) override;

private:
    QSize SizeFor(int TextWidth) const;  // with the frame's margins, one line high
    void UpdateToolTip();

    QString FText;
};

} // namespace app
