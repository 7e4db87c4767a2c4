#pragma once
// Drawing on a system bitmap: what the viewer, the thumbnail list and the image library paint with.
// A canvas has a pen for lines, a brush for filled areas, fills rectangles, draws bitmaps stretched
// to the nearest pixel (no smoothing, like colour-on-colour stretching) and copies areas between
// canvases. Every operation writes the source colour as it is (source copy).
//
// Coordinates name whole pixels; a rectangle's Right and Bottom are exclusive. A world transform
// maps canvas coordinates onto the bitmap's pixels: pixel (x, y) lands on pixel
// (eM11 x + eM21 y + eDx, eM12 x + eM22 y + eDy), so (1, 0, 0, -1, 0, Height - 1) turns the rows
// upside down exactly.
//
// The canvas of a bitmap belongs to it (TBitmap::Canvas) and follows its size and depth changes.
// 1-bit and 8-bit bitmaps are drawn on through a 32-bit copy: each drawn colour then becomes the
// nearest entry of the colour table (1 bit: black or white by threshold).
//
// TIECanvas is the anti-aliased canvas over a TCanvas: the same drawing with smoothed edges, its own
// pen and brush.
#include "platform/graphics/color.h"
#include "platform/rtl/geometry.h"

#include <cstdint>
#include <functional>

namespace platform {

class TBitmap;

enum class TPenStyle : uint8_t { psSolid, psClear };
enum class TBrushStyle : uint8_t { bsSolid, bsClear };
// How Draw, StretchDraw and CopyRect combine the source with what the canvas shows: cmSrcCopy
// writes the source, cmSrcInvert the exclusive or of both (white inverts, black leaves alone).
enum class TCopyMode : uint8_t { cmSrcCopy, cmSrcInvert };

struct TPen {
    TColor Color = 0;  // black
    int32_t Width = 1;
    TPenStyle Style = TPenStyle::psSolid;
};

struct TBrush {
    TColor Color = 0xFFFFFF;  // white
    TBrushStyle Style = TBrushStyle::bsSolid;
};

struct TXForm {
    double eM11 = 1, eM12 = 0, eM21 = 0, eM22 = 1, eDx = 0, eDy = 0;
    friend bool operator==(const TXForm&, const TXForm&) = default;
};

class TCanvas {
public:
    // Draws on Bitmap, which must outlive the canvas (a bitmap's own canvas: TBitmap::Canvas).
    explicit TCanvas(TBitmap* Bitmap);
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    // The device drawn on.
    TBitmap* Handle() const { return fBitmap; }

    TPen& Pen() { return fPen; }
    TBrush& Brush() { return fBrush; }
    TCopyMode GetCopyMode() const { return fCopyMode; }
    void SetCopyMode(TCopyMode Value) { fCopyMode = Value; }

    const TXForm& Transform() const { return fTransform; }
    // A transform that cannot be inverted is refused (the current one is kept): false.
    bool SetTransform(const TXForm& Value);
    void ResetTransform() { fTransform = TXForm{}; }

    // The rectangle filled with the brush (nothing with bsClear).
    void FillRect(const TRect& Rect);
    // Lines with the pen from the pen position; the end point is not drawn, as on the desktop.
    void MoveTo(int32_t X, int32_t Y) { fPenPos = {X, Y}; }
    void LineTo(int32_t X, int32_t Y);
    TPoint PenPos() const { return fPenPos; }
    // One pixel in Color (through the transform; nothing off the bitmap).
    void SetPixel(int32_t X, int32_t Y, TColor Color);

    // Source at (X, Y), unscaled.
    void Draw(int32_t X, int32_t Y, TBitmap& Source);
    // SourceRect of Source scaled into Dest, each destination pixel taking the nearest source pixel.
    void StretchDraw(const TRect& Dest, TBitmap& Source, const TRect& SourceRect);
    void StretchDraw(const TRect& Dest, TBitmap& Source);
    // SourceRect of what Source shows (in Source's coordinates) scaled into Dest of this canvas.
    void CopyRect(const TRect& Dest, TCanvas& Source, const TRect& SourceRect);

private:
    friend class TIECanvas;
    TBitmap* fBitmap;
    TPen fPen;
    TBrush fBrush;
    TCopyMode fCopyMode = TCopyMode::cmSrcCopy;
    TXForm fTransform;
    TPoint fPenPos;
};

class TIECanvas {
public:
    // Over Canvas, which must outlive this object. UseGDIPlus is accepted for the callers' sake: the
    // one drawing engine is always used.
    TIECanvas(TCanvas* Canvas, bool AntiAlias, bool UseGDIPlus);
    // Runs OnDestroy.
    ~TIECanvas();
    TIECanvas(const TIECanvas&) = delete;
    TIECanvas& operator=(const TIECanvas&) = delete;

    TCanvas* GetCanvas() const { return fCanvas; }
    bool GetAntiAlias() const { return fAntiAlias; }
    void SetAntiAlias(bool Value) { fAntiAlias = Value; }

    TPen& Pen() { return fPen; }
    TBrush& Brush() { return fBrush; }

    void FillRect(const TRect& Rect);
    void MoveTo(int32_t X, int32_t Y) { fPenPos = {X, Y}; }
    void LineTo(int32_t X, int32_t Y);

    // Run once when the canvas is destroyed, for the owner of what it draws on (a canvas over a
    // region of a picture puts the region back there).
    std::function<void()> OnDestroy;

private:
    TCanvas* fCanvas;
    bool fAntiAlias;
    TPen fPen;
    TBrush fBrush;
    TPoint fPenPos;
};

} // namespace platform
