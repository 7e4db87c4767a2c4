#pragma once
// Resizing by picking pixels, for every pixel format.
namespace imaging {

class TIEBitmap;

// Fills the already allocated Target (same pixel format as Source) from Source: target pixel (x, y)
// takes source pixel (Trunc(x x source width / target width), Trunc(y x source height / target
// height)). The palette is copied; nothing happens when either bitmap is empty or the pixel formats
// differ.
void IEResampleNoFilter(TIEBitmap* Source, TIEBitmap* Target);

} // namespace imaging
