// Showing a selection in a zoomed view.
#include "imaging/container/iemask.h"

#include "platform/graphics/bitmap.h"
#include "platform/rtl/arith.h"

#include <algorithm>

namespace imaging {

void TIEMask::ScaledCopy(int32_t dxDst, int32_t dyDst, int32_t xMask, int32_t yMask, int32_t dxMask, int32_t dyMask) {
    if (dxDst != fTmpBmpWidth || dyDst != fTmpBmpHeight) {
        fTmpBmp.assign(static_cast<size_t>(int64_t{dxDst} * dyDst), 0);
        fTmpBmpWidth = dxDst;
        fTmpBmpHeight = dyDst;
    }
    std::fill(fTmpBmp.begin(), fTmpBmp.end(), uint8_t{0});
    if (IsEmpty() || !fBits) return;
    // Nearest neighbour in 14-bit fixed point.
    const int64_t stepX = platform::Trunc(static_cast<long double>(dxMask) / dxDst * 16384);
    const int64_t stepY = platform::Trunc(static_cast<long double>(dyMask) / dyDst * 16384);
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

void TIEMask::DrawOuter(platform::TBitmap* Dest, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst,
                        int32_t xMask, int32_t yMask, int32_t dxMask, int32_t dyMask, int32_t AlphaBlend,
                        uint32_t Color) {
    if (Dest->PixelFormat() != platform::TPixelFormat::pf24bit || dxDst < 1 || dyDst < 1) return;
    // A destination starting left of or above the bitmap: the part shown starts further in the mask.
    auto clip = [](int32_t& dst, int32_t& dstExtent, int32_t& mask, int32_t& maskExtent) {
        if (dst >= 0) return;
        const int32_t shift = platform::Trunc32(static_cast<long double>(-dst) * maskExtent / dstExtent);
        mask += shift;
        maskExtent -= shift;
        dstExtent += dst;
        dst = 0;
    };
    clip(xDst, dxDst, xMask, dxMask);
    clip(yDst, dyDst, yMask, dyMask);
    if (dxDst < 1 || dyDst < 1) return;
    ScaledCopy(dxDst, dyDst, xMask, yMask, dxMask, dyMask);
    const long double a = AlphaBlend / 255.0L;
    const uint8_t colour[3] = {static_cast<uint8_t>(Color >> 16), static_cast<uint8_t>(Color >> 8), static_cast<uint8_t>(Color)};
    const int32_t right = std::min<int64_t>(int64_t{xDst} + dxDst, Dest->Width());
    const int32_t bottom = std::min<int64_t>(int64_t{yDst} + dyDst, Dest->Height());
    for (int32_t y = yDst; y < bottom; ++y) {
        uint8_t* row = Dest->ScanLine(y);
        const uint8_t* shown = fTmpBmp.data() + int64_t{y - yDst} * dxDst;
        for (int32_t x = xDst; x < right; ++x) {
            if (shown[x - xDst] != 0) continue;
            uint8_t* px = row + int64_t{x} * 3;
            if (AlphaBlend == -1) {
                if ((x & 1) == (y & 1)) px[0] = px[1] = px[2] = 97;
            } else {
                for (int c = 0; c < 3; ++c)
                    px[c] = static_cast<uint8_t>(platform::Clamp<int64_t>(platform::Trunc(a * colour[c] + (1 - a) * px[c]), 0, 255));
            }
        }
    }
}

} // namespace imaging
