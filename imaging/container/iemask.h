#pragma once
// The selection of an image: which pixels are selected, as a 1-bit mask (selected or not) or an
// 8-bit mask (strength 0 to 255, 255 fully selected). It keeps the bounding box of the selected
// pixels and a Full flag telling that everything is fully selected, so that processing can skip
// per-pixel tests. Coordinates outside the mask are never an error: pixels are ignored, spans
// clipped and the box kept inside.
//
// Rows are stored bottom-up (row 0, the top, is the last in the block); a 1-bit row holds pixel x in
// bit 7 - x mod 8 of byte x / 8. A mask belongs to one image and is used by one thread at a time.
#include "imaging/container/iebase.h"
#include "imaging/container/ierect.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace platform {
class TBitmap;
class TCanvas;
}

namespace imaging {

class TIEBitmap;

class TIEMask {
public:
    // The box of a mask with nothing selected.
    static constexpr int32_t kEmptyX1 = std::numeric_limits<int32_t>::max();

    TIEMask();
    ~TIEMask();
    TIEMask(const TIEMask&) = delete;
    TIEMask& operator=(const TIEMask&) = delete;

    // Frees everything and records the size and depth (1 or 8); the bits are allocated, cleared,
    // on first access. The box is empty and Full false.
    void AllocateBits(int32_t width, int32_t height, int32_t bitsperpixel);
    // Frees bits and drawing buffers; size, depth and row length become 0.
    void FreeBits();

    // Row Row (0 = top), allocating the bits when missing.
    uint8_t* GetScanLine(int32_t Row);
    // 0 outside the mask or where nothing is selected; else the byte of an 8-bit mask or the
    // weight of the pixel's bit in its byte (128 .. 1) for a 1-bit mask.
    int32_t GetPixel(int32_t x, int32_t y) const;
    // A nonzero Alpha widens the box; in a 1-bit mask any nonzero Alpha sets the bit.
    void SetPixel(int32_t x, int32_t y, int32_t Alpha);
    bool IsPointInside(int32_t x, int32_t y) const;

    // Writes the byte Alpha into every byte; Full exactly when Alpha is 255.
    void Fill(int32_t Alpha);
    // Clears the bits (when there are any) and empties the box.
    void Empty();
    // Fills x1 .. x2, y1 .. y2 (inclusive); widens the box by the rectangle whatever Alpha is.
    void SetRectangle(const TRect& Rect, int32_t Alpha);
    void SetRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t Alpha);
    void SetEllipse(int32_t CenterX, int32_t CenterY, int32_t Width, int32_t Height, int32_t Alpha);
    // Fills polygons by the even-odd rule (right and bottom edges are not filled). SelPoly may hold
    // several polygons separated by a point whose X is kPolygonBreak.
    static constexpr int32_t kPolygonBreak = 0xFFFFF;
    void DrawPolygon(int32_t Alpha, const TIEPoint* SelPoly, int32_t SelPolyCount);

