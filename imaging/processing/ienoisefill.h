#pragma once
// The noise fill filter of 1-bit pictures: windows slide over the picture; where the ring of
// pixels around a window's core is (nearly) all of one colour and forms one connected group, the
// core takes that colour. Passes alternate between clearing specks (OFF fill) and filling holes
// (ON fill); thin strokes survive because their ring is not uniform.
#include <cstdint>

namespace imaging {

class TIEBitmap;

// ie1g only (other formats: nothing). Iterations bounds the number of passes (the first pass
// always runs); MaxWindow is the largest window side, 3 to 5. The picture's border rows and
// columns never change. With InvertImage the filter runs on the negative.
void IENoiseFillFilter(TIEBitmap* Bitmap, bool ConnectivityCheck, bool StrictOffFill, int32_t Iterations,
                       int32_t MaxWindow, bool InvertImage);

// The decision of a window of side m (3 .. 5) with the ring mask `mask` (bit i: ring position i,
// clockwise from the top-left corner): whether an ON fill (OnFill) or an OFF fill may fill its core.
bool IENoiseFillDecision(uint32_t mask, int32_t m, bool OnFill, bool ConnectivityCheck, bool StrictOffFill);

} // namespace imaging
