#pragma once
// A step of a longer work reported as a part of it: a writer that first makes a palette and then
// writes its rows reports both through its caller's one progress, the one after the other.
#include "imaging/container/iebase.h"

#include <cstdint>

namespace imaging {

// The progress of a step that takes From..To (0 <= From <= To <= 100) of Whole's: its reports, 0 to
// 100, reach Whole's handler as From to To, and its abort flag is Whole's.
TProgressRec IEProgressPart(const TProgressRec& Whole, int32_t From, int32_t To);

} // namespace imaging
