/*
 * Keeps a per-thread chain of stop questions: the constructor pushes its scope and the destructor
 * restores the one before it, so scopes must end on the thread that made them, in reverse order of
 * creation.
 */
#include "imaging/container/iedecodestop.h"

#include "imaging/container/iebase.h"

#include <utility>

namespace imaging {

namespace {
thread_local const TIEDecodeStopScope* gStopScope = nullptr;
} // namespace

TIEDecodeStopScope::TIEDecodeStopScope(std::function<bool()> StopAsked)
    : fStopAsked(std::move(StopAsked)), fOuter(gStopScope) {
    gStopScope = this;
}

TIEDecodeStopScope::~TIEDecodeStopScope() { gStopScope = fOuter; }

bool TIEDecodeStopScope::StopAsked() noexcept {
    try {
        return gStopScope != nullptr && gStopScope->fStopAsked && gStopScope->fStopAsked();
    } catch (...) {
        return false;
    }
}

bool IEAbortingOrStopAsked(TProgressRec& Progress) {
    if (Progress.IsAborting()) return true;
    if (!TIEDecodeStopScope::StopAsked()) return false;
    // Latches the stop in Progress, so that its next check returns at the first test without
    // asking the scope again.
    Progress.SetAborting();
    return true;
}

} // namespace imaging
