#pragma once
// Histograms of an image, the two histogram-based corrections, the colours of an image and the
// nearest palette entry.
#include <cstdint>
#include <span>
#include <vector>

#include "imaging/container/iebase.h"

namespace imaging {

class TIEBitmap;
class TIEMask;

struct THistogramItem {
    uint32_t R = 0, G = 0, B = 0, Gray = 0;
};
// Indexed by level: 256 entries for ie8g and ie24RGB, 65,536 for ie16g.
using TIEHistogram = std::vector<THistogramItem>;

// Hist is resized for the bitmap's bits per channel and cleared, then counts columns x1 ..
// min(x2, Width)-1 and rows y1 .. min(y2, Height)-1, where Mask is nullptr, empty, or set (at the
// pixel's own coordinates). ie24RGB counts each channel and the grey level (at most 255, whatever
// the settings' coefficients add up to); ie8g and ie16g count the value in all four; other
// formats count nothing.
void IECalcHistogram(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TIEMask* Mask,
                     TIEHistogram& Hist);

// The first entry with the smallest |dr| + |dg| + |db|; 0 for an empty palette.
int32_t IENearestPaletteIndex(std::span<const TRGB> Palette, TRGB Color);

// Over the rectangle (x2, y2 one past) of an ie24RGB image, with row progress.
// Equalisation by the grey histogram of the whole image, guided by each pixel's 3 x 3 mean.
void IEHistAutoEqualize(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                        const TIEProgressEvent& OnProgress, void* Sender);
// Each channel stretched by HiThresh, then shifted by LoThresh; nothing when they are equal.
void IEHistEqualize(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TRGB LoThresh,
                    TRGB HiThresh, const TIEProgressEvent& OnProgress, void* Sender);

} // namespace imaging
