#pragma once
// What the library's decode of an image will hold, estimated from the code stream's own markers before
// the library is called. The declared picture alone says little of it: a JP2 palette of 255 columns
// turns one component into 255 whole-image ones, and precincts of 2 x 2 samples give every few
// samples records of their own (a precinct, its tag trees and a code-block), so a file of a few hundred
// bytes can command gigabytes. Where the decode runs, and whether it runs at all, follows this estimate.
#include <cstdint>

namespace platform {
class TStream;
}

namespace imaging::j2000 {

struct TJ2KHeader;

// From this estimate on, an image whose tiles hold no coded data is made flat from its header
// (j2kflat.h) rather than decoded: what the samples of an image of 4 Mi samples alone take.
constexpr uint64_t kFlatBytes = uint64_t{16} << 20;

// The bytes the library's decode of the image of Header at Stream's position will hold at its peak: its
// samples (each component of the image and of the tile in hand at four bytes a sample, and the
// components a palette makes), the set-up of every tile of the grid, the records of the tile's
// precincts and code-blocks under the finest coding style of any COD or COC segment the library reads
// (main header and tile-parts alike, j2kmarkers.h), its packet bookkeeping and the coded data. An
// estimate that errs high for unusual layouts. A decode with more records than the library works
// through in half a minute counts as more bytes than any ceiling. The position is kept.
uint64_t DecodeBytes(platform::TStream& Stream, const TJ2KHeader& Header);

// The most memory a helper decoding the image of Header may take: room for the library and its workers
// and for each of the colour channels it returns (up to three) held twice with the records of real layouts
// (code-blocks of 4 x 4 samples), beside its coded data, in step with the picture it returns. A decode
// expected to need more is refused; one that does get more is ended by the system.
uint64_t HelperCeiling(const TJ2KHeader& Header);

// The memory a helper decoding the image of Header is given, for a decode estimated at Estimate bytes:
// half as much again beside the library's own base, within HelperCeiling. A decode that takes far more
// than its estimate fails there, long before the picture's ceiling.
uint64_t HelperLimit(uint64_t Estimate, const TJ2KHeader& Header);

// The processor time, in milliseconds, that the helper decoding the image of Header may spend (all its
// threads together): what the library spends on real files of its samples in their dearest layouts,
// several times over, beside a floor for the smallest. No walk of headers foretells what the library
// spends on packets (a few hundred bytes of layers, precincts and progressions can hold it for
// seconds), so a decode over this is ended and the file refused.
uint64_t DecodeCpuMs(const TJ2KHeader& Header);

// The fewest wavelet levels of any coding style the library reads for the image of Header at Stream's
// position (main header and tile-parts, every COD and COC): the most resolutions a decode may leave out,
// each halving the picture's sides. The position is kept.
int FewestLevels(platform::TStream& Stream, const TJ2KHeader& Header);

// The bytes of the helper's output for the image of Header: its first three channels at the bytes the
// widest of its samples takes.
uint64_t HelperOutputBytes(const TJ2KHeader& Header);

} // namespace imaging::j2000
