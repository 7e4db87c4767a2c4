#pragma once
// The objects of a vector layer that the Wang marks become and come from. This library has no vector
// layer of its own (it belongs to the display component); the marks are converted into these plain
// descriptions, which a layer can take over and which DrawToBitmap draws.
#include "platform/graphics/color.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace imaging {

class TIEBitmap;

struct TIEVectorObject {
    enum class TKind { iekLINE, iekPOLYLINE, iekBOX, iekBITMAP, iekTEXT, iekMEMO };
    struct TPoint {
        int32_t X = 0, Y = 0;
        bool operator==(const TPoint&) const = default;
    };

    TKind Kind = TKind::iekBOX;
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    std::vector<TPoint> Points;          // lines: absolute picture coordinates
    platform::TColor PenColor = 0;
    int32_t PenWidth = 1;
    bool PenClear = false;                // no outline
    platform::TColor BrushColor = 0xFFFFFF;
    bool BrushClear = true;               // no filling
    int32_t Transparency = 255;           // 255 opaque, lines of highlighting marks 127
    bool BoxHighlight = false;            // drawn as a highlighter pen: darkens, never covers
    int32_t MemoBorderStyle = 0;
    // Font: height in points, face, styles; text in UTF-8, left aligned.
    int32_t FontHeight = 0;
    std::string FontName;
    bool Bold = false, Italic = false, Underline = false, StrikeOut = false;
    bool FontLocked = false;
    std::string Text;
    std::shared_ptr<TIEBitmap> Bitmap;
};

// Draws the objects onto Target (made ie24RGB first when it is not). Text needs the application's
// font database (a QGuiApplication); without one, texts are left out.
void IEDrawVectorObjects(const std::vector<TIEVectorObject>& Objects, TIEBitmap& Target, bool Antialias);

} // namespace imaging
