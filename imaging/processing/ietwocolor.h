#pragma once
// A two-colour picture as a 1-bit one, for writers of 1-bit output: it keeps both colours apart
// where a conversion by brightness could merge them.
#include "imaging/container/iebase.h"

#include <memory>

namespace imaging {

class TIEBitmap;

// When Bitmap (any pixel format) holds exactly two distinct colours: a new ie1g copy whose bit 0 is
// the darker one by the library's grey coefficients (the first met when both are equally bright),
// that colour in Color0 and the other in Color1. Otherwise nil.
std::unique_ptr<TIEBitmap> IEConvertTwoColorTo1Bit(TIEBitmap& Bitmap, TRGB& Color0, TRGB& Color1);

} // namespace imaging
