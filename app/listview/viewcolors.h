#pragma once
// The colours of the thumbnail list's dark look: one set per item state (focused or not), the
// "New" ribbon, the column headers, the group bands, and the check images. Colours are ARGB
// (TGPColor); the list's background is also given as a desktop colour number (TColor, 0x00BBGGRR).
// Some members are kept only as data for owners (see each).
#include "app/listview/fonttext.h"
#include "platform/graphics/color.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <array>

namespace app {

class TxView;

// The opaque colour of r, g, b.
constexpr TGPColor GPRGB(int r, int g, int b) {
    return 0xFF000000u | (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) | static_cast<uint32_t>(b);
}
// ARGB <-> 0x00BBGGRR; the desktop colour drops alpha, the way back makes it opaque.
constexpr platform::TColor GPColorToColor(TGPColor c) {
    return ((c >> 16) & 0xFF) | (c & 0xFF00) | ((c & 0xFF) << 16);
}
constexpr TGPColor ColorToGPColor(platform::TColor c) {
    return 0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

struct TGradientColor {
    TGPColor cStart = 0;
    TGPColor cEnd = 0;
    constexpr TGradientColor() = default;
    constexpr TGradientColor(TGPColor aStart, TGPColor aEnd) : cStart(aStart), cEnd(aEnd) {}
    constexpr explicit TGradientColor(TGPColor aColor) : cStart(aColor), cEnd(aColor) {}
};

// The colours of one item state: Selected false for items that are not focused, true for the
// focused item. Info, InfoFont and Thumbnail are not read by the painting.
class TThumbColors {
public:
    explicit TThumbColors(bool Selected);
    TGPColor Font() const { return FColors[0]; }
    TGPColor Info() const { return FColors[1]; }
    TGPColor InfoFont() const { return FColors[2]; }
    TGPColor ImageBkgnd() const { return FColors[3]; }
    const TGradientColor& Thumbnail() const { return FGradientColors[0]; }
    const TGradientColor& Frame() const { return FGradientColors[1]; }
    const TGradientColor& HotTrack() const { return FGradientColors[2]; }
    void SetColor(int Index, TGPColor Value) { FColors.at(Index) = Value; }
    void SetGradient(int Index, TGradientColor Value) { FGradientColors.at(Index) = Value; }

private:
    std::array<TGPColor, 4> FColors{};
    std::array<TGradientColor, 3> FGradientColors{};
};

// The "New" ribbon: only its caption is painted; the colours are data.
class TNewMarkColors {
public:
    TNewMarkColors();
    TGPColor Bkgnd() const { return FColors[0]; }
    TGPColor Frame() const { return FColors[1]; }
    TGPColor Font() const { return FColors[2]; }
    const QString& Caption() const { return FCaption; }
    // Stores the caption and measures it in the ribbon's font.
    void SetCaption(const QString& Value);
    QSize CaptionSize() const { return FCaptionSize; }

private:
    std::array<TGPColor, 3> FColors{GPRGB(253, 183, 19), GPRGB(255, 225, 169), 0xFF000000};
    QString FCaption;
    QSize FCaptionSize;
};

// Kept for owners; the headers are painted by the active style.
class THeaderColors {
public:
    const TGradientColor& Bkgnd() const { return FGColors[0]; }
    const TGradientColor& HotTrack() const { return FGColors[1]; }
    TGPColor Font() const { return FColors[0]; }
    TGPColor Frame() const { return FColors[1]; }

private:
    std::array<TGPColor, 2> FColors{GPRGB(101, 102, 104), 0xFFA9A9A9};
    std::array<TGradientColor, 2> FGColors{TGradientColor(0xFFFFFFFF, GPRGB(204, 203, 204)),
                                           TGradientColor(0xFFFFFFFF, GPRGB(145, 194, 233))};
};

class TGroupColors {
public:
    TGPColor Line() const { return FColors[0]; }
    // A copy of the picture is kept (a null image: none).
    const QImage& RatingMark() const { return FRatingMark; }
    void SetRatingMark(const QImage& Value) { FRatingMark = Value; }

private:
    std::array<TGPColor, 1> FColors{0xFFD3D3D3};
    QImage FRatingMark;
};

class TViewColors {
public:
    explicit TViewColors(TxView* AOwner = nullptr);

    TxView* Owner() const { return FOwner; }
    // Focused: the set of the focused item; otherwise the set of every other item.
    const TThumbColors& GetThumb(bool Focused) const { return FThumb[Focused ? 1 : 0]; }
    TThumbColors& GetThumb(bool Focused) { return FThumb[Focused ? 1 : 0]; }
    TNewMarkColors& NewMark() { return FNewMark; }
    const TNewMarkColors& NewMark() const { return FNewMark; }
    const THeaderColors& Header() const { return FHeader; }
    TGroupColors& Group() { return FGroup; }
    const TGroupColors& Group() const { return FGroup; }

    // The list's background: the owner's own colour (kept here when there is no owner).
    TGPColor Bkgnd() const { return ColorToGPColor(BkgndColor()); }
    void SetBkgnd(TGPColor Value) { SetBkgndColor(GPColorToColor(Value)); }
    platform::TColor BkgndColor() const;
    void SetBkgndColor(platform::TColor Value);

    TGPColor SelectedRow() const { return FColors[0]; }  // not read by the painting
    void SetSelectedRow(TGPColor Value) { FColors[0] = Value; }
    TGPColor SelectedFrame() const { return FColors[1]; }
    void SetSelectedFrame(TGPColor Value) { FColors[1] = Value; }

    // The check image beside the caption of unchecked (false) and checked (true) items; null: none.
    const QImage& GetCheck(bool Checked) const { return FCheck[Checked ? 1 : 0]; }
    void SetCheck(bool Checked, const QImage& Value) { FCheck[Checked ? 1 : 0] = Value; }
    // Drawn over the picture of the hot item; null: none.
    const QImage& HotImage() const { return FHotImage; }
    void SetHotImage(const QImage& Value) { FHotImage = Value; }
    // Kept for owners.
    const QImage& PauseImage() const { return FPauseImage; }
    void SetPauseImage(const QImage& Value) { FPauseImage = Value; }

private:
    TxView* FOwner;
    std::array<TThumbColors, 2> FThumb;
    TNewMarkColors FNewMark;
    THeaderColors FHeader;
    std::array<TGPColor, 2> FColors{};
    std::array<QImage, 2> FCheck;
    TGroupColors FGroup;
    QImage FHotImage;
    QImage FPauseImage;
    platform::TColor FBkgnd = 0;
};

// The check images of the list, from the program's artwork: 16 x 16.
QImage ListCheckImage(bool Checked);

} // namespace app
