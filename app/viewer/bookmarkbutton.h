#pragma once
// One tab of the bookmark panel: a rectangle in the tab's colour with rounded left corners and a
// bold caption turned by 90 degrees with a gold glow. Under the mouse it grows over 0.15 s: the
// caption from 14 to 18 points, the width from 80 to 90 and the height by a fifth, keeping its right
// edge where it was; the caption's colour goes from its start to its stop colour. A tab is never
// shorter than its caption at the size shown.
#include "app/framework/imagesnotify.h"

#include <QColor>
#include <QString>
#include <QAbstractButton>

#include <functional>

class QVariantAnimation;

namespace app {

class TBookmarkButton : public QAbstractButton {
public:
    static constexpr int TabWidth = 80, HoverWidth = 90;
    static constexpr int TabHeight = 140;
    static constexpr int CornerRadius = 10;
    static constexpr qreal FontPoints = 14, HoverFontPoints = 18;
    static constexpr int HoverMs = 150;
    static constexpr QColor GlowColour{255, 215, 0};
    static constexpr QColor CaptionStartColour{255, 255, 255};
    static constexpr QColor CaptionStopColour{0, 0, 0};

    TBookmarkButton(QWidget* Parent, const QString& Caption, const QColor& Colour, TImageOperation Operation);

    const QString& Caption() const { return FCaption; }
    const QColor& Color() const { return FColor; }
    TImageOperation Operation() const { return FOperation; }

    // Where the hover animation stands: 0 at rest, 1 fully grown. Sizes the tab, keeps it
    // right-aligned in its parent and repaints.
    qreal HoverProgress() const { return FHover; }
    void SetHoverProgress(qreal T);
    qreal CaptionPoints() const;
    QColor CaptionColour() const;
    // The tab's length (its height) that shows the caption whole at Points, its glow and the room
    // of the rounded corners included: a long caption (a translation) makes the tab longer.
    int CaptionLength(qreal Points) const;
    // The tab's height with the hover animation at T (0 at rest, 1 fully grown).
    int HeightAt(qreal T) const;

    // Clicks arrive as the button's clicked signal.
    // The tab changed its size (the panel lays its tabs out again).
    std::function<void(TBookmarkButton& Sender)> OnResize;

protected:
    void paintEvent(QPaintEvent* Event) override;
    void enterEvent(QEnterEvent* Event) override;
    void leaveEvent(QEvent* Event) override;

private:
    void Hover(bool Entered);

    QString FCaption;
    QColor FColor;
    TImageOperation FOperation;
    int FSourceHeight = TabHeight;
    qreal FHover = 0;
    QVariantAnimation* FAnimation = nullptr;
};

} // namespace app
