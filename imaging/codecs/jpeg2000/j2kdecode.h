#pragma once
// The library's decode of a whole image. The library decodes a tile in one call that reports nothing
// and that nothing ends: an image of a single large tile keeps a reader silent for seconds, and a
// few bytes can declare such a tile. An image whose decode holds much (j2kcost.h) is therefore
// decoded in a helper process (imaging/codecs/childprocess.h) while the reading thread waits: it
// reports while it waits and answers a stop at once by ending the helper, so that no decode goes on
// after its read has ended and a stop asked again and again (a key held down in the viewer) leaves
// nothing running.
#include "imaging/codecs/jpeg2000/iej2000glue.h"

#include <cstdint>

namespace platform {
class TStream;
}
namespace imaging {
struct TProgressRec;
}

namespace imaging::j2000 {

struct TJ2KHeader;

// The reader's share of its progress that the decode takes: reports up to DecodedPercent while the
// library decodes, the rows after it from there.
constexpr int kDecodedPercent = 90;

// Decodes the code stream or JP2 file at Link's stream with Threads library workers into Image. A
// reading thread's Link asks its stop at every read (TStreamLink). False when the library refuses the
// data or a stop ended the decode.
bool DecodeImage(TStreamLink& Link, bool JP2, int Threads, TImage& Image);

// The same for the image of Header at Stream's position (to the end of Stream), decoded in a helper
// process while this thread reports every tenth of a second an estimate of how far the library has
// come (up to kDecodedPercent) and asks the stop (IEAbortingOrStopAsked); a stop ends the helper and
// the call at once. The helper runs under HelperLimit (j2kcost.h): a decode that takes more fails.
// The image holds the colour components only (at most three).
bool DecodeImageAside(platform::TStream& Stream, bool JP2, const TJ2KHeader& Header, TProgressRec& Progress,
                      TImage& Image);

} // namespace imaging::j2000
