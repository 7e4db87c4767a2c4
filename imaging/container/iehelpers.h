#pragma once
// Small stateless helpers of the image container.
#include "imaging/container/iefont.h"
#include "platform/graphics/color.h"

#include <cstdint>

namespace platform {
class TCanvas;
class TIECanvas;
struct TLogFont;
} // namespace platform

namespace imaging {

// Scales Width x Height by min(MaxWidth / Width, MaxHeight / Height) (enlarging too), truncating
// each side and keeping it at least 1. Leaves the outputs alone when Width or Height is 0.
void IEFitIntoBox(int32_t Width, int32_t Height, int32_t MaxWidth, int32_t MaxHeight, int32_t& OutWidth,
                  int32_t& OutHeight);

// True when the two 16-byte identifiers are equal.
bool IESameGUID(const void* A, const void* B);

// The styles of a stored font record: none for nil; bold from a weight of 700 on; italic,
// underline and strike-out as the record's flags say.
TFontStyles IELogFontToStyles(const platform::TLogFont* LogFont);

// A frame of two colours: TopLeftColor from (x1, y2) up to (x1, y1) and on to (x2, y1),
// BottomRightColor from (x1, y2) to (x2, y2) and up to (x2, y1); as lines end, the end points are
// not drawn, so neither is (x2, y1). The pen becomes solid and 1 pixel wide; the TIECanvas form
// keeps its pen's width.
void IEDraw3DRect(platform::TCanvas& Canvas, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                  platform::TColor TopLeftColor, platform::TColor BottomRightColor);
void IEDraw3DRectIE(platform::TIECanvas& Canvas, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                    platform::TColor TopLeftColor, platform::TColor BottomRightColor);

} // namespace imaging
