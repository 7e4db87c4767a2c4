#pragma once
// The library's decode of a whole image. The library decodes a tile in one call that reports nothing
// and that nothing ends: an image of a single large tile keeps a reader silent for seconds. A large
// image is therefore decoded on a thread of its own, reading the reading thread's stream, while the
// reading thread waits: it reports while it waits and answers a stop at once, taking its stream back
// (a read under way ends first), and the library, left alone, ends its work and frees what it took.
// A stop leaves at most kJ2000DecodesLeft decodes to end alone, and a new one waits while that many
// run, so that a stop asked again and again (a key held down in the viewer) adds no more threads nor
// memory than theirs to what the callers run at once.
#include "imaging/codecs/jpeg2000/iej2000glue.h"

#include <cstdint>

namespace platform {
class TStream;
}
namespace imaging {
struct TProgressRec;
}

namespace imaging::j2000 {

// Images of at least this many samples (width x height x components) are decoded aside.
constexpr uint64_t kAsideSamples = uint64_t{1} << 22;

// The reader's share of its progress that the decode takes: reports up to DecodedPercent while the
// library decodes, the rows after it from there.
constexpr int kDecodedPercent = 90;

// Decodes the code stream or JP2 file at Link's stream with Threads library workers into Image. A
// reading thread's Link asks its stop at every read (TStreamLink). False when the library refuses the
// data or a stop ended the decode.
bool DecodeImage(TStreamLink& Link, bool JP2, int Threads, TImage& Image);

// The same for an image of Samples samples at Stream's position, decoded on a thread of its own
// while this one reports every tenth of a second an estimate of how far the library has come (up to
// kDecodedPercent) and asks the stop (IEAbortingOrStopAsked); a stop ends the call at once, and the
// decode reads nothing more of Stream.
bool DecodeImageAside(platform::TStream& Stream, bool JP2, uint64_t Samples, TProgressRec& Progress, TImage& Image);

} // namespace imaging::j2000
