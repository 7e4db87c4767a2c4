// Text drawn into the image or its selection.
#include "imaging/container/iebitmap.h"
#include "imaging/processing/ieproc.h"
#include "imaging/processing/ieprocframe.h"
#include "imaging/processing/ietext.h"

namespace imaging {

void TRovodErProc::TextOut(int32_t X, int32_t Y, const std::string& sText, const TFont* AFont, int32_t Angle,
                           bool bAntiAlias) {
    // Checked before the frame opens, so that no undo entry is left for a change never made.
    if (!IEFontsAvailable()) throw EIEException("Text drawing needs the application's QGuiApplication");
    const TFont font = AFont != nullptr ? *AFont : TFont{};
    IERunProcFrame(*this, {}, "TextOut", [&](TIEBitmap* b, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        const TSize extent = IETextExtent(font, sText, bAntiAlias);
        const int32_t x = IEResolveTextPosition(X, extent.cx, b->GetWidth());
        const int32_t y = IEResolveTextPosition(Y, extent.cy, b->GetHeight());
        IEDrawText(b, x1, y1, x2, y2, x, y, sText, font, Angle, bAntiAlias);
    });
}

void TRovodErProc::TextOut(int32_t X, int32_t Y, const std::string& sText, const std::string& sFontName,
                           int32_t iFontSize, platform::TColor cFontColor, TFontStyles Style, int32_t Angle,
                           bool bAntiAlias) {
    TFont font;
    font.Name = sFontName;
    font.Size = iFontSize;
    font.Color = cFontColor;
    font.Style = Style;
    TextOut(X, Y, sText, &font, Angle, bAntiAlias);
}

} // namespace imaging
