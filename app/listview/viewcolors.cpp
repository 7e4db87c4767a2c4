/*
 * Fills the list's default colours, measures the ribbon caption and supplies the check images. The
 * background has two homes: with an owner, its own colour is read and written through; without
 * one, FBkgnd holds it.
 */
#include "app/listview/viewcolors.h"

#include "app/listview/xview.h"
#include "app/resources/artwork.h"

namespace app {

TThumbColors::TThumbColors(bool Selected) {
    if (Selected) {
        FColors = {0xFFFFFFFF, GPRGB(123, 153, 167), 0xFFFFFFFF, GPRGB(50, 43, 41)};
        FGradientColors = {TGradientColor(0xFFFFFFFF, GPRGB(128, 202, 241)), TGradientColor(GPRGB(108, 207, 246)),
                           TGradientColor(0xFFFFFFFF)};
    } else {
        FColors = {GPRGB(194, 194, 194), GPRGB(125, 125, 125), 0xFFFFFFFF, GPRGB(50, 43, 41)};
        FGradientColors = {TGradientColor(GPRGB(194, 194, 194), GPRGB(154, 154, 154)),
                           TGradientColor(GPRGB(147, 149, 152)), TGradientColor(0xFFFFFFFF, GPRGB(108, 207, 246))};
    }
}

TNewMarkColors::TNewMarkColors() { SetCaption(QStringLiteral("New")); }

void TNewMarkColors::SetCaption(const QString& Value) {
    FCaption = Value;
    // Flags of 0 leave word wrap off, so the size changes only with the text and its hard breaks.
    FCaptionSize = MeasureFontText(Value, MakeFontRec(QStringLiteral("Myriad Pro Light"), 13, 0xFF000000, {}), 0);
}

TViewColors::TViewColors(TxView* AOwner) : FOwner(AOwner), FThumb{TThumbColors(false), TThumbColors(true)} {
    // With an owner this already calls its SetColor, so the owner's base part must be constructed
    // by then.
    SetBkgnd(GPRGB(97, 97, 96));
    SetSelectedRow(GPRGB(157, 172, 188));
    SetSelectedFrame(0xFFFFFF00);
}

platform::TColor TViewColors::BkgndColor() const {
    if (!FOwner) return FBkgnd;
    const QColor c = FOwner->Color();
    // Red goes in the low byte: 97, 97, 96 becomes 0x606161.
    return static_cast<platform::TColor>(c.red() | (c.green() << 8) | (c.blue() << 16));
}

void TViewColors::SetBkgndColor(platform::TColor Value) {
    FBkgnd = Value & 0xFFFFFF;
    if (FOwner) FOwner->SetColor(QColor::fromRgb(ColorToGPColor(FBkgnd)));
}

QImage ListCheckImage(bool Checked) {
    const QImage art = Artwork(Checked ? QStringLiteral("IMAGECHECK") : QStringLiteral("IMAGEBUTTONCHECK"));
    // The aspect ratio is ignored, so artwork that is not square is stretched to fill 16 x 16.
    return art.scaled(16, 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace app
