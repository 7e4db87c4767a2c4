/*
 * Independent helpers for fitting sizes, comparing identifiers, reading font flags and drawing
 * frames. Both public frame functions share one template and differ only in who decides the pen
 * width.
 */
#include "imaging/container/iehelpers.h"

#include <algorithm>
#include <cstring>

#include "platform/graphics/canvas.h"
#include "platform/graphics/logfont.h"
#include "platform/rtl/arith.h"

namespace imaging {

void IEFitIntoBox(int32_t Width, int32_t Height, int32_t MaxWidth, int32_t MaxHeight, int32_t& OutWidth,
                  int32_t& OutHeight) {
    if (Width == 0 || Height == 0) return;
    // The smaller ratio wins, so that both sides fit: 4000 x 2000 into 1000 x 1000 gives min(0.5,
    // 0.25) = 0.25, hence 1000 x 500.
    const long double s = std::min(static_cast<long double>(MaxHeight) / Height, static_cast<long double>(MaxWidth) / Width);
    // The lower limit matters for thin images: 1024 x 2 into 128 x 128 scales by 0.125, and the
    // height of 0.25 would otherwise become 0.
    OutWidth = std::max(1, platform::Trunc32(Width * s));
    OutHeight = std::max(1, platform::Trunc32(Height * s));
}

bool IESameGUID(const void* A, const void* B) { return std::memcmp(A, B, 16) == 0; }

TFontStyles IELogFontToStyles(const platform::TLogFont* LogFont) {
    TFontStyles styles;
    if (LogFont == nullptr) return styles;
    if (LogFont->Weight >= 700) styles.Include(TFontStyle::fsBold);
    if (LogFont->Italic) styles.Include(TFontStyle::fsItalic);
    if (LogFont->Underline) styles.Include(TFontStyle::fsUnderline);
    if (LogFont->StrikeOut) styles.Include(TFontStyle::fsStrikeOut);
    return styles;
}

namespace {

// Works with either canvas type, as long as it offers Pen, MoveTo and LineTo. Style and colour are
// changed on the canvas's own pen and are not restored.
template <typename Canvas>
void Draw3DRect(Canvas& canvas, int32_t x1, int32_t y1, int32_t x2, int32_t y2, platform::TColor TopLeftColor,
                platform::TColor BottomRightColor) {
    platform::TPen& pen = canvas.Pen();
    pen.Style = platform::TPenStyle::psSolid;
    pen.Color = TopLeftColor;
    canvas.MoveTo(x1, y2);
    canvas.LineTo(x1, y1);
    canvas.LineTo(x2, y1);
    pen.Color = BottomRightColor;
    // Starts on the corner the first colour began with, so (x1, y2) ends up in BottomRightColor.
    canvas.MoveTo(x1, y2);
    canvas.LineTo(x2, y2);
    canvas.LineTo(x2, y1);
}

} // namespace

void IEDraw3DRect(platform::TCanvas& Canvas, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                  platform::TColor TopLeftColor, platform::TColor BottomRightColor) {
    Canvas.Pen().Width = 1;
    Draw3DRect(Canvas, x1, y1, x2, y2, TopLeftColor, BottomRightColor);
}

void IEDraw3DRectIE(platform::TIECanvas& Canvas, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                    platform::TColor TopLeftColor, platform::TColor BottomRightColor) {
    Draw3DRect(Canvas, x1, y1, x2, y2, TopLeftColor, BottomRightColor);
}

} // namespace imaging
