#pragma once
// The library's decode of a whole image. The library decodes a tile in one call that reports nothing
// and that nothing ends: an image of a single large tile keeps a reader silent for seconds, and a
// few bytes can declare such a tile, or packets (layers of tiny precincts, gone through again for each
// progression of a POC) that no walk of headers prices. Every image is therefore decoded in a helper
// process (imaging/codecs/childprocess.h) while the reading thread waits: it reports while it waits
// and answers a stop at once by ending the helper, so that no decode goes on after its read has ended
// and a stop asked again and again (a key held down in the viewer) leaves nothing running; and the
// helper is ended once it has spent the processor time its picture's samples are given (j2kcost.h
// DecodeCpuMs), which refuses the file.
#include "imaging/codecs/jpeg2000/iej2000glue.h"

#include <cstdint>

namespace platform {
class TStream;
}
namespace imaging {
struct TProgressRec;
enum class TIEChildOutcome;
}

namespace imaging::j2000 {

struct TJ2KHeader;

// The reader's share of its progress that the decode takes: reports up to DecodedPercent while the
// library decodes, the rows after it from there.
constexpr int kDecodedPercent = 90;

// Decodes the image of Header at Stream's position (to the end of Stream) in a helper process while
// this thread reports every tenth of a second an estimate of how far the library has come (up to
// kDecodedPercent) and asks the stop (IEAbortingOrStopAsked); a stop ends the helper and the call at
// once. The helper runs under HelperLimit and DecodeCpuMs (j2kcost.h): a decode that takes more memory
// or processor time fails. The image holds the colour components only (at most three), without the
// Reduce finest resolutions (each halves the picture's sides; the image keeps the full reference
// grid, its components are the reduced ones). Succeeded with the image; OverBudget when the decode
// spent the processor time its picture is given; Stopped when a stop ended it; otherwise (the
// library refuses the data, the helper fails or gives what is no image) Failed or TimedOut.
TIEChildOutcome DecodeImageAside(platform::TStream& Stream, bool JP2, const TJ2KHeader& Header, int Reduce,
                                 TProgressRec& Progress, TImage& Image);

} // namespace imaging::j2000
