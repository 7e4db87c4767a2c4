#pragma once
// Text drawn into an image through the desktop's font engine (QFont over fontconfig, QPainter).
// Needs the application's QGuiApplication: fonts cannot be used without one.
#include <cstdint>
#include <string>

#include "imaging/container/iefont.h"
#include "imaging/container/ierect.h"
#include "platform/graphics/color.h"

class QFont;

namespace imaging {

class TIEBitmap;

// Position codes of TextOut's X and Y: the margin is a twentieth of the width (height).
inline constexpr int32_t kTextMargin = -901;
inline constexpr int32_t kTextCentered = -902;
inline constexpr int32_t kTextFarMargin = -903;
inline constexpr int32_t kTextFar = -904;

// The desktop's font for Font (pixel size as TFont gives it, styles, antialiasing or not).
QFont IEFontToQFont(const TFont& Font, bool AntiAlias);
// True when fonts can be used (a QGuiApplication exists).
bool IEFontsAvailable();
// The text's advance width and its line height (ascent + descent) in pixels.
TSize IETextExtent(const TFont& Font, const std::string& Text, bool AntiAlias);
// Code (a coordinate or one of the position codes) along a side of Size pixels for a text of
// Extent pixels.
int32_t IEResolveTextPosition(int32_t Code, int32_t Extent, int32_t Size);
// Draws Text (UTF-8) with the top-left corner of its line at (X, Y), turned Angle degrees
// counter-clockwise around that corner, on columns x1 .. x2-1 and rows y1 .. y2-1 of Bitmap, any
// pixel format: a pixel the glyphs cover takes Font.Color, one they cover partly (AntiAlias) the
// mix of both; the alpha channel is kept. A 1-bit image takes the pixels covered at least half.
void IEDrawText(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t X, int32_t Y,
                const std::string& Text, const TFont& Font, int32_t Angle, bool AntiAlias);

} // namespace imaging
