#pragma once
// The sample conversion of TIFF pages: the decoded rows of one strip or tile become pixels of the page
// bitmap and values of its alpha mask. Which conversion runs depends on the page's photometric
// interpretation, samples per pixel and bits per sample. A layout without a conversion (or a
// compression without a decoder) sets the abort flag: a page is never reported as read with pixels
// that nothing decoded.
#include "imaging/codecs/tiff/tiffrows.h"
#include "imaging/container/iebase.h"

#include <cstdint>

namespace imaging {

class TIEBitmap;

// One chunky block (a strip, or a tile of the page).
struct TTIFFBlock {
    const uint8_t* Data = nullptr;  // the block's compressed bytes as stored
    int64_t Length = 0;
    int32_t Rows = 0;           // rows the block decodes
    int32_t Width = 0;          // pixels per row of the block
    int32_t Y0 = 0;             // bitmap row of the block's first row
    int32_t X0 = 0;             // page column of the block's first pixel (the mask column)
    int64_t ByteOffset = 0;     // byte offset of that pixel inside a bitmap row
    int32_t VisibleRows = 0;    // rows that lie inside the bitmap (the rest are dropped)
    int32_t VisibleWidth = 0;   // pixels of a row that lie inside the bitmap
};

// Converts a chunky block row by row. A row decoder failure sets the abort flag and ends the block.
void TIFFConvertBlock(const TTIFFPageLayout& Layout, TIEBitmap& Bitmap, TProgressRec& Progress, const TTIFFBlock& Block);

// Converts the planes of one block position (strip or tile) of a planar page (PlaneCount planes of
// Block's size, the bytes of plane s at Planes[s] with Lengths[s], already bit-reversed for fill
// order 2); Block.Data is not used. The planes' rows are merged into chunky rows and converted as
// the chunky layout is, alpha included; pages of one sample, samples of neither 16 bits nor 2 to 8
// bits, and fewer planes than samples set the abort flag.
void TIFFConvertPlanarBlock(const TTIFFPageLayout& Layout, TIEBitmap& Bitmap, TProgressRec& Progress,
                            const TTIFFBlock& Block, const uint8_t* const* Planes, const int64_t* Lengths,
                            int32_t PlaneCount);

} // namespace imaging
