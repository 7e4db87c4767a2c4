// Showing a selection in a zoomed view.
#include "imaging/container/iemask.h"

#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/rtl/arith.h"

#include <algorithm>

namespace imaging {

// Mask pixels per destination pixel, scaled by 16384 (14 fraction bits). A mask width of 100 shown
// 200 wide gives 8192, half a mask pixel per column. Truncation keeps the last column inside the
// extent: 3 over 7 gives 7021, and column 6 maps to 42126 >> 14 = 2. DstExtent must not be 0.
int64_t TIEMask::ScaledStep(int32_t MaskExtent, int32_t DstExtent) {
    return platform::Trunc(static_cast<long double>(MaskExtent) / DstExtent * 16384);
}

// Fills fTmpBmp with one byte per destination pixel, row by row with dxDst as the stride: 1 where
// the mask pixel shown there is nonzero, else 0. The buffer is kept between calls and resized only
// when the size changes.
void TIEMask::ScaledCopy(int32_t dxDst, int32_t dyDst, int32_t xMask, int32_t yMask, int32_t dxMask, int32_t dyMask) {
    if (dxDst != fTmpBmpWidth || dyDst != fTmpBmpHeight) {
        fTmpBmp.assign(static_cast<size_t>(int64_t{dxDst} * dyDst), 0);
        fTmpBmpWidth = dxDst;
        fTmpBmpHeight = dyDst;
    }
    // The loops below skip pixels outside the mask's box, so without this they would keep values
    // from the previous call.
    std::fill(fTmpBmp.begin(), fTmpBmp.end(), uint8_t{0});
    if (IsEmpty() || !fBits) return;
    // Nearest neighbour in 14-bit fixed point.
    const int64_t stepX = ScaledStep(dxMask, dxDst);
    const int64_t stepY = ScaledStep(dyMask, dyDst);
    for (int32_t y = 0; y < dyDst; ++y) {
        const int64_t sy = yMask + ((y * stepY) >> 14);
        if (sy < fY1 || sy > fY2) continue;
        uint8_t* out = fTmpBmp.data() + int64_t{y} * dxDst;
        for (int32_t x = 0; x < dxDst; ++x) {
            const int64_t sx = xMask + ((x * stepX) >> 14);
            if (sx >= fX1 && sx <= fX2) out[x] = GetPixel(static_cast<int32_t>(sx), static_cast<int32_t>(sy)) != 0;
        }
    }
}

// Paints over what is not selected and leaves selected pixels as they are. With an empty mask
// ScaledCopy yields only zeros, so the whole destination rectangle is painted.
void TIEMask::DrawOuter(platform::TBitmap* Dest, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst,
                        int32_t xMask, int32_t yMask, int32_t dxMask, int32_t dyMask, int32_t AlphaBlend,
                        uint32_t Color) {
    if (Dest->PixelFormat() != platform::TPixelFormat::pf24bit || dxDst < 1 || dyDst < 1) return;
    // A destination starting left of or above the bitmap: the part shown starts further in the mask.
    auto clip = [](int32_t& dst, int32_t& dstExtent, int32_t& mask, int32_t& maskExtent) {
        if (dst >= 0) return;
        // Taken before dstExtent changes, so the zoom is kept: dst -50, extent 200 and mask extent
        // 100 give shift 25, leaving 75 mask pixels over 150.
        const int32_t shift = platform::Trunc32(static_cast<long double>(-dst) * maskExtent / dstExtent);
        mask += shift;
        maskExtent -= shift;
        dstExtent += dst;
        dst = 0;
    };
    clip(xDst, dxDst, xMask, dxMask);
    clip(yDst, dyDst, yMask, dyMask);
    // Clipping can use up the whole extent, and ScaledStep divides by it.
    if (dxDst < 1 || dyDst < 1) return;
    ScaledCopy(dxDst, dyDst, xMask, yMask, dxMask, dyMask);
    const long double a = AlphaBlend / 255.0L;
    const uint8_t colour[3] = {static_cast<uint8_t>(Color >> 16), static_cast<uint8_t>(Color >> 8), static_cast<uint8_t>(Color)};
    // Only the loop limits are cut at the bitmap's edge; dxDst stays whole because it is the
    // stride of fTmpBmp. The sum is 64-bit so that it cannot overflow.
    const int32_t right = std::min<int64_t>(int64_t{xDst} + dxDst, Dest->Width());
    const int32_t bottom = std::min<int64_t>(int64_t{yDst} + dyDst, Dest->Height());
    for (int32_t y = yDst; y < bottom; ++y) {
        uint8_t* row = Dest->ScanLine(y);
        const uint8_t* shown = fTmpBmp.data() + int64_t{y - yDst} * dxDst;
        for (int32_t x = xDst; x < right; ++x) {
            if (shown[x - xDst] != 0) continue;
            uint8_t* px = row + int64_t{x} * 3;
            if (AlphaBlend == -1) {
                // A checkerboard in bitmap coordinates: pixels whose x and y are both even or both
                // odd turn grey, the others keep their colour.
                if ((x & 1) == (y & 1)) px[0] = px[1] = px[2] = 97;
            } else {
                for (int c = 0; c < 3; ++c)
                    px[c] = static_cast<uint8_t>(platform::Clamp<int64_t>(platform::Trunc(a * colour[c] + (1 - a) * px[c]), 0, 255));
            }
        }
    }
}

// Inverts the canvas under the selected pixels of a 1-bit mask by stretching a black and white
// picture of them over it with exclusive or.
void TIEMask::InvertCanvas(platform::TCanvas* Dest, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst,
                           int32_t xMask, int32_t yMask, int32_t dxMask, int32_t dyMask) {
    if (Dest == nullptr || fBitsperpixel != 1 || IsEmpty() || !fBits || dxMask < 1 || dyMask < 1) return;
    // The shown rectangle of the mask as a black (0) and white (1) picture; what lies beyond the
    // mask stays black, which the exclusive or leaves alone.
    platform::TBitmap shown;
    shown.SetPixelFormat(platform::TPixelFormat::pf1bit);
    shown.SetSize(dxMask, dyMask);
    if (shown.Width() != dxMask || shown.Height() != dyMask) return;
    // Both ends are inclusive. When the rectangle and the mask's box do not meet, the loops do not
    // run and the picture stays black.
    const int32_t x1 = std::max(xMask, fX1), x2 = std::min<int64_t>(int64_t{xMask} + dxMask - 1, fX2);
    const int32_t y1 = std::max(yMask, fY1), y2 = std::min<int64_t>(int64_t{yMask} + dyMask - 1, fY2);
    for (int32_t y = y1; y <= y2; ++y) {
        const uint8_t* bits = ConstRow(y);
        uint8_t* out = shown.ScanLine(y - yMask);
        for (int32_t x = x1; x <= x2; ++x) {
            if ((bits[x >> 3] & (0x80 >> (x & 7))) == 0) continue;
            // The bit position shifts unless xMask is a multiple of 8, hence the copy bit by bit:
            // with xMask 3, x 10 is read from byte 1, bit 0x20, and written to byte 0, bit 0x01.
            const int32_t o = x - xMask;
            out[o >> 3] |= static_cast<uint8_t>(0x80 >> (o & 7));
        }
    }
    const platform::TCopyMode mode = Dest->GetCopyMode();
    Dest->SetCopyMode(platform::TCopyMode::cmSrcInvert);
    Dest->StretchDraw({xDst, yDst, xDst + dxDst, yDst + dyDst}, shown);
    Dest->SetCopyMode(mode);
}

// Draws the selected pixels that have an unselected one among their eight neighbours, in stripes
// of two colours that move as the caller changes AniCounter.
void TIEMask::DrawOutline(platform::TCanvas* Dest, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst,
                          int32_t xMask, int32_t yMask, int32_t dxMask, int32_t dyMask, int32_t AniCounter,
                          uint32_t Color1, uint32_t Color2, TRect* actualRect) {
    if (Dest == nullptr || dxDst < 1 || dyDst < 1 || IsEmpty()) return;
    ScaledCopy(dxDst, dyDst, xMask, yMask, dxMask, dyMask);
    // The same steps as in ScaledCopy, so that maskX and maskY name the mask pixel each byte of
    // fTmpBmp came from.
    const int64_t stepX = ScaledStep(dxMask, dxDst), stepY = ScaledStep(dyMask, dyDst);
    auto maskX = [&](int32_t x) { return xMask + ((x * stepX) >> 14); };
    auto maskY = [&](int32_t y) { return yMask + ((y * stepY) >> 14); };
    // The destination columns and rows that show the box (the mapping only grows).
    int32_t rx1 = 0, rx2 = dxDst - 1, ry1 = 0, ry2 = dyDst - 1;
    while (rx1 < dxDst && maskX(rx1) < fX1) ++rx1;
    while (rx2 >= rx1 && maskX(rx2) > fX2) --rx2;
    while (ry1 < dyDst && maskY(ry1) < fY1) ++ry1;
    while (ry2 >= ry1 && maskY(ry2) > fY2) --ry2;
    // Nothing of the box is shown; actualRect keeps what it held.
    if (rx1 > rx2 || ry1 > ry2) return;
    if (actualRect != nullptr) *actualRect = {xDst + rx1 + 1, yDst + ry1 + 1, xDst + rx2, yDst + ry2};

    // Beyond the shown part, the selection ends only where its box does.
    const bool endsLeft = fX1 >= maskX(0), endsRight = fX2 <= maskX(dxDst - 1);
    const bool endsTop = fY1 >= maskY(0), endsBottom = fY2 <= maskY(dyDst - 1);
    auto selected = [&](int32_t x, int32_t y) {
        const bool outX = x < 0 || x >= dxDst, outY = y < 0 || y >= dyDst;
        if (outX || outY) {
            // At a corner, one side where the box ends is enough to make the neighbour unselected.
            const bool ends = (x < 0 && endsLeft) || (x >= dxDst && endsRight) || (y < 0 && endsTop) ||
                              (y >= dyDst && endsBottom);
            return !ends;
        }
        return fTmpBmp[static_cast<size_t>(int64_t{y} * dxDst + x)] != 0;
    };
    for (int32_t y = ry1; y <= ry2; ++y) {
        for (int32_t x = rx1; x <= rx2; ++x) {
            if (!selected(x, y)) continue;
            bool edge = false;
            for (int32_t dy = -1; dy <= 1 && !edge; ++dy)
                for (int32_t dx = -1; dx <= 1 && !edge; ++dx)
                    if ((dx != 0 || dy != 0) && !selected(x + dx, y + dy)) edge = true;
            if (!edge) continue;
            const int32_t cx = xDst + x, cy = yDst + y;
            // Diagonal stripes four pixels wide, repeating every eight; adding 1 to AniCounter
            // moves them one pixel towards the upper left.
            Dest->SetPixel(cx, cy, ((cx + cy + AniCounter) & 4) != 0 ? Color1 : Color2);
        }
    }
}

} // namespace imaging