    // The box from the bits; Full from the bits.
    void SyncRect();
    void SyncFull();
    // Selected pixels become unselected, the others MaxVal (nothing for an empty box).
    void Negative(int32_t MaxVal);
    // Unselects every pixel of the box outside x1 .. x2, y1 .. y2.
    void Intersect(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    // Limits the selection by an ie8g or ie8p alpha image placed at (ox, oy): a 1-bit mask loses
    // the pixels where alpha is 0, an 8-bit mask keeps the smaller value. Parts of SourceAlpha
    // outside the mask are ignored.
    void CombineWithAlpha(TIEBitmap* SourceAlpha, int32_t ox, int32_t oy, bool SynchronizeBoundingRect);
    // Moves the selection by (ox, oy). With CutSel the part moved outside is lost; without it the
    // offsets are reduced (and returned) so that the whole box stays inside.
    void TranslateBitmap(int32_t& ox, int32_t& oy, bool CutSel);

    // Keeps the top-left part; added pixels are unselected.
    void Resize(int32_t NewWidth, int32_t NewHeight);
    // A new mask of the same depth, nearest neighbour; the caller owns it.
    std::unique_ptr<TIEMask> CreateResampledMask(int32_t NewWidth, int32_t NewHeight) const;
    void Assign(const TIEMask* Source);

    // Copies the selected pixels of Source into Dest (an 8-bit mask blends). With srconlymask
    // (dstonlymask) the bitmap holds only the bounding box, its pixel (0, 0) being mask pixel
    // (X1, Y1). With UseAlphaChannel the alpha channels follow (CopyIEBitmapAlpha).
    void CopyIEBitmap(TIEBitmap* Dest, TIEBitmap* Source, bool dstonlymask, bool srconlymask, bool UseAlphaChannel);
    void CopyIEBitmapAlpha(TIEBitmap* Dest, TIEBitmap* Source, bool dstonlymask, bool srconlymask);
    // The same for system bitmaps: 24-bit pairs (copy or blend) and 1-bit pairs.
    void CopyBitmap(platform::TBitmap* Dest, platform::TBitmap* Source, bool dstonlymask, bool srconlymask);

    // Shows the area outside the selection on a 24-bit system bitmap: the mask rectangle (xMask,
    // yMask, dxMask, dyMask) is shown stretched over the destination rectangle, and every shown
    // pixel that is not selected is veiled: with AlphaBlend -1 a dotted grey (97, 97, 97) on the
    // pixels whose column and row have the same parity, otherwise AlphaBlend / 255 of Color.
    void DrawOuter(platform::TBitmap* Dest, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst, int32_t xMask,
                   int32_t yMask, int32_t dxMask, int32_t dyMask, int32_t AlphaBlend, uint32_t Color);

    // Inverts the selected pixels as Dest shows them: the mask rectangle (xMask, yMask, dxMask,
    // dyMask) stretched to the nearest pixel over the destination rectangle, combined by exclusive
    // or. Only a 1-bit mask with something selected; inverting twice gives the picture back.
    void InvertCanvas(platform::TCanvas* Dest, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst, int32_t xMask,
                      int32_t yMask, int32_t dxMask, int32_t dyMask);
    // The selection's outline as Dest shows it (rectangles as for InvertCanvas): every shown
    // selected pixel with an unselected one among its eight neighbours, in Color1 where
    // (x + y + AniCounter) has bit 2 set (canvas coordinates) and in Color2 elsewhere, so that
    // dashes of four pixels march as AniCounter grows. Beyond the first or last shown column or row
    // the selection counts as going on unless its box ends there. actualRect, when given, receives
    // the shown part of the box less one pixel on each side, in canvas coordinates (Right and Bottom
    // exclusive); it is left alone when no part of the box is shown.
    void DrawOutline(platform::TCanvas* Dest, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst, int32_t xMask,
                     int32_t yMask, int32_t dxMask, int32_t dyMask, int32_t AniCounter, uint32_t Color1,
                     uint32_t Color2, TRect* actualRect = nullptr);

    int32_t GetWidth() const { return fWidth; }
    int32_t GetHeight() const { return fHeight; }
    int32_t GetBitsPerPixel() const { return fBitsperpixel; }
    int64_t GetRowlen() const { return fRowlen; }
    // The rows, allocated (cleared) when missing; nullptr for a mask of no size.
    uint8_t* GetBits();
    bool HasBits() const { return fBits != nullptr; }
    int32_t X1() const { return fX1; }
    int32_t Y1() const { return fY1; }
    int32_t X2() const { return fX2; }
    int32_t Y2() const { return fY2; }
    void SetX1(int32_t v) { fX1 = v; }
    void SetY1(int32_t v) { fY1 = v; }
    void SetX2(int32_t v) { fX2 = v; }
    void SetY2(int32_t v) { fY2 = v; }
    bool GetFull() const { return fFull; }
    void SetFull(bool v) { fFull = v; }
    // True exactly when the box is the empty box; says nothing about the bits.
    bool IsEmpty() const { return fX1 == kEmptyX1; }

private:
    // The area of a copy between two bitmaps: mask rows and columns, and each bitmap's offset.
    struct TCopyArea;
    bool CopyArea(int32_t srcWidth, int32_t srcHeight, int32_t dstWidth, int32_t dstHeight, bool dstonlymask,
                  bool srconlymask, TCopyArea& area) const;

    const uint8_t* ConstRow(int32_t Row) const { return fBits.get() + (int64_t{fHeight} - 1 - Row) * fRowlen; }
    void EmptyBox();
    void ExtendBox(int32_t x, int32_t y);
    void ClampBox();
    void UpdateFull(int32_t Alpha);
    // Fills columns x1 .. x2 of row y with Alpha; returns the pixels written.
    int64_t FillSpan(int32_t y, int32_t x1, int32_t x2, int32_t Alpha);
    // The scaled copy of the shown part of the mask (one byte a destination pixel, nonzero where
    // selected), kept between drawing calls while the destination size stays the same.
    void ScaledCopy(int32_t dxDst, int32_t dyDst, int32_t xMask, int32_t yMask, int32_t dxMask, int32_t dyMask);
    // The 14-bit fixed-point step of the scaled copy: MaskExtent / DstExtent x 16384, truncated.
    static int64_t ScaledStep(int32_t MaskExtent, int32_t DstExtent);
    // Returns the pixels written.
    int64_t FillPolygon(int32_t Alpha, const TIEPoint* Points, int32_t Count);

    int32_t fWidth = 0, fHeight = 0;
    int32_t fBitsperpixel = 0;
    int64_t fRowlen = 0;
    std::unique_ptr<uint8_t[]> fBits;
    int32_t fX1 = kEmptyX1, fY1 = kEmptyX1, fX2 = 0, fY2 = 0;
    bool fFull = false;
    std::vector<uint8_t> fTmpBmp;
    int32_t fTmpBmpWidth = 0, fTmpBmpHeight = 0;
};

} // namespace imaging
