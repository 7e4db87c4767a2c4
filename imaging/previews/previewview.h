#pragma once
// A picture of the preview dialog, scaled to fit (never enlarged) and centred on the background,
// over a chequerboard where it is transparent when alpha is shown.
#include <QImage>
#include <QWidget>

#include "platform/graphics/color.h"

namespace imaging {
class TIEBitmap;
}

namespace imaging::previews {

class TPreviewView : public QWidget {
public:
    TPreviewView(platform::TColor Background, bool ShowAlpha);
    void SetPicture(TIEBitmap& Picture);
    const QImage& Picture() const { return fPicture; }
    QSize sizeHint() const override { return {200, 150}; }

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    QColor fBackground;
    bool fShowAlpha;
    QImage fPicture;
};

} // namespace imaging::previews
