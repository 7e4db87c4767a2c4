#pragma once
// Code streams whose tiles hold no coded data. Every coefficient of such an image is zero, so every
// sample decodes to the middle of its range (0 when signed): the image is flat, whatever its size.
// The library would still set up and run its inverse wavelet over every sample of every tile: a
// hundred bytes declaring one 16384 x 16384 tile cost seconds of processor and a gigabyte, in one
// call that nothing ends. Such an image, when it is one the reader decodes aside (j2kdecode.h), is
// made here instead, from the header alone; smaller ones the library decodes within moments.
#include "imaging/codecs/jpeg2000/iej2000glue.h"

namespace platform {
class TStream;
}

namespace imaging::j2000 {

struct TJ2KHeader;

// Whether the bare code stream of Header (not a JP2 file) has data for every tile (a tile without
// any the library refuses) and none of it other than zero bytes (each an empty packet), without packet
// headers kept elsewhere (PPM, PPT) nor packet markers (SOP, EPH), with components of at most 16 bits,
// all of one precision and signedness. It reads the marker segments and the data up to its first
// byte that is not zero: a real image is told at its first packet. The position is kept.
bool HoldsNoCodedData(platform::TStream& Stream, const TJ2KHeader& Header);

// The image the library decodes from such a code stream, with one row standing for every row (the
// component rows past the first map to it).
TImage FlatImage(const TJ2KHeader& Header);

} // namespace imaging::j2000
