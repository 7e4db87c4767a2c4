#pragma once
// A page stored turned (orientations 2 to 8) is turned while it is read: its strips are decoded into
// a band of a few stored rows, and each band is turned into its place in the upright page as soon as
// it is done. The page is then never held twice (once as stored, once upright), its memory is
// touched once, and the column-wise reads of the turn come from a band that sits in cache; the band's
// rows are spaced so that one column of them does not fall into a single cache set.
#include "imaging/container/iebitmap.h"
#include "imaging/container/iemask.h"

#include <cstdint>

namespace imaging {

class TTIFFUprightBand {
public:
    // Page: the upright page (StoredHeight wide and StoredWidth high for orientations 5 to 8), held in
    // memory; PageMask: its alpha at the same size, or nullptr. The band holds Rows stored rows of
    // StoredWidth pixels in the page's pixel format (and alpha when the page has a mask).
    TTIFFUprightBand(TIEBitmap& Page, TIEMask* PageMask, int32_t StoredWidth, int32_t StoredHeight,
                     int32_t Orientation, int32_t Rows);

    TIEBitmap& Bitmap() { return fBand; }
    TIEMask* Mask() { return fPageMask != nullptr ? &fBandMask : nullptr; }
    int32_t Rows() const { return fRows; }

    // Sets the band as a fresh page starts (pixels 0, alpha 255), so that rows a damaged block leaves
    // unwritten show what they would have shown in a page decoded whole.
    void Clear();
    // Turns band rows [0, Count) into the page as the stored rows [StoredY, StoredY + Count).
    void Place(int32_t StoredY, int32_t Count);
    // Gives the stored rows after the last placed ones (a read that ended early) the values of a fresh
    // page, so that the page is written whole and needs no clearing before the read.
    void FillUnplaced();

private:
    TIEBitmap& fPage;
    TIEMask* fPageMask;
    int32_t fWidth, fHeight, fOrientation, fRows;
    int32_t fPixelBytes;
    int32_t fPlaced = 0;  // stored rows [0, fPlaced) are in the page
    TIEBitmap fBand;
    TIEMask fBandMask;
};

// Whether a page of StoredWidth pixels of Format turned by Orientation can be read through a band of
// Rows rows: whole-byte pixels, an orientation that turns, and a band of bounded size.
bool TIFFUprightBandFits(TIEPixelFormat Format, int32_t StoredWidth, int32_t Orientation, int32_t Rows);

} // namespace imaging
