#pragma once
// Scroll-bar queries of the grouped list control, over the scroll area's own bars. Offsets are the
// content coordinates at the viewport's top left.
#include <QRect>

namespace app {

class TEasyListview;

class TEasyScrollbarManager {
public:
    explicit TEasyScrollbarManager(TEasyListview* owner) : owner_(owner) {}

    int OffsetX() const;
    int OffsetY() const;
    void SetOffsetX(int value);
    void SetOffsetY(int value);
    void Scroll(int dx, int dy);
    // One scroll line in pixels (the arrow step of the bars).
    int Line() const { return line_; }
    void SetLine(int value);
    bool HorzBarVisible() const;
    bool VertBarVisible() const;
    int MaxOffsetX() const;
    int MaxOffsetY() const;
    // The part of the content the viewport shows, in content coordinates.
    QRect ViewRect() const;

private:
    TEasyListview* owner_;
    int line_ = 20;
};

} // namespace app
