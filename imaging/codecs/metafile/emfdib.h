#pragma once
// Device-independent bitmaps inside EMF records (a BITMAPINFO and the pixel bits, each at its own
// offset in the record), decoded by the BMP reader.
#include "imaging/codecs/metafile/emfrecord.h"

#include <QImage>

namespace imaging::emf {

struct TDib {
    QImage Image;           // RGB32, top row first; null when the bitmap could not be read
    bool BottomUp = false;  // the bits stored the bottom row first
};

// The bitmap whose header (CbBmi bytes) and bits (CbBits bytes) the record points to. Rows, when
// positive, is how many rows the bits hold (fewer than the header's height); the image then has
// that many. Every size in the header is checked against the bits before anything is allocated.
TDib DecodeDib(const TRecord& R, uint32_t OffBmi, uint32_t CbBmi, uint32_t OffBits, uint32_t CbBits,
               int32_t Rows = 0);

} // namespace imaging::emf
