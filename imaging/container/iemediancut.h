#pragma once
// Median-cut colour quantizer: a 5-bit-per-channel histogram of an ie24RGB image is cut into at most
// 256 boxes, always splitting the box of largest variance; each box gives one palette colour (the
// mean of its pixels' own colours, so a box of one colour gives that colour exactly) and owns the
// histogram cells inside it, so a lookup is one table read.
#include <cstdint>
#include <memory>
#include <span>

#include "imaging/container/iebase.h"

namespace imaging {

class TIEBitmap;

class TIEMedianCut {
public:
    // The palette index of a colour (the box that holds its histogram cell; 0 for cells of no box).
    int32_t Lookup(TRGB cl) const { return fInverseMap[CellOf(cl)]; }
    // The number of boxes made, which is the number of palette entries written.
    int32_t BoxCount() const { return fBoxCount; }

    static constexpr int32_t CellOf(TRGB cl) { return (cl.r >> 3) << 10 | (cl.g >> 3) << 5 | (cl.b >> 3); }

private:
    friend std::unique_ptr<TIEMedianCut> MedianCutQuantize(TIEBitmap*, std::span<TRGB>, int32_t);
    int32_t fBoxCount = 0;
    uint8_t fInverseMap[32768] = {};
};

// Builds at most NCol colours (1..256) for an ie24RGB image with pixels into ColorMap[0 .. BoxCount - 1].
// Raises EIEException for another format, an image without pixels, NCol outside 1..256 or a
// ColorMap of fewer than NCol entries.
std::unique_ptr<TIEMedianCut> MedianCutQuantize(TIEBitmap* SrcBitmap, std::span<TRGB> ColorMap, int32_t NCol);

} // namespace imaging
