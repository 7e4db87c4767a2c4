/*
 * Holds one atomic beep callback, loaded once per call so that the null test and the call use the
 * same pointer.
 */
#include "imaging/processing/iebeep.h"

#include <atomic>

namespace imaging {

namespace {
std::atomic<TIEBeepFunc> gBeep{nullptr};
}

void IESetBeep(TIEBeepFunc Beep) { gBeep.store(Beep); }

void IEBeep() {
    if (const TIEBeepFunc beep = gBeep.load()) beep();
}

} // namespace imaging
