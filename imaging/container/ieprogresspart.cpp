/*
 * Carries over the sender and the abort flag, and wraps the handler in a closure that rescales
 * each percentage.
 */
#include "imaging/container/ieprogresspart.h"

#include <algorithm>

namespace imaging {

TProgressRec IEProgressPart(const TProgressRec& Whole, int32_t From, int32_t To) {
    TProgressRec part;
    part.Sender = Whole.Sender;
    part.Aborting = Whole.Aborting;
    if (Whole.fOnProgress)
        part.fOnProgress = [report = Whole.fOnProgress, From, To](void* Sender, int32_t Percent) {
            // With From 10 and To 40, a report of 50 becomes 10 + 30 * 50 / 100 = 25.
            report(Sender, From + (To - From) * std::clamp(Percent, 0, 100) / 100);
        };
    return part;
}

} // namespace imaging
